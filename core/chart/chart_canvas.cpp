/*
 * Shows a Figure as one photo image on a Tk canvas and turns mouse gestures into new axis limits.
 * draw() fits the dpi to the canvas, renders, and hands the pixels to Tk; the shownDpi_ it leaves
 * behind is what picking and dragging use to convert between pixels and data. Resizes and drags
 * ask for a redraw through drawIdle(), which merges requests. press() starts a gesture, motion()
 * follows it and release() ends it; finished pans and zooms enter the history that home(), back()
 * and forward() walk through.
 */
#include "core/chart/chart_canvas.h"

#include <tk.h>
// X11's None macro would shadow the chart model's enumerators.
#undef None

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/chart/render.h"
#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"

namespace veltora::chart {

namespace {

// Image names are shared by the whole interpreter, so a counter keeps two charts from drawing into
// the same image.
std::atomic<unsigned long> g_nextImage{0};

// The canvases alive on the GUI thread, oldest first.
std::vector<ChartCanvas*>& liveCanvases() {
  static std::vector<ChartCanvas*> canvases;
  return canvases;
}

// An empty style and both spellings of "none" mean markers without a connecting line; pickAt then
// skips the segments.
bool drawsLine(const std::string& style) { return !style.empty() && style != "none" && style != "None"; }

}  // namespace

ChartCanvas::ChartCanvas(const ui::Widget& parent, Figure& figure)
    : figure_(figure), shownDpi_(figure.dpi), alive_(std::make_shared<bool>(true)) {
  liveCanvases().push_back(this);
  ui::Interp& interp = parent.interp();
  // Border and highlight ring are set to 0 so that the image starts at the widget's corner and
  // mouse coordinates are also image pixels.
  canvas_ = ui::createWidget("canvas", parent,
                             {{"-width", figure.widthPixels()},
                              {"-height", figure.heightPixels()},
                              {"-highlightthickness", 0},
                              {"-borderwidth", 0},
                              {"-background", "white"}});
  image_ = "veltora_chart_" + std::to_string(++g_nextImage);
  interp.call({"image", "create", "photo", image_});
  canvas_.call({"create", "image", 0, 0, "-anchor", "nw", "-image", image_, "-tags", "figure"});
  std::weak_ptr<bool> alive = alive_;
  const std::string image = image_;
  ui::Interp* ip = &interp;
  // A Tk photo outlives the canvas item that shows it, so it is deleted along with the widget. The
  // callback holds the interpreter and the name rather than this object, which may be gone by
  // then.
  interp.whenDestroyed(canvas_.path(), [ip, image] { ip->tryCall({"image", "delete", image}); });
  canvas_.bind("<Configure>", [this, alive](const ui::CallbackArgs&) {
    if (!alive.expired()) drawIdle();
    return std::string();
  });
  canvas_.bind("<ButtonPress-1>", [this](const ui::CallbackArgs& a) {
    press(std::stod(a.at(0)), std::stod(a.at(1)));
    return std::string();
  }, {"%x", "%y"});
  canvas_.bind("<B1-Motion>", [this](const ui::CallbackArgs& a) {
    motion(std::stod(a.at(0)), std::stod(a.at(1)));
    return std::string();
  }, {"%x", "%y"});
  canvas_.bind("<ButtonRelease-1>", [this](const ui::CallbackArgs& a) {
    release(std::stod(a.at(0)), std::stod(a.at(1)));
    return std::string();
  }, {"%x", "%y"});
}

ChartCanvas::~ChartCanvas() {
  auto& live = liveCanvases();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  *alive_ = false;
  // The pending redraw is cancelled while the widget's interpreter can still be reached.
  if (!idleId_.empty() && canvas_.valid()) canvas_.interp().cancelAfter(idleId_);
}

void ChartCanvas::draw() {
  if (!canvas_.exists()) return;
  idleId_.clear();
  const int w = canvas_.width(), h = canvas_.height();
  // Tk reports a size of 1 by 1 until the canvas has been laid out. Fitting to that would give a
  // useless dpi, so the figure's own is used until then.
  shownDpi_ = w > 1 && h > 1 ? fitToArea(figure_, w, h) : figure_.dpi;
  // Drawn at the dpi the canvas shows it at; the figure keeps its own for what is saved.
  struct ShownDpi {
    Figure& figure;
    double own;
    // Restoring in a destructor puts the figure's own dpi back even when rendering throws. The
    // value is captured before the assignment below overwrites it.
    ~ShownDpi() { figure.dpi = own; }
  } scope{figure_, figure_.dpi};
  figure_.dpi = shownDpi_;
  const Image img = renderImage(figure_);
  shownPieces_ = figurePieces(figure_, shownDpi_);
  shownWidth_ = img.width;
  shownHeight_ = img.height;
  Tcl_Interp* raw = canvas_.interp().raw();
  Tk_PhotoHandle photo = Tk_FindPhoto(raw, image_.c_str());
  if (!photo) return;
  Tk_PhotoImageBlock block;
  block.pixelPtr = const_cast<unsigned char*>(img.pixels.data());
  block.width = img.width;
  block.height = img.height;
  // The pitch says that rows follow each other without padding, so renderImage must deliver
  // tightly packed rows of four bytes per pixel.
  block.pitch = img.width * 4;
  block.pixelSize = 4;
  // Cairo's premultiplied ARGB in memory: B, G, R, A.
  block.offset[0] = 2;
  block.offset[1] = 1;
  block.offset[2] = 0;
  block.offset[3] = 3;
  // The photo is set to the new size first, so that a smaller drawing leaves no strip of the
  // previous one at its edges.
  Tk_PhotoSetSize(raw, photo, img.width, img.height);
  // The SET rule replaces the old pixels; blending would let the previous drawing show through
  // transparent parts.
  Tk_PhotoPutBlock(raw, photo, &block, 0, 0, img.width, img.height, TK_PHOTO_COMPOSITE_SET);
  ++draws_;
}

// A non-empty idleId_ means that a redraw is already waiting. Ten mouse moves handled before Tk
// gets to it thus cost one rendering, which shows the latest limits.
void ChartCanvas::drawIdle() {
  if (!idleId_.empty()) return;
  std::weak_ptr<bool> alive = alive_;
  idleId_ = canvas_.interp().after(0, [this, alive] {
    if (alive.expired()) return;
    idleId_.clear();
    draw();
  });
}

// ------------------------------------------------------------------------------------------ views

ChartCanvas::View ChartCanvas::currentView() const {
  View v;
  for (const auto& a : figure_.axes()) v.limits.emplace_back(a->x.limits, a->y.limits);
  return v;
}

void ChartCanvas::applyView(const View& view) {
  const auto& axes = figure_.axes();
  // The loop stops at the shorter list, so a view saved for another number of axes cannot reach
  // past either end.
  for (size_t i = 0; i < axes.size() && i < view.limits.size(); ++i) {
    axes[i]->x.limits = view.limits[i].first;
    axes[i]->y.limits = view.limits[i].second;
  }
  draw();
}

void ChartCanvas::pushView() {
  // A redrawn chart (a different number of axes) starts a new history.
  if (!views_.empty() && views_.front().limits.size() != figure_.axes().size()) views_.clear();
  if (views_.empty()) {
    views_.push_back(currentView());
    viewIndex_ = 0;
  }
  // Views ahead of the current one are dropped, as after a new page in a browser. With A, B, C
  // stored and B current, adding D leaves A, B, D with D current.
  views_.resize(viewIndex_ + 1);
  views_.push_back(currentView());
  viewIndex_ = views_.size() - 1;
}

void ChartCanvas::home() {
  if (views_.empty()) return;
  applyView(views_.front());
  // Only the position moves back to the start; the later views stay, so forward() can still reach
  // them.
  viewIndex_ = 0;
}

void ChartCanvas::back() {
  if (views_.empty() || viewIndex_ == 0) return;
  applyView(views_[--viewIndex_]);
}

void ChartCanvas::forward() {
  // Written as an addition because size() is unsigned: with no views, size() - 1 would wrap round
  // to a huge number.
  if (viewIndex_ + 1 >= views_.size()) return;
  applyView(views_[++viewIndex_]);
}

std::vector<const ChartCanvas*> ChartCanvas::live() {
  // Returns a copy of the list, so a caller's loop is not upset when a canvas is created or
  // destroyed meanwhile. The pointers themselves are not owned and last only as long as their
  // canvases.
  return std::vector<const ChartCanvas*>(liveCanvases().begin(), liveCanvases().end());
}

// Choosing the active mode again switches it off, so the 平移 and 缩放 buttons work as toggles.
void ChartCanvas::setMode(Mode mode) { mode_ = mode_ == mode ? Mode::Off : mode; }

void ChartCanvas::save() {
  ui::FileDialogOptions options;
  options.title = "保存图像";
  options.defaultExtension = ".png";
  options.fileTypes = {{"PNG", {"*.png"}}, {"JPEG", {"*.jpg", "*.jpeg"}}, {"SVG", {"*.svg"}},
                       {"PDF", {"*.pdf"}}, {"EPS", {"*.eps"}}};
  options.parent = ui::Toplevel(canvas_).path();
  const std::string path = ui::dialogs().saveFile(options);
  if (path.empty()) return;
  try {
    SaveOptions save;
    // This is the figure's own dpi, which draw() has restored, so the size of the window does not
    // affect the saved file.
    save.dpi = figure_.dpi;
    saveFigure(figure_, path, save);
  } catch (const std::exception& failure) {
    ui::dialogs().error("错误", std::string("保存图像失败: ") + platform::describeFailure(failure));
  }
}

ui::Widget ChartCanvas::createToolbar(const ui::Widget& parent) {
  ui::Widget bar = ui::createWidget("frame", parent, {{"-background", parent.text("-background")}});
  std::weak_ptr<bool> alive = alive_;
  auto add = [&](const std::string& text, std::function<void()> action) {
    ui::Widget button = ui::createWidget("button", bar, {{"-text", text}, {"-relief", "flat"}});
    // The toolbar belongs to a parent of the caller's choosing and may outlive the canvas object.
    // The weak pointer turns a late click into a no-op.
    button.setCommand([alive, action = std::move(action)] {
      if (!alive.expired()) action();
    });
    button.pack({{"-side", "left"}, {"-padx", 2}, {"-pady", 2}});
  };
  add("主页", [this] { home(); });
  add("后退", [this] { back(); });
  add("前进", [this] { forward(); });
  add("平移", [this] { setMode(Mode::Pan); });
  add("缩放", [this] { setMode(Mode::Zoom); });
  add("保存", [this] { save(); });
  return bar;
}

// ------------------------------------------------------------------------------------------ mouse

std::vector<Axes*> ChartCanvas::axesAt(double x, double y) const {
  std::vector<Axes*> out;
  // More than one axes can lie under the pointer when their boxes overlap, and a pan or zoom then
  // acts on all of them.
  for (const auto& a : figure_.axes())
    if (viewOf(figure_, *a, shownDpi_).box.contains(x, y)) out.push_back(a.get());
  return out;
}

std::vector<Pick> ChartCanvas::pickAt(double x, double y) const {
  std::vector<Pick> out;
  const auto& axes = figure_.axes();
  for (size_t a = 0; a < axes.size(); ++a) {
    const AxesView v = viewOf(figure_, *axes[a], shownDpi_);
    if (!v.box.contains(x, y)) continue;
    for (size_t e = 0; e < axes[a]->elements.size(); ++e) {
      const Line* line = std::get_if<Line>(&axes[a]->elements[e]);
      // Only lines with a positive pick radius can be picked; written this way, the test also
      // refuses NaN.
      if (!line || !(line->pickRadius > 0)) continue;
      // The radius is given in points, 72 to the inch: 5 points at 100 dpi are about 6.9 pixels.
      const double radius = line->pickRadius * shownDpi_ / 72;
      Pick pick{a, e, {}};
      const size_t n = std::min(line->xs.size(), line->ys.size());
      std::vector<double> px(n), py(n);
      for (size_t i = 0; i < n; ++i) px[i] = v.toPx(line->xs[i]), py[i] = v.toPy(line->ys[i]);
      std::vector<uint8_t> hitMarker(n, 0);
      if (line->marker != Marker::None) {
        for (size_t i = 0; i < n; ++i)
          if (std::isfinite(px[i]) && std::isfinite(py[i]) && std::hypot(px[i] - x, py[i] - y) <= radius) {
            pick.indices.push_back(i);
            hitMarker[i] = 1;
          }
      }
      if (drawsLine(line->style)) {
        for (size_t i = 0; i + 1 < n; ++i) {
          // A segment next to a marker already hit is passed over, so that one click does not
          // report the same place twice. The sum tests four coordinates at once, since a NaN or an
          // infinity in one of them makes it non-finite.
          if (hitMarker[i] || hitMarker[i + 1] || !std::isfinite(px[i] + py[i] + px[i + 1] + py[i + 1])) continue;
          const double dx = px[i + 1] - px[i], dy = py[i + 1] - py[i];
          const double len2 = dx * dx + dy * dy;
          if (len2 <= 0) continue;
          // Projects the pointer onto the segment, with t running from 0 at its start to 1 at its
          // end. For (0,0) to (10,0) and a pointer at (4,3), t is 40 / 100 = 0.4 and the distance
          // 3. Outside that range the nearest place is an end point, which does not count as a hit
          // on the line.
          const double t = ((x - px[i]) * dx + (y - py[i]) * dy) / len2;
          if (t <= 0 || t >= 1) continue;
          if (std::hypot(x - (px[i] + t * dx), y - (py[i] + t * dy)) <= radius) pick.indices.push_back(i);
        }
      }
      if (!pick.indices.empty()) out.push_back(std::move(pick));
    }
  }
  return out;
}

void ChartCanvas::setPickHandler(std::function<void(const Pick&)> handler) { pickHandler_ = std::move(handler); }

void ChartCanvas::press(double x, double y) {
  gesture_ = Gesture{};
  gesture_.x0 = x, gesture_.y0 = y;
  // With no tool active a draggable legend under the pointer comes first, and the pick handler is
  // called only when no legend was grabbed.
  if (mode_ == Mode::Off) {
    for (const auto& a : figure_.axes()) {
      if (!a->legend || !a->legend->draggable || !a->legend->visible) continue;
      const Box lb = legendBox(figure_, *a, shownDpi_);
      if (!lb.contains(x, y)) continue;
      const Box ab = viewOf(figure_, *a, shownDpi_).box;
      gesture_.kind = Gesture::Legend;
      gesture_.legendAxes = a.get();
      // The legend's place is kept as fractions of the axes box, measured from its left and bottom
      // edges, so it keeps its relative position when the window is resized.
      gesture_.legendX = (lb.x0 - ab.x0) / ab.width();
      gesture_.legendY = (ab.y1 - lb.y1) / ab.height();
      return;
    }
    if (pickHandler_)
      for (const Pick& p : pickAt(x, y)) pickHandler_(p);
    return;
  }
  gesture_.axes = axesAt(x, y);
  if (gesture_.axes.empty()) return;
  // The limits at the start of the drag are kept because motion() computes from them and not from
  // the limits it has just changed.
  for (Axes* a : gesture_.axes) gesture_.start.emplace_back(a->xlim(), a->ylim());
  gesture_.kind = mode_ == Mode::Pan ? Gesture::Pan : Gesture::Zoom;
  // The starting view must enter the history before the drag alters any limits, or home() would
  // have nothing to return to.
  if (views_.empty() || views_.front().limits.size() != figure_.axes().size()) {
    views_.clear();
    views_.push_back(currentView());
    viewIndex_ = 0;
  }
}

void ChartCanvas::motion(double x, double y) {
  switch (gesture_.kind) {
    case Gesture::Legend: {
      const Box ab = viewOf(figure_, *gesture_.legendAxes, shownDpi_).box;
      // Pixel y grows downwards while the legend's fraction grows upwards, hence the minus. In a
      // box 400 pixels wide, a drag of 40 to the right adds 0.1 to the x fraction.
      gesture_.legendAxes->legend->dragged =
          std::pair{gesture_.legendX + (x - gesture_.x0) / ab.width(), gesture_.legendY - (y - gesture_.y0) / ab.height()};
      drawIdle();
      break;
    }
    case Gesture::Pan: {
      for (size_t i = 0; i < gesture_.axes.size(); ++i) {
        Axes* a = gesture_.axes[i];
        const auto [xl, yl] = gesture_.start[i];
        const Box box = viewOf(figure_, *a, shownDpi_).box;
        // Converts the whole distance from the press into data units. With limits 0 to 10 on a box
        // 400 pixels wide, 40 pixels to the right give dx = 1 and limits -1 to 9, so the data
        // follows the pointer.
        const double dx = (x - gesture_.x0) / box.width() * (xl.second - xl.first);
        const double dy = (y - gesture_.y0) / box.height() * (yl.second - yl.first);
        // An axes that shares its x axis leaves those limits alone and moves only in y.
        if (!a->sharedX) a->x.limits = std::pair{xl.first - dx, xl.second - dx};
        a->y.limits = std::pair{yl.first + dy, yl.second + dy};
      }
      drawIdle();
      break;
    }
    case Gesture::Zoom: {
      // The first move creates the rectangle and keeps its canvas item id; later moves only change
      // its coordinates, so zooming needs no redraw of the chart until release.
      if (gesture_.rubber.empty()) {
        gesture_.rubber = canvas_.call({"create", "rectangle", gesture_.x0, gesture_.y0, x, y, "-outline", "black",
                                        "-dash", "-"})
                              .str();
      } else {
        canvas_.call({"coords", gesture_.rubber, gesture_.x0, gesture_.y0, x, y});
      }
      break;
    }
    case Gesture::Idle: break;
  }
}

void ChartCanvas::release(double x, double y) {
  const Gesture g = gesture_;
  gesture_ = Gesture{};
  if (!g.rubber.empty()) canvas_.call({"delete", g.rubber});
  if (g.kind == Gesture::Zoom) {
    // One short side is enough to drop the zoom: a drag of 200 by 3 pixels changes nothing,
    // because it would squeeze the y range to almost nothing.
    if (std::abs(x - g.x0) < 5 || std::abs(y - g.y0) < 5) return;  // a click is no zoom
    for (Axes* a : g.axes) {
      const AxesView v = viewOf(figure_, *a, shownDpi_);
      double x0 = v.fromPx(g.x0), x1 = v.fromPx(x), y0 = v.fromPy(g.y0), y1 = v.fromPy(y);
      // The drag may run in any direction, so the two ends are sorted to put the smaller limit
      // first.
      if (!a->sharedX) a->x.limits = std::pair{std::min(x0, x1), std::max(x0, x1)};
      a->y.limits = std::pair{std::min(y0, y1), std::max(y0, y1)};
    }
    pushView();
    draw();
  } else if (g.kind == Gesture::Pan) {
    motion(x, y);
    pushView();
    draw();
  } else if (g.kind == Gesture::Legend) {
    draw();
  }
}

}  // namespace veltora::chart
