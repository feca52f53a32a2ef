/*
 * Turns statistics tables into chart figures, and report lists into daily series. DRAW_pre reads a
 * table's tag and returns a value describing one chart. For the single-series kind,
 * prepareOneChart first shapes the table and drawOneChart then fills the figure; drawMutibar and
 * drawRiskPlot read their table as it stands. Bars, ticks and value labels are matched by row
 * index, so sorting has to be finished before drawing starts. The functions keep no state between
 * calls: what they share is the figure handed in and the column names.
 */
#include "basicstats/charts/charts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "basicstats/primitives/counting.h"
#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/stats/distributions.h"
#include "core/table/cell.h"
#include "core/table/dates.h"
#include "core/table/keys.h"
#include "core/table/literal_cells.h"
#include "core/table/ops.h"
#include "core/table/whole_number.h"
#include "core/text/pyliteral.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

using table::kNsPerDay;

// A peak's value as a whole number: its digits, or beyond 64 bits its text form ("1e+20", "inf").
std::string wholeLabel(double value) {
  // Cuts towards zero, so 3.9 reads "3". The range test must come before the cast, because casting
  // a double outside the 64-bit range is undefined.
  const double whole = std::trunc(value);
  if (table::inInt64Range(whole)) return std::to_string(static_cast<long long>(whole));
  return table::textForm(table::Cell::number(whole));
}

// The result refers into `data`, so it is valid only while that table lives and the column is not
// replaced.
const Column& needColumn(const Table& data, const std::string& name) {
  if (!data.has(name)) throw Error("没有列：" + name);
  return data.column(name);
}

// A cell as a number: numbers as they are, texts that read as numbers, missing as NaN.
double numberOf(const Cell& cell, const std::string& column) {
  if (cell.isNa()) return kNaN;
  if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) return cell.asFloat();
  if (cell.isText()) {
    const std::string& text = cell.asText();
    if (text == "nan" || text == "NaN") return kNaN;
    try {
      size_t used = 0;
      const double value = std::stod(text, &used);
      // stod stops at the first character it cannot use, so the length test rejects partial
      // numbers: "12abc" uses 2 of 5 characters and falls through to the Error below. An empty
      // text makes stod throw and ends there too.
      if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
  }
  throw Error("列" + column + "的值不是数字：" + table::messageForm(cell));
}

// One unreadable cell fails the whole column; missing cells become NaN and keep their row, so
// index i stays row i.
std::vector<double> numbersOf(const Table& data, const std::string& name) {
  const Column& column = needColumn(data, name);
  std::vector<double> values(column.size());
  for (size_t row = 0; row < column.size(); ++row) values[row] = numberOf(column.at(row), name);
  return values;
}

bool isDateColumn(const Column& column) { return column.type() == table::ColumnType::DateTime; }

// Positions are in days, with the time of day as a fraction: noon adds 0.5. Rows without a date
// stay NaN rather than being dropped, which keeps the result aligned with the value column.
std::vector<double> dayPositions(const Column& column) {
  std::vector<double> days(column.size(), kNaN);
  for (size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    if (cell.kind() == Cell::Kind::DateTime)
      days[row] = static_cast<double>(cell.asDateTime().ns) / static_cast<double>(kNsPerDay);
  }
  return days;
}

std::vector<double> slots(size_t n) {
  std::vector<double> xs(n);
  for (size_t i = 0; i < n; ++i) xs[i] = static_cast<double>(i);
  return xs;
}

// Category labels under the slots, reading downwards at size 8.
void rotatedCategoryTicks(chart::Axes& axes, const std::vector<double>& xs, const Column& categories) {
  // One tick per row, repeated categories included, so `xs` needs as many entries as `categories`
  // has rows.
  std::vector<std::string> labels;
  for (size_t row = 0; row < categories.size(); ++row) labels.push_back(categories.text(row));
  axes.setTicks(true, xs, labels);
  axes.x.tickLabel.rotation = -90;
  axes.x.tickLabel.size = 8;
}

// The layout every chart window of this kind shares: tight, then the plot area at 70 % of its
// width with the legend outside on the right.
void narrowWithLegend(chart::Figure& figure, chart::Axes& axes, std::vector<chart::LegendEntry> entries) {
  figure.tightLayout(0.4);
  // Goes over every plot area, so a right-hand axis shrinks with the left one; that axis must
  // therefore exist before this call. With l = 0.1 and r = 0.9 the new right edge is 0.1 + 0.7 ×
  // 0.8 = 0.66.
  for (const auto& each : figure.axes()) each->r = each->l + 0.7 * (each->r - each->l);
  // The plot area is narrowed even without entries, so charts with and without a legend get the
  // same shape.
  if (entries.empty()) return;
  chart::Legend& legend = axes.setLegend("upper left", std::move(entries), false);
  legend.anchor = std::make_pair(1.05, 1.0);
  legend.borderAxesPad = 0;
  legend.fontSize = 10;
}

