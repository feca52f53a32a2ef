// What a user sees of the charts of a window: every chart canvas (core/chart/chart_canvas.h) shown
// in it, its titles, axis labels, tick labels, free texts and legends where its last drawing put
// them, against the part of the canvas that is on the screen: inside its drawn image, inside every
// window it lies in, and on the screen. For the window tests and the screen sweep.
//
// What it does not see: the pixels themselves (a text drawn in white on white), a chart drawn by
// any other means than a chart canvas, and a drawing the canvas has not made yet beyond the redraw
// it has asked for (which it lets run first).
#pragma once

#include <string>
#include <vector>

#include "core/ui/interp.h"

namespace veltora::testing {

// One line per shown chart canvas of the toplevel `window` that has a piece cut (reaching past the
// canvas's visible part) or a tick label, axis label or title under a legend, naming the pieces.
// Empty when every chart shows whole.
std::vector<std::string> chartProblems(ui::Interp& interp, const std::string& window);

// As chartProblems, once the window is shown and its charts drawn at their size (the event loop run
// for at most two seconds meanwhile): what a window test asks of a chart window it opened.
std::vector<std::string> shownChartProblems(ui::Interp& interp, const std::string& window);

// The shown chart canvases of `window`, by widget path.
std::vector<std::string> shownChartCanvases(ui::Interp& interp, const std::string& window);

}  // namespace veltora::testing
