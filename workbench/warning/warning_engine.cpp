/*
 * Scores products from a table of reports and a table of parameters. The run starts in keti: the
 * parameters are checked and compiled, the reports get dates, period texts and keyword columns and
 * are cut into a current and a history window, the current one is reduced to one row per product
 * with an impact score, its counts are compared with the history, and the scores are combined and
 * sorted. The steps hand one product table along and find their input by column name, so each
 * needs the columns appended before it and their order is fixed. Missing figures travel as NaN,
 * for which every threshold test is false.
 */
#include "workbench/warning/warning_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/platform/failure_text.h"
#include "core/platform/numbers.h"
#include "core/platform/thread_pool.h"

#include "core/platform/error.h"
#include "core/stats/distributions.h"
#include "core/table/aggregate.h"
#include "core/table/dates.h"
#include "core/table/ops.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"

namespace veltora::workbench::warning {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::ColumnType;
using table::DateTime;
using table::Table;

namespace {

using table::kNsPerDay;

const std::string kHolder = "上市许可持有人名称";
const std::string kClass = "产品类别";
const std::string kTidyName = "规整后品类";
const std::string kName = "产品名称";
const std::string kCertificate = "注册证编号/曾用注册证编号";
const std::string kCode = "报告编码";
// The class value that decides between two sets of rules: products with it are judged by model,
// all others by batch.
const std::string kActive = "有源";

// A group's aggregate over one value column, for every group of a grouping.
std::vector<Cell> perGroup(const table::GroupIndex& groups, const Column& values, Agg kind, const std::string& name) {
  // The result has one cell per group in the order of the group numbers, so it lines up with the
  // rows of groups.keys.
  return table::makeAggregator(AggSpec(name, kind), values)->aggregate(groups.groupOfRow, groups.groupCount);
}

// 1 where the cell equals `value` exactly (missing equals nothing), else 0.
Column equalFlags(const Column& values, const Cell& value) {
  // The kind has to match as well, so a value of another kind gives 0 even if sameValue accepts
  // it. The sum of the flags over a group is the number of matching rows.
  std::vector<int64_t> flags(values.size(), 0);
  for (size_t row = 0; row < values.size(); ++row)
    flags[row] = !values.isNa(row) && table::sameValue(values.at(row), value) &&
                 values.at(row).kind() == value.kind();
  return Column::int64s(std::move(flags));
}

// The counts of a value→count mapping.
std::vector<double> mapCounts(const Cell& mapping) {
  std::vector<double> counts;
  // A group without any value has no mapping; callers take the empty list as no history.
  if (mapping.kind() != Cell::Kind::Map) return counts;
  for (const auto& [value, count] : mapping.asMap()) counts.push_back(count.asFloat());
  return counts;
}

// Halves go to the even digit, so 0.125 becomes 0.12; NaN becomes a missing cell.
Cell rounded(double value) { return std::isnan(value) ? Cell() : Cell::number(table::roundHalfEven(value, 2)); }

// A column's values as numbers, NaN where a cell is missing or holds no number.
std::vector<double> numbers(const Table& t, const std::string& name) { return table::numbersOrNaN(t.column(name)); }

// Whether each row's "产品类别" is exactly "有源".
std::vector<uint8_t> activeFlags(const Table& t) {
  // A missing class is not active, so such a product falls under the batch rules.
  const Column& classes = t.column(kClass);
  std::vector<uint8_t> out(classes.size(), 0);
  for (size_t row = 0; row < out.size(); ++row) {
    if (classes.type() == ColumnType::Text)
      out[row] = !classes.isMissing(row) && classes.textAt(row) == kActive;
    else
      out[row] = classes.at(row).isText() && classes.at(row).asText() == kActive;
  }
  return out;
}

// The explanation "评分说明" of every product: only ever appended to, and a missing text (a product
// without a peak batch) stays missing whatever is appended.
struct Explanations {
  std::vector<std::string> text;
  std::vector<uint8_t> present;

