/*
 * Scores the products of a report table for risk and lists them as a warning table. `keti` runs
 * the stages in a fixed order: the parameter sheet is read, the reports are cut to a 365-day and a
 * 30-day window, the 30-day rows are aggregated per product, and the impact, history and overall
 * scores follow. The stages pass their results on through columns of one growing product table, so
 * each relies on the column names the stage before it wrote. A missing number travels as NaN,
 * which fails every `>=`, `>` and `<` test, and much of the scoring leans on that.
 */
#include "basicstats/warning/warning.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "basicstats/primitives/search_text.h"
#include "basicstats/statistics/countall.h"
#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/table/dates.h"
#include "core/table/keys.h"
#include "core/table/ops.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Agg;
using table::Cell;
using table::Column;
using table::Table;

namespace {

// The grouping in `productAggregates` and the merge of its two halves must use the same five
// columns, so they are kept in one place. `impactScores` joins on four of them, without "规整后品类".
const std::vector<std::string> kProductKeys = {"上市许可持有人名称", "产品类别", "规整后品类", "产品名称",
                                               "注册证编号/曾用注册证编号"};
using table::kNsPerDay;

// A weight as a number; a text that reads as one (a sheet typed as text) is taken as that number.
double weightAt(const Table& sheet, size_t row) {
  const Cell cell = sheet.at(row, "权重");
  if (cell.isNumber()) return cell.asFloat();
  if (cell.isText()) {
    try {
      size_t used = 0;
      // `stod` stops at the first character it can't read, so the length check is what rejects a
      // text such as "3x". A text with no number, or one out of range, throws and falls through to
      // the error below.
      const double value = std::stod(cell.asText(), &used);
      if (used == cell.asText().size()) return value;
    } catch (const std::exception&) {
    }
  }
  throw Error("预警参数第" + std::to_string(row) + "行的权重不是数字");
}

// The pattern in "值" of a row, as text. A missing or empty cell is refused, since an empty regular
// expression matches at any position and would mark reports regardless of their text.
std::string patternAt(const Table& sheet, size_t row) {
  const Cell cell = sheet.at(row, "值");
  if (cell.isNa() || table::textForm(cell).empty()) throw Error("预警参数第" + std::to_string(row) + "行的值为空");
  return table::textForm(cell);
}

// A column's numbers, NaN where a cell holds no number.
std::vector<double> numbersOf(const Table& t, std::string_view name) { return table::numbersOrNaN(t.column(name)); }

// Whether each row's "产品类别" is exactly "有源".
std::vector<uint8_t> activeRows(const Table& table) {
  // A text column is read directly, after the missing check; a column of another type goes cell by
  // cell, and cells that are not text count as not active.
  const Column& categories = table.column("产品类别");
  std::vector<uint8_t> out(categories.size(), 0);
  for (size_t row = 0; row < out.size(); ++row) {
    if (categories.type() == table::ColumnType::Text)
      out[row] = !categories.isMissing(row) && categories.textAt(row) == "有源";
    else
      out[row] = categories.at(row).isText() && categories.at(row).asText() == "有源";
  }
  return out;
}

}  // namespace

// Reads the sheet by position, not by label: rows 0 to 6 hold k1 to k7 in "权重", and rows 3 to 5
// also hold a pattern in "值". Reordering the sheet's rows therefore changes the scoring without an
// error, as long as the cells still read as numbers and patterns.
WarningParameters warningParameters(const Table& sheet) {
  if (!sheet.has("权重") || !sheet.has("值")) throw Error("预警参数表缺少列：权重或值");
  if (sheet.rowCount() < 7) throw Error("预警参数表不足7行");
  WarningParameters p;
  p.k1 = weightAt(sheet, 0);
  p.k2 = weightAt(sheet, 1);
  p.k3 = weightAt(sheet, 2);
  p.k4 = weightAt(sheet, 3);
  p.k5 = weightAt(sheet, 4);
  p.k6 = weightAt(sheet, 5);
  // An empty threshold lists no fault classes.
  p.k7 = sheet.at(6, "权重").isNa() ? std::nan("") : weightAt(sheet, 6);
  // The weights of the three keyword rules are also kept as the sheet writes them, because the
  // explanations quote them in that form.
  p.k4_text = table::textForm(sheet.at(3, "权重"));
  p.k5_text = table::textForm(sheet.at(4, "权重"));
  p.k6_text = table::textForm(sheet.at(5, "权重"));
  p.k4_values = patternAt(sheet, 3);
  p.k5_values = patternAt(sheet, 4);
  p.k6_values = patternAt(sheet, 5);
  return p;
}

