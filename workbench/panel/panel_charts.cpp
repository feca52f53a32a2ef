/*
 * Draws a pivot table as a bar or pie chart, and report rows as a trend line over time. The pivot
 * path ranks and cuts the rows first and then lays them out; the trend path turns time cells into
 * period numbers, counts distinct report codes per period and plots one point per period. Both
 * paths first reset the figure's first axes, so one figure can be redrawn with another chart. The
 * computing steps return plain data and keep no state between calls.
 */
#include "workbench/panel/panel_charts.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <numeric>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "workbench/panel/panel_model.h"

namespace veltora::workbench {

using table::Table;

namespace {

// The number of pivot rows shown one by one; a pie may add one further wedge for the remainder.
constexpr std::size_t kShown = 15;

// Reuses the first axes, or adds one to an empty figure. Visibility and aspect are set back
// because an empty chart hides the axes and a pie forces equal aspect, and the next chart must not
// inherit either.
chart::Axes& onlyAxes(chart::Figure& figure) {
  if (figure.axes().empty()) figure.addSubplot();
  chart::Axes& ax = *figure.axes().front();
  ax.clear();
  ax.axisOn = true;
  ax.equalAspect = false;
  ax.face = chart::parseColor("white");
  return ax;
}

// Drops any fraction instead of rounding: 12.0 gives "12" and 2.7 gives "2".
std::string wholeText(double value) { return std::to_string(static_cast<long long>(value)); }

}  // namespace

std::string piePercentText(double percent) {
  // Written as a negated comparison so that NaN also gives no text. The test uses the unrounded
  // value: 2.96 stays blank although it would print as 3.0%, while 3 gives "3.0%".
  if (!(percent >= 3)) return {};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f%%", percent);
  return buffer;
}

// Expects labels in column 0 and counts in column 1. It sorts row indexes rather than the table,
// so the pivot keeps its order.
ChartRows chartRows(const Table& pivot, PanelChartKind kind) {
  std::vector<uint32_t> order(pivot.rowCount());
  std::iota(order.begin(), order.end(), 0u);
  const table::Column& counts = pivot.column(1);
  // A missing count ranks and adds up as 0, which keeps the row in the chart data.
  const auto countOf = [&](uint32_t row) { return counts.isNa(row) ? 0.0 : counts.at(row).asFloat(); };
  // The stable sort leaves rows with equal counts in pivot order, so the cut after 15 rows gives
  // the same choice on each redraw.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return countOf(a) > countOf(b); });
  ChartRows out;
  for (std::size_t k = 0; k < order.size() && k < kShown; ++k) {
    out.labels.push_back(pivot.text(order[k], 0));
    out.counts.push_back(countOf(order[k]));
  }
  // With 18 rows a pie gets 15 wedges plus one holding the sum of the last three, so its shares
  // still refer to the full total. A bar chart leaves those three out.
  if (kind == PanelChartKind::Pie && order.size() > kShown) {
    double rest = 0;
    for (std::size_t k = kShown; k < order.size(); ++k) rest += countOf(order[k]);
    out.labels.push_back(kOtherWedge);
    out.counts.push_back(rest);
  }
  return out;
}

void drawPivotChart(chart::Figure& figure, const Table& pivot, PanelChartKind kind) {
  chart::Axes& ax = onlyAxes(figure);
  figure.subplotsAdjust(0, 0, 1, 1);
  const ChartRows rows = chartRows(pivot, kind);
  if (kind == PanelChartKind::Bar) {
    figure.width = kBarWidth;
    figure.height = kBarHeight;
    ax.title = kBarTitle;
    ax.titleStyle.size = 12;
    ax.titlePad = 20;
    if (!rows.counts.empty()) {
      std::vector<double> positions(rows.counts.size());
      std::iota(positions.begin(), positions.end(), 0.0);
      ax.barh(positions, rows.counts, {}, 0.6, chart::parseColor("#1f77b4"));
      // Bar 0 has the largest count, and the inverted axis puts it at the top.
      ax.y.inverted = true;
      ax.setTicks(false, positions, rows.labels);
      ax.y.tickLabel.size = 10;
      ax.x.label = kReportCountColumn;
      ax.x.labelStyle.size = 10;
      const double largest = *std::max_element(rows.counts.begin(), rows.counts.end());
      for (std::size_t i = 0; i < rows.counts.size(); ++i) {
        chart::TextStyle style;
        style.size = 9;
        style.ha = chart::HAlign::Left;
        style.va = chart::VAlign::Center;
        // The number starts 2% of the largest count beyond the bar's end: with a largest count of
        // 200, a bar of 50 has its text at 54.
        ax.text(rows.counts[i] + 0.02 * largest, static_cast<double>(i), wholeText(rows.counts[i]), style);
      }
      ax.setGrid(true, ":", 0.4, {}, true, false);
      ax.y.margin = 0.03;
      // The automatic left limit is kept and only the right one is widened, to 240 for a largest
      // count of 200, leaving room for the number beside the longest bar.
      const double left = ax.xlim().first;
      ax.x.limits = std::make_pair(left, 1.2 * largest);
    } else {
      ax.axisOn = false;
    }
  } else {
    figure.width = kPieWidth;
    figure.height = kPieHeight;
    ax.title = kPieTitle;
    ax.titleStyle.size = 12;
    if (!rows.counts.empty()) {
      chart::Pie& pie = ax.pie(rows.counts, {}, "", 90, false, 1, piePercentText);
      pie.pctDistance = 0.8;
      pie.percentFontSize = 8;
      std::vector<chart::LegendEntry> entries;
      // Entry i pairs wedge i's colour with its label, and the double bound keeps both indexes in
      // range. The legend also identifies wedges too small to get a percentage.
      for (std::size_t i = 0; i < rows.labels.size() && i < pie.colors.size(); ++i) {
        chart::LegendEntry entry;
        entry.kind = chart::LegendEntry::Patch;
        entry.color = pie.colors[i];
        entry.label = rows.labels[i];
        entries.push_back(entry);
      }
      chart::Legend& legend = ax.setLegend("center left", entries, false);
      legend.anchor = std::make_pair(1.0, 0.5);
      legend.title = "统计对象";
      legend.fontSize = 8;
      ax.equalAspect = true;
    } else {
      ax.axisOn = false;
    }
  }
  figure.tightLayout();
}

TrendStep trendStep(const std::string& granularity) {
  if (granularity == "day") return {table::PeriodKind::Day, "日期"};
  if (granularity == "quarter") return {table::PeriodKind::Quarter, "季度"};
  if (granularity == "year") return {table::PeriodKind::Year, "年份"};
  // Any other granularity, not just "month", is counted by month.
  return {table::PeriodKind::Month, "月份"};
}

namespace {

// The period of each row's time cell, read from its text form by the lenient parser; nothing for a
// cell that does not parse. Each distinct text is parsed once.
std::vector<std::optional<int64_t>> periodsOf(const table::Column& times, table::PeriodKind kind) {
  std::vector<std::optional<int64_t>> out(times.size());
  const auto fromText = [kind](std::string_view text) -> std::optional<int64_t> {
    const auto date = table::parseDateLenient(text);
    if (!date) return std::nullopt;
    return table::periodOf(*date, kind).ordinal;
  };
  switch (times.type()) {
    case table::ColumnType::DateTime: {
      // The text form of a date-time reads back as the same date-time.
      const auto values = times.int64s();
      for (std::size_t row = 0; row < out.size(); ++row)
        if (values[row] != table::Column::kNaT) out[row] = table::periodOf(table::DateTime{values[row]}, kind).ordinal;
      break;
    }
    case table::ColumnType::Text: {
      const auto& dict = times.dictionary();
      std::vector<std::optional<int64_t>> byCode(dict.size());
      // An empty result in byCode may mean "not tried" or "did not parse"; this flag tells them
      // apart, so an unreadable text is not parsed again on each row.
      std::vector<uint8_t> parsed(dict.size(), 0);
      // Missing cells take the same route as text, through their text form "nan", and share
      // whatever the parser makes of it.
      const std::optional<int64_t> missing = fromText("nan");
      const auto codes = times.codes();
      for (std::size_t row = 0; row < out.size(); ++row) {
        const uint32_t code = codes[row];
        if (code == table::Column::kMissingCode) {
          out[row] = missing;
          continue;
        }
        if (!parsed[code]) {
          byCode[code] = fromText(dict.at(code));
          parsed[code] = 1;
        }
        out[row] = byCode[code];
      }
      break;
    }
    default: {
      std::unordered_map<std::string, std::optional<int64_t>> cache;
      for (std::size_t row = 0; row < out.size(); ++row) {
        const table::Cell cell = times.at(row);
        // A date-time cell gives its period directly; other cells go through their text form and
        // the cache.
        if (cell.kind() == table::Cell::Kind::DateTime) {
          out[row] = table::periodOf(cell.asDateTime(), kind).ordinal;
          continue;
        }
        std::string text = cell.isText() ? cell.asText() : times.text(row);
        auto it = cache.find(text);
        if (it == cache.end()) {
          // Parsed before the emplace, which moves the text away.
          const std::optional<int64_t> period = fromText(text);
          it = cache.emplace(std::move(text), period).first;
        }
        out[row] = it->second;
      }
      break;
    }
  }
  return out;
}

}  // namespace

// Returns one count for each period from the earliest to the latest, gaps included. For periods 5,
// 7, 5 with codes A, B, A the counts are 1, 0, 1 and validRows is 3, because validRows counts rows
// and not distinct codes.
std::optional<TrendSeries> trendSeries(const Table& rows, const std::string& timeColumn, const std::string& codeColumn,
                                       table::PeriodKind kind) {
  const std::vector<std::optional<int64_t>> periods = periodsOf(rows.column(timeColumn), kind);
  uint32_t codeCount = 0;
  const std::vector<uint32_t> codes = reportCodeIds(rows.column(codeColumn), codeCount);
  int64_t first = INT64_MAX, last = INT64_MIN;
  std::size_t valid = 0;
  for (const auto& period : periods) {
    if (!period) continue;
    ++valid;
    first = std::min(first, *period);
    last = std::max(last, *period);
  }
  // Has to precede the span: without a valid row, first and last still hold their extreme start
  // values and the subtraction would overflow.
  if (valid == 0) return std::nullopt;
  // Rows ordered by period (a counting sort), then the distinct codes of each period by stamping.
  const auto span = static_cast<std::size_t>(last - first + 1);
  // Sizes are counted one slot to the right, so after the running sum the rows of period k occupy
  // start[k] up to start[k + 1]. Periods 5, 7, 5 give 0, 2, 0, 1 and then 0, 2, 2, 3.
  std::vector<uint32_t> start(span + 1, 0);
  for (const auto& period : periods)
    if (period) ++start[static_cast<std::size_t>(*period - first) + 1];
  for (std::size_t k = 1; k <= span; ++k) start[k] += start[k - 1];
  // next is a separate set of write positions, one per period; start must stay unchanged because
  // the counting loop below reads its ranges.
  std::vector<uint32_t> ordered(valid), next(start.begin(), start.end() - 1);
  for (std::size_t row = 0; row < periods.size(); ++row)
    if (periods[row]) ordered[next[static_cast<std::size_t>(*periods[row] - first)]++] = codes[row];
  TrendSeries series;
  series.validRows = valid;
  series.counts.assign(span, 0);
  // Holds the last period in which each code was seen, with UINT32_MAX for none. A repeat within a
  // period is not counted, a later period counts the code again, and nothing needs clearing
  // between periods. Code ids must be below codeCount.
  std::vector<uint32_t> stamp(codeCount, UINT32_MAX);
  for (std::size_t k = 0; k < span; ++k) {
    for (uint32_t i = start[k]; i < start[k + 1]; ++i) {
      if (stamp[ordered[i]] != k) series.counts[k] += 1;
      stamp[ordered[i]] = static_cast<uint32_t>(k);
    }
  }
  for (const table::Period& period : table::periodRange({kind, first}, {kind, last}))
    series.labels.push_back(table::periodText(period));
  return series;
}

void drawTrend(chart::Figure& figure, const Table& rows, const std::string& timeColumn, const std::string& codeColumn,
               const std::string& granularity) {
  chart::Axes& ax = onlyAxes(figure);
  // Checked before any column is looked up, so an empty table shows this title whatever columns it
  // has.
  if (rows.rowCount() == 0) {
    ax.title = "无数据";
    return;
  }
  const TrendStep step = trendStep(granularity);
  // Failures from here on, such as a missing column, end up as the chart's title instead of
  // reaching the caller.
  try {
    const std::optional<TrendSeries> series = trendSeries(rows, timeColumn, codeColumn, step.kind);
    if (!series) {
      ax.title = "错误: 无法解析日期数据";
      return;
    }
    std::vector<double> xs(series->counts.size());
    std::iota(xs.begin(), xs.end(), 0.0);
    chart::Line& line = ax.plot(xs, series->counts, {}, kReportCountColumn);
    line.style = "-";
    line.marker = chart::Marker::Circle;
    line.markerSize = 5;
    ax.setTicks(true, xs, series->labels);
    if (xs.size() > 6) {
      ax.x.tickLabel.rotation = 45;
    }
    ax.title = step.word + "趋势图 (总数: " + std::to_string(series->validRows) + ")";
    ax.titlePad = 10;
    ax.x.label = step.word;
    ax.y.label = kReportCountColumn;
    chart::TextStyle above;
    above.ha = chart::HAlign::Center;
    above.va = chart::VAlign::Bottom;
    // Periods filled in with zero keep their point on the line but get no number.
    for (std::size_t i = 0; i < xs.size(); ++i)
      if (series->counts[i] > 0) ax.text(xs[i], series->counts[i], wholeText(series->counts[i]), above);
    ax.setGrid(true, ":", 0.6);
    ax.setLegend("best");
    // A returned series has at least one period, and its first period holds at least one code, so
    // the maximum exists and the upper limit is above zero: 10 gives 12.
    const double largest = *std::max_element(series->counts.begin(), series->counts.end());
    ax.y.limits = std::make_pair(0.0, 1.2 * largest);
  } catch (const std::exception& failure) {
    ax.title = std::string("日期处理错误: ") + platform::describeFailure(failure);
    ax.x.label.clear();
    ax.y.label.clear();
  }
}

}  // namespace veltora::workbench
