// Disproportionality signal tables from a report table: count the 2x2 table of every target object
// and event, compute the measures, keep the pairs that meet the chosen criteria, tag the result for
// drill-down, and optionally pivot it into the comparison table.
//
// Engine only: the caller opens the result as a workspace tab (display mode value 1) with the
// returned drill-down source. Stateless; the given table is never changed; runs on the caller's
// thread. Failures throw veltora::Error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// The category column written when no event-category column is chosen, and its one value.
inline constexpr std::string_view kNoCategoryColumn = "事件列分类";
inline constexpr std::string_view kNoCategoryValue = "无分类";

// The display mode value the result tabs of the signal tables are opened with (a plain table).
inline constexpr int kSignalDisplayMode = 1;

enum class CountMode {
  Distinct,  // distinct non-missing report codes ("nunique")
  Rows,      // rows with a report code ("count")
};

// The 2x2 count table of every (target, category, event) combination of `df`, in ascending order of
// target, category, event: columns target, category, event, a, b, c, d (whole numbers).
//   a      reports of the combination;
//   a + b  reports of the target, whatever their event;
//   a + c  reports of the (category, event) pair, whatever their target (a missing target included);
//   N      Distinct: all distinct codes of the table (rows with a missing key included); Rows: the
//          sum of a + b over the targets, every row with a target value and a code;
//   b = (a + b) − a, c = (a + c) − a, d = N − a − b − c (not clipped).
// In the distinct mode a report whose rows name several targets or events counts once in N but once
// per target in a + b and once per pair in a + c, so d can be negative. Rows with a missing key value
// form no combination. Throws Error for an unknown column or a column given for two roles.
table::Table countSignalPairs(const table::Table& df, const std::string& targetColumn,
                              const std::string& categoryColumn, const std::string& eventColumn,
                              const std::string& codeColumn, CountMode mode);

struct SignalTable {
  table::Table table;   // the signal table or the comparison table
  table::Table source;  // the drill-down source of the result tab
};

// The signal table of `dfs`. An empty `extra_event_column` means one category: the column
// "事件列分类" holding "无分类" is added to a copy of `dfs` (not to `dfs`), and that copy is both
// counted and returned as the drill-down source. `result_mode` lists the criteria ("ROR", "PRR",
// "BCPNN", "MGPS"; other names are skipped), applied together on the rounded measures; with one or
// more the table gains `Any_signal` and `信号判断标准`. `报表类型` is {'grouped':[target, event,
// category]}. `display_mode` "对比表" gives the comparison table (rows category, event; one column
// per target for each value). `count_mode` "count" counts rows with a code, anything else distinct
// codes.
SignalTable TOOLS_ROR_from_df(const table::Table& dfs, const std::string& target_column,
                              const std::string& event_column, const std::string& extra_event_column,
                              const std::string& code_column, const std::vector<std::string>& result_mode,
                              const std::string& display_mode, const std::string& count_mode);

}  // namespace veltora::workbench