// Cuts the two report windows ending at `lastdayfrom` and marks the rows whose text matches the
// keyword patterns. Throws when the date column is absent, or when it has rows but is not a date
// column.
WarningWindows warningWindows(const Table& data0, const WarningParameters& parameters, const std::string& mode,
                              table::DateTime lastdayfrom) {
  if (!data0.has("报告日期")) throw Error("没有列：报告日期");
  const Column& dates = data0.column("报告日期");
  if (dates.type() != table::ColumnType::DateTime && dates.size() > 0) throw Error("报告日期不是日期");
  const std::vector<std::pair<std::string, std::string>> marks = {
      {"高度关注关键字", parameters.k4_values}, {"二级敏感词", parameters.k5_values}, {"减分项", parameters.k6_values}};
  // An invalid pattern fails even without reports; the compiled pattern is the one the marks use.
  for (const auto& mark : marks) (void)text::Regex::cached(mark.second);

  // The rows of the 365-day window in report-date order (stable), cut from the table indexed by
  // report date: the date comes back as the first column and the rows are numbered afresh. Only
  // these rows get the search text and the marks; the 30-day window lies inside.
  const int64_t end = lastdayfrom.ns;
  // Both ends of the window are inclusive and compared to the nanosecond. If `lastdayfrom` is
  // midnight, a report stamped 08:00 on that day is left out, while one stamped exactly 365 days
  // earlier is kept.
  const auto at = dates.int64s();
  std::vector<uint32_t> year;
  for (size_t row = 0; row < dates.size(); ++row)
    if (!dates.isNa(row) && at[row] >= end - 365 * kNsPerDay && at[row] <= end) year.push_back(static_cast<uint32_t>(row));
  // Stability matters: later steps keep the first row of each report code, so rows of equal date
  // must stay in their table order for the same row to win.
  std::stable_sort(year.begin(), year.end(), [&at](uint32_t a, uint32_t b) { return at[a] < at[b]; });
  std::vector<size_t> order = {data0.position("报告日期")};
  for (size_t position = 0; position < data0.columnCount(); ++position)
    if (position != order.front()) order.push_back(position);
  Table data365 = data0.selectPositions(order).take(year);
  data365.resetRowLabels();

  // For "器械" five text columns are searched; any other mode searches the fault description alone.
  const std::vector<std::string> sources =
      mode == "器械" ? std::vector<std::string>{"器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"}
                     : std::vector<std::string>{"器械故障表现"};
  RuleMatcher matcher(data365);
  const std::string searchKey = "关键字查找列";
  data365.assign(searchKey, matcher.searchColumn(searchKey, sources));
  // A mark is 1 on a match and otherwise missing, not 0. `productAggregates` sums the marks and
  // takes a cell without a number as 0.
  for (const auto& [name, pattern] : marks) {
    const RowFlags& matched = matcher.matches(searchKey, pattern);
    std::vector<double> values(matched.size(), std::nan(""));
    for (size_t row = 0; row < matched.size(); ++row)
      if (matched[row]) values[row] = 1;
    data365.assign(name, Column::float64s(std::move(values)));
  }

  // Only the lower bound is tested here: `data365` already ends at `end` and holds no row without
  // a date.
  std::vector<uint32_t> month;
  const auto dated = data365.column("报告日期").int64s();
  for (size_t row = 0; row < dated.size(); ++row)
    if (dated[row] >= end - 30 * kNsPerDay) month.push_back(static_cast<uint32_t>(row));
  // Braced initialisers are evaluated left to right, so the 30-day rows are copied out before
  // `data365` is moved from. Swapping the two would read a moved-from table.
  WarningWindows windows{data365.take(month), std::move(data365)};
  windows.data30.resetRowLabels();
  return windows;
}

