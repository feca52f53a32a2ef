// brenvo's report charts as figure models: the single-series chart (bar, pie, line, Pareto and the
// Pareto with a second bar series), the overlaid two-series bars, the control chart with its three
// line sets, the dispatch of a statistics table to its chart by the table's tag, and the daily
// report series behind the control charts. Nothing here knows Tk; the windows are in
// charts_window.h.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/chart/figure.h"
#include "core/table/table.h"

namespace veltora::basicstats {

// ---- single-series chart ----

// The table as charted: a dictionary text ("{key: value, …}", read as a literal) becomes the rows
// (index, `bar_y`) sorted by value, largest first (only with `bar_x` "index"); the category column
// is read as "%Y/%m/%d" dates and sorted when `title` names a date ("日期", "时间", "季度") and the
// kind is no pie, turned into text and sorted when `title` holds "批号", else turned into text.
// Works on a copy. Throws Error for a missing column, a bad text or a date that does not read.
table::Table prepareOneChart(const table::Table& data, const std::string& dictionaryText, bool isText,
                             const std::string& title, const std::string& bar_x, const std::string& bar_y,
                             const std::string& methon);
// Whether the category axis of that title and kind is a date axis.
bool oneChartHasDates(const std::string& title, const std::string& methon);
// Draws the prepared table into `figure` (one plot area, plus the Pareto's right axis). Throws
// Error for text values or a second Pareto column the table lacks (after the bars are drawn).
void drawOneChart(chart::Figure& figure, const table::Table& prepared, const std::string& title, const std::string& bar_x,
                  const std::string& bar_y, const std::string& methon);

// ---- overlaid two-series bars ----

void drawMutibar(chart::Figure& figure, const table::Table& data, const std::string& y, const std::string& y1,
                 const std::string& index, const std::string& yL, const std::string& y1L, const std::string& title);

// ---- control chart ----

inline constexpr const char* kLineSetUcl = "ucl";
inline constexpr const char* kLineSetStd = "更多控制线STD";
inline constexpr const char* kLineSetQuantile = "更多控制线分位数";

// The statistics of the positive values of one series (NaN where undefined).
struct ControlStatistics {
  double midx, x_25, x_75, x_IQR, UpLimit, DownLimit;
  double mean, std, upper_ctrl, lower_ctrl, ci;
};
ControlStatistics controlStatistics(const std::vector<double>& series);
// A number as the control chart's texts write it: shortest form, "3.0", "nan".
std::string controlNumber(double value);
// The text lines of a line set (any other name is the "ucl" set).
std::vector<std::string> lineSetTexts(const ControlStatistics& stats, const std::string& lineSet);
// The series of `bar_y` the chooser's `chosen` name takes: exactly that name.
std::vector<std::string> chosenSeries(const std::vector<std::string>& bar_y, const std::string& chosen);
// Draws the control chart; returns the text lines to show under it (none for several series).
// Throws Error for a missing category or series column, or a value that is no number.
std::vector<std::string> drawRiskPlot(chart::Figure& figure, const table::Table& data, const std::string& bar_x,
                                      const std::vector<std::string>& bar_y, int methon, const std::string& lineSet);

// ---- dispatch by tag ----

struct OneChartCall {
  table::Table data;
  std::string title, bar_x, bar_y, methon;
};
struct MutibarCall {
  table::Table data;
  std::string y, y1, index, yL, y1L, title;
};
struct RiskPlotCall {
  table::Table data;
  std::string bar_x;
  std::vector<std::string> bar_y;
  std::string title;
  int methon = 100;
};
using ChartCall = std::variant<std::monostate, OneChartCall, MutibarCall, RiskPlotCall>;

// The chart a statistics table gets by the tag in its first 报表类型 cell (every "1" removed). The
// label column 产品 is added to a copy. Throws Error for a table without tag or rows, a tag that is
// not text, or a column the dispatch reads itself.
ChartCall DRAW_pre(const table::Table& data);
// The keyword trend table of a keyword-library risk table: K, one column per keyword, 该元素总数量.
table::Table keywordTrend(const table::Table& data, std::string& rowKey);

// ---- daily report series ----

// The daily count table over the date column `timeq`: table mode (1) gives 报告总数, 严重伤害数,
// 死亡数量, time; any other mode 报告总数, time and the moving statistics 30日移动平均数, 目标值, 均值,
// 标准差, UCL_3STD. Throws Error for a missing column or a date column without dates.
table::Table TOOLS_time(const table::Table& data, const std::string& timeq, int methon);

}  // namespace veltora::basicstats
