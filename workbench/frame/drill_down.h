// Drill-down from a summary row to the rows it counts, without Tk: the row record of a grid row,
// the reading of the row's `报表类型` tag and the selection of the rows behind it.
//
// The tag text is read as a literal (core/text/pyliteral.h) and never evaluated. Its rule is the
// first of the keys grouped, group_sep, fenci, group_nan and SQL that the parsed mapping holds (other
// keys, such as custom_pivot, are not read), so a column whose name contains a key word does not
// decide the rule. Clicked texts are matched literally: grouped compares whole cell texts, group_sep
// and fenci look for the clicked text as a plain, case-sensitive substring of text cells.
//
// The SQL rule reads the table `table1` of the SQLite file named in the row's `数据库文件`: the file
// is opened read-only and only when it exists, column names are quoted identifiers and the clicked
// texts are bound parameters.
//
// Stateless; runs on the caller's thread; the source table is only read. Failures throw
// veltora::Error: "下钻失败：" + cause, or "SQLite Error: " + SQLite's text for a failing query.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table/cell.h"
#include "core/table/table.h"
#include "workbench/tables/keyword_frequency.h"  // kKeywordColumn
#include "workbench/tables/pivot_spec.h"        // kReportTypeColumn

namespace veltora::workbench {

inline constexpr std::string_view kDatabaseFileColumn = "数据库文件";
inline constexpr std::string_view kSqlTable = "table1";
// The mode of a tab opened by the SQL rule, whatever the clicked tab's mode.
inline constexpr std::string_view kDrillPlainMode = "0";

// A grid row as column name → cell text, in the table's column order. When two columns share a
// name, the entry stays at the first one's place and takes the later one's text (as a mapping
// built pair by pair does).
using RowRecord = std::vector<std::pair<std::string, std::string>>;

// Pairs `columns` with the grid texts `values` position by position, up to the shorter list.
RowRecord makeRowRecord(const std::vector<std::string>& columns, const std::vector<std::string>& values);
// The row record of row `row` of `table`, its cells in their text form (as the grid shows them).
RowRecord rowRecordAt(const table::Table& table, std::size_t row);
// The text under `key`, or nullptr.
const std::string* findInRecord(const RowRecord& record, std::string_view key);
// The record as a mapping of texts, for the record text viewer.
table::CellMap recordCells(const RowRecord& record);

enum class DrillRule { kGrouped, kGroupSep, kFenci, kGroupNan, kSql };

// A parsed tag: the rule (nullopt for a mapping that holds none of the five keys) and the column
// names listed under its key (list or tuple items that are texts, or whole numbers written as
// digits).
struct DrillTag {
  std::optional<DrillRule> rule;
  std::vector<std::string> columns;
};

// Reads a tag text. nullopt when the text is not one mapping literal (such as "逐条查看" or the
// empty text). Throws Error when the chosen key's value is not a list of column names.
std::optional<DrillTag> readDrillTag(std::string_view tagText);

// What a double-click on a row leads to.
struct DrillOutcome {
  enum class Action {
    kNothing,     // a tag without a known key
    kShowRecord,  // no tag: the row record goes to the record text viewer
    kOpenTab,     // `rows` opens as a new tab in mode `methon`, as its own source table
  };
  Action action = Action::kNothing;
  RowRecord record;  // kShowRecord: the row for the viewer (recordCells)
  table::Table rows;
  std::string methon;
  // The rule that selected the rows ("grouped", "group_sep", "fenci", "group_nan", "SQL", or
  // "batch" for a batch pivot row); empty unless kOpenTab.
  std::string rule;
};

// The rows behind one row record, found in `ori` (or, for SQL, in the database file). A tab opened
// from it gets `methon_treeview` (the clicked tab's mode), except for SQL (kDrillPlainMode).
// A row of a batch pivot result (columns 项目 and 列名, tagged grouped by the column that its 列名
// names) selects through batchPivotDrillDown. The selected rows keep the source's columns, order and
// row labels; no match gives an empty table (from a database: one without columns).
DrillOutcome SETTING_ReportType(const RowRecord& s_dict, const std::string& methon_treeview,
                                const table::Table& ori);

// The double-click on a grid row of a tab: `tabTable` is the tab's table (its column names pair with
// the grid texts `values`), `methon` its mode, `ori` its source table. A table without `报表类型`
// shows the record; otherwise SETTING_ReportType decides.
DrillOutcome drillDownRow(const table::Table& tabTable, const std::vector<std::string>& values,
                          const std::string& methon, const table::Table& ori);

}  // namespace veltora::workbench
