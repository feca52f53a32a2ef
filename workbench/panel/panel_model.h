// The counts behind the visualization panel: the column check, the "-未填写-" fill, reports
// counted as distinct report codes per group and per pivot value, and the rows of a choice.
//
// Values are matched by their text form, as the panel's lists show them. Nothing here changes a
// table except fillUnfilled, which fills the table it is given (callers hand it a copy). Failures
// throw veltora::Error. Pure functions; safe on any thread with tables no other thread writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/table/cell.h"
#include "core/table/table.h"

namespace veltora::workbench {

inline const std::string kReportCodeColumn = "报告编码";
inline const std::string kReportCountColumn = "报告数量";
inline const std::string kPanelFill = "-未填写-";
inline const std::string kAllGroups = "(全部)";

// The panel's column roles: the group column (`target1`), the pivot column (`column`) and the
// time column (`event_date_col`); the report code column is always "报告编码".
struct PanelColumns {
  std::string group, pivot, time;
  // "报告编码", pivot, time, group: the columns the panel needs, in the order they are checked.
  std::vector<std::string> required() const;
  // "报告编码", group, pivot, time: the report list's columns.
  std::vector<std::string> display() const;
};

// Throws "缺少必要列: " followed by the missing required columns joined by ", ".
void checkPanelColumns(const table::Table& df, const PanelColumns& columns);

// Writes "-未填写-" into the cells without a value (missing or None) of the required columns;
// empty texts stay. A text column stays text; any other column with a gap becomes mixed.
void fillUnfilled(table::Table& df, const PanelColumns& columns);

// A dense id per distinct report code of a column, by text form (a missing code is one id more);
// `count` receives the number of ids.
std::vector<uint32_t> reportCodeIds(const table::Column& codes, uint32_t& count);

// The number of distinct report codes among the rows (missing codes count as one).
std::size_t reportCount(const table::Table& rows, const std::string& codeColumn = kReportCodeColumn);

// One row per distinct value of `column`, with the report count of its rows: columns `column`
// (the values) and "报告数量" (whole numbers), largest count first, equal counts in ascending order
// of the value (numbers before texts, texts by code point). Rows whose value is missing are left
// out.
table::Table countReports(const table::Table& rows, const std::string& column,
                          const std::string& codeColumn = kReportCodeColumn);

// The rows whose cell of `column` reads `text` (a copy with its row labels, in table order).
table::Table rowsReading(const table::Table& df, const std::string& column, const std::string& text);

// The rows of a group: the whole table for "(全部)", else rowsReading of the group column.
table::Table rowsOfGroup(const table::Table& df, const PanelColumns& columns, const std::string& group);

// The record of every row whose report code reads `code`: each column name mapped to the mapping
// from row label to cell, in column order, as the record viewer takes it.
table::Cell reportRecord(const table::Table& df, const std::string& code);

// The rows of `df` whose report code is one of `codes`, each once, in table order.
table::Table rowsWithCodes(const table::Table& df, const std::vector<std::string>& codes);

// A table of every cell as text, from a list's columns and rows.
table::Table textTable(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows);

}  // namespace veltora::workbench
