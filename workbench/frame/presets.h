// The preset statistics of the 预制统计 cascade: 22 fixed pivots of the prepared drug and device
// report tables, each a `pivot_spec` with the preparation it asks for, and the run of one preset on
// a table, which gives the tagged result table that opens as a new tab (mode 0, the bar's source
// table as its drill-down source).
//
// Also the preparations the report toolbars share (toolbars.h): splitting a multi-value column
// into rows, one row per report, and filling empty cells with "-未填写-". Every preparation works
// on its own copy; the table passed in is never changed.
//
// Stateless; safe on any thread with tables no other thread writes. Failures throw veltora::Error
// whose message names the preset and the cause; nothing is half done.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "workbench/tables/pivot_spec.h"

namespace veltora::workbench {

// The fill of empty cells in the filled presets.
inline constexpr std::string_view kUnfilled = "-未填写-";

// How a preset prepares the table before the pivot.
enum class PresetPreparation {
  None,             // the table itself
  SplitRows,        // a copy split into rows at `separator` over `splitColumn`
  OneRowPerReport,  // the first countable row of each report code (`报告编码`), in table order
  FillUnfilled,     // a copy in which every empty cell of every column holds "-未填写-"
};

// Display mode of a result tab: 0 or "psur".
enum class ResultMode { Standard, Psur };

struct PresetStatistic {
  std::string label;  // the menu entry
  PresetPreparation preparation = PresetPreparation::None;
  std::string splitColumn;  // SplitRows only
  std::string separator;    // SplitRows only: ";" or "；", or a pattern such as "；|;"
  PivotSpec spec;           // copied for every run
  // The split presets counting the parts of their row column: the result rows drill down to the
  // source rows whose cell contains the part (`group_sep`), as the unsplit source holds whole cells.
  bool retag = false;
  // The report-code de-duplicating presets: a pivot without a report of the grade "严重" still
  // gets its `报告编码严重` column (0 in every row), so the ratio columns can be made.
  bool severeColumnAlways = false;
};

// The 22 presets, in menu order.
const std::vector<PresetStatistic>& presetStatistics();
// The preset of a menu label; throws Error for an unknown label.
const PresetStatistic& presetStatistic(std::string_view label);

// The menu ids of the 22 presets (what the preset statistics register, menu_model.h).
std::vector<std::string> presetMenuIds();

// The table a pivot runs on after `preparation` (its own copy where it prepares one; `separator`
// and `splitColumn` for SplitRows only, `countedColumns` for OneRowPerReport only). Throws Error for
// a missing split, report code or counted column.
table::Table prepareTable(const table::Table& table, PresetPreparation preparation, std::string_view separator = {},
                          const std::string& splitColumn = {}, const std::vector<std::string>& countedColumns = {});

// Preparations, each on a copy.
table::Table splitIntoRows(const table::Table& table, std::string_view separator, const std::string& column);
// The first row of each report code, among the rows that have a code and a value in every one of
// `countedColumns` (the pivot's row and column columns). The other rows are left out first: they
// count in no distinct-code total, so their flags must not reach the sums either, and a report
// whose first row lacks its harm grade is still counted by a later row.
table::Table oneRowPerReport(const table::Table& table, const std::string& codeColumn = "报告编码",
                             const std::vector<std::string>& countedColumns = {});
// Every missing or None cell of every column set to "-未填写-"; other cells unchanged.
table::Table fillUnfilled(const table::Table& table);

// Retags the rows of a pivot of filled cells whose single row column holds "-未填写-" with
// {'group_nan':[<column>]}, in place.
void tagUnfilledRows(table::Table& result, const std::vector<std::string>& rowColumns);

struct PresetResult {
  table::Table table;  // the tagged result (`报表类型`)
  ResultMode mode = ResultMode::Standard;
  // The cause when the multi-value columns could not be made (the result comes without them).
  std::optional<std::string> multiValueError;
};

// Prepares `table` as the preset asks, pivots it with a fresh copy of the preset's `pivot_spec`
// and returns the result; `table` is not changed. After a fill, a result row of the group
// "-未填写-" drills down to the source rows whose cell is empty (`group_nan`), since the source
// table keeps its empty cells. Throws Error "<label>：<cause>" when a column is missing or a step
// fails (for the de-duplicating presets: a missing `报告超时` or `新的加严重的`).
PresetResult runPresetStatistic(const PresetStatistic& preset, const table::Table& table);

}  // namespace veltora::workbench
