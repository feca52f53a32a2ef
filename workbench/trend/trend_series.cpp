/*
 * Turns a report table into a trend table: the date column is converted in place, the rows are
 * sorted by date, each dated row gets a period number, one aggregator reduces every period to a
 * value, and rolling statistics over full windows give the control limits. The table-mode entries
 * return just the trend table; the chart keeps the whole TrendRun, because periodWindow and
 * periodRows lead from a row of the trend table back to the sorted report rows. Both directions
 * use the same Anchors arithmetic, so the frequency stored in the run must be the one its table
 * was built with.
 */
#include "workbench/trend/trend_series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/table/aggregate.h"
#include "core/table/dates.h"
#include "core/table/ops.h"
#include "core/text/excerpt.h"

namespace veltora::workbench::trend {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::DateTime;
using table::Table;

namespace {

// Months since 1970-01 of a date-time, and back to the first day of such a month.
int64_t monthOrdinal(DateTime value) { return table::periodOf(value, table::PeriodKind::Month).ordinal; }

// Division rounding down, for b > 0. Plain C++ division rounds towards zero, which would put
// December 1969 (month -1) into 1970; here floorDiv(-1, 12) = -12 / 12 = -1.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : (a - b + 1) / b; }

// Ordinal 648 gives 1970 + 54 = 2024 and month 1; ordinal -1 gives 1969 and month -1 + 12 + 1 =
// 12.
DateTime firstDayOfMonth(int64_t ordinal) {
  const int64_t year = 1970 + floorDiv(ordinal, 12);
  const unsigned month = static_cast<unsigned>(ordinal - (year - 1970) * 12) + 1;
  return table::makeDateTime(year, month, 1);
}

// The anchors of a frequency, numbered in order: the last days of its months at 00:00 ("M", "ME"
// every month; "Q", "QE" every third: March, June, September, December), numbered by the ordinal
// of their month, `step` apart; or every Sunday at 00:00 ("W"), numbered by weeks from 4 January
// 1970, a Sunday.
struct Anchors {
  // Distance between neighbouring anchor numbers, in months. It stays 1 for weeks, whose numbers
  // already count weeks.
  int step = 1;
  bool weekly = false;

  static constexpr int64_t kWeek = 7 * table::kNsPerDay;
  // 1 January 1970 was a Thursday, so the first Sunday lies three days after the epoch.
  static constexpr int64_t kFirstSunday = 3 * table::kNsPerDay;

