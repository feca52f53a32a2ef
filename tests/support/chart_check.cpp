/*
 * Turns the misplaced pieces of a toplevel's charts into lines of text, using Tk's winfo for the
 * geometry and each canvas's record of its last drawing for the pieces. The public functions walk
 * the live canvases and pass over those that inWindow rejects. chartProblems works out a canvas's
 * visible box, hands it with the shown pieces to chart::misfits and words what comes back.
 * shownChartProblems first runs the event loop until the drawn sizes match the widget sizes, then
 * calls chartProblems. Both can run pending events, so handlers of the program under test may run
 * inside them.
 */
#include "tests/support/chart_check.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/chart/chart_canvas.h"

namespace veltora::testing {

namespace {

int integerOf(ui::Interp& interp, const std::string& what, const std::string& path) {
  return static_cast<int>(interp.call({"winfo", what, path}).toInt());
}

// Existence is tested first, so the other winfo queries are put only to a path that exists.
// `window` must be the toplevel's own path: the path of a frame inside it matches no canvas.
bool inWindow(ui::Interp& interp, const chart::ChartCanvas& canvas, const std::string& window) {
  const std::string path = canvas.widget().path();
  return interp.windowExists(path) && interp.call({"winfo", "toplevel", path}).str() == window &&
         interp.call({"winfo", "viewable", path}).toBool();
}

// The part of the canvas a user sees, in the canvas's own pixels: its drawn image, met by each
// window it lies in up to its toplevel, and by the screen.
chart::Box visiblePart(ui::Interp& interp, const chart::ChartCanvas& canvas) {
  const std::string path = canvas.widget().path();
  // Tk gives window positions in screen coordinates; subtracting this origin turns them into
  // canvas pixels.
  const double x0 = integerOf(interp, "rootx", path), y0 = integerOf(interp, "rooty", path);
  // The smaller of image and widget counts: an image 500 wide in a widget of 400 is seen up to
  // 400, and one of 300 up to 300.
  chart::Box seen{0, 0, double(std::min(canvas.shownWidth(), integerOf(interp, "width", path))),
                  double(std::min(canvas.shownHeight(), integerOf(interp, "height", path)))};
  // Takes screen coordinates and can only shrink the box. With the canvas at x 100 and a parent
  // spanning 50 to 350, the right edge becomes at most 250. A canvas wholly outside a parent
  // leaves an inverted box, x1 below x0.
  const auto meet = [&](double left, double top, double right, double bottom) {
    seen.x0 = std::max(seen.x0, left - x0), seen.y0 = std::max(seen.y0, top - y0);
    seen.x1 = std::min(seen.x1, right - x0), seen.y1 = std::min(seen.y1, bottom - y0);
  };
  std::string up = path;
  while (true) {
    up = interp.call({"winfo", "parent", up}).str();
    if (up.empty()) break;
    const double left = integerOf(interp, "rootx", up), top = integerOf(interp, "rooty", up);
    meet(left, top, left + integerOf(interp, "width", up), top + integerOf(interp, "height", up));
    // The toplevel itself has been met by now. The walk ends here because a toplevel is not
    // clipped by the window that is its parent in the path.
    if (interp.call({"winfo", "toplevel", up}).str() == up) break;
  }
  meet(0, 0, integerOf(interp, "screenwidth", path), integerOf(interp, "screenheight", path));
  return seen;
}

const char* kindName(chart::Piece::Kind kind) {
  switch (kind) {
    case chart::Piece::Kind::Title: return "title";
    case chart::Piece::Kind::AxisLabel: return "axis label";
    case chart::Piece::Kind::TickLabel: return "tick label";
    case chart::Piece::Kind::Legend: return "legend";
    case chart::Piece::Kind::Text: return "text";
  }
  return "piece";
}

// The casts drop fractions, so a piece that reaches less than a pixel too far can print the same
// edge as the shown box.
std::string boxText(const chart::Box& b) {
  return std::to_string(int(b.x0)) + "," + std::to_string(int(b.y0)) + "–" + std::to_string(int(b.x1)) + "," +
         std::to_string(int(b.y1));
}

}  // namespace

std::vector<std::string> shownChartCanvases(ui::Interp& interp, const std::string& window) {
  std::vector<std::string> out;
  for (const chart::ChartCanvas* canvas : chart::ChartCanvas::live())
    if (inWindow(interp, *canvas, window)) out.push_back(canvas->widget().path());
  return out;
}

std::vector<std::string> shownChartProblems(ui::Interp& interp, const std::string& window) {
  // True also for a viewable window without any chart canvas, so an empty result does not prove
  // that a chart was there; shownChartCanvases tells that.
  const auto drawn = [&] {
    if (!interp.windowExists(window) || !interp.call({"winfo", "viewable", window}).toBool()) return false;
    for (const chart::ChartCanvas* canvas : chart::ChartCanvas::live()) {
      if (!inWindow(interp, *canvas, window)) continue;
      const std::string path = canvas->widget().path();
      if (canvas->shownWidth() != integerOf(interp, "width", path) || canvas->shownHeight() != integerOf(interp, "height", path))
        return false;
    }
    return true;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!drawn() && std::chrono::steady_clock::now() < until) {
    interp.processPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Lets events still queued after the last round run; the sizes are then tested afresh, since the
  // loop may have ended by its deadline.
  interp.processPendingEvents();
  if (!drawn()) return {"the charts of " + window + " were not drawn at their size within 2 s"};
  return chartProblems(interp, window);
}

std::vector<std::string> chartProblems(ui::Interp& interp, const std::string& window) {
  // A canvas whose size changed since its last drawing has asked for its redraw: let it run.
  for (const chart::ChartCanvas* canvas : chart::ChartCanvas::live()) {
    if (!inWindow(interp, *canvas, window)) continue;
    const std::string path = canvas->widget().path();
    if (canvas->shownWidth() != integerOf(interp, "width", path) || canvas->shownHeight() != integerOf(interp, "height", path)) {
      interp.processPendingEvents();
      // One run of the event loop serves all canvases, and its handlers may change which ones are
      // live, so this walk is not resumed.
      break;
    }
  }
  std::vector<std::string> out;
  for (const chart::ChartCanvas* canvas : chart::ChartCanvas::live()) {
    if (!inWindow(interp, *canvas, window)) continue;
    const chart::Box seen = visiblePart(interp, *canvas);
    std::vector<std::string> found;
    for (const chart::Misfit& misfit : chart::misfits(canvas->shownPieces(), seen)) {
      std::string line = std::string(kindName(misfit.piece.kind)) + " \"" + misfit.piece.text + "\"";
      if (misfit.covered)
        line += " covers the " + std::string(kindName(misfit.covered->kind)) + " \"" + misfit.covered->text + "\"";
      else
        line += " at " + boxText(misfit.piece.box) + " beyond the shown " + boxText(seen);
      // Lines about covered pieces carry no position, so two tick labels "0" under the same legend
      // read alike and are listed once.
      if (std::find(found.begin(), found.end(), line) == found.end()) found.push_back(line);
    }
    if (found.empty()) continue;
    std::string joined;
    for (const std::string& line : found) joined += (joined.empty() ? "" : "; ") + line;
    out.push_back("chart " + canvas->widget().path() + " (" + std::to_string(canvas->shownWidth()) + "×" +
                  std::to_string(canvas->shownHeight()) + "): " + joined);
  }
  return out;
}

}  // namespace veltora::testing
