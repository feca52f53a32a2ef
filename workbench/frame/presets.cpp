/*
 * Defines the ready-made statistics and runs one of them on a table. A preset is plain data: a
 * pivot specification plus the preparation its table needs. runPresetStatistic prepares the table,
 * hands it to TOOLS_create_pivot_tool and then finishes the result with pair ratios, separator
 * tags or tags for unfilled rows, as the preset asks. The list is built once and shared read-only,
 * so a run changes a copy of the specification, never the preset. The label ties a preset to its
 * menu entry, to its lookup and to its error messages.
 */
#include "workbench/frame/presets.h"

#include <algorithm>
#include <utility>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/ops.h"
#include "workbench/frame/menu_model.h"
#include "workbench/tables/helpers_count.h"
#include "workbench/tables/helpers_split.h"
#include "workbench/tables/pivot_engine.h"

namespace veltora::workbench {

namespace {

using table::Cell;
using table::Column;
using table::Table;
using Names = std::vector<std::string>;

// makePresets reads these constants, so presetStatistics() must not be called while other files'
// globals are still being initialised. kCodeTotal and kCodeSevere are columns of the pivot result.
const std::string kCode = "报告编码";
const std::string kHarm = "-伤害";
const std::string kCodeTotal = "报告编码合计";
const std::string kCodeSevere = "报告编码严重";

// The measure is the same for all presets: the number of different report codes in a group, so a
// report spread over several rows of one group counts once.
PivotSpec spec(Names rows, Names labels, NameMap multiValues, RatioSpec ratio) {
  PivotSpec out;
  out.row_labels = std::move(rows);
  out.col_labels = std::move(labels);
  out.value_cols = {kCode};
  out.agg_methods = {"nunique"};
  out.text_content = std::move(multiValues);
  out.all_ratio = std::move(ratio);
  return out;
}

// Leaves the pair list unset; perReport fills it in for its own presets.
RatioSpec share(const std::string& column) { return RatioSpec{column, std::nullopt}; }

// A preset counting report codes by `rows` alone: 构成比 of 报告编码, shares of the column's sum.
PresetStatistic byRows(std::string label, Names rows) {
  PresetStatistic preset;
  preset.label = std::move(label);
  preset.spec = spec(std::move(rows), {}, {}, share(kCode));
  return preset;
}

// A preset counting report codes by `rows` across the harm grades, with the 合计 totals.
PresetStatistic byHarm(std::string label, Names rows) {
  PresetStatistic preset;
  preset.label = std::move(label);
  preset.spec = spec(std::move(rows), {kHarm}, {}, share(kCodeTotal));
  return preset;
}

// Wraps a finished preset, because retag is decided from its row labels: true when the table is
// grouped by exactly the column being split. 原患疾病 is split and grouped by itself, so it is
// retagged; the organ preset splits the reaction names but groups by another column, so it is not.
PresetStatistic split(PresetStatistic preset, std::string separator, std::string column) {
  preset.preparation = PresetPreparation::SplitRows;
  preset.retag = preset.spec.row_labels == Names{column};
  preset.separator = std::move(separator);
  preset.splitColumn = std::move(column);
  return preset;
}

PresetStatistic filled(PresetStatistic preset) {
  preset.preparation = PresetPreparation::FillUnfilled;
  return preset;
}

// The two presets by monitoring institution, one row per report.
PresetStatistic perReport(std::string label, Names rows, NameMap multiValues) {
  PresetStatistic preset;
  preset.label = std::move(label);
  preset.preparation = PresetPreparation::OneRowPerReport;
  RatioSpec ratio = share(kCodeTotal);
  // Two lists of equal length, which is why the total stands three times: each column of the first
  // is set against 报告编码合计. 新的加严重的 and 报告超时 reach the result through the "sum" entries in
  // multiValues, so a caller must pass both.
  ratio.pairs = {{kCodeSevere, "新的加严重的", "报告超时"}, {kCodeTotal, kCodeTotal, kCodeTotal}};
  preset.spec = spec(std::move(rows), {kHarm}, std::move(multiValues), std::move(ratio));
  preset.severeColumnAlways = true;
  return preset;
}

std::vector<PresetStatistic> makePresets() {
  const Names product = {"-注册人备案人", "产品类别", "-注册证备案证"};
  // Works on a copy, so `product` stays at three columns for the presets that follow;
  // productWith("-批号") gives four.
  const auto productWith = [&](const std::string& last) {
    Names rows = product;
    rows.push_back(last);
    return rows;
  };
  const std::string pt = "不良反应名称（规整）";

  // Starts as a harm-grade preset, then takes its share from the extra 报告表编码 count instead of
  // 报告编码合计. The separator is the full-width ；, a different character from the ; used for 原患疾病 and
  // 用药原因.
  PresetStatistic organs = split(byHarm("累及器官系统（关键词法）", {"-表现归类(关键词法)"}), "；", pt);
  organs.spec.text_content = {{pt, "ValueCounts"}, {"报告表编码", "count"}};
  organs.spec.all_ratio = share("报告表编码");

  // This order is the one presetStatistics() and presetMenuIds() return. Labels must be unique,
  // since a lookup stops at the first match.
  return {
      byRows("报告年份", {"报告年份"}),
      byRows("事件发生年份", {"事件发生年份"}),
      byHarm("-注册人备案人", {"-注册人备案人"}),
      byHarm("-产品类别", {"产品类别"}),
      byHarm("-产品名称", {"产品类别", "-产品名称"}),
      byHarm("-证号", product),
      byHarm("-批号", productWith("-批号")),
      byHarm("-型号", productWith("-型号")),
      byHarm("-规格", productWith("-规格")),
      byHarm("-性别", {"-性别"}),
      byHarm("-年龄段", {"年龄段"}),
      byRows("-时隔", {"不良反应发生时间减用药开始时间"}),
      split(byRows("原患疾病（扩行）", {"原患疾病"}), ";", "原患疾病"),
      split(byRows("用药原因（扩行）", {"用药原因"}), ";", "用药原因"),
      split(byRows("不良反应（扩行）", {pt}), "；", pt),
      organs,
      perReport(
          "-监测机构（去重）", {"-监测机构"},
          {{"报告季度", "ValueCounts"}, {"-单位名称", "ValueCounts"}, {"报告超时", "sum"}, {"新的加严重的", "sum"}}),
      perReport("-报告单位（去重）", {"-监测机构", "-单位名称"},
                {{"报告季度", "ValueCounts"}, {"报告超时", "sum"}, {"新的加严重的", "sum"}}),
      byRows("关联性评价汇总", {"关联性评价汇总"}),
      filled(byHarm("药品分类", {"药品分类"})),
      filled(byHarm("药品剂型", {"剂型（历史匹配规整）"})),
      filled(byHarm("主要活性成分", {"最主要的一个活性成分"})),
  };
}

// The ratio columns of the de-duplicating presets, made after `报告编码严重` is in place.
Table addPairRatios(Table result, const std::pair<Names, Names>& pairs) {
  // The tag column is taken off and appended again at the end, so it stays last whatever the ratio
  // step adds.
  std::optional<Table> tag;
  if (result.has(kReportTypeColumn)) {
    tag = result.select({std::string(kReportTypeColumn)});
    result = result.drop({std::string(kReportTypeColumn)});
  }
  // A table without severe reports yields no such column, yet the ratios need it. Zeros go in just
  // before the total: with the total at position 4, the new column takes 4 and the total moves to
  // 5. Without a total it goes last.
  if (!result.has(kCodeSevere)) {
    const size_t at = result.find(kCodeTotal).value_or(result.columnCount());
    result.insert(at, kCodeSevere, Column::int64s(std::vector<int64_t>(result.rowCount(), 0)));
  }
  SMALL_calculate_ratios(result, pairs.first, pairs.second);
  if (tag) result.append(std::string(kReportTypeColumn), tag->column(0));
  return result;
}

}  // namespace

const std::vector<PresetStatistic>& presetStatistics() {
  static const std::vector<PresetStatistic> presets = makePresets();
  return presets;
}

// The match is exact and the reference points into the shared list, so it stays valid for the rest
// of the run. An unknown label throws.
const PresetStatistic& presetStatistic(std::string_view label) {
  for (const PresetStatistic& preset : presetStatistics())
    if (preset.label == label) return preset;
  throw Error("预制统计：没有名为“" + std::string(label) + "”的统计");
}

std::vector<std::string> presetMenuIds() {
  std::vector<std::string> ids;
  for (const PresetStatistic& preset : presetStatistics()) ids.push_back(menuEntryId(kMenuStatistics, preset.label));
  return ids;
}

Table splitIntoRows(const Table& table, std::string_view separator, const std::string& column) {
  return CLEAN_expand_rows(table, separator, {column});
}

Table oneRowPerReport(const Table& table, const std::string& codeColumn,
                      const std::vector<std::string>& countedColumns) {
  std::vector<const Column*> needed = {&table.column(codeColumn)};
  for (const std::string& name : countedColumns) needed.push_back(&table.column(name));
  // Rows with a gap in the code or a counted column go before duplicates are dropped. In the other
  // order, a report whose first row has a gap and whose second is complete could lose the complete
  // row and vanish from the count.
  std::vector<uint8_t> keep(table.rowCount(), 1);
  for (size_t row = 0; row < table.rowCount(); ++row)
    for (const Column* column : needed)
      if (column->isNa(row)) keep[row] = 0;
  return table::dropDuplicates(table.filter(keep), {codeColumn});
}

Table fillUnfilled(const Table& table) {
  Table out = table;
  for (size_t position = 0; position < table.columnCount(); ++position) {
    const Column& column = table.column(position);
    bool anyEmpty = false;
    for (size_t row = 0; row < column.size() && !anyEmpty; ++row) anyEmpty = column.isNa(row);
    // A column without gaps is left as it is and keeps its type; the others are rebuilt from
    // cells.
    if (!anyEmpty) continue;
    std::vector<Cell> cells;
    cells.reserve(column.size());
    for (size_t row = 0; row < column.size(); ++row)
      cells.push_back(column.isNa(row) ? Cell::text(std::string(kUnfilled)) : column.at(row));
    out.replace(position, Column::fromCells(cells));
  }
  return out;
}

void tagUnfilledRows(Table& result, const std::vector<std::string>& rowColumns) {
  // The tag names a single column, so results grouped by several are left alone.
  if (rowColumns.size() != 1 || !result.has(kReportTypeColumn)) return;
  const Column& values = result.column(rowColumns[0]);
  const size_t tagPosition = result.position(kReportTypeColumn);
  const Cell tag = Cell::text(groupNanTag(rowColumns[0]));
  for (size_t row = 0; row < result.rowCount(); ++row) {
    const Cell value = values.at(row);
    // Compares with the text fillUnfilled wrote; a cell that already held this text in the source
    // table is tagged too.
    if (value.isText() && value.asText() == kUnfilled) result.set(row, tagPosition, tag);
  }
}

// The separator and splitColumn matter for SplitRows alone, countedColumns for OneRowPerReport
// alone.
Table prepareTable(const Table& table, PresetPreparation preparation, std::string_view separator,
                   const std::string& splitColumn, const std::vector<std::string>& countedColumns) {
  switch (preparation) {
    case PresetPreparation::None:
      return table;
    case PresetPreparation::SplitRows:
      return splitIntoRows(table, separator, splitColumn);
    case PresetPreparation::OneRowPerReport:
      return oneRowPerReport(table, kCode, countedColumns);
    case PresetPreparation::FillUnfilled:
      return fillUnfilled(table);
  }
  return table;
}

PresetResult runPresetStatistic(const PresetStatistic& preset, const Table& table) {
  try {
    Names counted = preset.spec.row_labels;
    // Column labels are a list of names only when the specification is not custom; std::get would
    // throw otherwise. For -报告单位（去重） the list becomes -监测机构, -单位名称, -伤害.
    if (!preset.spec.isCustom()) {
      const Names& labels = std::get<Names>(preset.spec.col_labels);
      counted.insert(counted.end(), labels.begin(), labels.end());
    }
    const Table prepared = prepareTable(table, preset.preparation, preset.separator, preset.splitColumn, counted);
    PivotSpec methon = preset.spec;
    std::optional<std::pair<Names, Names>> pairs;
    // The pairs are held back from the pivot because 报告编码严重 may not exist until addPairRatios has
    // put it in.
    if (preset.severeColumnAlways) pairs = std::exchange(methon.all_ratio.pairs, std::nullopt);
    PivotOutcome outcome = TOOLS_create_pivot_tool(prepared, methon);
    PresetResult result;
    if (pairs) {
      try {
        outcome.table = addPairRatios(std::move(outcome.table), *pairs);
      } catch (const Error& e) {
        // A flag column missing from the table fails the multi-value step first; name its cause.
        if (!outcome.multiValueError) throw;
        // The outer handler catches this too and puts the preset's label in front.
        throw Error(std::string(platform::describeFailure(e)) + "（多选值列配置错误：" + *outcome.multiValueError + "）");
      }
    }
    if (preset.retag) SMALL_add_sep(outcome.table);
    if (preset.preparation == PresetPreparation::FillUnfilled) tagUnfilledRows(outcome.table, preset.spec.row_labels);
    result.table = std::move(outcome.table);
    // A failed multi-value step does not fail the run by itself; its message travels beside the
    // table.
    result.multiValueError = std::move(outcome.multiValueError);
    return result;
  } catch (const Error& e) {
    // Errors of other types pass through without the label.
    throw Error(preset.label + "：" + platform::describeFailure(e));
  }
}

}  // namespace veltora::workbench