chart::LegendEntry patchEntry(const chart::Color& color, const std::string& label) {
  chart::LegendEntry entry;
  entry.kind = chart::LegendEntry::Patch;
  entry.color = color;
  entry.label = label;
  return entry;
}

chart::LegendEntry lineEntry(const chart::Color& color, const std::string& label, const std::string& style = "-") {
  chart::LegendEntry entry;
  entry.kind = chart::LegendEntry::LineMarker;
  entry.color = color;
  entry.label = label;
  entry.style = style;
  return entry;
}

// "orangered", which the chart layer's colour names do not hold.
chart::Color orangered() { return chart::parseColor("#ff4500"); }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The text between the first "(" and the next ")".
std::optional<std::string> parenthesised(const std::string& text) {
  // "超级托帕斯图(严重伤害数)" gives "严重伤害数". Only ASCII brackets count, and "()" gives an empty text, not
  // nullopt.
  const size_t open = text.find('(');
  if (open == std::string::npos) return std::nullopt;
  const size_t close = text.find(')', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

// Linear interpolation between neighbours. The input must be sorted ascending and not empty, since
// size() - 1 wraps for 0 values. For {1, 2, 4, 10} and p = 0.75, h is 2.25, so the result is 4 +
// 0.25 × (10 - 4) = 5.5.
double percentile(const std::vector<double>& sorted, double p) {
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const size_t low = static_cast<size_t>(std::floor(h));
  // The last value has no upper neighbour; this also covers a single value and p = 1.
  if (low + 1 >= sorted.size()) return sorted[low];
  return sorted[low] + (h - static_cast<double>(low)) * (sorted[low + 1] - sorted[low]);
}

Column textColumn(const Column& column) {
  std::vector<std::string> texts;
  texts.reserve(column.size());
  for (size_t row = 0; row < column.size(); ++row) texts.push_back(table::textForm(column.at(row)));
  return Column::texts(texts);
}

}  // namespace

// ---- single-series chart ----

bool oneChartHasDates(const std::string& title, const std::string& methon) {
  // The title's wording decides, not the column's type. A pie is excluded because its categories
  // are used as text labels.
  return (contains(title, "日期") || contains(title, "时间") || contains(title, "季度")) && !contains(methon, "饼图");
}

Table prepareOneChart(const Table& data, const std::string& dictionaryText, bool isText, const std::string& title,
                      const std::string& bar_x, const std::string& bar_y, const std::string& methon) {
  Table prepared = data;
  if (isText) {
    // The key column built below is called "index", so any other category name could not be found
    // in it.
    if (bar_x != "index") throw Error("字典数据的类别列须为index");
    const text::PyValue literal = text::parsePyLiteral(dictionaryText);
    if (literal.kind() != text::PyValue::Kind::kDict) throw Error("不是字典：" + dictionaryText);
    std::vector<Cell> keys, values;
    for (const auto& entry : literal.entries()) {
      keys.push_back(table::cellFromLiteral(entry.key));
      values.push_back(table::cellFromLiteral(entry.value));
    }
    Table table(keys.size());
    table.append("index", Column::fromCells(keys));
    table.append(bar_y, Column::fromCells(values));
    // `false` sorts descending, which puts the largest value first.
    prepared = table::sortBy(table, {{bar_y, false}});
  }
  const Column& categories = needColumn(prepared, bar_x);
  // The result is dropped on purpose: the call checks that the value column exists, so its absence
  // is reported before any conversion.
  needColumn(prepared, bar_y);
  if (oneChartHasDates(title, methon)) {
    // Starting from kNaT lets rows with a missing category keep a missing date instead of failing
    // the text parse.
    std::vector<int64_t> dates(categories.size(), Column::kNaT);
    for (size_t row = 0; row < categories.size(); ++row) {
      const Cell cell = categories.at(row);
      if (cell.isNa()) continue;
      if (cell.kind() == Cell::Kind::DateTime) {
        // Cuts the time of day, so that rows of one day share one position on the axis.
        dates[row] = table::dateOnly(cell.asDateTime()).ns;
        continue;
      }
      const auto date = table::parseDateExact(table::textForm(cell), "%Y/%m/%d");
      if (!date) throw Error("日期格式不符（%Y/%m/%d）：" + table::messageForm(cell));
      dates[row] = date->ns;
    }
    // `categories` refers into `prepared`, so the new column is complete before assign replaces
    // the old one; the reference must not be used after this.
    prepared.assign(bar_x, Column::datetimes(std::move(dates)).withDateKind(table::DateKind::Date));
    return table::sortBy(prepared, {{bar_x, true}});
  }
  prepared.assign(bar_x, textColumn(categories));
  // Sorting follows the conversion, so it works on texts even where the batch numbers were stored
  // as numbers.
  if (contains(title, "批号")) return table::sortBy(prepared, {{bar_x, true}});
  return prepared;
}

// A kind that matches no branch draws no series but still gets its title, ticks, layout and value
// labels. Rows are drawn in table order; nothing is sorted here.
void drawOneChart(chart::Figure& figure, const Table& prepared, const std::string& title, const std::string& bar_x,
                  const std::string& bar_y, const std::string& methon) {
  // Reuses the first plot area when the caller has already added one, so callers may prepare the
  // figure or leave it empty.
  chart::Axes& axes = figure.axes().empty() ? figure.addSubplot() : *figure.axes().front();
  const Column& categories = needColumn(prepared, bar_x);
  const std::vector<double> values = numbersOf(prepared, bar_y);
  const size_t n = values.size();
  const bool dates = isDateColumn(categories);
  // On a date axis the gaps between rows follow the calendar; otherwise rows stand at 0, 1, 2 and
  // so on, whatever their category says.
  const std::vector<double> xs = dates ? dayPositions(categories) : slots(n);
  axes.title = title;
  if (dates)
    axes.x.dates = true;
  else if (methon != "饼图")
    rotatedCategoryTicks(axes, xs, categories);
  std::vector<chart::LegendEntry> entries;
  if (methon == "柱状图") {
    axes.bar(xs, values, {}, 0.2, chart::parseColor("#87CEFA"));
  } else if (methon == "饼图") {
    std::vector<std::string> labels;
    for (size_t row = 0; row < n; ++row) labels.push_back(categories.text(row));
    std::vector<double> sizes = values;
    // A missing value becomes a slice of size 0 rather than being removed, so sizes, labels and
    // colours keep the same index.
    for (double& size : sizes)
      if (std::isnan(size)) size = 0;
    const chart::Pie& pie = axes.pie(sizes, labels, "%0.2f%%");
    axes.axisOn = false;
    axes.equalAspect = true;
    for (size_t i = 0; i < pie.colors.size() && i < labels.size(); ++i) entries.push_back(patchEntry(pie.colors[i], labels[i]));
  } else if (methon == "折线图") {
    chart::Line& line = axes.plot(xs, values, chart::parseColor("r"));
    line.width = 0.5;
    line.alpha = 0.5;
  } else if (contains(methon, "托帕斯图")) {
    // Works on a copy with missing values as 0, because one NaN would spread through the running
    // sum to the shares after it. `values` keeps its NaN, which the value labels at the end use to
    // skip those rows.
    std::vector<double> v = values;
    for (double& value : v)
      if (std::isnan(value)) value = 0;
    double total = 0;
    for (double value : v) total += value;
    axes.bar(xs, v, {}, 0.8, chart::parseColor("C0"), bar_y);
    entries.push_back(patchEntry(chart::parseColor("C0"), bar_y));
    axes.y.tickColor = chart::parseColor("C0");
    axes.y.tickLabel.color = chart::parseColor("C0");
    // A total of 0 has no cumulative share: the bars alone.
    if (total != 0) {
      // Cumulative share in row order: for {5, 3, 2} the total is 10 and the line runs 50, 80,
      // 100. It has the usual flattening Pareto curve only if the rows arrive sorted by value,
      // largest first.
      std::vector<double> share(n);
      double running = 0;
      for (size_t i = 0; i < n; ++i) {
        running += v[i];
        share[i] = 100.0 * running / total;
      }
      // The right axis is created before narrowWithLegend runs, so both axes end at the same width
      // and their x positions still coincide.
      chart::Axes& right = figure.twinx(axes);
      chart::Line& line = right.plot(xs, share, chart::parseColor("C1"), "累计比例");
      line.alpha = 0.6;
      right.y.formatter = [](double value) { return chart::numberText(value) + "%"; };
      right.y.tickColor = chart::parseColor("C1");
      right.y.tickLabel.color = chart::parseColor("C1");
    }
    // Nested here because this name contains "托帕斯图" as well. The text in brackets names the column
    // of the second bars.
    if (contains(methon, "超级托帕斯图")) {
      const std::optional<std::string> second = parenthesised(methon);
      if (!second) throw Error("图表类型没有第二列：" + methon);
      const std::vector<double> extra = numbersOf(prepared, *second);
      std::vector<double> ex, ey;
      // Positions and values are collected in step, leaving out rows with a missing value, so the
      // remaining bars still stand over their own category.
      for (size_t i = 0; i < n; ++i)
        if (!std::isnan(extra[i])) {
          ex.push_back(xs[i]);
          ey.push_back(extra[i]);
        }
      // Same positions and width as the first bars and drawn after them, so they lie in front
      // instead of beside: with 10 reports of which 3 are serious, the lower 3 units show the
      // second colour.
      axes.bar(ex, ey, {}, 0.8, orangered(), *second);
      entries.push_back(patchEntry(orangered(), *second));
    }
  }
  narrowWithLegend(figure, axes, std::move(entries));
  // Value labels appear up to 20 rows; from 21 on there are none.
  if (n < 21 && methon != "饼图") {
    const Column& column = prepared.column(bar_y);
    for (size_t k = 0; k < n; ++k) {
      if (std::isnan(values[k])) continue;
      chart::TextStyle style;
      style.size = 8;
      style.ha = chart::HAlign::Center;
      style.va = chart::VAlign::Baseline;
      // Stands 0.3 axis units above the value, so 12 is labelled at height 12.3. The text comes
      // from the table's own cell, not from the converted double.
      axes.text(xs[k], values[k] + 0.3, table::textForm(column.at(k)), style);
    }
  }
}

// ---- overlaid two-series bars ----

void drawMutibar(chart::Figure& figure, const Table& data, const std::string& y, const std::string& y1,
                 const std::string& index, const std::string& yL, const std::string& y1L, const std::string& title) {
  chart::Axes& axes = figure.axes().empty() ? figure.addSubplot() : *figure.axes().front();
  // `y` is the back series and `y1` the front one, both at the same slots and width. With 10 and 4
  // the front bar covers the lower 4 units; a front value above the back one hides it completely.
  // Columns are read before any bar is drawn, so a bad column throws first.
  const std::vector<double> back = numbersOf(data, y);
  const std::vector<double> front = numbersOf(data, y1);
  const Column& labels = needColumn(data, index);
  const std::vector<double> xs = slots(data.rowCount());
  rotatedCategoryTicks(axes, xs, labels);
  axes.bar(xs, back, {}, 0.8, chart::parseColor("C0"), yL);
  axes.bar(xs, front, {}, 0.8, chart::parseColor("C1"), y1L);
  axes.title = title;
  axes.x.label = "项";
  axes.y.label = "数量";
  narrowWithLegend(figure, axes, {patchEntry(chart::parseColor("C0"), yL), patchEntry(chart::parseColor("C1"), y1L)});
}

// ---- control chart ----

ControlStatistics controlStatistics(const std::vector<double>& series) {
  // Keeps values above 0. Zeros, negatives and NaN (for which the comparison is false) drop out,
  // so {0, 2, 4} has mean 3, not 2. Days or rows without cases therefore do not pull the limits
  // down.
  std::vector<double> sample;
  for (double value : series)
    if (value > 0) sample.push_back(value);
  ControlStatistics s{};
  if (sample.empty()) {
    // percentile needs at least one value, so an empty sample gets NaN here; drawRiskPlot then
    // leaves those lines out.
    s.midx = s.x_25 = s.x_75 = s.x_IQR = s.UpLimit = s.DownLimit = kNaN;
  } else {
    std::vector<double> sorted = sample;
    std::sort(sorted.begin(), sorted.end());
    s.midx = percentile(sorted, 0.5);
    s.x_25 = percentile(sorted, 0.25);
    s.x_75 = percentile(sorted, 0.75);
    s.x_IQR = s.x_75 - s.x_25;
    // Fences at 1.5 times the quartile distance: quartiles 4 and 8 give an IQR of 4 and limits 14
    // and -2. The lower limit is not cut at 0.
    s.UpLimit = s.x_75 + 1.5 * s.x_IQR;
    s.DownLimit = s.x_25 - 1.5 * s.x_IQR;
  }
  const stats::CountSummary summary = stats::summariseCounts(sample);
  s.mean = summary.mean;
  s.std = summary.std;
  // Three standard deviations each way: mean 10 and std 2 give 16 and 4.
  s.upper_ctrl = s.mean + 3 * s.std;
  s.lower_ctrl = s.mean - 3 * s.std;
  s.ci = summary.upper95;
  return s;
}

std::string controlNumber(double value) {
  if (std::isnan(value)) return "nan";
  return table::textForm(Cell::number(value));
}

// The set names tested here must stay in step with those in drawRiskPlot, which picks the lines; a
// set added in one place alone would show texts that do not fit the chart.
std::vector<std::string> lineSetTexts(const ControlStatistics& s, const std::string& lineSet) {
  const auto f = controlNumber;
  if (lineSet == kLineSetStd)
    return {"mean=" + f(s.mean) + "; std=" + f(s.std) + "; 99.73%:UCL(μ+3σ)=" + f(s.upper_ctrl) + "; LCL(μ-3σ)=" +
                f(s.lower_ctrl) + "; 95%CI=" + f(s.ci),
            "68.26%:μ+σ=" + f(s.mean + s.std) + "; 95.45%:μ+2σ=" + f(s.mean + 2 * s.std)};
  if (lineSet == kLineSetQuantile)
    return {"中位数=" + f(s.midx) + "; 第25百分位数=" + f(s.x_25) + "; 第75百分位数=" + f(s.x_75) +
            "; 异常上限(第75百分位数+1.5IQR)=" + f(s.UpLimit) + "; IQR=" + f(s.x_IQR)};
  return {"mean=" + f(s.mean) + "; std=" + f(s.std) + "; UCL(μ+3σ)=" + f(s.upper_ctrl) + "; LCL(μ-3σ)=" + f(s.lower_ctrl)};
}

// No match gives an empty list, for which drawRiskPlot draws the count bars but no series, lines
// or texts. A name listed twice is taken twice, and two series get no control lines.
std::vector<std::string> chosenSeries(const std::vector<std::string>& bar_y, const std::string& chosen) {
  std::vector<std::string> taken;
  for (const std::string& name : bar_y)
    if (name == chosen) taken.push_back(name);
  return taken;
}

// `methon` works as a switch: 999 leaves out the row-by-row category ticks, 100 labels the peaks,
// and other values do neither. `lineSet` matters only when `bar_y` has exactly one name.
std::vector<std::string> drawRiskPlot(chart::Figure& figure, const Table& data, const std::string& bar_x,
                                      const std::vector<std::string>& bar_y, int methon, const std::string& lineSet) {
  chart::Axes& axes = figure.axes().empty() ? figure.addSubplot() : *figure.axes().front();
  const Column& categories = needColumn(data, bar_x);
  const bool dates = isDateColumn(categories);
  const std::vector<double> xs = dates ? dayPositions(categories) : slots(data.rowCount());
  if (dates) axes.x.dates = true;
  if (methon != 999) rotatedCategoryTicks(axes, xs, categories);
  std::vector<chart::LegendEntry> entries;
  // Count bars: 报告总数, then 严重伤害数 over them; a missing column ends the bars.
  if (data.has("报告总数")) {
    axes.bar(xs, numbersOf(data, "报告总数"), {}, 0.8, chart::parseColor("skyblue"), "报告总数");
    entries.push_back(patchEntry(chart::parseColor("skyblue"), "报告总数"));
    if (data.has("严重伤害数")) {
      axes.bar(xs, numbersOf(data, "严重伤害数"), {}, 0.8, orangered(), "严重伤害数");
      entries.push_back(patchEntry(orangered(), "严重伤害数"));
    }
  }
  std::vector<std::vector<double>> series;
  for (const std::string& name : bar_y) {
    std::vector<double> values = numbersOf(data, name);
    // nextColor is called just for the other series, so the fixed red one does not use up a colour
    // of the cycle.
    const chart::Color color = name == "关注区域" ? chart::parseColor("red") : axes.nextColor(false);
    axes.plot(xs, values, color, name);
    entries.push_back(lineEntry(color, name));
    if (methon == 100 && !values.empty()) {
      // Starting at minus infinity makes a series of nothing but NaN fail the test for 3 below, so
      // it gets no label.
      double top = -std::numeric_limits<double>::infinity();
      for (double value : values)
        if (!std::isnan(value)) top = std::max(top, value);
      // Peaks below 3 stay unmarked, and every row that ties for the maximum is labelled: {1, 5,
      // 5, 2} gets two labels, {1, 2} none. Comparing with == is exact because `top` is a copy of
      // one of these values.
      if (top >= 3)
        for (size_t i = 0; i < values.size(); ++i)
          if (values[i] == top) {
            chart::TextStyle style;
            style.size = 8;
            axes.text(xs[i], values[i], name + ":" + wholeLabel(top), style);
          }
    }
    // Moved last, after plotting and peak labels have read the values.
    series.push_back(std::move(values));
  }
  std::vector<std::string> texts;
  // Limits belong to one distribution, so they are drawn for a single series; several series
  // return no texts.
  if (bar_y.size() == 1) {
    const ControlStatistics s = controlStatistics(series.front());
    struct Level {
      double value;
      const char* color;
      const char* style;
      const char* label;
    };
    std::vector<Level> levels;
    // With mean 10 and std 2 the seven dashed lines stand at 16, 14, 12, 10, 8, 6 and 4. The outer
    // factors come from controlStatistics, the inner ones are worked out here.
    if (lineSet == kLineSetStd)
      levels = {{s.upper_ctrl, "r", "--", "UCL"},      {s.mean + 2 * s.std, "m", "--", "μ+2σ"},
                {s.mean + s.std, "m", "--", "μ+σ"},    {s.mean, "g", "--", "CL"},
                {s.mean - s.std, "m", "--", "μ-σ"},    {s.mean - 2 * s.std, "m", "--", "μ-2σ"},
                {s.lower_ctrl, "r", "--", "LCL"},      {s.ci, "g", "-", "95CI"}};
    else if (lineSet == kLineSetQuantile)
      levels = {{s.DownLimit, "c", "--", "异常下限"}, {s.x_25, "r", "--", "第25百分位数"}, {s.midx, "g", "--", "中位数"},
                {s.x_75, "r", "--", "第75百分位数"},  {s.UpLimit, "c", "--", "异常上限"}};
    else
      levels = {{s.upper_ctrl, "r", "--", "UCL"}, {s.mean, "g", "--", "CL"}, {s.lower_ctrl, "r", "--", "LCL"}};
    // A skipped level gets no legend entry either, so the legend lists just the lines that are
    // drawn.
    for (const Level& level : levels) {
      if (std::isnan(level.value)) continue;  // a line at an undefined value is not visible
      axes.axhline(level.value, chart::parseColor(level.color), level.style);
      entries.push_back(lineEntry(chart::parseColor(level.color), level.label, level.style));
    }
    texts = lineSetTexts(s, lineSet);
  }
  axes.title = "控制图";
  axes.x.label = "项";
  narrowWithLegend(figure, axes, std::move(entries));
  return texts;
}

// ---- dispatch by tag ----

namespace {

// The label column 产品: name "(" number [ "--" detail ] ")", each part in its text form; a row with
// an empty part keeps an empty label.
Column productLabels(const Table& data, const std::string& detail) {
  const Column& name = needColumn(data, "产品名称");
  const Column& number = needColumn(data, "注册证编号/曾用注册证编号");
  // Null when no detail is asked for, so each use tests the pointer first. A named but absent
  // column throws here, before any row is read.
  const Column* extra = detail.empty() ? nullptr : &needColumn(data, detail);
  table::TextColumnBuilder labels;
  for (size_t row = 0; row < data.rowCount(); ++row) {
    if (name.isNa(row) || number.isNa(row) || (extra && extra->isNa(row))) {
      labels.appendMissing();
      continue;
    }
    // Name A, number 123 and detail X1 give "A(123--X1)"; without a detail it is "A(123)".
    std::string label = table::textForm(name.at(row)) + "(" + table::textForm(number.at(row));
    if (extra) label += "--" + table::textForm(extra->at(row));
    labels.append(label + ")");
  }
  return labels.finish();
}

// Missing cells together count as one more value: {A, A, missing} gives 2, which is enough for
// DRAW_pre to switch to product labels.
size_t distinctNumbers(const Column& column) {
  std::set<std::string> seen;
  bool empty = false;
  for (size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    if (cell.isNa())
      empty = true;
    else
      seen.insert(table::textForm(cell));
  }
  return seen.size() + (empty ? 1 : 0);
}

Table withoutLastRow(const Table& data) {
  std::vector<uint32_t> rows;
  // Written as row + 1 < rowCount() because rowCount() - 1 would wrap on an empty table. Tables of
  // no row or one row both give an empty result.
  for (size_t row = 0; row + 1 < data.rowCount(); ++row) rows.push_back(static_cast<uint32_t>(row));
  return data.take(rows);
}

}  // namespace

// Pivots long rows (keyword, key, count) into one row per key and one column per keyword. Index k
// stands for the same key in keyCells, sums, present, totalSeen and totalOf. `rowKey` is an
// output: the caller reads the grouping column's name from it.
Table keywordTrend(const Table& data, std::string& rowKey) {
  needColumn(data, "关键字");
  const size_t keywordAt = data.position("关键字");
  // The grouping column is found by position, directly to the right of 关键字, whatever its name;
  // moving columns before this call changes the grouping.
  if (keywordAt + 1 >= data.columnCount()) throw Error("没有列：关键字之后的分组列");
  rowKey = data.name(keywordAt + 1);
  const Column& keys = data.column(keywordAt + 1);
  const Column& words = data.column(keywordAt);
  const Column& counts = needColumn(data, "计数");
  const Column& totals = needColumn(data, "该元素总数量");
  // A table holding just the keys, so that removing duplicates compares keys and not whole rows.
  const Table keyTable = [&] {
    Table t(data.rowCount());
    t.append(rowKey, keys);
    return t;
  }();
  // Sorted as cells, before the text forms are taken, so numbers or dates keep their own order.
  const Table keyOrder = table::sortBy(table::dropDuplicates(keyTable), {{rowKey, true}});
  std::set<std::string> wordSet;
  // The set drops repeats and fixes the order of the keyword columns by comparing their texts.
  for (size_t row = 0; row < words.size(); ++row) wordSet.insert(table::textForm(words.at(row)));
  std::map<std::string, size_t> keyIndex;
  std::vector<Cell> keyCells;
  for (size_t row = 0; row < keyOrder.rowCount(); ++row) {
    const Cell cell = keyOrder.at(row, size_t{0});
    // Rows without a key are left out both here and in the summing loop. The two tests belong
    // together: keyIndex.at throws for a key that was not indexed.
    if (cell.isNa()) continue;
    keyIndex.emplace(table::textForm(cell), keyCells.size());
    keyCells.push_back(cell);
  }
  std::map<std::string, std::vector<double>> sums;
  std::map<std::string, std::vector<bool>> present;
  for (const std::string& word : wordSet) {
    sums[word].assign(keyCells.size(), 0);
    present[word].assign(keyCells.size(), false);
  }
  std::vector<Cell> totalOf(keyCells.size());
  std::vector<bool> totalSeen(keyCells.size(), false);
  for (size_t row = 0; row < data.rowCount(); ++row) {
    const Cell key = keys.at(row);
    if (key.isNa()) continue;
    const size_t k = keyIndex.at(table::textForm(key));
    const std::string word = table::textForm(words.at(row));
    const double count = numberOf(counts.at(row), "计数");
    // A missing count adds nothing but still marks the pair as present, so it ends as a numeric 0
    // and not as the text "0" of an absent pair.
    if (!std::isnan(count)) sums[word][k] += count;
    present[word][k] = true;
    // The total comes from the first row of each key; later rows of that key are not added or
    // compared.
    if (!totalSeen[k]) {
      totalSeen[k] = true;
      totalOf[k] = totals.at(row);
    }
  }
  // Sums run in double, so an integer count column is turned back into integers on output.
  const bool wholeCounts = counts.type() == table::ColumnType::Int64;
  Table trend(keyCells.size());
  trend.append(rowKey, Column::fromCells(keyCells));
  for (const std::string& word : wordSet) {
    std::vector<Cell> cells;
    // Rows (A, 2024, 2), (A, 2024, 3) and (B, 2025, 1) give A = 5 and B = "0" for 2024. numberOf
    // reads that text as 0, so it plots like a number.
    for (size_t k = 0; k < keyCells.size(); ++k)
      cells.push_back(!present[word][k] ? Cell::text("0")
                      : wholeCounts ? Cell::integer(static_cast<int64_t>(sums[word][k]))
                                    : Cell::number(sums[word][k]));
    // One column may mix the text "0" with numbers, hence a column of plain cells.
    trend.append(word, Column::objects(cells));
  }
  // DRAW_pre takes every column after the first as a series, so this total is plotted beside the
  // keywords.
  trend.append("该元素总数量", Column::fromCells(totalOf));
  return trend;
}

// The tests run from top to bottom and the first tag word found wins, so a new word that contains
// an existing one has to be tested before it.
ChartCall DRAW_pre(const Table& data) {
  if (!data.has("报表类型")) throw Error("没有列：报表类型");
  if (data.rowCount() == 0) throw Error("报表没有行");
  const Cell first = data.at(0, "报表类型");
  if (!first.isText()) throw Error("报表类型不是文本");
  std::string tag = first.asText();
  // "dfx_org1监测机构" becomes "dfx_org监测机构" and matches below. A tag word tested here must therefore
  // not contain a "1" itself.
  tag.erase(std::remove(tag.begin(), tag.end(), '1'), tag.end());
  const auto one = [](Table table, std::string title, std::string x, std::string y, std::string kind) -> ChartCall {
    return OneChartCall{std::move(table), std::move(title), std::move(x), std::move(y), std::move(kind)};
  };
  const std::string serious = "超级托帕斯图(严重伤害数)";
  if (contains(tag, "dfx_org监测机构")) return one(withoutLastRow(data), "报告图", "监测机构", "报告数量", serious);
  if (contains(tag, "dfx_org市级监测机构")) return one(withoutLastRow(data), "报告图", "市级监测机构", "报告数量", serious);
  if (contains(tag, "dfx_user")) return one(withoutLastRow(data), "报告单位图", "单位名称", "报告数量", serious);
  if (contains(tag, "dfx_deepview")) return one(data, "柱状图", data.name(0), "计数", "柱状图");
  if (contains(tag, "dfx_chiyouren"))
    return one(withoutLastRow(data), "涉及持有人图", "上市许可持有人名称", "总报告数", "超级托帕斯图(总待评价数量)");
  if (contains(tag, "dfx_zhenghao")) return one(data.withColumn("产品", productLabels(data, "")), "涉及产品图", "产品", "证号计数", serious);
  const std::vector<std::tuple<const char*, const char*, const char*, const char*>> details = {
      {"dfx_pihao", "涉及批号图", "产品批号", "批号计数"},
      {"dfx_xinghao", "涉及型号图", "型号", "型号计数"},
      {"dfx_guige", "涉及规格图", "规格", "规格计数"}};
  for (const auto& [word, title, detail, count] : details) {
    if (!contains(tag, word)) continue;
    // With two or more registration numbers the same batch, model or specification may belong to
    // different products, so the label carries name and number too. With one number the detail
    // column is the category itself.
    if (distinctNumbers(needColumn(data, "注册证编号/曾用注册证编号")) >= 2)
      return one(data.withColumn("产品", productLabels(data, detail)), title, "产品", count, serious);
    // Checks the column now, so its absence is reported by the dispatch and not later while
    // drawing.
    needColumn(data, detail);
    return one(data, title, detail, count, serious);
  }
  if (contains(tag, "PSUR")) return MutibarCall{data, "总数量", "严重", "事件分类", "总数量", "严重", "表现分类统计图"};
  if (contains(tag, "keyword_findrisk")) {
    std::string rowKey;
    Table trend = keywordTrend(data, rowKey);
    // Skips the key column. The names are copied out before `trend` is moved into the result, and
    // `rowKey` has been filled by keywordTrend by then.
    std::vector<std::string> series(trend.names().begin() + 1, trend.names().end());
    return RiskPlotCall{std::move(trend), rowKey, std::move(series), "关键字趋势图", 100};
  }
  // An unknown tag is no error: the empty alternative tells the caller that this table has no
  // chart.
  return std::monostate{};
}

// ---- daily report series ----

Table TOOLS_time(const Table& data, const std::string& timeq, int methon) {
  const bool tableMode = methon == 1;
  const Column& codes = needColumn(data, "报告编码");
  const Column& dates = needColumn(data, timeq);
  // A column without rows passes whatever its type, so an empty table gives an empty series
  // instead of an Error.
  if (!isDateColumn(dates) && dates.size() > 0) throw Error("列" + timeq + "不是日期");
  const Column* harm = tableMode ? &needColumn(data, "伤害") : nullptr;
  // The first row of each report.
  std::vector<uint32_t> firstRows = table::keys::firstEqualRows({&codes});
  // Both maps are keyed by day number. Their ordering supplies the first and last day for the loop
  // below.
  std::map<int64_t, std::set<std::string>> reports;
  std::map<int64_t, std::vector<Cell>> harms;
  for (uint32_t row : firstRows) {
    const Cell date = dates.at(row);
    // A report whose first row has no date is left out, even if a later row of the same code has
    // one.
    if (date.kind() != Cell::Kind::DateTime) continue;
    // Cutting to the date first makes the division exact.
    const int64_t day = table::dateOnly(date.asDateTime()).ns / kNsPerDay;
    const Cell code = codes.at(row);
    // Creates the day even when the code is missing, so such a row can stretch the date range and
    // add to the harm counts without adding to the total.
    auto& set = reports[day];
    if (!code.isNa()) set.insert(table::textForm(code));
    if (harm) harms[day].push_back(harm->at(row));
  }
  std::vector<int64_t> days, totals, serious, deaths;
  if (!reports.empty()) {
    // Fills the gaps: reports on the 1st and the 4th give four rows, the 2nd and 3rd with 0. The
    // moving windows below count rows as days and rely on this.
    for (int64_t day = reports.begin()->first; day <= reports.rbegin()->first; ++day) {
      days.push_back(day * kNsPerDay);
      const auto found = reports.find(day);
      totals.push_back(found == reports.end() ? 0 : static_cast<int64_t>(found->second.size()));
      if (harm) {
        const auto h = harms.find(day);
        int64_t s = 0, d = 0;
        if (h != harms.end())
          for (const Cell& cell : h->second) {
            // Exact text comparison: a death counts as 死亡 alone and not also as 严重伤害.
            if (cell.isText() && cell.asText() == "严重伤害") ++s;
            if (cell.isText() && cell.asText() == "死亡") ++d;
          }
        serious.push_back(s);
        deaths.push_back(d);
      }
    }
  }
  const size_t n = days.size();
  Table out(n);
  out.append("报告总数", Column::int64s(totals));
  if (tableMode) {
    out.append("严重伤害数", Column::int64s(serious));
    out.append("死亡数量", Column::int64s(deaths));
    out.append("time", Column::datetimes(days).withDateKind(table::DateKind::Date));
    return out;
  }
  out.append("time", Column::datetimes(days).withDateKind(table::DateKind::Date));
  // Trailing window of up to 30 rows ending at row i: row 40 averages rows 11 to 40, row 4
  // averages rows 0 to 4. Results are rounded to two decimals, so a later stage fed with them
  // works on rounded numbers.
  const auto moving = [n](const std::vector<double>& in, bool deviation) {
    std::vector<double> result(n, kNaN);
    for (size_t i = 0; i < n; ++i) {
      const size_t from = i >= 29 ? i - 29 : 0;
      const size_t count = i - from + 1;
      double sum = 0;
      for (size_t j = from; j <= i; ++j) sum += in[j];
      const double mean = sum / static_cast<double>(count);
      if (!deviation) {
        result[i] = table::roundHalfEven(mean, 2);
        continue;
      }
      // The divisor is count - 1, so a single value has no deviation and the first row stays NaN.
      if (count < 2) continue;
      double squares = 0;
      for (size_t j = from; j <= i; ++j) squares += (in[j] - mean) * (in[j] - mean);
      result[i] = table::roundHalfEven(std::sqrt(squares / static_cast<double>(count - 1)), 2);
    }
    return result;
  };
  std::vector<double> counts(totals.begin(), totals.end());
  // Each stage feeds the next. Counts {2, 4} give averages {2, 3}, targets {2, 2.5} and means {2,
  // 2.25}; the second deviation is 0.35 and its limit 2.25 + 3 × 0.35 = 3.3. Mean and deviation
  // both describe the target column, not the raw counts.
  const std::vector<double> average = moving(counts, false);
  const std::vector<double> target = moving(average, false);
  const std::vector<double> mean = moving(target, false);
  const std::vector<double> deviation = moving(target, true);
  std::vector<double> ucl(n, kNaN);
  // The first row has no deviation and so keeps a NaN limit.
  for (size_t i = 0; i < n; ++i)
    if (!std::isnan(deviation[i])) ucl[i] = table::roundHalfEven(mean[i] + 3 * deviation[i], 2);
  out.append("30日移动平均数", Column::float64s(average));
  out.append("目标值", Column::float64s(target));
  out.append("均值", Column::float64s(mean));
  out.append("标准差", Column::float64s(deviation));
  out.append("UCL_3STD", Column::float64s(ucl));
  return out;
}

}  // namespace veltora::basicstats
