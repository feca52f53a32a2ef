// The panel's two figures as chart models: the chart of a pivot table (the top 15 as horizontal
// bars, or a pie of 15 wedges plus "其他") and the trend of the shown rows per day, month, quarter
// or year over the zero-filled range of periods. Drawing a model on screen or into a file is the
// chart layer's (core/chart).
//
// Each draw clears the axes it is given and fills them anew; the trend reports its own problems in
// its title. GUI-independent; a figure belongs to one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/chart/figure.h"
#include "core/table/dates.h"
#include "core/table/table.h"

namespace veltora::workbench {

enum class PanelChartKind { Pie, Bar };

inline const std::string kBarTitle = "统计对象报告数量TOP15（降序排列）";
inline const std::string kPieTitle = "统计对象占比分布";
inline const std::string kOtherWedge = "其他";
// Figure sizes in inches of the two chart kinds; the trend keeps the pie's.
inline constexpr double kBarWidth = 10, kBarHeight = 6, kPieWidth = 6, kPieHeight = 4;

// A wedge's label: its share with one decimal and "%" from 3 % up ("12.5%"), else empty.
std::string piePercentText(double percent);

// The rows a chart shows: the first 15 (bar), or the first 15 and one "其他" row holding the sum of
// the rest (pie, only when there are more than 15).
struct ChartRows {
  std::vector<std::string> labels;
  std::vector<double> counts;
};
ChartRows chartRows(const table::Table& pivot, PanelChartKind kind);

// Draws the pivot table (value column, "报告数量") in `kind` on the figure's only axes (made if
// there is none): sets the kind's figure size, the whole-figure margins and one tight layout. A
// table without rows draws only the title.
void drawPivotChart(chart::Figure& figure, const table::Table& pivot, PanelChartKind kind);

// The trend steps: their axis word ("日期", "月份", "季度", "年份") and period kind.
struct TrendStep {
  table::PeriodKind kind;
  std::string word;
};
TrendStep trendStep(const std::string& granularity);  // "day", "month", "quarter", "year"

// The series of the rows' distinct report codes per period, over every period from the first to
// the last holding a parsed date; `validRows` counts the rows whose time cell parses. Nothing when
// no cell parses. Dates are read from the cells' text forms by parseDateLenient (which throws for a
// date beyond the span of a date-time).
struct TrendSeries {
  std::vector<std::string> labels;
  std::vector<double> counts;
  std::size_t validRows = 0;
};
std::optional<TrendSeries> trendSeries(const table::Table& rows, const std::string& timeColumn,
                                       const std::string& codeColumn, table::PeriodKind kind);

// Draws the trend of `rows` on the figure's only axes: "无数据" for no rows, "错误: 无法解析日期数据"
// when no date parses, "日期处理错误: <cause>" for a failure while counting, else the line with its
// labels (turned 45° beyond six periods), counts above the points and the title
// "<word>趋势图 (总数: N)". The figure's size is left as it is.
void drawTrend(chart::Figure& figure, const table::Table& rows, const std::string& timeColumn,
               const std::string& codeColumn, const std::string& granularity);

}  // namespace veltora::workbench