  DateTime at(int64_t number) const {
    if (weekly) return DateTime{kFirstSunday + number * kWeek};
    // The last day of a month is the first day of the next one less a day, which needs no month
    // lengths or leap years: number 649 (February 2024) gives 1 March less a day, 29 February
    // 2024.
    return DateTime{firstDayOfMonth(number + 1).ns - table::kNsPerDay};
  }
  // A period runs from its anchor, included, to the next anchor, excluded, and is labelled by its
  // anchor: the latest anchor at or before `value`. So 15 January 2024 lies in the monthly period
  // labelled 31 December 2023, and 31 January 2024 14:00 in the one labelled 31 January 2024.
  int64_t latestAtOrBefore(DateTime value) const {
    if (weekly) return floorDiv(value.ns - kFirstSunday, kWeek);
    // The anchor month of the step that holds the value; with step 1 it is the value's own month.
    // For a day in February 2024 (649) and step 3 it is 216 * 3 + 2 = 650, March 2024.
    const int64_t last = floorDiv(monthOrdinal(value), step) * step + (step - 1);
    // The value may still lie before that month's last day, and then belongs one step earlier: 15
    // February 2024 comes before 31 March, so 650 becomes 647, December 2023.
    return value.ns >= at(last).ns ? last : last - step;
  }
};

Anchors anchorsOf(const std::string& freq) {
  if (freq == "M" || freq == "ME") return {1, false};
  if (freq == "Q" || freq == "QE") return {3, false};
  if (freq == "W") return {1, true};
  throw Error("不支持的频率 '" + freq + "'：只支持 M、ME、Q、QE、W");
}

// An empty text counts as blank too, since all_of holds for an empty range. Spaces outside ASCII
// do not count.
bool isBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The numeric value of a cell for "sum"; an error naming the column for text.
bool numericColumn(const Column& column) {
  switch (column.type()) {
    case ColumnType::Int64:
    case ColumnType::Float64:
    case ColumnType::Bool: return true;
    case ColumnType::Object:
      // Missing cells are allowed, so an Object column with nothing but missing cells passes as
      // numeric.
      for (const Cell& cell : column.cells())
        if (!cell.isNa() && !cell.isNumber() && cell.kind() != Cell::Kind::Bool) return false;
      return true;
    default: return false;
  }
}

// Linear interpolation between the two neighbours of position q * (n - 1). For {1, 2, 4, 10} and q
// = 0.25 the position is 0.75, which gives 1 + 0.75 * (2 - 1) = 1.75. The values must be ascending
// and at least one, because size() - 1 would wrap for an empty list.
double quantile(const std::vector<double>& sorted, double q) {
  const double h = q * static_cast<double>(sorted.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(h));
  const size_t hi = static_cast<size_t>(std::ceil(h));
  return sorted[lo] + (h - std::floor(h)) * (sorted[hi] - sorted[lo]);
}

}  // namespace

bool isQuarterly(const std::string& freq) { return freq == "Q" || freq == "QE"; }

std::string countColumnName(const std::string& freq) { return std::string(isQuarterly(freq) ? "季度" : "月度") + " Counts"; }

Column toDates(const Column& column, const std::string& name) {
  if (column.type() == ColumnType::DateTime) return column;
  // Every row starts without a date, so the blank and missing cells skipped below need no further
  // step.
  std::vector<int64_t> out(column.size(), Column::kNaT);
  for (size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    if (cell.isNa()) continue;
    if (cell.kind() == Cell::Kind::DateTime) {
      out[row] = cell.asDateTime().ns;
      continue;
    }
    if (cell.isText()) {
      if (isBlankText(cell.asText())) continue;
      if (const auto date = table::parseDateLenient(cell.asText())) {
        out[row] = date->ns;
        continue;
      }
    }
    // Reached by unreadable texts and by cells of another kind, such as plain numbers; one such
    // cell stops the whole run.
    throw Error("日期列 '" + name + "' 的值 '" + text::boundedExcerpt(column.text(row)) + "' 无法识别为日期");
  }
  return Column::datetimes(std::move(out));
}

TrendRun runTrend(Family family, Table& df, const std::string& date_column, const std::string& event_column,
                  int64_t windows, const std::string& method, const std::string& freq) {
  // Dates, then the rows in date order (stable, undated rows last).
  const size_t datePosition = df.position(date_column);
  // Converted before sorting, because date texts would sort by their characters and not by time.
  // The conversion stays in the caller's table even when a later check throws.
  df.replace(datePosition, toDates(df.column(datePosition), date_column));
  const Table sorted = table::sortBy(df, {{date_column, true}});

  const Anchors anchors = anchorsOf(freq);
  const int64_t step = anchors.step;
  if (method != "count" && method != "nunique" && method != "sum")
    throw Error("不支持的方法 '" + method + "'：只支持 count、nunique、sum");
  // Taken from the sorted table, so that its rows line up with the dates and group numbers below.
  const Column& events = sorted.column(event_column);
  if (method == "sum" && !numericColumn(events)) throw Error("求和列 '" + event_column + "' 不是数值列");
  // A window of 0 would make the unsigned w - 1 below wrap and the mean divide by zero.
  if (windows < 1) throw Error("分析窗口必须至少为 1：" + std::to_string(windows));

  // The period of every dated row, as a position from the first period.
  const auto dates = sorted.column(date_column).int64s();
  // Both start at the opposite extreme, so first > last after the loop means that no row has a
  // date; the result then has its columns but no rows.
  int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
  std::vector<int64_t> anchorOfRow(dates.size(), 0);
  for (size_t row = 0; row < dates.size(); ++row) {
    if (dates[row] == Column::kNaT) continue;
    anchorOfRow[row] = anchors.latestAtOrBefore(DateTime{dates[row]});
    first = std::min(first, anchorOfRow[row]);
    last = std::max(last, anchorOfRow[row]);
  }
  // Anchor numbers lie step apart: quarters from 647 (December 2023) to 653 (June 2024) give (653
  // - 647) / 3 + 1 = 3 periods, the middle one present even without rows.
  const size_t periods = first > last ? 0 : static_cast<size_t>((last - first) / step + 1);
  // Undated rows keep kNoGroup: they count in no period, yet stay in the sorted table.
  std::vector<uint32_t> groupOfRow(dates.size(), table::GroupIndex::kNoGroup);
  for (size_t row = 0; row < dates.size(); ++row)
    if (dates[row] != Column::kNaT) groupOfRow[row] = static_cast<uint32_t>((anchorOfRow[row] - first) / step);

  // The value of every period through the shared aggregations; empty periods give 0.
  const table::Agg kind = method == "count" ? table::Agg::Count
                          : method == "nunique" ? table::Agg::NUnique
                                                : table::Agg::Sum;
  const std::vector<Cell> cells = table::makeAggregator(table::AggSpec(event_column, kind), events)
                                      ->aggregate(groupOfRow, static_cast<uint32_t>(periods));
  // Whole numbers for counts and for sums of whole numbers; decimals otherwise.
  const bool whole = method != "sum" || events.type() == ColumnType::Int64 || events.type() == ColumnType::Bool ||
                     std::all_of(cells.begin(), cells.end(), [](const Cell& c) { return c.kind() == Cell::Kind::Int; });
  std::vector<double> values(periods, 0);
  std::vector<int64_t> wholeValues(periods, 0);
  for (size_t i = 0; i < periods; ++i) {
    if (cells[i].isNa()) continue;
    values[i] = cells[i].asFloat();
    // Integers are taken straight from the cell, because a double holds whole numbers exactly only
    // up to 2^53. The rolling statistics below use the doubles.
    if (whole) wholeValues[i] = cells[i].kind() == Cell::Kind::Int ? cells[i].asInt() : static_cast<int64_t>(values[i]);
  }

  std::vector<int64_t> labels(periods);
  for (size_t i = 0; i < periods; ++i) labels[i] = anchors.at(first + static_cast<int64_t>(i) * step).ns;

  // Rolling statistics over full windows.
  const size_t w = static_cast<size_t>(windows);
  // Rows before the first full window keep NaN: with 12 windows that is the first 11, and with
  // fewer than 12 periods all of them.
  std::vector<double> mean(periods, kNaN), p25(periods, kNaN), p50(periods, kNaN), p75(periods, kNaN),
      std(periods, kNaN);
  std::vector<double> window;
  for (size_t i = w - 1; i < periods; ++i) {
    // A copy, because it is sorted further down while values must stay in date order. For i = 11
    // and w = 12 it takes positions 0 to 11.
    window.assign(values.begin() + static_cast<std::ptrdiff_t>(i + 1 - w), values.begin() + static_cast<std::ptrdiff_t>(i + 1));
    double total = 0;
    for (double v : window) total += v;
    mean[i] = total / static_cast<double>(w);
    // The sample deviation divides by w - 1, so a window of one period has none and its SD limits
    // stay NaN. For {2, 4, 6} the mean is 4 and the deviation sqrt(8 / 2) = 2.
    if (w > 1) {
      double squares = 0;
      for (double v : window) squares += (v - mean[i]) * (v - mean[i]);
      std[i] = std::sqrt(squares / static_cast<double>(w - 1));
    }
    std::sort(window.begin(), window.end());
    p25[i] = quantile(window, 0.25);
    p50[i] = quantile(window, 0.5);
    p75[i] = quantile(window, 0.75);
  }

  // drawTrend finds these columns by name, so a renamed heading has to change there as well.
  Table result;
  result.append("Date", Column::datetimes(labels));
  result.append(countColumnName(freq), whole ? Column::int64s(wholeValues) : Column::float64s(values));
  result.append("Rolling Mean", Column::float64s(mean));
  std::vector<double> a(periods, kNaN), b(periods, kNaN), c(periods, kNaN), d(periods, kNaN);
  if (family == Family::Iqr) {
    for (size_t i = 0; i < periods; ++i) {
      // Quartiles 4 and 8 give an IQR of 4 and limits of 14 and -2; the lower limit is not cut off
      // at 0. NaN quartiles give NaN limits.
      const double iqr = p75[i] - p25[i];
      a[i] = p75[i] + 1.5 * iqr;
      b[i] = p25[i] - 1.5 * iqr;
    }
    result.append("Rolling 25th Percentile", Column::float64s(p25));
    result.append("Rolling Median", Column::float64s(p50));
    result.append("Rolling 75th Percentile", Column::float64s(p75));
    result.append("UCL (1.5 IQR)", Column::float64s(a));
    result.append("LCL (1.5 IQR)", Column::float64s(b));
  } else {
    for (size_t i = 0; i < periods; ++i) {
      a[i] = mean[i] + 2 * std[i];
      b[i] = mean[i] - 2 * std[i];
      c[i] = mean[i] + 3 * std[i];
      d[i] = mean[i] - 3 * std[i];
    }
    result.append("UCL (2 SD)", Column::float64s(a));
    result.append("LCL (2 SD)", Column::float64s(b));
    result.append("UCL (3 SD)", Column::float64s(c));
    result.append("LCL (3 SD)", Column::float64s(d));
  }

  TrendRun run;
  run.family = family;
  run.result_df = std::move(result);
  run.original_df = sorted;
  run.original_date_column = date_column;
  run.original_freq = freq;
  run.windows = windows;
  return run;
}

Table TOOLS_trend_analysis_with_1_5IQR(Table& df, const std::string& date_column, const std::string& event_column,
                                       int64_t windows, const std::string& method, const std::string& freq) {
  return runTrend(Family::Iqr, df, date_column, event_column, windows, method, freq).result_df;
}

Table TOOLS_trend_analysis_with_3_sd(Table& df, const std::string& date_column, const std::string& event_column,
                                     int64_t windows, const std::string& method, const std::string& freq) {
  return runTrend(Family::Sd, df, date_column, event_column, windows, method, freq).result_df;
}

std::pair<DateTime, DateTime> periodWindow(const TrendRun& run, size_t index) {
  if (index >= run.result_df.rowCount()) throw Error("趋势表没有第 " + std::to_string(index) + " 个时期");
  const Anchors anchors = anchorsOf(run.original_freq);
  const DateTime label{run.result_df.column("Date").int64s()[index]};
  // The label is an anchor itself, so this returns its own number, from which the next anchor
  // follows.
  const int64_t anchor = anchors.latestAtOrBefore(label);
  return {anchors.at(anchor), anchors.at(anchor + anchors.step)};
}

Table periodRows(const TrendRun& run, size_t index) {
  const auto [start, end] = periodWindow(run, index);
  const auto dates = run.original_df.column(run.original_date_column).int64s();
  std::vector<uint8_t> keep(dates.size(), 0);
  // The start is included and the end is not, so no row shows up under two periods.
  for (size_t row = 0; row < dates.size(); ++row)
    keep[row] = dates[row] != Column::kNaT && dates[row] >= start.ns && dates[row] < end.ns;
  return run.original_df.filter(keep);
}

std::string quarterText(DateTime value) {
  const table::Period quarter = table::periodOf(value, table::PeriodKind::Quarter);
  return table::periodText(quarter);
}

}  // namespace veltora::workbench::trend
