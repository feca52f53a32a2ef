// Grouping the rows of a database table inside SQLite: one GROUP BY statement for the SQL
// aggregations (count, sum, avg, min, max, nunique; an unknown name counts), plus the per-group
// value lists of "ValueCounts" (each distinct value with its rows) and "count_all" (the items of
// multi-value cells, cut at , ； . 、 ， 。). The result carries the drill-down tag
// {'SQL':[group columns]} in 报表类型 and the file's path in 数据库文件; a double-click reads the
// group's rows of `table1` again.
//
// The tool holds a read-only connection (SignalDatabase: never created, reading only) for as long
// as it lives, without a mapping of the file (whole-table passes would keep every page resident).
// It groups `table1` when the file has it, else the first table the schema lists (SQLite's own
// tables left out), so the drill-down reads the rows that were grouped. The value lists read the
// table's records straight from the file when its layout allows (record_scan.h), else through a
// statement; both give the same lists.
//
// Value lists are joined to the grouped rows on the group values themselves, compared as SQLite's
// GROUP BY compares them (numbers equal across integer and real, never equal to a text; NULL a
// value of its own; texts under the group column's declared collation, so that "Aspirin" and
// "aspirin" of a NOCASE column, or "x" and "x  " of an RTRIM one, are one group with one list).
// Identifiers are backquoted.
//
// Engine only; one thread at a time. Failures throw veltora::Error ("分组失败：" + cause).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/table/table.h"
#include "workbench/signals/signal_database.h"

namespace veltora::workbench::database {

inline constexpr const char* kPivotMethods[] = {"count", "sum", "avg", "min", "max", "nunique", "ValueCounts",
                                                "count_all"};

struct PivotRequest {
  std::vector<std::string> groupColumns;
  std::vector<std::pair<std::string, std::string>> values;  // (value column, aggregation name)
};

// One group's value list.
struct GroupCounts {
  std::vector<table::Cell> key;  // the group values as the database returns them
  std::string text;              // "值（n）、值（m）"
  std::string rawKey;            // the key in the tool's own comparable form
};

class SQL_PivotTool {
 public:
  // Opens `db_path` read-only and picks the table. Error when the file cannot be read or holds no
  // table.
  explicit SQL_PivotTool(const std::string& db_path);

  const std::string& db_path() const { return db_path_; }
  const std::string& table_name() const { return table_name_; }
  const SignalDatabase& connection() const { return *db_; }
  std::vector<std::string> columns() const;

  table::Table create_pivot_tool(const std::string& table_name, const PivotRequest& request) const;

  // The value lists of `column_name` per group of `group_by_columns`: whole values (`split` false)
  // or the items of cells cut at the separators (`split` true; a cell that is not text is an Error).
  // Groups (as the GROUP BY above makes them) in the order first met, with the first row's values as
  // their key; groups whose cells are all NULL have no entry.
  std::vector<GroupCounts> ValueCounts(const std::string& table_name, const std::string& column_name, bool split,
                                       const std::vector<std::string>& group_by_columns) const;

 private:
  std::string db_path_;
  std::unique_ptr<SignalDatabase> db_;
  std::string table_name_;
};

// The tag text {'SQL':[...]} of a grouping by `groupColumns`.
std::string sqlTag(const std::vector<std::string>& groupColumns);

}  // namespace veltora::workbench::database
