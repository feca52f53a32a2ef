// A figure shown in a Tk window: the figure is drawn into a photo image (Tk_PhotoPutBlock) on a Tk
// canvas that follows its widget's size, with a navigation toolbar (home, back, forward, pan, zoom,
// save in five formats), legend dragging and picks on lines.
//
// What the canvas shows is what a saved file shows: every draw lays the figure out for the widget's
// size (fitToArea, render.h), so that its titles, axis labels, tick labels and legends lie inside
// the canvas, smaller when they need more room than the canvas has. The figure keeps its own dpi;
// mouse input is read at the dpi it is shown at.
//
// The canvas keeps a reference to the figure, which must outlive it (the window owns both). GUI
// thread only; the callbacks are owned by the canvas widget and go with it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/chart/figure.h"
#include "core/chart/render.h"
#include "core/ui/widgets.h"

namespace veltora::chart {

// A press near a pickable line (Line::pickRadius > 0): its axes and element indices and the
// positions hit: first, ascending, the markers whose centre lies within the radius; then,
// ascending, the segments touching none of those markers whose nearest point to the pointer lies
// between their ends and within the radius, each by the position of its first point.
struct Pick {
  size_t axes = 0;
  size_t element = 0;
  std::vector<size_t> indices;
};

class ChartCanvas {
 public:
  enum class Mode { Off, Pan, Zoom };

  ChartCanvas(const ui::Widget& parent, Figure& figure);
  ~ChartCanvas();
  ChartCanvas(const ChartCanvas&) = delete;
  ChartCanvas& operator=(const ChartCanvas&) = delete;

  const ui::Widget& widget() const { return canvas_; }
  Figure& figure() const { return figure_; }

  // Redraws now (at the widget's size once it is shown).
  void draw();
  // Redraws when Tk is idle; several requests give one redraw.
  void drawIdle();
  int drawCount() const { return draws_; }
  // The last draw: its dpi, the size of its image, and its texts and legends where they stand on
  // the canvas.
  double shownDpi() const { return shownDpi_; }
  int shownWidth() const { return shownWidth_; }
  int shownHeight() const { return shownHeight_; }
  const std::vector<Piece>& shownPieces() const { return shownPieces_; }
  // The canvases that exist now, oldest first (what a check of every shown chart walks).
  static std::vector<const ChartCanvas*> live();

  // The toolbar: a frame of buttons inside `parent`.
  ui::Widget createToolbar(const ui::Widget& parent);
  void home();
  void back();
  void forward();
  void setMode(Mode mode);
  Mode mode() const { return mode_; }
  // Asks for a file name and saves the figure in the format of its ending.
  void save();

  // Called for every pick on a pickable line.
  void setPickHandler(std::function<void(const Pick&)> handler);
  std::vector<Pick> pickAt(double x, double y) const;

  // Mouse input in widget pixels (the bindings call these; tests may too).
  void press(double x, double y);
  void motion(double x, double y);
  void release(double x, double y);

 private:
  struct View {
    std::vector<std::pair<std::optional<std::pair<double, double>>, std::optional<std::pair<double, double>>>> limits;
  };
  View currentView() const;
  void applyView(const View& view);
  void pushView();
  std::vector<Axes*> axesAt(double x, double y) const;

  Figure& figure_;
  ui::Widget canvas_;
  std::string image_;
  std::string idleId_;
  int draws_ = 0;
  double shownDpi_ = 100;
  int shownWidth_ = 0, shownHeight_ = 0;
  std::vector<Piece> shownPieces_;
  Mode mode_ = Mode::Off;
  std::vector<View> views_;
  size_t viewIndex_ = 0;
  std::function<void(const Pick&)> pickHandler_;
  // The gesture under way.
  struct Gesture {
    enum Kind { Idle, Pan, Zoom, Legend } kind = Idle;
    double x0 = 0, y0 = 0;
    std::vector<Axes*> axes;
    std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> start;  // xlim, ylim
    Axes* legendAxes = nullptr;
    double legendX = 0, legendY = 0;  // lower-left in axes fractions at the press
    std::string rubber;
  } gesture_;
  std::shared_ptr<bool> alive_;
};

}  // namespace veltora::chart
