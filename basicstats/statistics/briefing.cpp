/*
 * Builds the briefing sheets by joining the counts of Countall with the configured institution and
 * unit lists, and assigns reports to evaluators by city. Each sheet goes much the same way: join,
 * number the rows, sort, fill the gaps with 0. The third sheet takes its counts from the second
 * one, so the order of the blocks matters. The numbering column carries a working name until
 * finished() blanks its header at the very end.
 */
#include "basicstats/statistics/briefing.h"

#include <cmath>

#include "basicstats/statistics/countall.h"
#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

// Every missing cell becomes 0.
Table filledWithZero(const Table& data) {
  Table out = data;
  for (std::size_t position = 0; position < out.columnCount(); ++position) {
    const Column& column = out.column(position);
    bool missing = false;
    for (std::size_t row = 0; row < column.size() && !missing; ++row) missing = column.isMissing(row);
    // A column without gaps is left alone and keeps its type; only the others are rebuilt from
    // cells.
    if (!missing) continue;
    std::vector<Cell> cells(column.size());
    for (std::size_t row = 0; row < cells.size(); ++row) cells[row] = column.isMissing(row) ? Cell::integer(0) : column.at(row);
    out.replace(position, Column::fromCells(cells));
  }
  return out;
}

// The columns as whole numbers, fractions cut off. Throws Error for a cell that is no number.
void toWhole(Table& data, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const Column column = data.column(name);
    std::vector<int64_t> values(column.size());
    for (std::size_t row = 0; row < values.size(); ++row) {
      const Cell cell = column.at(row);
      if (!cell.isNumber() || std::isnan(cell.asFloat())) throw Error("简报制作失败：列 '" + name + "' 的值 " + table::messageForm(cell) + " 不是整数");
      // The cast cuts towards zero: 2.7 becomes 2. Missing cells would throw above, so callers run
      // filledWithZero first.
      values[row] = cell.kind() == Cell::Kind::Int ? cell.asInt() : static_cast<int64_t>(cell.asFloat());
    }
    data.assign(name, Column::int64s(std::move(values)));
  }
}

// `data` with its positions before sorting as the first column, under an empty header.
Table labelled(Table data) {
  // Called after the joins and before the sort, so the numbers show the joined order, and the
  // sorted sheet may start with, say, 4, 0, 2.
  std::vector<int64_t> labels(data.rowCount());
  for (std::size_t row = 0; row < labels.size(); ++row) labels[row] = static_cast<int64_t>(row);
  return data.withInserted(0, "\x01label", Column::int64s(std::move(labels)));
}

Table finished(Table data) { return data.rename({{"\x01label", ""}}); }

std::vector<std::string> with(std::vector<std::string> names, const std::vector<std::string>& more) {
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

}  // namespace

const BriefingKind* briefingKind(const std::string& kind) {
  static const std::vector<BriefingKind> kinds = {
      {"药品", "再次使用可疑药是否出现同样反应", "导入的疑似不是药品报告表。", "药品数量指标", {"新严比", "严重比", "超时比"},
       {"严重比", "超时比"}},
      {"器械", "产品编号", "导入的疑似不是器械报告表。", "器械数量指标", {"严重比", "超时比"}, {"严重比", "超时比"}},
      {"化妆品", "初步判断", "导入的疑似不是化妆品报告表。", "化妆品数量指标", {"报告分数"}, {"报告分数"}}};
  for (const BriefingKind& entry : kinds)
    if (kind == entry.kind) return &entry;
  return nullptr;
}