// Builds one row per product from two tables. The first counts over all rows of the window; the
// second counts over the first row of each report only. A report listed under products A and B
// thus adds to "证号计数" of both, but its harm, status, unit and keyword marks go to the product of
// its first row.
Table productAggregates(const Table& data30) {
  // Two results per column: the number of distinct values and the list of values with their
  // counts.
  const auto counted = [](const char* column, const char* count, const char* list) {
    return std::vector<table::AggSpec>{{column, Agg::NUnique, count}, {column, Agg::ValueCounts, list}};
  };
  std::vector<table::AggSpec> a = {{"报告编码", Agg::NUnique, "证号计数"}};
  for (const auto& spec : counted("产品批号", "批号个数", "批号列表")) a.push_back(spec);
  for (const auto& spec : counted("型号", "型号个数", "型号列表")) a.push_back(spec);
  for (const auto& spec : counted("规格", "规格个数", "规格列表")) a.push_back(spec);
  const Table df301 = table::sortBy(table::groupBy(data30, kProductKeys, a), {{"证号计数", false}});

  const Table firsts = table::dropDuplicates(data30, {"报告编码"});
  const table::GroupIndex groups = table::groupRows(firsts, kProductKeys);
  const size_t n = groups.groupCount;
  std::vector<int64_t> serious(n, 0), deaths(n, 0), pending(n, 0), seriousPending(n, 0);
  std::vector<double> k4(n, 0), k5(n, 0), k6(n, 0);
  const Column& harm = firsts.column("伤害");
  const Column& status = firsts.column("持有人报告状态");
  const Column& evaluation = firsts.column("伤害与评价");
  // Exact comparison; a missing or non-text cell is false. The result is added to the counters
  // below as 0 or 1.
  const auto is = [](const Column& column, size_t row, std::string_view value) {
    return column.at(row).isText() && column.at(row).asText() == value;
  };
  const auto markAt = [&firsts](const char* name, size_t row) {
    const Cell cell = firsts.at(row, name);
    return cell.isNumber() ? cell.asFloat() : 0.0;
  };
  for (size_t row = 0; row < firsts.rowCount(); ++row) {
    const uint32_t g = groups.groupOfRow[row];
    // A row outside every group carries a sentinel instead of an index, so it must be skipped
    // before the counters are indexed.
    if (g == table::GroupIndex::kNoGroup) continue;
    serious[g] += is(harm, row, "严重伤害");
    deaths[g] += is(harm, row, "死亡");
    pending[g] += is(status, row, "待评价");
    seriousPending[g] += is(evaluation, row, "严重伤害待评价");
    k4[g] += markAt("高度关注关键字", row);
    k5[g] += markAt("二级敏感词", row);
    k6[g] += markAt("减分项", row);
  }
  const Table units = table::groupBy(firsts, kProductKeys,
                                     {{"单位名称", Agg::NUnique, "单位个数"}, {"单位名称", Agg::ValueCounts, "单位列表"}});
  // The counters and the columns of `units` are put beside the group keys by position. This holds
  // only while `groupRows` and `groupBy` number the groups of the same table and keys in the same
  // order.
  Table df302 = groups.keys;
  df302.append("严重伤害数", Column::int64s(serious));
  df302.append("死亡数量", Column::int64s(deaths));
  df302.append("单位个数", units.column("单位个数"));
  df302.append("单位列表", units.column("单位列表"));
  df302.append("待评价数", Column::int64s(pending));
  df302.append("严重伤害待评价数", Column::int64s(seriousPending));
  df302.append("高度关注关键字", Column::float64s(k4));
  df302.append("二级敏感词", Column::float64s(k5));
  df302.append("减分项", Column::float64s(k6));

  // A product of table A without table-B rows (all its reports stand first under other products)
  // keeps those columns empty.
  return table::merge(df301, df302, kProductKeys, table::JoinKind::Left);
}