  // Works on a copy of the column, so the caller has to assign column() back to the table once all
  // pieces are appended.
  explicit Explanations(const Column& column) : text(column.size()), present(column.size(), 0) {
    for (size_t row = 0; row < column.size(); ++row) {
      if (column.isNa(row)) continue;
      present[row] = 1;
      text[row] = column.text(row);
    }
  }
  void append(size_t row, std::string_view piece) {
    if (present[row]) text[row] += piece;
  }
  Column column() const {
    table::TextColumnBuilder out;
    out.reserve(text.size());
    for (size_t row = 0; row < text.size(); ++row) {
      if (present[row])
        out.append(text[row]);
      else
        out.appendMissing();
    }
    return out.finish();
  }
};

std::string scoreText(double value) { return text::floatRepr(value); }

// Keeps the first row of each value of `column`, over the whole table, in table order.
Table firstPerValue(const Table& t, const std::string& column) { return table::dropDuplicates(t, {column}); }

// The aggregation helpers' occurrence summary of one mapping, rounded.
std::pair<Cell, Cell> meanAndStd(const Cell& mapping) {
  // The figures describe how many reports each distinct value has: a mapping of batch A to 3 and
  // batch B to 1 has the mean 2. Without counts both results are missing.
  const std::vector<double> counts = mapCounts(mapping);
  if (counts.empty()) return {Cell(), Cell()};
  const stats::CountSummary summary = stats::summariseCounts(counts);
  return {rounded(summary.mean), rounded(summary.std)};
}

}  // namespace

const std::vector<std::string>& productKey() {
  static const std::vector<std::string> key = {kHolder, kClass, kName, kCertificate};
  return key;
}

const std::vector<std::string>& productTableKey() {
  // The join columns of the tables in this run. cutWindows fills the additional "规整后品类" with a
  // copy of the product name, so this key splits the products just as productKey does; if the two
  // differed, a join on productKey could give several products the same model and batch.
  static const std::vector<std::string> key = {kHolder, kClass, kTidyName, kName, kCertificate};
  return key;
}

// ------------------------------------------------------------------------- aggregation helpers

Column STAT_countx(const Table& df, const std::vector<std::string>& keyColumns, const std::string& column) {
  const table::GroupIndex groups = table::groupRows(df, keyColumns);
  return Column::objects(perGroup(groups, df.column(column), Agg::ValueCounts, column));
}

Column STAT_countpx(const Table& df, const std::vector<std::string>& keyColumns, const std::string& column,
                    const Cell& value) {
  // Counts the rows of each group that hold `value` by adding up their 0/1 flags; a group without
  // a match gives 0.
  const table::GroupIndex groups = table::groupRows(df, keyColumns);
  return Column::fromCells(perGroup(groups, equalFlags(df.column(column), value), Agg::Sum, column));
}

namespace {
Column occurrenceSummary(const Table& df, const std::vector<std::string>& keyColumns, const std::string& column,
                         bool mean) {
  const table::GroupIndex groups = table::groupRows(df, keyColumns);
  // One figure per group in group order, NaN where the group has no present value.
  std::vector<double> out;
  for (const Cell& mapping : perGroup(groups, df.column(column), Agg::ValueCounts, column)) {
    const auto [m, s] = meanAndStd(mapping);
    const Cell& chosen = mean ? m : s;
    out.push_back(chosen.isNa() ? kNaN : chosen.asFloat());
  }
  return Column::float64s(std::move(out));
}
}  // namespace

Column STAT_get_mean(const Table& df, const std::vector<std::string>& keyColumns, const std::string& column) {
  return occurrenceSummary(df, keyColumns, column, true);
}

Column STAT_get_std(const Table& df, const std::vector<std::string>& keyColumns, const std::string& column) {
  return occurrenceSummary(df, keyColumns, column, false);
}

// ------------------------------------------------------------------------- parameters and flags

WarningParameters readParameters(const Table& kx) {
  // Parameters are found by position, not by name: the first eight rows are read and further ones
  // ignored, so inserting or reordering rows changes their meaning.
  if (!kx.has("权重") || !kx.has("值")) throw Error("预警参数表缺少“权重”或“值”列");
  if (kx.rowCount() < 8) throw Error("预警参数表少于 8 行参数");
  const Column& weights = kx.column("权重");
  const Column& values = kx.column("值");
  WarningParameters out;
  for (size_t row = 0; row < 8; ++row) {
    const Cell weight = weights.at(row);
    // A number stored as text is refused. A missing weight is accepted as NaN and makes the score
    // missing wherever its term is added.
    if (!weight.isNa() && !weight.isNumber())
      throw Error("预警参数第 " + std::to_string(row + 1) + " 行的权重不是数字：'" + text::boundedExcerpt(weights.text(row)) + "'");
    out.weights[row] = weight.isNa() ? kNaN : weight.asFloat();
    // The weight as text goes into the explanations, next to the number used in the sums.
    out.weightTexts[row] = weight.isNa() ? "nan" : table::textForm(weight);
  }
  // Rows 4 to 8 carry expressions and are stored from index 0. An empty one is refused because an
  // empty expression would match every text.
  for (size_t row = 3; row < 8; ++row) {
    const Cell value = values.at(row);
    if (!value.isText() || value.asText().empty())
      throw Error("预警参数第 " + std::to_string(row + 1) + " 行的值为空或不是文本");
    out.values[row - 3] = value.asText();
  }
  // Compiled once here, so a bad expression stops the run before any report is searched, with the
  // number of its row in the message.
  const auto compile = [](const std::string& pattern, size_t row) {
    try {
      return text::Regex(pattern);
    } catch (const Error& failure) {
      throw Error("预警参数第 " + std::to_string(row + 1) + " 行的表达式无效：" + platform::describeFailure(failure));
    }
  };
  // Splits at every bar and compiles each piece by itself, so that the explanation can name the
  // keyword that matched: "a|b" gives two patterns. The split does not look at brackets, so
  // alternatives inside a group are cut apart too.
  const auto items = [&](const std::string& value, size_t row) {
    std::vector<text::Regex> patterns;
    size_t begin = 0;
    while (true) {
      const size_t bar = value.find('|', begin);
      patterns.push_back(compile(value.substr(begin, bar == std::string::npos ? bar : bar - begin), row));
      if (bar == std::string::npos) break;
      begin = bar + 1;
    }
    return patterns;
  };
  out.k4Patterns = items(out.values[0], 3);
  out.k5Patterns = items(out.values[1], 4);
  // These three stay whole, with their bars as ordinary alternation, because only the fact of a
  // match is used and not which part matched.
  out.k6 = compile(out.values[2], 5);
  out.k7 = compile(out.values[3], 6);
  out.k8 = compile(out.values[4], 7);
  return out;
}

void addKeywordFlags(Table& df, const WarningParameters& parameters) {
  static const std::array<std::string, 5> kFields = {"器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"};
  std::array<const Column*, 5> fields{};
  // Pointers into df, valid because df is left unchanged until the assigns at the end, after the
  // last read through them.
  for (size_t i = 0; i < kFields.size(); ++i) fields[i] = &df.column(kFields[i]);
  const Column& names = df.column(kName);
  const size_t rows = df.rowCount();
  // Sized before the parallel part, so each worker writes only the elements of its own rows and no
  // lock is needed.
  std::vector<std::string> texts(rows), highs(rows), seconds(rows);
  std::vector<int64_t> highRisk(rows, 0), lowRisk(rows, 0), lowProblem(rows, 0);
  // Collects the matching patterns in parameter order, joined by ";". A pattern is listed once per
  // report however often it occurs: a text with "b a b" and the patterns a and b gives "a;b".
  const auto keywords = [](const std::vector<text::Regex>& patterns, const std::string& text, std::string& found) {
    bool any = false;
    for (const text::Regex& pattern : patterns) {
      if (!pattern.contains(text)) continue;
      if (any) found += ';';
      found += pattern.pattern();
      any = true;
    }
  };
  // One search per report and pattern, spread over the worker threads; every row is its own.
  platform::parallelFor(rows, 2048, [&](size_t begin, size_t end) {
    for (size_t row = begin; row < end; ++row) {
      std::string& text = texts[row];
      for (size_t i = 0; i < fields.size(); ++i) {
        // The line break is added before the check for a missing field, so each text has the same
        // five parts. It also keeps a plain keyword from matching across the end of one field and
        // the start of the next.
        if (i > 0) text += '\n';
        if (fields[i]->isNa(row)) continue;
        if (fields[i]->type() == ColumnType::Text)
          text += fields[i]->textAt(row);
        else
          text += fields[i]->text(row);
      }
      keywords(parameters.k4Patterns, text, highs[row]);
      keywords(parameters.k5Patterns, text, seconds[row]);
      // This pattern and the next are searched in the joined report text, the one for high-risk
      // products below only in the product name.
      lowProblem[row] = parameters.k8.contains(text);
      lowRisk[row] = parameters.k7.contains(text);
      if (names.type() == ColumnType::Text) {
        // A missing product name gives 0 and is not searched.
        highRisk[row] = !names.isMissing(row) && parameters.k6.contains(names.textAt(row));
      } else {
        const Cell name = names.at(row);
        highRisk[row] = name.isText() && parameters.k6.contains(name.asText());
      }
    }
  });
  // The builders are filled in row order by one thread, after the parallel part has ended.
  table::TextColumnBuilder search, high, second;
  search.reserve(rows);
  high.reserve(rows);
  second.reserve(rows);
  for (size_t row = 0; row < rows; ++row) {
    search.append(texts[row]);
    high.append(highs[row]);
    second.append(seconds[row]);
  }
  df.assign("关键字查找列", search.finish());
  df.assign("高度关注关键字", high.finish());
  df.assign("二级敏感词", second.finish());
  df.assign("高风险品种", Column::int64s(std::move(highRisk)));
  df.assign("低风险品种", Column::int64s(std::move(lowRisk)));
  df.assign("低风险问题", Column::int64s(std::move(lowProblem)));
}

// ------------------------------------------------------------------------- periods and windows

namespace {

// "%Y-%m-%d" texts and stored dates become dates; anything else no date.
Column reportDates(const Column& column) {
  if (column.type() == ColumnType::DateTime) return column;
  // Unlike the trend analysis, an unreadable date is no error here: the row stays undated, sorts
  // last and falls out of every window cut by date.
  std::vector<int64_t> out(column.size(), Column::kNaT);
  for (size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    if (cell.kind() == Cell::Kind::DateTime) {
      out[row] = cell.asDateTime().ns;
    } else if (cell.isText()) {
      try {
        if (const auto date = table::parseDateExact(cell.asText(), "%Y-%m-%d")) out[row] = date->ns;
      } catch (const Error&) {
        // A date beyond what a DateTime holds is no date here.
      }
    }
  }
  return Column::datetimes(std::move(out));
}

void addPeriods(Table& df, const std::string& dateColumn, const std::string& prefix) {
  // Needs stored dates, so the column must have gone through reportDates first.
  const auto dates = df.column(dateColumn).int64s();
  table::TextColumnBuilder month, quarter, year;
  month.reserve(dates.size());
  quarter.reserve(dates.size());
  year.reserve(dates.size());
  // Reports share few days: each day's three texts are made once.
  std::unordered_map<int64_t, std::array<uint32_t, 3>> codesOfDay;
  for (int64_t ns : dates) {
    // The day number is rounded down, so one nanosecond before 1970 belongs to day -1 and not to
    // day 0. INT64_MIN stands for undated rows, as no real day reaches it.
    const int64_t day = ns == Column::kNaT ? INT64_MIN : (ns >= 0 ? ns / kNsPerDay : (ns - kNsPerDay + 1) / kNsPerDay);
    auto found = codesOfDay.find(day);
    if (found == codesOfDay.end()) {
      // A code belongs to the builder that issued it, so the three must be appended to the same
      // builders below.
      std::array<uint32_t, 3> codes;
      if (ns == Column::kNaT) {
        // Undated rows get the text "NaT", which a value count would treat as a period of its own.
        // The history window holds only rows dated in the column its periods come from, so the
        // text does not enter the statistics.
        codes = {month.code("NaT"), quarter.code("NaT"), year.code("NaT")};
      } else {
        const DateTime value{ns};
        codes = {month.code(table::formatDateTime(value, "%Y-%m")),
                 quarter.code(table::periodText(table::periodOf(value, table::PeriodKind::Quarter))),
                 year.code(table::formatDateTime(value, "%Y"))};
      }
      found = codesOfDay.emplace(day, codes).first;
    }
    month.appendCode(found->second[0]);
    quarter.appendCode(found->second[1]);
    year.appendCode(found->second[2]);
  }
  df.assign(prefix + "月份", month.finish());
  df.assign(prefix + "季度", quarter.finish());
  df.assign(prefix + "年份", year.finish());
}

// The first day of the month `months` after the month of `value`.
DateTime addMonths(DateTime value, int months) {
  // Counts in months since January 1970 and rounds the year down for earlier ones: 15 March 2024
  // and -12 months give 1 March 2023, and with 0 months the first day of its own month.
  const int64_t ordinal = table::periodOf(value, table::PeriodKind::Month).ordinal + months;
  const int64_t year = 1970 + (ordinal >= 0 ? ordinal / 12 : (ordinal - 11) / 12);
  return table::makeDateTime(year, static_cast<unsigned>(ordinal - (year - 1970) * 12) + 1, 1);
}

// Rows of `t` whose date lies within [first, last].
Table dateRange(const Table& t, const std::string& dateColumn, DateTime first, DateTime last) {
  const auto dates = t.column(dateColumn).int64s();
  std::vector<uint8_t> keep(dates.size(), 0);
  for (size_t row = 0; row < dates.size(); ++row)
    keep[row] = dates[row] != Column::kNaT && dates[row] >= first.ns && dates[row] <= last.ns;
  return t.filter(keep);
}

}  // namespace

WindowBounds windowBounds(DateTime D, const std::string& time_windows) {
  WindowBounds out;
  const int days = time_windows == "季度窗口" ? 90 : 30;
  // The first day is included, so the window covers one day more than the number: for 15 May 2024
  // it runs from 15 April to 15 May, 31 days.
  out.currentFirst = DateTime{D.ns - days * kNsPerDay};
  out.currentLast = D;
  const DateTime firstOfMonth = addMonths(D, 0);
  if (time_windows == "季度窗口") {
    const int64_t month = table::periodOf(D, table::PeriodKind::Month).ordinal;
    // Ordinal 0 is a January, so the remainder by 3 is the place of the month in its quarter; the
    // extra + 3 keeps it from being negative before 1970. May 2024 is 652, remainder 1, so the
    // quarter starts on 1 April.
    const DateTime quarterStart = addMonths(D, -static_cast<int>(((month % 3) + 3) % 3));
    // The history ends the day before the current quarter: for 15 May 2024 on 31 March 2024, and
    // it starts 365 days earlier, on 1 April 2023.
    out.historyLast = DateTime{quarterStart.ns - kNsPerDay};
    out.historyFirst = DateTime{out.historyLast.ns - 365 * kNsPerDay};
  } else {
    // Twelve whole months before the current one: for 15 May 2024 from 1 May 2023 to 30 April
    // 2024. The current window reaches back past the start of the month, so 15 to 30 April lie in
    // both. The choice of all data uses this branch too.
    out.historyFirst = addMonths(firstOfMonth, -12);
    out.historyLast = DateTime{firstOfMonth.ns - kNsPerDay};
  }
  return out;
}

WarningWindows cutWindows(const std::string& timex, const std::string& time_windows, const std::string& time_base,
                          const Table& data0, const WarningParameters& parameters) {
  // The date, month and quarter columns must come from the same date, because the history is cut
  // by the first and counted by one of the others.
  std::string dateColumn, monthColumn, quarterColumn;
  if (time_base == "报告日期") {
    dateColumn = "报告日期", monthColumn = "报告月份", quarterColumn = "报告季度";
  } else if (time_base == "发生日期") {
    dateColumn = "事件发生日期", monthColumn = "事件发生月份", quarterColumn = "事件发生季度";
  } else {
    throw Error("不支持的时间依据：'" + time_base + "'");
  }
  // Checked here because windowBounds treats every text other than the quarterly one as monthly.
  if (time_windows != "月份窗口" && time_windows != "季度窗口" && time_windows != "所有数据")
    throw Error("不支持的时间窗：'" + time_windows + "'");

  // All columns are added to this copy; the caller's table stays as it was.
  Table df = data0;
  df.assign(kTidyName, df.column(kName));
  // Both date columns are converted before addPeriods and the sort, which work on stored dates.
  df.assign("报告日期", reportDates(df.column("报告日期")));
  df.assign("事件发生日期", reportDates(df.column("事件发生日期")));
  {
    const Column& harm = df.column("伤害");
    const Column& status = df.column("持有人报告状态");
    // The harm text directly followed by the status text; missing if either part is.
    // productAggregates compares it with the joined form "严重伤害待评价", so a separator here would make
    // that count 0.
    std::vector<Cell> joined(df.rowCount());
    for (size_t row = 0; row < df.rowCount(); ++row)
      if (!harm.isNa(row) && !status.isNa(row)) joined[row] = Cell::text(harm.text(row) + status.text(row));
    df.assign("伤害与评价", Column::fromCells(joined));
  }
  addPeriods(df, "报告日期", "报告");
  addPeriods(df, "事件发生日期", "事件发生");

  const std::optional<DateTime> parsed = table::parseDateLenient(timex);
  if (!parsed) throw Error("预警日期无法识别：'" + text::boundedExcerpt(timex) + "'");
  // The time of day is dropped, so the window bounds derived from it lie at 00:00.
  const DateTime D = table::dateOnly(*parsed);

  // The working table: the chosen date first, rows by date (undated last), keyword columns added.
  Table working = table::sortBy(df, {{dateColumn, true}});
  {
    // A copy of the column, since the table it comes from is rebuilt in the next statement.
    const Column dates = working.column(dateColumn);
    working = working.drop({dateColumn}).withInserted(0, dateColumn, dates);
    working.resetRowLabels();
  }
  // Done before the windows are cut, so each report is searched once and both windows carry the
  // columns.
  addKeywordFlags(working, parameters);

  const WindowBounds bounds = windowBounds(D, time_windows);
  WarningWindows out;
  if (time_windows == "所有数据") {
    // Undated rows are part of this window, whereas the windows cut by date leave them out.
    out.data30 = working;
  } else {
    out.data30 = dateRange(working, dateColumn, bounds.currentFirst, bounds.currentLast);
    out.data30.resetRowLabels();
  }
  out.data365 = dateRange(working, dateColumn, bounds.historyFirst, bounds.historyLast);
  out.periodColumn = time_windows == "季度窗口" ? quarterColumn : monthColumn;
  return out;
}

// ------------------------------------------------------------------------- history statistics

Table STAT_find_risk(const Table& df, const std::vector<std::string>& cols_list, const std::string& main_col,
                     const std::string& target) {
  // The positions are not used; the calls are there for the error on an unknown column, before any
  // work is done.
  for (const std::string& name : {kCode, std::string("伤害"), std::string("单位名称"), main_col, target}) df.position(name);
  // A report can stand in several rows; the first one represents it, so each report counts once in
  // the figures below.
  Table reports = table::dropDuplicates(df, {kCode});
  // The helper flags exist only in this table; their sums leave it under the names given in the
  // aggregation.
  reports.assign("__严重伤害", equalFlags(reports.column("伤害"), Cell::text("严重伤害")));
  reports.assign("__死亡", equalFlags(reports.column("伤害"), Cell::text("死亡")));

  // Per product, over all its reports.
  Table perKey = table::groupBy(reports, cols_list,
                                {AggSpec(main_col, Agg::Count, "证号总数量"), AggSpec(target, Agg::NUnique, "包含元素个数"),
                                 AggSpec(target, Agg::ValueCounts, "历史数据")});
  {
    std::vector<double> means, stds;
    const Column& maps = perKey.column("历史数据");
    for (size_t row = 0; row < perKey.rowCount(); ++row) {
      const auto [m, s] = meanAndStd(maps.at(row));
      means.push_back(m.isNa() ? kNaN : m.asFloat());
      stds.push_back(s.isNa() ? kNaN : s.asFloat());
    }
    perKey.append("均值", Column::float64s(std::move(means)));
    perKey.append("标准差", Column::float64s(std::move(stds)));
  }

  // Per product and target value.
  std::vector<std::string> keys = cols_list;
  keys.push_back(target);
  Table perTarget = table::groupBy(
      reports, keys,
      {AggSpec(target, Agg::Size, "计数"), AggSpec("__严重伤害", Agg::Sum, "严重伤害数"), AggSpec("__死亡", Agg::Sum, "死亡数量"),
       AggSpec("单位名称", Agg::NUnique, "单位个数"), AggSpec("单位名称", Agg::ValueCounts, "单位列表")});
  // Each target value gets a row with its own counts, and the figures of its product are repeated
  // beside it: batches with 3 and 1 reports give two rows, both with the mean 2.
  return table::merge(perTarget, perKey, cols_list, table::JoinKind::Left);
}

Table df_findrisk(const Table& df, const std::string& target) {
  Table rows = df;
  // Active products are left out for batches only; with any other target all rows are used. A row
  // whose class is missing is kept.
  if (target == "产品批号") {
    const Column& classes = df.column(kClass);
    std::vector<uint8_t> keep(df.rowCount(), 1);
    for (size_t row = 0; row < df.rowCount(); ++row) {
      const Cell cell = classes.at(row);
      keep[row] = !(cell.isText() && cell.asText() == kActive);
    }
    rows = df.filter(keep);
  }
  return STAT_find_risk(rows, productKey(), kCertificate, target);
}

Table historyFigures(const Table& df, const std::string& target) {
  // The class filter runs before duplicate reports are dropped, so the row that represents a
  // report is the first one left after the filter.
  Table rows = target == "产品批号" ? df.filter([&] {
    const std::vector<uint8_t> active = activeFlags(df);
    std::vector<uint8_t> keep(active.size());
    for (size_t row = 0; row < keep.size(); ++row) keep[row] = !active[row];
    return keep;
  }())
                                    : df;
  df.position(target);
  const Table reports = table::dropDuplicates(rows, {kCode});
  // Grouped by the same columns ladder joins on, which gives at most one history row per product.
  const table::GroupIndex groups = table::groupRows(reports, productTableKey());
  const std::vector<Cell> maps = perGroup(groups, reports.column(target), Agg::ValueCounts, target);
  std::vector<uint8_t> keep(maps.size(), 0);
  std::vector<Cell> kept;
  std::vector<double> means, stds;
  for (size_t group = 0; group < maps.size(); ++group) {
    // A product without any present target value gets no row, and the left join in ladder then
    // leaves its figures missing. The keep flags and the three lists must advance together,
    // because the filtered keys are paired with them by position.
    if (mapCounts(maps[group]).empty()) continue;
    keep[group] = 1;
    kept.push_back(maps[group]);
    const auto [m, s] = meanAndStd(maps[group]);
    means.push_back(m.isNa() ? kNaN : m.asFloat());
    stds.push_back(s.isNa() ? kNaN : s.asFloat());
  }
  Table out = groups.keys.filter(keep);
  out.resetRowLabels();
  out.append("历史数据", Column::objects(std::move(kept)));
  out.append("均值", Column::float64s(std::move(means)));
  out.append("标准差", Column::float64s(std::move(stds)));
  return out;
}

// ------------------------------------------------------------------------- the run

std::string resultTag() {
  // Builds the text as a Python dict literal without blanks, beginning {'grouped':['上市许可持有人名称',
  // and continuing through the columns of productKey, so a change of that key shows up here by
  // itself.
  text::PyValue::Items columns;
  for (const std::string& name : productKey()) columns.push_back(text::PyValue::str(name));
  text::PyValue tag = text::PyValue::dict();
  tag.setItem(text::PyValue::str("grouped"), text::PyValue::list(std::move(columns)));
  return text::pyRepr(tag, {.dictColon = ":", .itemSeparator = ","});
}

ProductTables productAggregates(const Table& data30) {
  const std::vector<std::string>& key5 = productTableKey();
  // Counted on all rows of the window: a report listed under two products counts for both. The
  // aggregates below use one row per report, so there it counts only under the product of its
  // first row.
  Table counts = table::groupBy(
      data30, key5,
      {AggSpec(kCode, Agg::NUnique, "证号计数"), AggSpec("产品批号", Agg::NUnique, "批号个数"),
       AggSpec("产品批号", Agg::ValueCounts, "批号列表"), AggSpec("型号", Agg::NUnique, "型号个数"),
       AggSpec("型号", Agg::ValueCounts, "型号列表"), AggSpec("规格", Agg::NUnique, "规格个数"),
       AggSpec("规格", Agg::ValueCounts, "规格列表")});
  counts = table::sortBy(counts, {{"证号计数", false}});

  Table reports = table::dropDuplicates(data30, {kCode});
  reports.assign("__严重伤害", equalFlags(reports.column("伤害"), Cell::text("严重伤害")));
  reports.assign("__死亡", equalFlags(reports.column("伤害"), Cell::text("死亡")));
  reports.assign("__待评价", equalFlags(reports.column("持有人报告状态"), Cell::text("待评价")));
  reports.assign("__严重伤害待评价", equalFlags(reports.column("伤害与评价"), Cell::text("严重伤害待评价")));
  // Sums of 0/1 flags are numbers of reports, not flags: three reports with a high-risk name give
  // 3, which is why impactScore tests for >= 1.
  const Table aggregates = table::groupBy(
      reports, key5,
      {AggSpec("__严重伤害", Agg::Sum, "严重伤害数"), AggSpec("__死亡", Agg::Sum, "死亡数量"),
       AggSpec("单位名称", Agg::NUnique, "单位个数"), AggSpec("单位名称", Agg::ValueCounts, "单位列表"),
       AggSpec("__待评价", Agg::Sum, "待评价数"), AggSpec("__严重伤害待评价", Agg::Sum, "严重伤害待评价数"),
       AggSpec("高度关注关键字", Agg::Join, "高度关注关键字", ""), AggSpec("二级敏感词", Agg::Join, "二级敏感词", ""),
       AggSpec("高风险品种", Agg::Sum, "高风险品种"), AggSpec("低风险品种", Agg::Sum, "低风险品种"),
       AggSpec("低风险问题", Agg::Sum, "低风险问题")});
  // A product whose reports all stand first under other products has no aggregates: its eleven
  // columns from "严重伤害数" on stay missing.
  Table df30 = table::merge(counts, aggregates, key5, table::JoinKind::Left);

  std::vector<std::string> modelKey = productKey();
  modelKey.push_back("型号");
  Table models = table::groupBy(data30, modelKey, {AggSpec(kCode, Agg::NUnique, "型号计数")});
  // With the highest counts first, the first row per registration number is its top model: of 4
  // reports for one model and 2 for another, the first stays with 4. One row is left per number,
  // even where several product names share it.
  models = firstPerValue(table::sortBy(models, {{"型号计数", false}}), kCertificate);

  std::vector<std::string> batchKey = productKey();
  batchKey.push_back("产品批号");
  Table batches = table::groupBy(reports, batchKey,
                                 {AggSpec(kCode, Agg::NUnique, "批号计数"), AggSpec("__严重伤害", Agg::Sum, "严重伤害数")});
  // Sorted by count now because peakBatches sorts again by score: the sort is stable, so among
  // batches of equal score the larger one stays in front.
  batches = table::sortBy(batches, {{"批号计数", false}});
  return {std::move(df30), std::move(models), std::move(batches)};
}

namespace {

// The peak batch of each registration number, scored by the passive-device rule.
Table peakBatches(const Table& batches) {
  std::vector<double> score(batches.rowCount(), 0);
  std::vector<std::string> note(batches.rowCount());
  const std::vector<double> counts = numbers(batches, "批号计数"), serious = numbers(batches, "严重伤害数");
  const std::vector<uint8_t> active = activeFlags(batches);
  for (size_t row = 0; row < batches.rowCount(); ++row) {
    const double n = counts[row];
    // Three reports with a serious one, or five of any kind, score 3; four without a serious one
    // score 0.
    if (!active[row] && ((n >= 3 && serious[row] >= 1) || n >= 5)) {
      score[row] = 3;
      note[row] = "●符合预警无源规则+3;";
    }
  }
  Table scored = batches;
  scored.append("风险评分-影响", Column::float64s(std::move(score)));
  scored.append("评分说明", Column::texts(note));
  // The score decides before the size: a batch of 3 reports with a serious one is taken over a
  // batch of 4 without. The result has one row per registration number.
  scored = firstPerValue(table::sortBy(scored, {{"风险评分-影响", false}}), kCertificate);
  std::vector<std::string> keep = productKey();
  // The batch's own "严重伤害数" is left out, because the product table already has a column of that
  // name.
  for (const char* name : {"产品批号", "批号计数", "风险评分-影响", "评分说明"}) keep.push_back(name);
  return scored.select(keep);
}

// The impact score and the first explanation fragments. Missing values run through as the table
// library's arithmetic has them: a product without a peak batch keeps a missing score and text,
// a missing count or weight makes the score missing (its fragment reads "nan"), and no reporting
// unit gives ln 0, so with a positive weight the score is −∞ (its fragment reads "-inf").
void impactScore(Table& df30, const WarningParameters& p) {
  const size_t rows = df30.rowCount();
  // Starts from the score of the peak batch, 0 or 3, or NaN for a product without one; NaN
  // persists through all the additions below.
  std::vector<double> score = numbers(df30, "风险评分-影响");
  Explanations note(df30.column("评分说明"));
  const double k1 = p.weights[0], k2 = p.weights[1], k3 = p.weights[2];
  const std::vector<uint8_t> active = activeFlags(df30);
  const std::vector<double> reportCounts = numbers(df30, "证号计数"), serious = numbers(df30, "严重伤害数"),
                            deaths = numbers(df30, "死亡数量"), unitCounts = numbers(df30, "单位个数"),
                            modelCounts = numbers(df30, "型号计数"), batchCounts = numbers(df30, "批号计数"),
                            highRisk = numbers(df30, "高风险品种"), lowRisk = numbers(df30, "低风险品种"),
                            lowProblem = numbers(df30, "低风险问题");
  const Column& high = df30.column("高度关注关键字");
  const Column& second = df30.column("二级敏感词");
  for (size_t row = 0; row < rows; ++row) {
    const double reports = reportCounts[row];
    // The same thresholds as for a batch, but applied to all reports of the product.
    if (active[row] && ((reports >= 3 && serious[row] >= 1) || reports >= 5)) score[row] += 3;
    // An active product comes from peakBatches with 0, so 3 or more here means that the rule above
    // has just applied.
    if (active[row] && score[row] >= 3) note.append(row, "●符合预警有源规则+3;");
    if (deaths[row] >= 1) score[row] += 50;
    // Before the 50 points for deaths the score is at most 3, so 10 or more can only come from
    // them. The test has to stay ahead of the terms below.
    if (score[row] >= 10) note.append(row, "存在死亡报告;");
    // The weighted share of serious reports: with a weight of 5, 2 serious out of 8 reports give 5
    // * 2 / 8 = 1.25.
    const double severe = table::roundHalfEven(k1 * serious[row] / reports, 2);
    score[row] += severe;
    note.append(row, "严重比评分" + scoreText(severe) + ";");
    // Grows with the logarithm of the reporting units: one unit adds 0, and three units with a
    // weight of 2 add 2 * 1.0986, rounded to 2.2.
    const double unitTerm = table::roundHalfEven(k2 * std::log(unitCounts[row]), 2);
    score[row] += unitTerm;
    note.append(row, "报告单位评分" + scoreText(unitTerm) + ";");
    if (reports >= 3) {
      // The share of the top model or the peak batch, left out below 3 reports: with a weight of
      // 2, 6 of 8 reports give 1.5. Unlike the two terms above it is added unrounded; rounding
      // applies to its text, and resultTable rounds the total.
      const double term = k3 * (active[row] ? modelCounts[row] : batchCounts[row]) / reports;
      score[row] += term;
      note.append(row, std::string(active[row] ? "型号集中度评分" : "批号集中度评分") +
                           scoreText(table::roundHalfEven(term, 2)) + ";");
    }
    // A product without report aggregates has missing keyword texts, which are not the empty text.
    const struct {
      // The weight index points into both weights and weightTexts, so the points added and the
      // text shown come from the same parameter row.
      bool applies;
      size_t weight;
      const char* label;
    } terms[] = {
        {high.isNa(row) || high.text(row) != "", 3, "●含有高度关注关键字评分"},
        {second.isNa(row) || second.text(row) != "", 4, "含有二级敏感词评分"},
        {highRisk[row] >= 1, 5, "高风险品种"},
        {lowRisk[row] >= 1, 6, "低风险品种"},
        {lowProblem[row] >= 1, 7, "减分项评分"},
    };
    for (const auto& term : terms) {
      if (!term.applies) continue;
      // Added with the sign it has in the parameter table: the deduction entry lowers the score
      // only if its weight is negative.
      score[row] += p.weights[term.weight];
      note.append(row, std::string(term.label) + p.weightTexts[term.weight] + "；");
    }
  }
  df30.assign("风险评分-影响", Column::float64s(std::move(score)));
  df30.assign("评分说明", note.column());
}

// Joins the history statistics of `target` to the products by their whole key, the scope of their
// 证号计数 (a spelling variant under the same registration number has a history of its own, not the
// history of the product it resembles), and climbs the ladder of `countColumn` against them;
// returns the scores and the text of the highest step reached.
std::vector<int64_t> ladder(Table& df30, const Table& history, const std::string& countColumn, bool climb,
                            std::vector<std::string>* steps) {
  // One history row per key at most: the left join keeps every product row in its order.
  const Table joined = table::merge(df30.select(productTableKey()), history, productTableKey(), table::JoinKind::Left);
  // These three names are the same in every call, so the caller has to rename them before it calls
  // ladder a second time on the same table.
  for (const char* name : {"历史数据", "均值", "标准差"}) df30.append(name, joined.column(name));
  // The base is 1 and not 0, because resultTable multiplies the impact score by the result.
  std::vector<int64_t> score(df30.rowCount(), 1);
  if (steps) steps->assign(df30.rowCount(), "");
  // Without climbing each product keeps 1 and an empty step text, but the history columns are
  // appended all the same, since resultTable selects them.
  if (!climb) return score;
  const std::vector<double> counts = numbers(df30, countColumn), means = numbers(df30, "均值"), sds = numbers(df30, "标准差");
  for (size_t row = 0; row < df30.rowCount(); ++row) {
    const double n = counts[row], mean = means[row], sd = sds[row];
    std::string step;
    // Each step adds to the score and replaces the text. With mean 2 and deviation 1.5 a count of
    // 2 scores 1, a count of 3 scores 1 + 2 + 1 = 4, a count of 4 passes 3.5 and scores 6, and a
    // count of 5 reaches 2 + 2 * 1.5 and scores 8.
    if (n >= 3) {
      score[row] += 2;
      step = "数量超过3例；";
      // A missing mean makes the comparison false, and a missing deviation is tested for, so a
      // product without history stops at 3.
      if (n > mean && !std::isnan(sd)) {
        score[row] += 1;
        step = "月份计数超过历史均值" + scoreText(mean) + "；";
        if (n >= mean + sd) {
          score[row] += 2;
          step = "超过历史均值一个标准差；";
          if (n >= mean + 2 * sd) {
            score[row] += 2;
            step = "超过历史均值两个标准差；";
          }
        }
      }
    }
    if (steps) (*steps)[row] = step;
  }
  return score;
}

}  // namespace

Table impactScores(const ProductTables& products, const WarningParameters& parameters) {
  // The top model and the peak batch joined on the product key, then the terms.
  Table df30 = table::merge(products.df30, products.models.select({kHolder, kClass, kName, kCertificate, "型号", "型号计数"}),
                            productKey(), table::JoinKind::Left);
  // The model and batch tables have one row per registration number, so the joins add columns but
  // no rows. Where names share a number, only the one on that row finds a match and the others get
  // missing values.
  df30 = table::merge(df30, peakBatches(products.batches), productKey(), table::JoinKind::Left);
  impactScore(df30, parameters);
  return df30;
}

Table historyScores(Table df30, const Table& data365, const std::string& periodColumn, bool climb) {
  // History by period.
  std::vector<std::string> steps;
  // The report count of the current window against the product's counts per month or quarter in
  // the history.
  const std::vector<int64_t> history = ladder(df30, historyFigures(data365, periodColumn), "证号计数", climb, &steps);
  {
    // Closed in a block of its own, so the batch part below starts from the column with these
    // pieces already in it.
    Explanations note(df30.column("评分说明"));
    const Column& reportCounts = df30.column("证号计数");
    for (size_t row = 0; row < df30.rowCount(); ++row)
      note.append(row, "●●证号数量：" + reportCounts.text(row) + ";" + steps[row]);
    df30.assign("评分说明", note.column());
  }
  // Frees the three names for the second call of ladder below.
  df30 = df30.rename({{"均值", "历史均值"}, {"标准差", "历史标准差"}, {"历史数据", "历史时间数据"}});
  df30.append("风险评分-历史", Column::int64s(history));

  // Batch: the peak batch against the product's usual batch size.
  {
    Explanations note(df30.column("评分说明"));
    const Column& batchCounts = df30.column("批号计数");
    const std::vector<uint8_t> active = activeFlags(df30);
    // Written for products judged by batch only; active ones already have their model share in the
    // text.
    for (size_t row = 0; row < df30.rowCount(); ++row)
      if (!active[row]) note.append(row, "●●高峰批号数量：" + batchCounts.text(row) + ";");
    df30.assign("评分说明", note.column());
  }
  // No step texts are asked for, so the batch ladder shows in the score alone. Active products
  // have no batch history and therefore get 3 at most.
  const std::vector<int64_t> batch = ladder(df30, historyFigures(data365, "产品批号"), "批号计数", climb, nullptr);
  df30 = df30.rename({{"均值", "历史批号均值"}, {"标准差", "历史批号标准差"}, {"历史数据", "历史批号数据"}});
  df30.append("风险评分-批号", Column::int64s(batch));
  return df30;
}

Table resultTable(Table df30) {
  const size_t rows = df30.rowCount();
  std::vector<double> impact = numbers(df30, "风险评分-影响"), overall(rows);
  const std::vector<double> history = numbers(df30, "风险评分-历史"), batch = numbers(df30, "风险评分-批号");
  Explanations note(df30.column("评分说明"));
  // The overall score is the impact times the larger of the other two: 6.5 with a history score of
  // 4 and a batch score of 3 gives 26.
  for (size_t row = 0; row < rows; ++row) {
    // Rounded before the threshold tests and the product, so both agree with the figure shown in
    // the table.
    impact[row] = table::roundHalfEven(impact[row], 2);
    std::string advice;
    if (impact[row] >= 3) advice += "●建议关注(影响范围)；";
    // The ladder yields 1, 3, 4, 6 or 8, so this begins one standard deviation above the mean,
    // while the batch advice below begins at the first step, 3 reports.
    if (history[row] >= 5) advice += "●建议关注(当期数量异常)；";
    if (batch[row] >= 3) advice += "●建议关注(高峰批号数量异常)。";
    // Missing stays missing and −∞ stays −∞ (the other scores are at least 1).
    overall[row] = table::roundHalfEven(impact[row] * (history[row] >= batch[row] ? history[row] : batch[row]), 2);
    // The advice goes in front of the text, which append cannot do. A product with a missing text
    // stays missing, because column() looks at the present flags.
    note.text[row] = advice + note.text[row];
  }
  df30.assign("风险评分-影响", Column::float64s(impact));
  df30.assign("评分说明", note.column());
  df30.append("总体评分", Column::float64s(overall));
  // Highest overall score first, equal ones by impact.
  df30 = table::sortBy(df30, {{"总体评分", false}, {"风险评分-影响", false}});
  df30.resetRowLabels();

  // Fixes the order of the columns and drops the working ones, such as the three risk flag sums.
  Table result = df30.select({kHolder, kClass, kTidyName, kName, kCertificate, "总体评分", "风险评分-影响", "风险评分-历史",
                              "风险评分-批号", "评分说明", "证号计数", "严重伤害数", "死亡数量", "单位个数", "单位列表",
                              "批号个数", "批号列表", "型号个数", "型号列表", "规格个数", "规格列表", "待评价数",
                              "严重伤害待评价数", "高度关注关键字", "二级敏感词", "历史时间数据", "历史均值", "历史标准差",
                              "历史批号数据", "历史批号均值", "历史批号标准差", "型号", "型号计数", "产品批号", "批号计数"});
  result.append("报表类型", Column::texts(std::vector<std::string>(rows, resultTag())));
  return result;
}

WarningResult keti(const std::string& timex, const std::string& time_windows, const std::string& time_base,
                   const Table& data0, const Table& kx, std::ostream& console) {
  console << time_windows << ' ' << time_base << '\n' << std::flush;
  // Read first, so a faulty parameter table stops the run before the reports are processed.
  const WarningParameters parameters = readParameters(kx);
  WarningWindows windows = cutWindows(timex, time_windows, time_base, data0, parameters);
  Table df30 = impactScores(productAggregates(windows.data30), parameters);
  // With all data there is no climb: both ladder scores are 1 and the overall score equals the
  // rounded impact score.
  df30 = historyScores(std::move(df30), windows.data365, windows.periodColumn, time_windows != "所有数据");
  // The window's reports are moved out last, after the steps that read them, and go to the caller
  // next to the scores.
  return {resultTable(std::move(df30)), std::move(windows.data30)};
}

}  // namespace veltora::workbench::warning