std::vector<io::NamedTable> TOOLS_autocount(const Table& mydata, const BriefingKind& kind, const std::string& dataMode,
                                            const Table& institutions, const Table& units) {
  if (!mydata.has(kind.marker)) throw Error(kind.wrongKind);
  Table copy = mydata;
  copy.resetRowLabels();
  const Countall stats(copy, dataMode);
  const std::vector<std::string> wholeColumns = {kind.target, "报告数量", "审核通过数"};

  // Institutions.
  Table institutionSheet = labelled(table::merge(stats.df_org("监测机构"), institutions, {"监测机构"}, table::JoinKind::Left));
  institutionSheet = institutionSheet.select(
      with({"\x01label", "监测机构序号", "监测机构", kind.target, "报告数量", "审核通过数"}, kind.values));
  // The sort runs before the fill: an institution absent from the configured list has no 监测机构序号
  // yet, whereas a 0 filled in first would place it ahead of number 1.
  institutionSheet = filledWithZero(table::sortBy(institutionSheet, {{"监测机构序号", true}}));
  toWhole(institutionSheet, wholeColumns);

  // Units, numbered by their institution.
  Table unitSheet = table::merge(stats.df_user(), units, {"监测机构", "单位名称"}, table::JoinKind::Left);
  unitSheet = labelled(table::merge(unitSheet, institutions.select({"监测机构序号", "监测机构"}), {"监测机构"},
                                    table::JoinKind::Left));
  unitSheet = unitSheet.select(
      with({"\x01label", "监测机构序号", "监测机构", "单位名称", kind.target, "报告数量", "审核通过数"}, kind.values));
  // Within one institution the units with the most reports come first.
  unitSheet = filledWithZero(table::sortBy(unitSheet, {{"监测机构序号", true}, {"报告数量", false}}));
  toWhole(unitSheet, wholeColumns);

  // Hospitals of level two or above without an approved report.
  const Column level = units.column("是否属于二级以上医疗机构");
  std::vector<uint8_t> levelTwo(level.size());
  for (std::size_t row = 0; row < levelTwo.size(); ++row) {
    const Cell cell = level.at(row);
    levelTwo[row] = cell.isText() && cell.asText() == "是";
  }
  const std::vector<std::string> counted = with({"监测机构", "单位名称", "报告数量", "审核通过数"}, kind.listValues);
  // The configured hospitals are the left side, so one that sent no report at all still gets a
  // row; its empty counts become 0 below and pass the filter.
  Table listSheet = labelled(table::merge(units.filter(levelTwo).select({"监测机构", "单位名称"}),
                                          unitSheet.select(counted), {"监测机构", "单位名称"}, table::JoinKind::Left));
  listSheet = filledWithZero(table::sortBy(listSheet, {{"监测机构", true}}));
  const Column approved = listSheet.column("审核通过数");
  std::vector<uint8_t> none(approved.size());
  // Approved counts decide, not reports sent: a hospital with 5 reports and 0 approved is listed,
  // one with 1 approved is not.
  for (std::size_t row = 0; row < none.size(); ++row) none[row] = approved.at(row).isNumber() && approved.at(row).asFloat() < 1;
  listSheet = listSheet.filter(none).select(with({"\x01label"}, counted));

  return {{kBriefingSheets[0], finished(institutionSheet)},
          {kBriefingSheets[1], finished(unitSheet)},
          {kBriefingSheets[2], finished(listSheet)}};
}

EvaluatorCounts TOOL_person(const Table& input, const Table& experts) {
  const Column institutions = experts.column("市级监测机构");
  const Column evaluators = experts.column("评表人员");
  // Called for its error alone: a missing column is reported even when the expert list is empty
  // and the next line returns.
  input.column("报告编码");
  if (experts.rowCount() == 0) return {input, std::nullopt};
  Table data = input;
  const Column cities = data.column("市级监测机构");
  std::vector<Cell> assigned(data.rowCount());
  if (data.has("评表人员")) {
    const Column own = data.column("评表人员");
    // Evaluators already in the table stay unless a list row matches the city.
    for (std::size_t row = 0; row < assigned.size(); ++row) assigned[row] = own.at(row);
  }
  // List rows are applied in order, so with two rows for one city the second overwrites the first.
  // A matching row without an evaluator also overwrites, and the report then ends as 未规整.
  for (std::size_t entry = 0; entry < experts.rowCount(); ++entry) {
    const Cell institution = institutions.at(entry);
    if (institution.isNa()) continue;
    for (std::size_t row = 0; row < assigned.size(); ++row)
      if (!cities.isNa(row) && table::sameValue(cities.at(row), institution)) assigned[row] = evaluators.at(entry);
  }
  for (Cell& cell : assigned)
    if (cell.isNa()) cell = Cell::text("未规整");
  data.assign("评表人员", Column::fromCells(assigned));
  // Distinct codes are counted, so a report spread over several rows of one evaluator adds 1.
  Table result = table::groupBy(data, {"评表人员"},
                                {{"报告编码", table::Agg::NUnique, "报告数量"}, {"市级监测机构", table::Agg::ValueCounts, "地市"}});
  result = table::sortBy(result, {{"报告数量", false}});
  result.resetRowLabels();
  return {std::move(data), std::move(result)};
}

}  // namespace veltora::basicstats
