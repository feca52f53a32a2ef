/*
 * Turns cells and texts into plottable numbers and builds the two-series bar figure. chartValue
 * gives NaN for missing values, and scoreFigure relies on that by removing NaN bars, while every
 * item keeps its tick.
 */
#include "quality/statistics/score_chart.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/platform/error.h"
#include "core/text/excerpt.h"

namespace veltora::quality {

double chartValue(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin != std::string::npos) {
    const std::string trimmed = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
    std::string lower;
    for (char ch : trimmed) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    if (lower == "nan" || lower == "+nan" || lower == "-nan") return std::numeric_limits<double>::quiet_NaN();
    bool plain = true;
    for (char ch : lower)
      if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' || ch == '_')) plain = false;
    if (plain || lower == "inf" || lower == "-inf" || lower == "+inf" || lower == "infinity") {
      std::string digits;
      for (char ch : trimmed)
        if (ch != '_') digits.push_back(ch);
      char* stop = nullptr;
      const double value = std::strtod(digits.c_str(), &stop);
      // The whole text must be used: "1.2.3" passes the character check, but strtod stops after
      // "1.2" and the text is refused.
      if (!digits.empty() && stop == digits.c_str() + digits.size()) return value;
    }
  }
  throw Error("无法将“" + text::boundedExcerpt(text) + "”转换为数字");
}

double chartValue(const table::Cell& cell) {
  if (cell.isMissing()) return std::numeric_limits<double>::quiet_NaN();
  if (cell.isNumber() || cell.kind() == table::Cell::Kind::Bool) return cell.asFloat();
  if (cell.isText()) return chartValue(cell.asText());
  throw Error("无法将“" + table::messageForm(cell) + "”转换为数字");
}

std::unique_ptr<chart::Figure> scoreFigure(const std::vector<double>& y, const std::vector<double>& y1,
                                           const std::vector<std::string>& index, const std::string& yL,
                                           const std::string& y1L, const std::string& title) {
  auto figure = std::make_unique<chart::Figure>(12, 6, 100);
  chart::Axes& axes = figure->addSubplot();
  chart::setFontFamilies({"SimHei"});
  std::vector<double> positions;
  // Position i belongs to name i, so y and y1 need their values in the order of index.
  for (size_t i = 0; i < index.size(); ++i) positions.push_back(static_cast<double>(i));
  const auto bars = [&](const std::vector<double>& heights, const char* colour, const std::string& label) {
    chart::BarSeries& series = axes.bar(positions, heights, {}, 0.8, chart::parseColor(colour), label);
    // Only the bar goes; its position and tick stay, so later items do not move up.
    std::erase_if(series.bars, [](const chart::Bar& bar) { return std::isnan(bar.height); });
  };
  bars(y, "C0", yL);
  bars(y1, "C1", y1L);
  axes.setTicks(true, positions, index);
  axes.x.tickLabel.rotation = -90;
  axes.x.tickLabel.size = 8;
  axes.title = title;
  axes.x.label = "项";
  axes.y.label = "数量";
  figure->tightLayout(0.4);
  // Done after the fitting so that the cut applies to the fitted edges: with l = 0.1 and r = 0.9
  // the right edge becomes 0.66, which leaves room for the legend.
  axes.r = axes.l + (axes.r - axes.l) * 0.7;
  chart::Legend& legend = axes.setLegend("upper left");
  legend.anchor = std::make_pair(1.05, 1.0);
  legend.fontSize = 10;
  legend.borderAxesPad = 0;
  return figure;
}

}  // namespace veltora::quality
