/*
 * Tells drug and device report lists apart by their columns and counts reports per class and harm
 * under keyword rules. A classification run narrows the rule table to one scope and takes the
 * result column and the row filter from the first rule left. CLEAN_tarnix then marks a copy of the
 * matching rows, and cells with several classes are split before the pivot counts them. Column
 * checks come before the marking, since later steps rely on them. No state is kept between calls.
 */
#include "workbench/psur/classification.h"

#include <algorithm>

#include "core/platform/error.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "workbench/psur/columns.h"
#include "workbench/tables/helpers_mark.h"
#include "workbench/tables/helpers_split.h"
#include "workbench/tables/pivot_engine.h"

namespace veltora::workbench::psur {

using table::Column;
using table::Table;

ReportListKind recognizeReportList(const Table& table) {
  // Has to come first, because a table with the marker can hold the drug or device columns as
  // well.
  if (table.has("-持有人-品名-证号列")) return ReportListKind::Other;
  if (table.has("报告表编码") && table.has("不良反应过程描述")) return ReportListKind::Drug;
  if (table.has("报告编码") && table.has("器械故障表现")) return ReportListKind::Device;
  return ReportListKind::Other;
}

std::string recognitionLine(ReportListKind kind) {
  switch (kind) {
    case ReportListKind::Drug: return "监测到这是一份药品不良反应的报告列表，正在尝试进行数据清洗...";
    case ReportListKind::Device: return "监测到这是一份医疗器械不良事件的报告列表，正在尝试进行数据清洗...";
    case ReportListKind::Other: break;
  }
  return {};
}

std::vector<std::string> ruleScopes(const Table& rules) {
  const Column& scopes = rules.column("适用范围");
  std::vector<std::string> out;
  for (std::size_t row = 0; row < rules.rowCount(); ++row) {
    const std::string scope = scopes.text(row);
    // The linear search keeps first-seen order: scopes A, B, A give A, B.
    if (std::find(out.begin(), out.end(), scope) == out.end()) out.push_back(scope);
  }
  return out;
}

namespace {

// An Object column passes even if some of its cells are not text; textOf later gives nothing for
// those cells.
void requireText(const Table& t, const std::string& name) {
  const Column& column = t.column(name);
  if (column.type() != table::ColumnType::Text && column.type() != table::ColumnType::Object)
    throw Error("列 '" + name + "' 不是文本列");
}

}  // namespace

ClassificationResult classifyManifestations(const Table& source, const Table& rules, const std::string& scope,
                                            const std::vector<std::string>& selectedColumns, std::ostream& console) {
  // The chosen scope is a value from the list, matched literally.
  const Column& scopes = rules.column("适用范围");
  std::vector<uint8_t> keep(rules.rowCount());
  for (std::size_t row = 0; row < rules.rowCount(); ++row) {
    const auto value = textOf(scopes, row);
    // Containment, not equality: the scope "有源" also keeps a rule whose cell reads "无源|有源". A
    // missing or non-text cell never matches.
    keep[row] = value && text::contains(*value, scope);
  }
  Table msdd = rules.filter(keep);
  msdd.resetRowLabels();
  if (msdd.rowCount() == 0) throw Error("没有适用范围包含 '" + scope + "' 的规则");

  // Row 0 speaks for all kept rules here; the throw above guarantees that it exists.
  const std::string resultColumn = msdd.text(0, msdd.position("结果列"));
  const std::string scopeColumn = msdd.text(0, msdd.position("适用范围列"));
  const std::string scopePattern = msdd.text(0, msdd.position("适用范围"));
  if (selectedColumns.empty()) {
    console << "未选择任何列！将使用配置表文件预设的查找位置: " << msdd.text(0, msdd.position("查找位置")) << '\n';
  }
  for (const std::string& name : selectedColumns) requireText(source, name);
  // The positions are not used; the two calls make a missing column fail now instead of in the
  // pivot.
  source.position("报告编码");
  source.position("-伤害");
  requireText(source, scopeColumn);

  // Here the scope cell is a regular expression, so "无源|有源" takes in the reports of either
  // category.
  const text::Regex pattern(scopePattern);
  const Column& scopeCells = source.column(scopeColumn);
  std::vector<uint8_t> inScope(source.rowCount());
  for (std::size_t row = 0; row < source.rowCount(); ++row) {
    const auto value = textOf(scopeCells, row);
    inScope[row] = value && pattern.contains(*value);
  }
  Table scoped = source.filter(inScope);
  scoped.resetRowLabels();
  scoped.assign(resultColumn, makeTextColumn(scoped.rowCount(), [](std::size_t) { return std::string(); }));

  Table marked = scoped;
  CLEAN_tarnix(marked, msdd, "加关键词",
               selectedColumns.empty() ? std::nullopt : std::optional<std::vector<std::string>>(selectedColumns),
               &console);
  console << "原始报告数量： " << marked.rowCount() << '\n';

  // A report marked "A;B" becomes two rows and counts once under each class, so class counts can
  // add up to more than the number of reports. Because nunique counts distinct codes, a code
  // repeated within one class and harm counts once.
  const Table expanded = CLEAN_expand_rows(marked, ";", {resultColumn});
  PivotSpec spec;
  spec.row_labels = {resultColumn};
  spec.col_labels = std::vector<std::string>{"-伤害"};
  spec.value_cols = {"报告编码"};
  spec.agg_methods = {"nunique"};
  spec.all_ratio.composition = "报告编码合计";
  Table counts = TOOLS_create_pivot_tool(expanded, spec).table;
  const Column& tags = counts.column(std::string(kReportTypeColumn));
  // The new column is complete before assign replaces the old one, so `tags` may still be read
  // while it is built.
  counts.assign(std::string(kReportTypeColumn),
                makeTextColumn(counts.rowCount(), [&](std::size_t row) -> std::optional<std::string> {
                  return text::replaceAll(tags.text(row), "grouped", "group_sep");
                }));
  // `marked` is the table before splitting, so a report with several classes is still one row
  // there.
  return {std::move(counts), std::move(marked)};
}

}  // namespace veltora::workbench::psur
