/*
 * Turns the texts of the pivot windows into pivot descriptions, and result rows back into source
 * rows. For the dialog, control runs from pivotDialogSpec through the console line and the filling
 * of grouping columns to the pivot engine, in that order, because the filled table is both what
 * gets grouped and what is returned as the source. For the batch window, batchPivotRequest checks
 * the choices before a run, and batchPivotDrillDown later reads the two columns that the run wrote
 * into its result. Nothing is remembered between calls.
 */
#include "workbench/tables/pivot_dialogs.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "core/platform/error.h"

namespace veltora::workbench {

using table::Column;
using table::Table;

namespace {

// A usage note as the tools print it: a leading line break, every non-empty line indented by four
// blanks, and a last line of four blanks.
std::string usageNote(const std::vector<std::string_view>& lines) {
  // For example, the lines "a", "" and "b" give "\n    a\n\n    b\n    ": the empty line gets no
  // indent.
  std::string out = "\n";
  for (std::string_view line : lines) {
    if (!line.empty()) out += "    ";
    out += line;
    out += '\n';
  }
  return out + "    ";
}

constexpr std::string_view kStars = "**********************************************";

// Keeps the order of first appearance, which a set would lose.
void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

// ---- pivot dialog ----

PivotSpec pivotDialogSpec(const PivotDialogFields& fields) {
  PivotSpec spec;
  NameMap labels;
  for (size_t i = 0; i < kPivotDialogPositions; ++i) {
    // Row labels are taken before the value field is looked at, so a position with a row label but
    // no value column still counts.
    if (!fields.row_vars[i].empty()) spec.row_labels.push_back(fields.row_vars[i]);
    const std::string& value = fields.value_vars[i];
    // A column label beside an empty value field is dropped with it.
    if (value.empty()) continue;
    if (fields.agg_method_vars[i].empty())
      throw Error("提交失败: 值列" + std::to_string(i + 1) + "缺少聚合方法");
    spec.value_cols.push_back(value);
    spec.agg_methods.push_back(fields.agg_method_vars[i]);
    if (fields.col_vars[i].empty()) continue;
    // Value fields A, B, A with labels X, Y, Z give A: Z, B: Y. Only the labels are merged here;
    // value_cols keeps A twice, and pairValues in the engine merges it.
    auto same = std::find_if(labels.begin(), labels.end(), [&](const auto& e) { return e.first == value; });
    if (same != labels.end()) {
      same->second = fields.col_vars[i];
    } else {
      labels.emplace_back(value, fields.col_vars[i]);
    }
  }
  // Assigning a NameMap, even an empty one, selects that alternative of col_labels;
  // pivotDialogSubmit relies on it in its std::get<NameMap>.
  spec.col_labels = std::move(labels);
  spec.text_content = parseMultiValueText(fields.result_text);
  return spec;
}

PivotDialogResult pivotDialogSubmit(const Table& df, const PivotDialogFields& fields, std::ostream* console) {
  PivotDialogResult out;
  out.methon = pivotDialogSpec(fields);
  std::ostream& stream = console ? *console : std::cout;
  // Written and flushed before the pivot, so the line is on the console even when the pivot then
  // throws.
  stream << writtenSpec(out.methon) << '\n' << std::flush;

  // The columns the pivot groups by: their missing cells form the group 0. Names the table lacks
  // are left to the pivot engine, which names them in its error.
  std::vector<std::string> grouping;
  for (const std::string& name : out.methon.row_labels)
    if (df.has(name)) addOnce(grouping, name);
  for (const auto& [value, label] : std::get<NameMap>(out.methon.col_labels))
    if (df.has(label)) addOnce(grouping, label);
  // The pivot must run on this filled table, not on df: a group keyed 0 then has matching cells in
  // the source that the drill-down searches.
  out.source = fillMissingWithZero(df, grouping);

  PivotOutcome outcome = TOOLS_create_pivot_tool(out.source, out.methon);
  out.result = std::move(outcome.table);
  if (outcome.multiValueError) out.multiValueWarning = "多选值列配置错误：" + *outcome.multiValueError;
  return out;
}

std::string pivotDialogUsage() {
  return usageNote({
      kStars,
      "数据分组和透视工具",
      "",
      "功能：",
      "1. 提供 GUI 界面供用户选择行标签、列标签、值列和聚合方法。",
      "2. 支持多选值透视功能。",
      "3. 生成数据透视表并显示结果。",
      "",
      "使用方法：",
      "1. 启动程序后，选择行标签、列标签、值列和聚合方法。",
      "2. 点击“提交”按钮生成数据透视表。",
      "3. 点击“拼接数据分组”按钮进行多选值透视。",
      "4. 结果会显示在 GUI 界面中。",
      "",
      "注意：",
      "- 如果未选择任何列，程序会提示警告。",
      "- 数据透视表会显示在 GUI 界面中。",
      kStars,
  });
}

// ---- multi-value picker ----

std::string multiselectPivotText(const std::vector<std::string>& columns, const std::vector<std::string>& selected,
                                 const std::string& name) {
  const std::set<std::string, std::less<>> chosen(selected.begin(), selected.end());
  NameMap map;
  for (const std::string& column : columns) {
    if (!chosen.count(column)) continue;
    // A column name that occurs twice in the table is written once.
    if (std::any_of(map.begin(), map.end(), [&](const auto& e) { return e.first == column; })) continue;
    map.emplace_back(column, name);
  }
  return writtenMap(map);
}

// ---- batch pivot ----

const std::vector<std::string>& aggregation_methods() {
  // batchPivot keeps its own set of the same three names and throws on others, so a method added
  // here has to be added there too.
  static const std::vector<std::string> methods = {"nunique", "sum", "count"};
  return methods;
}

std::string batchPivotUsage() {
  std::string note = usageNote({
      kStars,
      "批量统计和透视工具",
      "",
      "功能：",
      "1. 对给定的DataFrame进行批量统计和透视操作。",
      "2. 支持选择计数方法（如nunique、sum、count）和计数列。",
      "3. 支持选择透视列（可选）。",
      "4. 支持多选列进行批量操作，并将结果拼接在一起。",
      "",
      "使用方法：",
      "1. 启动程序后，选择计数方法和计数列。",
      "2. 在Treeview中选择需要统计的列（可多选）。",
      "3. 如果需要透视，选择透视列；否则选择“无需透视”。",
      "4. 点击“执行”按钮，程序会计算并显示结果。",
      kStars,
  });
  return note;
}

std::optional<BatchPivotRequest> batchPivotRequest(const Table& working, const std::vector<std::string>& selected,
                                                   const std::string& method, const std::string& countColumn,
                                                   const std::string& pivotChoice) {
  if (selected.empty()) return std::nullopt;
  for (const std::string& name : selected)
    if (!working.has(name)) return std::nullopt;
  if (!working.has(countColumn)) return std::nullopt;
  const std::vector<std::string>& methods = aggregation_methods();
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) return std::nullopt;

