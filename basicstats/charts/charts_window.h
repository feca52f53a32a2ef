// The chart windows of brenvo's statistics: the single-series chart with its switch and data
// buttons, the overlaid bars and the control chart with its chooser and line-set buttons; and the
// registration of the charts with the viewer's buttons, its right-click entry "事件发生时间曲线",
// the drill-down's pie chart and the toolbox's chart methods. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "basicstats/charts/charts.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "core/chart/chart_canvas.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

struct ChartWindow {
  ui::Toplevel win;
  ui::Widget buttonRow;
  std::unique_ptr<chart::Figure> figure;
  std::unique_ptr<chart::ChartCanvas> canvas;
  table::Table data;  // the table as charted (what the buttons work on)
  std::vector<std::string> buttons;  // the button texts, left to right
  std::vector<ui::Widget> buttonWidgets;
  std::vector<std::string> texts;  // the text lines under a control chart
  ui::Combobox chooser;
};

// Each opens one window and returns it once built; a failure while drawing leaves the window with
// what was built and goes to the caller (an Error).
std::shared_ptr<ChartWindow> DRAW_make_one(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                           const table::Table& data, const std::string& title, const std::string& bar_x,
                                           const std::string& bar_y, const std::string& methon,
                                           const std::string& dictionaryText = {}, bool isText = false);
std::shared_ptr<ChartWindow> DRAW_make_mutibar(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                               const table::Table& data, const std::string& y, const std::string& y1,
                                               const std::string& index, const std::string& yL, const std::string& y1L,
                                               const std::string& title);
std::shared_ptr<ChartWindow> DRAW_make_risk_plot(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                                 const table::Table& data, const std::string& bar_x,
                                                 const std::vector<std::string>& bar_y, const std::string& title,
                                                 int methon, const std::string& lineSet = kLineSetUcl);
// Opens the chart `DRAW_pre` picks for a statistics table (nothing for an unknown tag).
std::shared_ptr<ChartWindow> openChartFor(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                          const table::Table& data);

// The chart windows opened so far that are still open, oldest first.
std::vector<std::shared_ptr<ChartWindow>> openChartWindows();

void installCharts(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools);

}  // namespace veltora::basicstats
