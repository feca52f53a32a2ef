// The pivot engine of the workbench: one routine that turns a table and a `pivot_spec` into a
// tagged result table, plus the reading of the multi-value map typed into the pivot dialog and the
// batch computation behind the batch pivot window.
//
// The engine keeps no state, never changes the tables it is given and touches no window; calls on
// different threads with their own tables and pivot descriptions may run at the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "workbench/tables/pivot_spec.h"

namespace veltora::workbench {

struct PivotOutcome {
  table::Table table;
  // The cause when the multi-value columns could not be made; the table then comes without them
  // (and the console has had the line "多选值列配置错误。").
  std::optional<std::string> multiValueError;
};

// Pivots `df` by `methon`.
//
// Standard pivot (`col_labels` a list): row-label columns; per value column, in ascending order of
// names, one column per label-value combination named value + label values (trimmed), then the
// total column value + "合计" and, after the last group, the row "合计" — totals re-aggregate the
// rows they cover (the rows that take part and have a value in every value column), so a nunique
// total counts distinct values, never a sum of cells. Without label columns one column per value
// column and no totals. Only when two column names of the result would be equal are the names of
// each value block involved joined with "_" instead (报告编码_男, 报告编码_合计).
// Custom pivot (`col_labels` a mapping): each keyed value column spread over its own label column
// as value + "_" + value + label, joined outer on the row labels with the other value columns,
// grouped by rows only; no totals.
// Then the multi-value columns (left join; with totals in a standard pivot with label columns), the
// ratio columns, count mappings rendered as count lists ("A（2）、B（3）"; not when the result has
// a column "不在历史库中的不良反应", whose callers keep the mappings) and the tag column "报表类型"
// ({'grouped':[...]} or {'grouped':[...], 'custom_pivot':{...}}). Rows that lack a row-label or
// label value count nowhere; the empty text is a value.
//
// Aggregation names: count, nunique, sum, mean, median, std, size, unique (a list per cell), cumsum
// (a cell holds one value: the group's running total at its last row, its sum) and the seven count
// codes of pivot_spec.h.
//
// Throws veltora::Error (the message is for the user) for an unknown column, an unknown aggregation
// name, a value column without an aggregation, an aggregation its column cannot take (mean of text,
// a splitting count of a number), a non-text label value (in a custom pivot the number 0 is
// allowed and gives the bare value column name), a row-label or label value "合计" when totals are
// made, and the failures of the ratio columns. A failure of the multi-value step is not thrown: it
// is returned in `multiValueError`.
PivotOutcome TOOLS_create_pivot_tool(const table::Table& df, const PivotSpec& methon);

// The multi-value map typed into the pivot dialog's text box: a sequence of mapping literals from
// names to names (what the picker appends, possibly several times), merged in order, a later key
// replacing the value of an earlier one in its place. Blank text, and any text that is not such a
// sequence, gives the empty map. Never throws.
NameMap parseMultiValueText(std::string_view text);

// A copy of `df` in which the missing cells of `columns` hold the number 0 (0.0 in a decimal
// column), as the pivot dialog and the batch pivot fill their grouping columns. Throws Error for an
// unknown column.
table::Table fillMissingWithZero(const table::Table& df, const std::vector<std::string>& columns);

// One run of the batch pivot on its working table. Missing cells of the processed and pivot columns
// count as the number 0 (they form the group whose 项目 is the text of 0); the count column keeps
// its missing cells, so count and nunique skip them.
struct BatchPivotRequest {
  std::vector<std::string> columns;  // processed columns, in the table's column order
  std::string method;                // "nunique", "sum" or "count"
  std::string countColumn;
  std::optional<std::string> pivotColumn;  // nullopt: 无需透视
};
inline constexpr std::string_view kNoPivot = "无需透视";
// The stacked result (项目, the count or pivot columns, 构成比, 报表类型, 列名), rows numbered from 0.
// `working` is changed as the window's working table is: every processed column (and the pivot
// column) is turned into the text form of its cells, also when the run fails later. The result tab
// keeps a copy of `working` as its source table: a row drills down through the column its 列名
// names (batchPivotDrillDown, pivot_dialogs.h). Throws Error for an unknown column or method and
// for the failures of the pivots.
table::Table batchPivot(table::Table& working, const BatchPivotRequest& request);

}  // namespace veltora::workbench