  BatchPivotRequest request;
  const std::set<std::string, std::less<>> chosen(selected.begin(), selected.end());
  // Walking the table's names rather than the selection gives table order and drops repeated
  // selections.
  for (const std::string& name : working.names())
    if (chosen.count(name)) addOnce(request.columns, name);
  request.method = method;
  request.countColumn = countColumn;
  if (pivotChoice != kNoPivot) request.pivotColumn = pivotChoice;
  return request;
}

Table batchPivotDrillDown(const Table& source, const Table& result, size_t row) {
  const std::optional<size_t> item = result.find(kBatchItemColumn);
  const std::optional<size_t> columnName = result.find(kBatchColumnNameColumn);
  if (!item || !columnName) throw Error("下钻失败：表中没有列“项目”或“列名”");
  if (row >= result.rowCount()) throw Error("下钻失败：第 " + std::to_string(row) + " 行不存在");
  const std::optional<size_t> position = source.find(result.text(row, *columnName));
  std::vector<uint32_t> rows;
  if (position) {
    // Cells are compared by text, which fits because batchPivot has replaced the grouped columns
    // of its working table by their text forms.
    const std::string wanted = result.text(row, *item);
    const Column& column = source.column(*position);
    for (size_t r = 0; r < column.size(); ++r)
      if (column.text(r) == wanted) rows.push_back(static_cast<uint32_t>(r));
  }
  return source.take(rows);
}

}  // namespace veltora::workbench