// Tells the user why the 30-day window is empty: it names the window and, where there are any
// dates, the earliest and latest report date in the data.
std::string emptyWindowNotice(const Table& data0, table::DateTime lastdayfrom) {
  // The time of day is printed only when it is not midnight, so that a window ending at, say,
  // 12:30 is shown with its real bounds.
  const auto day = [](table::DateTime value) {
    return table::formatDateTime(value, table::dateOnly(value) == value ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S");
  };
  std::string notice = "预警日期" + day(lastdayfrom) + "前30天（" + day({lastdayfrom.ns - 30 * kNsPerDay}) + "至" +
                       day(lastdayfrom) + "）内没有报告";
  std::optional<table::DateTime> first, last;
  // A date column that is absent or of another type is handled like one without dates: the notice
  // then says there are none, and nothing is thrown.
  if (data0.has("报告日期") && data0.column("报告日期").type() == table::ColumnType::DateTime) {
    const Column& dates = data0.column("报告日期");
    for (size_t row = 0; row < dates.size(); ++row) {
      if (dates.isNa(row)) continue;
      const table::DateTime at{dates.int64s()[row]};
      if (!first || at < *first) first = at;
      if (!last || at > *last) last = at;
    }
  }
  if (!first) return notice + "，数据中没有报告日期。";
  return notice + "；数据的报告日期在" + day(*first) + "至" + day(*last) + "之间。";
}

std::string scoreText(double value) {
  if (std::isnan(value)) return "nan";
  return table::textForm(Cell::number(value));
}

// Adds the top model, the top batch, the impact score and its explanation to each product. The
// score starts from the passive rule of the chosen batch and then collects the active rule,
// deaths, severity share, reporting units, concentration and keyword weights.
Table impactScores(const Table& data30, const Table& df30, const WarningParameters& k) {
  const std::vector<std::string> four = {"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"};
  const auto withKey = [&four](const char* extra) {
    std::vector<std::string> keys = four;
    keys.emplace_back(extra);
    return keys;
  };
  const std::string reg = "注册证编号/曾用注册证编号";
  // The model with the most reports of each registration number.
  Table models = table::groupBy(data30, withKey("型号"), {{"报告编码", Agg::NUnique, "型号计数"}});
  // Sorting by count in descending order first makes the row kept for each registration number the
  // model with the most reports.
  models = table::dropDuplicates(table::sortBy(models, {{"型号计数", false}}), {reg});
  // One batch per registration number: the passive rule's, else the largest.
  const Table firsts = table::dropDuplicates(data30, {"报告编码"});
  const table::GroupIndex groups = table::groupRows(firsts, withKey("产品批号"));
  std::vector<int64_t> serious(groups.groupCount, 0);
  const Column& harm = firsts.column("伤害");
  for (size_t row = 0; row < firsts.rowCount(); ++row) {
    const uint32_t g = groups.groupOfRow[row];
    if (g != table::GroupIndex::kNoGroup && harm.at(row).isText() && harm.at(row).asText() == "严重伤害") ++serious[g];
  }
  Table batches = table::groupBy(firsts, withKey("产品批号"), {{"报告编码", Agg::NUnique, "批号计数"}});
  // `serious` is indexed by the groups of `groupRows` and appended by position, so it must be
  // attached before `batches` is sorted.
  batches.append("严重伤害数_批", Column::int64s(serious));
  batches = table::sortBy(batches, {{"批号计数", false}});
  {
    const Column& category = batches.column("产品类别");
    const Column& count = batches.column("批号计数");
    const Column& graveCount = batches.column("严重伤害数_批");
    std::vector<double> score(batches.rowCount(), 0);
    std::vector<std::string> text(batches.rowCount());
    for (size_t row = 0; row < batches.rowCount(); ++row) {
      const bool active = category.at(row).isText() && category.at(row).asText() == "有源";
      const int64_t n = count.at(row).asInt(), grave = graveCount.at(row).asInt();
      // Three reports with one severe injury give 3 points, and so do five reports without any;
      // four reports without a severe injury give 0. Active products get 0 here, as their rule
      // works on the whole product further down.
      if (!active && ((n >= 3 && grave >= 1) || n >= 5)) score[row] += 3;
      if (score[row] >= 3) text[row] += "●符合省中心无源规则+3;";
    }
    batches.append("风险评分-影响", Column::float64s(score));
    batches.append("评分说明", Column::texts(text));
  }
  // The batch that meets the rule comes before a bigger one that doesn't: 3 reports with 1 severe
  // injury (score 3) beat 4 without (score 0). Between equal scores the larger batch wins through
  // the earlier sort by count, which relies on this sort leaving ties in place.
  batches = table::dropDuplicates(table::sortBy(batches, {{"风险评分-影响", false}}), {reg});
  batches = batches.drop({"严重伤害数_批"});

  // The model and batch tables hold one row per registration number but are joined on all four
  // keys. Of two products that share a number under different names, only the one owning the kept
  // row gets the counts; the other's stay missing.
  Table out = table::merge(df30, models, four, table::JoinKind::Left);
  out = table::merge(out, batches, four, table::JoinKind::Left);
  const size_t rows = out.rowCount();
  const std::vector<uint8_t> activeProduct = activeRows(out);
  std::vector<double> score = numbersOf(out, "风险评分-影响");
  const std::vector<double> reportCounts = numbersOf(out, "证号计数"), graves = numbersOf(out, "严重伤害数"),
                            deaths = numbersOf(out, "死亡数量"), unitCounts = numbersOf(out, "单位个数"),
                            modelCounts = numbersOf(out, "型号计数"), batchCounts = numbersOf(out, "批号计数"),
                            high = numbersOf(out, "高度关注关键字"), second = numbersOf(out, "二级敏感词"),
                            deduction = numbersOf(out, "减分项");
  const Column& explanations = out.column("评分说明");
  std::vector<Cell> text(rows);
  for (size_t row = 0; row < rows; ++row) {
    // Without a kept batch the score and the explanation stay missing through every step.
    double& s = score[row];
    const bool explained = !explanations.isNa(row);
    std::string t = explained ? explanations.text(row) : std::string();
    const bool active = activeProduct[row];
    const double reports = reportCounts[row], grave = graves[row];
    if (active && ((reports >= 3 && grave >= 1) || reports >= 5)) s += 3;
    // For an active product the score is still 0 at the start of this loop, so 3 or more here
    // means the active rule has just applied.
    if (s >= 3 && active) t += "●符合省中心有源规则+3;";
    if (deaths[row] >= 1) s += 10;
    // Up to this point the score is 0 or 3 without a death and 10 or 13 with one, so 10 is reached
    // only through a death. The test must stay ahead of the weighted terms, which could otherwise
    // lift the score past 10.
    if (s >= 10) t += "存在死亡报告;";
    // The share of severe injuries among the product's reports, weighted. With k1 = 2, one severe
    // injury in 3 reports gives 0.67.
    const double fenYanzhong = table::roundHalfEven(k.k1 * (grave / reports), 2);
    s += fenYanzhong;
    t += "严重比评分" + scoreText(fenYanzhong) + ";";
    // No reporting unit: ln 0 is −∞, and so is the score with a positive weight.
    const double fenDanwei = table::roundHalfEven(k.k2 * std::log(unitCounts[row]), 2);
    // The logarithm makes a single reporting unit worth 0; with k2 = 1, three units add 1.1.
    s += fenDanwei;
    t += "报告单位评分" + scoreText(fenDanwei) + ";";
    if (reports >= 3) {
      const char* label = active ? "型号集中度评分" : "批号集中度评分";
      // No top model (or batch) makes the term, and so the score, missing.
      const double term = k.k3 * (active ? modelCounts[row] : batchCounts[row]) / reports;
      // The score takes the unrounded term and only the text shows two places. With k3 = 2, a top
      // batch of 2 among 3 reports adds 1.333… and is shown as 1.33.
      s += term;
      t += label + scoreText(table::roundHalfEven(term, 2)) + ";";
    }
    // The keyword weights below are added once per product, however many of its reports carry the
    // mark.
    if (high[row] >= 1) {
      s += k.k4;
      t += "●含有高度关注关键字评分" + k.k4_text + "；";
    }
    if (second[row] >= 1) {
      s += k.k5;
      t += "含有二级敏感词评分" + k.k5_text + "；";
    }
    if (deduction[row] >= 1) {
      // The weight is added like the others, so it lowers the score only if the sheet gives it as
      // a negative number.
      s += k.k6;
      t += "减分项评分" + k.k6_text + "；";
    }
    text[row] = explained ? Cell::text(std::move(t)) : Cell();
  }
  out.assign("风险评分-影响", Column::float64s(score));
  out.assign("评分说明", Column::fromCells(text));
  return out;
}

namespace {

// The first history row of each registration number, joined onto `df30` under the given names.
Table attachHistory(const Table& df30, const Table& history, const std::vector<std::string>& names) {
  // The join is on the registration number alone. `names` must hold three names, for mean,
  // deviation and upper limit in that order; they differ between the two calls so that month and
  // batch statistics can stand in one table. A product without history keeps the three columns
  // missing.
  const std::string reg = "注册证编号/曾用注册证编号";
  Table reduced = table::dropDuplicates(history, {reg}).select({reg, "均值", "标准差", "CI上限"});
  reduced = reduced.rename({{"均值", names[0]}, {"标准差", names[1]}, {"CI上限", names[2]}});
  return table::merge(df30, reduced, {reg}, table::JoinKind::Left);
}

}  // namespace

// Compares each product's report count with its monthly history and its top batch with its batch
// history. Both scores start at 1 because `warningTable` multiplies the impact by the larger one,
// so 1 leaves the impact as it is.
Table historyScoresFrom(const Table& months, const Table& batches, const Table& df30) {
  Table out = attachHistory(df30, months, {"月份均值", "月份标准差", "月份CI上限"});
  const size_t rows = out.rowCount();
  // These references point into `out`, so they may be used only until the month loop ends;
  // afterwards `out` is extended and replaced.
  const Column& explanation = out.column("评分说明");
  const Column& countColumn = out.column("证号计数");
  std::vector<Cell> texts(rows);
  std::vector<int64_t> monthScore(rows, 1), batchScore(rows, 1);
  const std::vector<double> counts = numbersOf(out, "证号计数"), means = numbersOf(out, "月份均值"),
                            deviations = numbersOf(out, "月份标准差"), uppers = numbersOf(out, "月份CI上限");
  for (size_t row = 0; row < rows; ++row) {
    const double c = counts[row], m = means[row], sd = deviations[row], u = uppers[row];
    std::string monthText;
    int64_t score = 1;
    // With a mean but no deviation the next test can't hold, so exceeding the mean earns the point
    // here. This shows only for counts below 3, since from 3 on the score is set outright further
    // down.
    if (c > m && std::isnan(sd)) score += 1;
    if (c > m) monthText = "月份计数超过历史均值" + scoreText(m) + "；";
    if (c >= m + sd && c >= 3) {
      score += 1;
      monthText = "月份计数超过3例超过历史均值一个标准差(" + scoreText(sd) + ")；";
    }
    // The steps add up, while the text is replaced and names only the highest step reached. A
    // count of 7 with mean 2, deviation 1 and upper limit 4 gets 1 + 1 for the deviation, then 2,
    // 1 and 1 for the steps 3, 5 and 7: score 6, with the text for 7 reports.
    for (const auto& [least, add] : std::vector<std::pair<int, int>>{{3, 2}, {5, 1}, {7, 1}, {9, 1}})
      if (c >= u && c >= least) {
        score += add;
        monthText = "月份计数超过" + std::to_string(least) + "例且超过历史95%CI上限(" + scoreText(u) + ")；";
      }
    // Without a deviation the score is set to 3, not raised, and this text replaces any earlier
    // one.
    if (c >= 3 && std::isnan(sd)) {
      score = 3;
      monthText = "无历史数据但数量超过3例；";
    }
    monthScore[row] = score;
    if (!explanation.isNa(row))
      texts[row] = Cell::text(explanation.text(row) + "●●证号数量：" + countColumn.text(row) + ";" + monthText);
  }
  out.append("风险评分-月份", Column::int64s(monthScore));
  out = attachHistory(out, batches, {"高峰批号均值", "高峰批号标准差", "高峰批号CI上限"});
  const std::vector<double> batchCounts = numbersOf(out, "批号计数"), batchMeans = numbersOf(out, "高峰批号均值"),
                            batchDeviations = numbersOf(out, "高峰批号标准差"), batchUppers = numbersOf(out, "高峰批号CI上限");
  const std::vector<uint8_t> activeProduct = activeRows(out);
  for (size_t row = 0; row < rows; ++row) {
    const double b = batchCounts[row], m = batchMeans[row], sd = batchDeviations[row], u = batchUppers[row];
    const bool active = activeProduct[row];
    std::string added;
    // A product without a kept batch has NaN here, and converting NaN to an integer is undefined,
    // hence the separate "nan". Active products show no batch count in the text but are scored all
    // the same.
    if (!active) added += "●●高峰批号数量：" + (std::isnan(b) ? std::string("nan") : table::textForm(Cell::integer(static_cast<int64_t>(b)))) + ";";
    int64_t score = 1;
    if (b > m) {
      score += 1;
      added += "高峰批号计数超过历史均值" + scoreText(m) + "；";
    }
    // Unlike the month part, the batch tests are strict and their texts are appended instead of
    // replaced. A top batch of 4 with mean 2, deviation 1 and upper limit 3.5 passes all three
    // tests and scores 4.
    if (b > m + sd && b >= 3) {
      score += 1;
      added += "高峰批号计数超过3例超过历史均值一个标准差(" + scoreText(sd) + ")；";
    }
    if (b > u && b >= 3) {
      score += 1;
      added += "高峰批号计数超过3例且超过历史95%CI上限(" + scoreText(u) + ")；";
    }
    if (b >= 3 && std::isnan(sd)) {
      score = 3;
      added += "无历史数据但数量超过3例；";
    }
    batchScore[row] = score;
    if (texts[row].isText()) texts[row] = Cell::text(texts[row].asText() + added);
  }
  // The batch score stands after the batch statistics.
  out.append("风险评分-批号", Column::int64s(batchScore));
  out.assign("评分说明", Column::fromCells(texts));
  // The impact score is rounded only now, after every term has been added. The overall score is
  // computed from this rounded value.
  std::vector<double> rounded(rows);
  const std::vector<double> impacts = numbersOf(out, "风险评分-影响");
  for (size_t row = 0; row < rows; ++row) rounded[row] = table::roundHalfEven(impacts[row], 2);
  out.assign("风险评分-影响", Column::float64s(rounded));
  return out;
}

namespace {

// The first row of each report code, in table order (rows without a code count as one code), as
// dropDuplicates gives it; a text column's codes are read directly.
Table firstRowPerReport(const Table& reports) {
  const Column& codes = reports.column("报告编码");
  if (codes.type() != table::ColumnType::Text) return table::dropDuplicates(reports, {"报告编码"});
  // One flag per dictionary code plus a last one for rows without a code: with 3 codes, flags 0 to
  // 2 belong to them and flag 3 to the missing ones.
  std::vector<uint8_t> seen(codes.dictionary().size() + 1, 0);
  const uint32_t missing = static_cast<uint32_t>(codes.dictionary().size());
  std::vector<uint32_t> first;
  const auto values = codes.codes();
  for (size_t row = 0; row < values.size(); ++row) {
    const uint32_t code = values[row] == Column::kMissingCode ? missing : values[row];
    if (seen[code]) continue;
    seen[code] = 1;
    first.push_back(static_cast<uint32_t>(row));
  }
  return reports.take(first);
}

}  // namespace

Table historyScores(const Table& data365, const Table& df30, const std::string& mode) {
  // The histories read these columns only; the rest of the year's reports need not be copied.
  const Table year = data365.select({"报告编码", "上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号",
                                     "伤害", "单位名称", "事件发生月份", "产品批号"});
  // Only the registration numbers of the 30-day products are looked up, and a number's statistics
  // and ranking come from its own rows alone. A report counts for the product of its first row in
  // the history's table, so each table is cut to one row per report before the other numbers go.
  std::unordered_set<std::string> wantedTexts;
  const Column& ownRegs = df30.column("注册证编号/曾用注册证编号");
  for (size_t row = 0; row < ownRegs.size(); ++row)
    if (!ownRegs.isNa(row)) wantedTexts.insert(ownRegs.text(row));
  // The views point into the strings of `wantedTexts`, which must stay alive and unchanged while
  // the set is in use.
  const std::unordered_set<std::string_view> wanted(wantedTexts.begin(), wantedTexts.end());
  const auto ofWanted = [&wanted](const Table& history) {
    const Table reports = firstRowPerReport(history);
    const Column& regs = reports.column("注册证编号/曾用注册证编号");
    std::vector<uint8_t> keep(reports.rowCount(), 0);
    if (regs.type() == table::ColumnType::Text) {
      // Looked up once per distinct number.
      std::vector<int8_t> byCode(regs.dictionary().size(), -1);
      const auto codes = regs.codes();
      for (size_t row = 0; row < keep.size(); ++row) {
        if (codes[row] == Column::kMissingCode) continue;
        int8_t& known = byCode[codes[row]];
        if (known < 0) known = wanted.count(regs.dictionary().at(codes[row])) > 0;
        keep[row] = static_cast<uint8_t>(known);
      }
    } else {
      for (size_t row = 0; row < keep.size(); ++row) keep[row] = !regs.isNa(row) && wanted.count(regs.text(row)) > 0;
    }
    return reports.filter(keep);
  };
  // The batch history leaves out the active products before it keeps one row per report.
  std::vector<uint8_t> passive = activeRows(year);
  // Turns the active flags into passive ones, so that the filter below keeps everything that is
  // not "有源".
  for (uint8_t& flag : passive) flag = !flag;
  const Table months = Countall(ofWanted(year), mode).df_findrisk("事件发生月份");
  const Table batches = Countall(ofWanted(year.filter(passive)), mode).df_findrisk("产品批号");
  return historyScoresFrom(months, batches, df30);
}

// Returns a classifier that builds its `PsurClasses` on the first call, so the keyword sheet is
// not read when no product reaches the threshold. Copies of the returned function share that one
// object through the shared pointer. It stays bound to the `data30` of the first call and ignores
// the table of later calls, so each run needs a function of its own.
FaultClasses libraryFaultClasses(const KeywordContext& context, const std::string& mode) {
  auto classifier = std::make_shared<std::unique_ptr<PsurClasses>>();
  return [context, mode, classifier](const Table& data30, std::span<const uint32_t> rows,
                                     const PsurRequest& request) -> std::optional<ClassCounts> {
    if (!*classifier)
      *classifier = std::make_unique<PsurClasses>(data30, mode, context,
                                                  readKeywordSheet(context.peizhidir, keywordSheetFor(data30, true)));
    return (*classifier)->classes(rows, request);
  };
}

namespace {

// The rows of `data30` of each registration number (its exact value), found once per run.
class RowsByRegistration {
 public:
  // Keeps a reference to the column, so `data30` must outlive this object. For a text column the
  // rows are collected per dictionary code in one pass; any other type gets no index, and `of`
  // scans the column instead.
  explicit RowsByRegistration(const Table& data30) : regs_(data30.column("注册证编号/曾用注册证编号")) {
    if (regs_.type() != table::ColumnType::Text) return;
    const auto codes = regs_.codes();
    byCode_.resize(regs_.dictionary().size());
    for (size_t row = 0; row < codes.size(); ++row)
      if (codes[row] != Column::kMissingCode) byCode_[codes[row]].push_back(static_cast<uint32_t>(row));
    // A table cut from a larger one keeps the larger one's dictionary: only the numbers its rows use.
    for (size_t code = 0; code < byCode_.size(); ++code)
      if (!byCode_[code].empty()) codeOf_.emplace(std::string(regs_.dictionary().at(code)), code);
  }

  // A missing number yields no rows, and so does a non-text number looked up in a text column.
  // Rows come back in table order.
  std::vector<uint32_t> of(const Cell& reg) const {
    if (reg.isNa()) return {};
    if (regs_.type() == table::ColumnType::Text) {
      if (!reg.isText()) return {};
      const auto found = codeOf_.find(reg.asText());
      return found == codeOf_.end() ? std::vector<uint32_t>{} : byCode_[found->second];
    }
    std::vector<uint32_t> rows;
    for (size_t row = 0; row < regs_.size(); ++row)
      if (table::sameValue(regs_.at(row), reg)) rows.push_back(static_cast<uint32_t>(row));
    return rows;
  }

 private:
  const Column& regs_;
  std::vector<std::vector<uint32_t>> byCode_;
  std::unordered_map<std::string, size_t> codeOf_;
};

}  // namespace

// Combines the scores, sorts the products by overall score and has the fault classes counted for
// those at or above `k7`. Returns nothing at all if `classes` finds no rules for one of these
// products, even when others were already classified.
std::optional<Table> warningTable(const Table& df30, double k7, const Table& data30, const FaultClasses& classes,
                                  std::ostream* console, const Progress& progress) {
  Table t = df30;
  const size_t rows = t.rowCount();
  std::vector<double> overall(rows);
  std::vector<Cell> explanation(rows);
  const std::vector<double> impacts = numbersOf(t, "风险评分-影响"), months = numbersOf(t, "风险评分-月份"),
                            batches = numbersOf(t, "风险评分-批号");
  const Column& explanations = t.column("评分说明");
  for (size_t row = 0; row < rows; ++row) {
    const double impact = impacts[row], month = months[row], batch = batches[row];
    // The impact is multiplied by the larger of the two history scores: 4.5 with month 2 and batch
    // 3 gives 13.5. A missing impact stays missing.
    double score = impact;
    if (month >= batch) score = impact * month;
    if (month < batch) score = impact * batch;
    overall[row] = table::roundHalfEven(score, 2);
    std::string advice;
    if (impact >= 3) advice += "●建议关注(影响范围)；";
    if (month >= 3) advice += "●建议关注(当月数量异常)；";
    if (batch >= 3) advice += "●建议关注(高峰批号数量异常)。";
    // The advice goes in front of the explanation; a product without an explanation stays without
    // one, and its advice is dropped.
    if (!explanations.isNa(row)) explanation[row] = Cell::text(advice + explanations.text(row));
  }
  t.append("总体评分", Column::float64s(overall));
  t.assign("评分说明", Column::fromCells(explanation));
  t = table::sortBy(t, {{"总体评分", false}, {"风险评分-影响", false}});
  std::vector<std::string> faults(rows);
  // Read again after the sort, so that the scores and `faults` follow the new row order.
  const std::vector<double> ranked = numbersOf(t, "总体评分");
  // Counts the leading rows that reach the threshold, stopping at the first one that is lower or
  // has no score. An empty threshold is NaN and gives 0, so no product is classified.
  size_t listed = 0;
  while (listed < rows && ranked[listed] >= k7) ++listed;
  std::optional<RowsByRegistration> byRegistration;
  if (listed > 0) byRegistration.emplace(data30);
  for (size_t row = 0; row < listed; ++row) {
    const std::vector<uint32_t> reports = byRegistration->of(t.at(row, "注册证编号/曾用注册证编号"));
    const std::string kind = t.text(row, t.position("规整后品类"));
    const std::string category = t.text(row, t.position("产品类别"));
    PsurRequest request;
    // A category other than "N" is itself the pattern of a product-specific rule set and takes
    // precedence over the general rules for the product type.
    if (kind != "N") {
      request.choice = "特定品种";
      request.pattern = kind;
    } else if (category == "无源" || category == "有源") {
      request.choice = "通用" + category;
    } else if (category == "体外诊断试剂") {
      request.choice = category;
    }  // any other category: the default rules
    const std::optional<ClassCounts> found = classes(data30, reports, request);
    if (progress) progress(static_cast<double>(row + 1), static_cast<double>(listed));
    if (!found) {
      if (console) *console << "未找到相应的自定义规则：" << (kind != "N" ? kind : category) << std::endl;
      return std::nullopt;
    }
    std::string text;
    // Each class is written as label:count; in the order `classes` returned them. Products below
    // the threshold keep an empty text.
    for (const auto& [label, total] : *found) text += label + ":" + std::to_string(total) + ";";
    faults[row] = std::move(text);
  }
  t.append("主要故障分类", Column::texts(faults));
  // Fixes the columns and their order in the result. "减分项" is not among them; its effect remains
  // in the score and the explanation.
  Table out = t.select({"上市许可持有人名称", "产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号", "证号计数",
                        "严重伤害数", "死亡数量", "总体评分", "风险评分-影响", "风险评分-月份", "风险评分-批号",
                        "主要故障分类", "评分说明", "单位个数", "单位列表", "批号个数", "批号列表", "型号个数", "型号列表",
                        "规格个数", "规格列表", "待评价数", "严重伤害待评价数", "高度关注关键字", "二级敏感词", "月份均值",
                        "月份标准差", "月份CI上限", "高峰批号均值", "高峰批号标准差", "高峰批号CI上限", "型号", "型号计数",
                        "产品批号", "批号计数"});
  out.append("报表类型", Column::texts(std::vector<std::string>(rows, "dfx_zhenghao")));
  out.resetRowLabels();
  return out;
}

// Runs the whole warning. The bar counts to 4; the last unit is shared by the products being
// classified, so the second of four moves it to 3.5.
WarningRun keti(const Table& data0, const Table& parameterSheet, const std::string& mode, table::DateTime lastdayfrom,
                const FaultClasses& classes, std::ostream* console, const Progress& progress) {
  // The bar moves after each of the first three stages, then with each classified product.
  const auto stage = [&progress](double done) {
    if (progress) progress(done, 4);
  };
  const WarningParameters parameters = warningParameters(parameterSheet);
  WarningWindows windows = warningWindows(data0, parameters, mode, lastdayfrom);
  stage(1);
  Table df30 = productAggregates(windows.data30);
  df30 = impactScores(windows.data30, df30, parameters);
  stage(2);
  df30 = historyScores(windows.data365, df30, mode);
  stage(3);
  std::optional<Table> table = warningTable(df30, parameters.k7, windows.data30, classes, console,
                                            [&stage](double done, double all) { stage(3 + done / all); });
  // Completes the bar even when no product was classified or the rules were not found.
  stage(4);
  // Without rules the caller still gets both windows, with an empty table and the last field set
  // to true. The windows are moved out only here, since `warningTable` was still reading `data30`.
  if (!table) return {Table(), std::move(windows.data30), std::move(windows.data365), true};
  return {std::move(*table), std::move(windows.data30), std::move(windows.data365)};
}

}  // namespace veltora::basicstats
