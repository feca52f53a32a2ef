/*
 * Scores how conspicuous groups of reports are, from their counts, serious harms, deaths and
 * reporting units. The table builders first reduce the reports to one row per report code with two
 * 0/1 harm flags, so that summing a flag within a group counts reports. The 30-day table is then
 * scored by the basic rule. The two history tables group twice, once per key for the spread of
 * counts over the classes and once per key and class, and join the first result onto the second.
 */
#include "basicstats/primitives/risk.h"

#include <cmath>
#include <limits>

#include "basicstats/primitives/count_statistics.h"
#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/stats/distributions.h"
#include "core/table/aggregate.h"
#include "core/table/dates.h"
#include "core/table/ops.h"

namespace veltora::basicstats {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::numbersOrNaN;
using table::Table;

namespace {

// Working columns that exist only in the reduced copy of the reports; the groupings sum them under
// their output names.
constexpr const char* kSerious = "__严重伤害__";
constexpr const char* kDeath = "__死亡__";

// 1 where the cell is exactly `value`, else 0.
Column equalFlags(const Column& column, const std::string& value) {
  std::vector<int64_t> flags(column.size());
  const Cell wanted = Cell::text(value);
  for (size_t row = 0; row < column.size(); ++row) {
    // A text column is compared in place; in other columns only cells that hold text can match, so
    // a number gives 0.
    if (column.type() == table::ColumnType::Text) {
      flags[row] = !column.isMissing(row) && column.textAt(row) == value;
    } else {
      const Cell cell = column.at(row);
      flags[row] = cell.isText() && cell.asText() == value;
    }
  }
  return Column::int64s(std::move(flags));
}

// The first row of each report code, numbered afresh, with the two harm flags added.
Table firstRowsWithHarmFlags(const Table& df) {
  // Reduces to one row per report before any counting: a code on three rows counts once, with the
  // harm, unit and date of its first row.
  Table reports = table::dropDuplicates(df, {"报告编码"});
  reports.resetRowLabels();
  const Column harm = reports.column("伤害");  // a copy: appending moves the columns
  reports.append(kSerious, equalFlags(harm, "严重伤害"));
  reports.append(kDeath, equalFlags(harm, "死亡"));
  return reports;
}

stats::CountSummary summaryOf(const Cell& counts) {
  std::vector<double> values;
  for (const auto& [value, count] : counts.asMap()) values.push_back(count.asFloat());
  return stats::summariseCounts(values);
}

std::vector<std::string> withTarget(std::vector<std::string> columns, const std::string& target) {
  columns.push_back(target);
  return columns;
}

}  // namespace

Table& STAT_basic_risk(Table& df, const std::string& a, const std::string& b, const std::string& c,
                       const std::string& d) {
  // The four columns are copied out as numbers first, so replacing the score column at the end
  // cannot disturb the input, even if one of them has that name.
  const std::vector<double> va = numbersOrNaN(df.column(a)), vb = numbersOrNaN(df.column(b)),
                            vc = numbersOrNaN(df.column(c)), vd = numbersOrNaN(df.column(d));
  std::vector<double> score(df.rowCount());
  for (size_t row = 0; row < score.size(); ++row) {
    double points = 0;
    // Comparisons with NaN are false, so a missing count adds no points. For example a = 5, b = 3,
    // c = 1, d = 4 gives 5 + 1 + 10 + 0.04 = 16.04.
    if ((va[row] >= 3 && vb[row] >= 1) || va[row] >= 5) points += 5;
    if (vb[row] >= 3) points += 1;
    if (vc[row] >= 1) points += 10;
    score[row] = points + vd[row] / 100;
  }
  df.assign("风险评分", Column::float64s(std::move(score)));
  return df;
}

Table STAT_recent30(const Table& data, const std::vector<std::string>& j_target) {
  const Column& dates = data.column("报告日期");
  if (dates.type() != table::ColumnType::DateTime) throw Error("计算最近30天报告失败：列 '报告日期' 不是日期");
  // These lookups discard their result; they make an unknown column throw before any filtering or
  // grouping starts.
  for (const std::string& key : j_target) data.column(key);
  data.column("报告编码");
  data.column("伤害");
  data.column("单位名称");

  // The comparison below is strict and ignores the time of day: if today is 31 March, the
  // reference is 1 March and reports count from 2 March on. There is no upper limit, so later
  // dates than today are kept too.
  const int64_t reference = table::today().ns - 30 * table::kNsPerDay;
  std::vector<uint8_t> keep(data.rowCount());
  const auto ns = dates.int64s();
  // The missing-date marker is tested first, so it is never converted to a date; rows without a
  // date are left out.
  for (size_t row = 0; row < keep.size(); ++row)
    keep[row] = ns[row] != Column::kNaT && table::dateOnly(table::DateTime{ns[row]}).ns > reference;
  const Table reports = firstRowsWithHarmFlags(data.filter(keep));
  Table out = table::groupBy(reports, j_target,
                             {AggSpec("报告编码", Agg::NUnique, "最近30天报告数"),
                              AggSpec(kSerious, Agg::Sum, "最近30天报告严重伤害数"),
                              AggSpec(kDeath, Agg::Sum, "最近30天报告死亡数量"),
                              AggSpec("单位名称", Agg::NUnique, "最近30天报告单位个数")});
  // The scoring writes its fixed column name, which is then renamed for the 30-day table; the
  // rename has to follow it.
  STAT_basic_risk(out, "最近30天报告数", "最近30天报告严重伤害数", "最近30天报告死亡数量", "最近30天报告单位个数");
  return out.rename({{"风险评分", "最近30天风险评分"}});
}

Table STAT_find_risk(const Table& df, const std::vector<std::string>& cols_list, const std::string& main_col,
                     const std::string& target) {
  const Table reports = firstRowsWithHarmFlags(df);
  // One row per key: the count dictionary of `target` tells how the key's reports spread over the
  // classes, and the mean, deviation and bound below are taken over those counts.
  Table keys = table::groupBy(reports, cols_list,
                              {AggSpec(main_col, Agg::Count, "证号总数量"), AggSpec(target, Agg::NUnique, "包含元素个数"),
                               AggSpec(target, Agg::ValueCounts, "包含元素")});
  std::vector<double> mean(keys.rowCount()), deviation(keys.rowCount()), bound(keys.rowCount());
  for (size_t row = 0; row < keys.rowCount(); ++row) {
    const stats::CountSummary summary = summaryOf(keys.at(row, "包含元素"));
    mean[row] = table::roundHalfEvenExact(summary.mean, 2);
    deviation[row] = table::roundHalfEvenExact(summary.std, 2);
    bound[row] = table::roundHalfEvenExact(summary.upper95, 2);
  }
  keys.append("均值", Column::float64s(mean));
  keys.append("标准差", Column::float64s(deviation));
  keys.append("CI上限", Column::float64s(bound));

  // One row per key and class, with `target` added as the last grouping column.
  const Table classes = table::groupBy(
      reports, withTarget(cols_list, target),
      {AggSpec(target, Agg::Size, "计数"), AggSpec(kSerious, Agg::Sum, "严重伤害数"), AggSpec(kDeath, Agg::Sum, "死亡数量"),
       AggSpec("单位名称", Agg::NUnique, "单位个数"), AggSpec("单位名称", Agg::ValueCounts, "单位列表")});
  // Repeats the key's history on each of its class rows, so that a class count can be compared
  // with the key's own mean and bound.
  Table joined = table::merge(classes, keys, cols_list, table::JoinKind::Left);

  const std::vector<double> count = numbersOrNaN(joined.column("计数")), serious = numbersOrNaN(joined.column("严重伤害数")),
                            deaths = numbersOrNaN(joined.column("死亡数量")), units = numbersOrNaN(joined.column("单位个数")),
                            m = numbersOrNaN(joined.column("均值")), s = numbersOrNaN(joined.column("标准差")),
                            u = numbersOrNaN(joined.column("CI上限"));
  std::vector<double> score(joined.rowCount(), 0);
  for (size_t row = 0; row < score.size(); ++row) {
    double& points = score[row];
    // Example: 6 reports, 3 serious, no death, 2 units, mean 3, deviation 1.5 and bound 5 give 5,
    // then 1 for 6 ≥ 4.5, 1 for 6 ≥ 5, 1 for the serious harms and 0.02, in all 8.02. A NaN mean,
    // deviation or bound fails its test and adds nothing.
    if ((count[row] >= 3 && serious[row] >= 1) || count[row] >= 5) points += 5;
    if (count[row] >= m[row] + s[row]) points += 1;
    if (count[row] >= u[row]) points += 1;
    // Reaching 7 here takes all three tests above. This line must stay before the deaths: their 10
    // points would meet the condition alone.
    if (serious[row] >= 3 && points >= 7) points += 1;
    if (deaths[row] >= 1) points += 10;
    // The units act as a fraction that orders rows of equal points; only from 100 units on do they
    // add a whole point or more.
    points += units[row] / 100;
  }
  joined.append("风险评分", Column::float64s(std::move(score)));
  joined.append("报表类型", Column::texts(std::vector<std::string>(joined.rowCount(), "dfx_findrisk" + target)));
  Table sorted = table::sortBy(joined, {{"风险评分", false}});
  // Sorting comes first and the new labels after it, so they follow the score order.
  sorted.resetRowLabels();
  return sorted;
}

Table STAT_find_keyword_risk(const Table& df, const std::vector<std::string>& cols_list, const std::string& main_col,
                             const std::string& target, const Cell& allx) {
  const Table reports = firstRowsWithHarmFlags(df);
  const Table groups =
      table::groupBy(reports, cols_list,
                     {AggSpec(main_col, Agg::Count, "证号关键字总数量"), AggSpec(target, Agg::NUnique, "包含元素个数"),
                      AggSpec(target, Agg::ValueCounts, "包含元素")});
  Table elements = table::groupBy(
      reports, withTarget(cols_list, target),
      {AggSpec(target, Agg::Count, "计数"), AggSpec(kSerious, Agg::Sum, "严重伤害数"), AggSpec(kDeath, Agg::Sum, "死亡数量"),
       AggSpec("单位名称", Agg::NUnique, "单位个数"), AggSpec("单位名称", Agg::ValueCounts, "单位列表")});
  // `allx` is only carried along as a constant column; no statistic below uses it.
  elements.append("证号总数", Column::fromCells(std::vector<Cell>(elements.rowCount(), allx)));
  Table joined = table::merge(elements, groups, cols_list, table::JoinKind::Left);
  // A result without rows is returned without the three statistics columns, so callers must not
  // expect them on an empty table.
  if (joined.rowCount() > 0) {
    std::vector<double> mean(joined.rowCount()), deviation(joined.rowCount()), bound(joined.rowCount());
    // The rows of one product and keyword follow each other and share their 包含元素: its
    // statistics are worked out once per run of equal mappings.
    const Column& periods = joined.column("包含元素");
    Cell previous;
    StatisticsTriple triple{};
    for (size_t row = 0; row < joined.rowCount(); ++row) {
      const Cell current = periods.at(row);
      // The first row is always computed, as `previous` holds nothing yet. Neighbouring keys with
      // equal dictionaries share the triple too, which is right because it depends on the
      // dictionary alone.
      if (row == 0 || !(current == previous)) {
        triple = STAT_get_mean_std_ci(current, 1);
        previous = current;
      }
      mean[row] = triple.mean;
      deviation[row] = triple.std;
      // The bound is stored unrounded here, while the mean and deviation arrive rounded;
      // STAT_find_risk rounds all three.
      bound[row] = triple.upper95;
    }
    joined.append("数量均值", Column::float64s(std::move(mean)));
    joined.append("数量标准差", Column::float64s(std::move(deviation)));
    joined.append("数量CI", Column::float64s(std::move(bound)));
  }
  return joined;
}

}  // namespace veltora::basicstats
