// What the pivot dialog, its multi-value picker and the batch pivot window compute, without the
// windows: a window reads its widgets, calls one function here and shows what comes back.
//
// Stateless; runs on the caller's thread; the tables given are never changed except the batch
// pivot's working table (see batchPivot in pivot_engine.h). Failures a user can meet throw
// veltora::Error with the text the window shows.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "workbench/tables/pivot_engine.h"
#include "workbench/tables/pivot_spec.h"

namespace veltora::workbench {

// ---- Pivot dialog ("数据分组和透视工具 V2.0") ----

inline constexpr size_t kPivotDialogPositions = 5;
inline constexpr std::string_view kPivotDialogTitle = "数据分组和透视工具 V2.0";

// The texts of the dialog's fields, position 1 to 5 at index 0 to 4, and of its text box.
struct PivotDialogFields {
  std::array<std::string, kPivotDialogPositions> row_vars;         // 行标签1..5
  std::array<std::string, kPivotDialogPositions> value_vars;       // 值列1..5
  std::array<std::string, kPivotDialogPositions> agg_method_vars;  // aggregation of 值列1..5
  std::array<std::string, kPivotDialogPositions> col_vars;         // column label of 值列1..5
  std::string result_text;                                         // the multi-value text box
};

// The pivot description of the fields: the non-empty row labels in field order; the value columns
// of the non-empty value fields in field order, each with the aggregation of its own position;
// the column-label mapping (a custom pivot, possibly empty) from each value field to the label
// field of its position when both are filled, a later position replacing an earlier one's label
// for the same value column; the multi-value map read from the text box (parseMultiValueText); no
// ratios. Only the empty text counts as empty. Throws Error "提交失败: 值列N缺少聚合方法" (N the
// position, 1 to 5) for a value field whose aggregation field is empty.
PivotSpec pivotDialogSpec(const PivotDialogFields& fields);

struct PivotDialogResult {
  PivotSpec methon;
  // The tagged result, for a new tab.
  table::Table result;
  // The tab's source table: the dialog's table in which the missing cells of the row-label and
  // column-label columns hold 0, as they were grouped; the aggregated columns keep their missing
  // cells, so count, mean and nunique skip them.
  table::Table source;
  // "多选值列配置错误：<cause>" when the multi-value columns could not be made (the result comes
  // without them); the window shows it in a warning box "警告" beside the result.
  std::optional<std::string> multiValueWarning;
};

// 提交: builds the description (pivotDialogSpec), writes it to `console` (std::cout when null) as
// the dialog's console line, and pivots. Throws Error for a value field without aggregation and
// every failure of the pivot engine; the dialog then stays open as it was.
PivotDialogResult pivotDialogSubmit(const table::Table& df, const PivotDialogFields& fields,
                                    std::ostream* console = nullptr);

// The usage note the dialog prints to the console when it opens (without the final line break).
std::string pivotDialogUsage();

// ---- Multi-value picker ("多选值透视工具") ----

inline constexpr std::string_view kPickerTitle = "多选值透视工具";
inline constexpr std::string_view kPickerDefaultName = "sum";

// The text the picker appends to the dialog's text box: the mapping literal from every selected
// column to `name`, in the order of `columns` (the table's columns, as the list shows them) whatever
// the order of `selected`, e.g. "{'器械故障表现': 'count_ALL', '伤害表现': 'count_ALL'}"; "{}" when
// nothing is selected. `name` is written as given, also when empty or not an aggregation name.
std::string multiselectPivotText(const std::vector<std::string>& columns, const std::vector<std::string>& selected,
                                 const std::string& name);

// ---- Batch pivot ("批量透视") ----

inline constexpr std::string_view kBatchPivotTitle = "批量透视";
inline constexpr std::string_view kBatchItemColumn = "项目";
inline constexpr std::string_view kBatchColumnNameColumn = "列名";

// The three methods the batch pivot accepts, in the order its drop-down offers them.
const std::vector<std::string>& aggregation_methods();

// The usage text the window prints to the console when it opens (without the final line break).
std::string batchPivotUsage();

// The batch pivot's run checks: nullopt (the run does nothing, silently) when nothing is selected,
// a selected name or the count column is no column of `working`, or the method is not one of
// aggregation_methods(); otherwise the request, its columns in the table's order. `pivotChoice` is
// the pivot drop-down's text: exactly "无需透视" for none.
std::optional<BatchPivotRequest> batchPivotRequest(const table::Table& working, const std::vector<std::string>& selected,
                                                   const std::string& method, const std::string& countColumn,
                                                   const std::string& pivotChoice);

// The source rows behind row `row` of a batch pivot result: the rows of `source` (the working table
// after the run, which the result tab keeps as its source) whose text in the column named by the
// row's 列名 equals the row's 项目 (so a pivot part's 合计 row, whose 项目 no source cell holds,
// gives none). A 列名 that `source` lacks gives no rows.
// Throws Error when `result` has no column 项目 or 列名, or `row` is out of range.
table::Table batchPivotDrillDown(const table::Table& source, const table::Table& result, size_t row);

}  // namespace veltora::workbench
