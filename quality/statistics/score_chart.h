// The score bar chart as data (`Tpo`'s figure): full marks and scores over the items, built without
// a display so that tests read it from the values. The window that shows it is score_chart_window.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/chart/figure.h"
#include "core/table/cell.h"

namespace veltora::quality {

// A chart value: a number keeps its value, a text is read as a decimal number ("nan" spells
// not-a-number), a missing cell is not-a-number. Throws Error for anything else (an empty text too).
double chartValue(const table::Cell& cell);
double chartValue(const std::string& text);

// The figure: 12 × 6 in at 100 dpi, one plot area with the bars of `y` (label `yL`, colour C0) and
// of `y1` over them (label `y1L`, colour C1) at 0…n−1, width 0.8, no bar where a value is NaN; the
// names as tick labels turned −90° in size 8; title, "项", "数量"; the layout fitted (pad 0.4) and
// the plot area cut to 70 % of its width; the legend (size 10) with its upper-left corner at (1.05,
// 1.0) of the plot area. Sets the chart font list to "SimHei" (with the CJK fall-back).
std::unique_ptr<chart::Figure> scoreFigure(const std::vector<double>& y, const std::vector<double>& y1,
                                           const std::vector<std::string>& index, const std::string& yL,
                                           const std::string& y1L, const std::string& title);

}  // namespace veltora::quality
