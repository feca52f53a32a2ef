// `Tpo`: the score bar chart in a window of its own (title `title`, an empty 20 px frame, the chart
// canvas with its navigation toolbar). GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/chart/chart_canvas.h"
#include "core/table/cell.h"
#include "core/ui/widgets.h"

namespace veltora::quality {

// The window's parts; the figure and canvas live as long as the window.
struct ScoreChartWindow {
  ui::Toplevel window;
  std::unique_ptr<chart::Figure> figure;
  std::unique_ptr<chart::ChartCanvas> canvas;
  ui::Widget toolbar;
};

// Opens the chart of `y` against `y1` over `index`. Values are read (chartValue) before any window
// exists: a value that is no number throws Error and opens nothing.
std::shared_ptr<ScoreChartWindow> Tpo(ui::Interp& interp, const std::vector<table::Cell>& y,
                                      const std::vector<std::string>& y1, const std::vector<std::string>& index,
                                      const std::string& yL, const std::string& y1L, const std::string& title);

}  // namespace veltora::quality
