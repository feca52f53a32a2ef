// Operation trails: the record of each completed cleaning operation, the trail table that shows and
// saves a trail, the column form that nests a whole trail inside one record, and the conversions
// between table cells and literal values that these need.
//
// Literal texts are written and read by core/text/pyliteral.h only; nothing in a trail is ever
// evaluated. Plain values and pure functions, safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/text/pyliteral.h"

namespace veltora::workbench {

// The three columns of a trail table.
inline constexpr const char* kTrailMethod = "方法";
inline constexpr const char* kTrailColumns = "作用列";
inline constexpr const char* kTrailParams = "参数";

// One completed operation: its name, the columns selected when it ran (list order) and the
// parameters it recorded (a dict, keys in the order the operation set them).
struct TrailRecord {
  std::string method;
  std::vector<std::string> columns;
  text::PyValue params = text::PyValue::dict();
};

// A cell as a literal value: missing and None give None, a date-time its "YYYY-MM-DD" text (with
// " HH:MM:SS" when it has a time of day), lists and mappings element by element.
text::PyValue literalOf(const table::Cell& cell);

// The literal text of a list of column names: ['a', 'b'].
std::string columnListText(const std::vector<std::string>& columns);

// The trail as a table: one row per record in order, labels 0, 1, 2, …; 方法 holds the name,
// 作用列 a list cell and 参数 a mapping cell (saving the table writes them as literal texts).
table::Table trailTable(const std::vector<TrailRecord>& records);

// The console form of a whole trail: the literal text of the list of its records, each a dict
// with the keys 方法, 作用列 and 参数.
std::string trailText(const std::vector<TrailRecord>& records);

// The column form of a table: a dict from each column name, in column order, to the list of its
// cells in row order (cells as literalOf gives them).
text::PyValue columnForm(const table::Table& table);
// A table made back from a column form, labels 0, 1, 2, …. Throws veltora::Error when the value is
// no dict, a value is no list, or the lists differ in length.
table::Table tableFromColumnForm(const text::PyValue& form);

}  // namespace veltora::workbench
