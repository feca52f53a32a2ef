/*
 * Turns a figure into pixels, files or measurements with one traversal: passFigure runs passAxes
 * over the axes and then passLegend over them, and whether ink appears depends on the Pass
 * carrying a Cairo context. Because measuring and drawing share that layout code, a box reported
 * for some dpi is where the same thing is drawn at that dpi. Positions are device pixels with y
 * running downwards, while sizes arrive in points and are scaled by dpi / 72. Image and file
 * output reach the traversal through drawOn, which shifts the figure so that a crop or a band
 * starts at the origin. tightLayout and fitToArea instead alter the figure and measure again until
 * the texts and legends fit. File writers encode into a ChartFile and commit it as their last
 * step.
 */
#include "core/chart/render.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <jpeglib.h>
#include <pango/pangocairo.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <tuple>

#include "core/chart/cairo_stream.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"

namespace veltora::chart {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------------------------------ context

// One drawing or measuring pass: `cr` null means measure only.
struct Pass {
  cairo_t* cr = nullptr;
  double dpi = 100;
  // Selects the pixel shortcuts: markers stamped from a small image, and dense solid lines filled
  // as column rectangles. With false, as for the vector formats, markers and lines stay paths.
  bool raster = true;
  // Lets points that land on pixels already covered be dropped, both along dense lines and among
  // crowded markers. It is independent of raster: saved vector files are thinned as well, and
  // renderImageFull is the caller that turns it off.
  bool reduce = true;
  // When set, every text and legend laid out is noted here (a measuring pass).
  std::vector<Piece>* pieces = nullptr;
  double s() const { return dpi / 72.0; }  // pixels per point
};

// Returns without effect when no list is being collected or the text is empty, so layout code
// calls it unconditionally. Legends are pushed by passLegend itself because their piece also
// carries the dragged flag.
void note(const Pass& pass, Piece::Kind kind, const std::string& text, const Box& box, size_t axes) {
  if (pass.pieces && !text.empty()) pass.pieces->push_back(Piece{kind, text, box, axes});
}

// The position of `axes` among the figure's.
size_t indexOf(const Figure& fig, const Axes& axes) {
  const auto& all = fig.axes();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].get() == &axes) return i;
  // An axes that does not belong to the figure yields the count, one past the last valid index.
  return all.size();
}

// A Cairo context for measuring only.
cairo_t* measureContext() {
  // Built on a thread's first call and released when that thread ends. The context holds its own
  // reference to the surface, so the local one can be dropped straight away, and one pixel is
  // enough because nothing is painted on it.
  thread_local std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(
      [] {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* c = cairo_create(surface);
        cairo_surface_destroy(surface);
        return c;
      }(),
      cairo_destroy);
  return cr.get();
}

// Joins the families into the comma-separated list Pango tries from left to right. Families "A"
// and "B" give "A,B,Noto Sans CJK SC,sans-serif", so the CJK and generic fallbacks come after
// whatever was configured.
std::string familyText() {
  std::string out;
  for (const std::string& f : fontFamilies()) out += f + ",";
  out += "Noto Sans CJK SC,sans-serif";
  return out;
}

// Owns one reference to a Pango layout and drops it at scope exit. makeLayout overwrites the
// pointer without releasing an earlier one, so use a fresh object for each layout.
struct LayoutPtr {
  PangoLayout* layout = nullptr;
  ~LayoutPtr() {
    if (layout) g_object_unref(layout);
  }
};

void makeLayout(LayoutPtr& out, cairo_t* cr, const std::string& text, const TextStyle& style, double dpi) {
  out.layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(familyText().c_str());
  // An absolute size is taken in device units, which keeps Pango from applying a resolution of its
  // own. A 10-point text at 144 dpi becomes 10 × 144 / 72 = 20 pixels, multiplied by PANGO_SCALE
  // for Pango's integer units.
  pango_font_description_set_absolute_size(desc, style.size * dpi / 72.0 * PANGO_SCALE);
  if (style.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(out.layout, desc);
  // The layout keeps its own copy of the description, so it can be freed before the layout is
  // used.
  pango_font_description_free(desc);
  pango_layout_set_text(out.layout, text.c_str(), static_cast<int>(text.size()));
}

// The result of place and the input of drawPlaced. The box is what alignment, overlap tests and
// content size use; the unrotated size and the centre are what drawing needs to turn the text
// about its middle.
struct Placed {
  Box bbox;              // rotated bounding box
  double w = 0, h = 0;   // unrotated size
  double cx = 0, cy = 0; // centre
};

// Places a text at an anchor: the rotated box is aligned to the anchor as ha/va say.
Placed place(double ax, double ay, const std::string& text, const TextStyle& style, double dpi, double* baseline = nullptr) {
  // Measures on the thread's own context, so no drawing target is needed. drawPlaced later builds
  // the layout again from the same text, style and dpi; passing it different ones would draw the
  // text off the measured box.
  LayoutPtr layout;
  makeLayout(layout, measureContext(), text, style, dpi);
  PangoRectangle logical;
  // The logical extents are used, not the ink, so texts of one font line up by line height whether
  // or not they have descenders.
  pango_layout_get_pixel_extents(layout.layout, nullptr, &logical);
  Placed p;
  p.w = logical.width;
  p.h = logical.height;
  const double base = pango_layout_get_baseline(layout.layout) / double(PANGO_SCALE);
  if (baseline) *baseline = base;
  const double rad = style.rotation * kPi / 180;
  // Size of the upright box around the rotated text. A 40 × 10 text turned by 90 degrees gives bw
  // = 10 and bh = 40; the absolute values keep this right in every quadrant.
  const double bw = std::abs(p.w * std::cos(rad)) + std::abs(p.h * std::sin(rad));
  const double bh = std::abs(p.w * std::sin(rad)) + std::abs(p.h * std::cos(rad));
  double x0 = ax, y0 = ay;
  switch (style.ha) {
    case HAlign::Left: x0 = ax; break;
    case HAlign::Center: x0 = ax - bw / 2; break;
    case HAlign::Right: x0 = ax - bw; break;
  }
  switch (style.va) {
    case VAlign::Top: y0 = ay; break;
    case VAlign::Center: y0 = ay - bh / 2; break;
    case VAlign::Bottom: y0 = ay - bh; break;
    // Unrotated text sits with its first baseline on the anchor. Once it is rotated a horizontal
    // baseline has no meaning, so the bottom of the rotated box is put there instead.
    case VAlign::Baseline: y0 = style.rotation == 0 ? ay - base : ay - bh; break;
  }
  p.bbox = Box{x0, y0, x0 + bw, y0 + bh};
  p.cx = x0 + bw / 2;
  p.cy = y0 + bh / 2;
  return p;
}

// The colour's own alpha and the element's alpha multiply, so 0.5 and 0.5 paint at 0.25.
void setColor(cairo_t* cr, const Color& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

void drawPlaced(const Pass& pass, const Placed& p, const std::string& text, const TextStyle& style) {
  if (!pass.cr || text.empty()) return;
  cairo_t* cr = pass.cr;
  LayoutPtr layout;
  makeLayout(layout, cr, text, style, pass.dpi);
  cairo_save(cr);
  // The origin moves to the centre before the rotation, and the text then starts half its
  // unrotated size up and left of it. That turns the text about the middle of its measured box.
  // The angle is negated because Cairo's positive angles run clockwise on a screen whose y points
  // down, while the style counts counter-clockwise.
  cairo_translate(cr, p.cx, p.cy);
  cairo_rotate(cr, -style.rotation * kPi / 180);
  cairo_move_to(cr, -p.w / 2, -p.h / 2);
  setColor(cr, style.color);
  pango_cairo_show_layout(cr, layout.layout);
  cairo_restore(cr);
}

// Grows a running union, with `any` telling whether `into` holds a real box yet. Boxes without
// extent in both directions are skipped, since taking them in would stretch the union to their
// corner; a box that is flat in one direction still counts.
void unite(Box& into, const Box& b, bool& any) {
  if (b.x1 <= b.x0 && b.y1 <= b.y0) return;
  if (!any) {
    into = b;
    any = true;
    return;
  }
  into.x0 = std::min(into.x0, b.x0), into.y0 = std::min(into.y0, b.y0);
  into.x1 = std::max(into.x1, b.x1), into.y1 = std::max(into.y1, b.y1);
}

// Dash lengths are multiples of the line width, so the pattern keeps its look at any dpi: "--" at
// a width of 2 gives 7.4 on and 3.2 off. Unrecognised styles, "none" among them, come out solid
// here; whether a line is wanted at all is the question drawsLine answers.
void setDash(cairo_t* cr, const std::string& style, double lw) {
  if (style == "--") {
    const double d[] = {3.7 * lw, 1.6 * lw};
    cairo_set_dash(cr, d, 2, 0);
  } else if (style == ":") {
    const double d[] = {1 * lw, 1.65 * lw};
    cairo_set_dash(cr, d, 2, 0);
  } else if (style == "-.") {
    const double d[] = {6.4 * lw, 1.6 * lw, 1 * lw, 1.6 * lw};
    cairo_set_dash(cr, d, 4, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

bool drawsLine(const std::string& style) { return !style.empty() && style != "none" && style != "None"; }

// ------------------------------------------------------------------------------------------ geometry

Box axesBox(const Figure& fig, const Axes& axes, double dpi) {
  // Figure fractions count from the bottom while pixels count from the top, so the top fraction
  // yields y0. With a height of 480 pixels, t = 0.88 and b = 0.11 give y0 = 57.6 and y1 = 427.2.
  const double W = fig.width * dpi, H = fig.height * dpi;
  return Box{axes.l * W, (1 - axes.t) * H, axes.r * W, (1 - axes.b) * H};
}

}  // namespace

// Builds the data-to-pixel mapping that passAxes and the legend functions share. Both must use
// this box and not axesBox, because an equal aspect makes it smaller than the plot area set on the
// axes.
AxesView viewOf(const Figure& fig, const Axes& axes, double dpi) {
  AxesView v;
  v.box = axesBox(fig, axes, dpi);
  std::tie(v.xlo, v.xhi) = axes.xlim();
  std::tie(v.ylo, v.yhi) = axes.ylim();
  // Limits with no range would make the scale divide by zero, so the range is widened to one unit
  // above the low end.
  if (v.xhi == v.xlo) v.xhi = v.xlo + 1;
  if (v.yhi == v.ylo) v.yhi = v.ylo + 1;
  if (axes.equalAspect) {
    // Shrink the box so that one data unit is as long on both axes, centred.
    const double sx = v.box.width() / std::abs(v.xhi - v.xlo), sy = v.box.height() / std::abs(v.yhi - v.ylo);
    // The smaller scale wins, so the shrunken box fits inside the original. A 400 × 300 box
    // showing 2.5 × 2.5 units has scales of 160 and 120; taking 120 leaves 300 × 300 around the
    // same centre. Absolute ranges are used because an inverted axis runs from high to low.
    const double sc = std::min(sx, sy);
    const double w = sc * std::abs(v.xhi - v.xlo), h = sc * std::abs(v.yhi - v.ylo);
    const double cx = (v.box.x0 + v.box.x1) / 2, cy = (v.box.y0 + v.box.y1) / 2;
    v.box = Box{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
  }
  return v;
}

namespace {

// ------------------------------------------------------------------------------------------ legend

struct LegendLayout {
  Box frame;
  // labels and handles run parallel to the legend's entries: index i in each belongs to entry i,
  // and drawLegend relies on that. A layout therefore goes only with the legend it was made from.
  std::vector<Placed> labels;
  std::vector<Box> handles;
  Placed title;
  bool hasTitle = false;
};

// The named place where a legend of w × h covers the fewest data points, first of equals in the
// usual order of places.
std::string bestLocation(const Axes& axes, const AxesView& v, double w, double h, double pad) {
  std::vector<std::pair<double, double>> points;
  auto sample = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
    const size_t n = std::min(xs.size(), ys.size());
    // Thins long series so that the count stays cheap. 20,000 points use a step of 4 and give
    // 5,000 samples, while 9,999 points still use a step of 1, so a series contributes fewer than
    // 10,000.
    const size_t step = std::max<size_t>(1, n / 5000);
    for (size_t i = 0; i < n; i += step) points.emplace_back(v.toPx(xs[i]), v.toPy(ys[i]));
  };
  for (const Element& e : axes.elements) {
    if (auto* l = std::get_if<Line>(&e)) sample(l->xs, l->ys);
    else if (auto* sc = std::get_if<Scatter>(&e)) sample(sc->xs, sc->ys);
    else if (auto* b = std::get_if<BarSeries>(&e)) {
      for (const Bar& bar : b->bars) {
        // A bar is represented by three samples: the two corners at its value end and its centre.
        // A legend lying over a bar without touching any of these is not counted as covering it.
        points.emplace_back(v.toPx(bar.x), v.toPy(bar.y + bar.height));
        points.emplace_back(v.toPx(bar.x + bar.width), v.toPy(bar.y + bar.height));
        points.emplace_back(v.toPx(bar.x + bar.width / 2), v.toPy(bar.y + bar.height / 2));
      }
    }
  }
  // The order decides ties, because a later place replaces an earlier one only with a strictly
  // smaller count. With no data points every place covers zero and "upper right" wins.
  static const char* kPlaces[] = {"upper right", "upper left", "lower left", "lower right", "center right",
                                  "center left", "lower center", "upper center", "center"};
  const Box& b = v.box;
  std::string best = kPlaces[0];
  size_t fewest = SIZE_MAX;
  for (const char* place : kPlaces) {
    const std::string p = place;
    // Places are read by the words they contain. "center right" contains neither "upper" nor
    // "lower", so it is pinned to the right edge and centred vertically.
    const bool right = p.find("right") != std::string::npos, left = p.find("left") != std::string::npos;
    const bool upper = p.find("upper") != std::string::npos, lower = p.find("lower") != std::string::npos;
    const double x0 = right ? b.x1 - pad - w : left ? b.x0 + pad : (b.x0 + b.x1 - w) / 2;
    const double y0 = upper ? b.y0 + pad : lower ? b.y1 - pad - h : (b.y0 + b.y1 - h) / 2;
    const Box box{x0, y0, x0 + w, y0 + h};
    size_t covered = 0;
    for (const auto& [px, py] : points)
      if (box.contains(px, py)) ++covered;
    if (covered < fewest) fewest = covered, best = p;
  }
  return best;
}

// Declared ahead because placing an anchored legend measures the axes' decorations with passAxes,
// which is defined further down.
Box passAxes(const Pass& pass, const Figure& fig, const Axes& axes);

// Boxes must intrude by more than the slack before they count as overlapping. If a ends at 100 and
// b starts at 99.6, then 99.6 < 99.5 is false and they merely touch.
bool overlaps(const Box& a, const Box& b, double slack = 0.5) {
  return a.x0 < b.x1 - slack && b.x0 < a.x1 - slack && a.y0 < b.y1 - slack && b.y0 < a.y1 - slack;
}

// The tick labels, axis labels and titles of every axes of the figure at `dpi`.
std::vector<Box> decorationBoxes(const Figure& fig, double dpi) {
  std::vector<Piece> pieces;
  Pass pass;
  pass.dpi = dpi;
  pass.pieces = &pieces;
  // Calls passAxes directly and not passFigure: passFigure also lays out the legends, and an
  // anchored legend asks for these boxes again, which would recurse without end. Texts placed by
  // the chart's data are filtered out below, so they do not push a legend away.
  for (const auto& a : fig.axes()) passAxes(pass, fig, *a);
  std::vector<Box> out;
  for (const Piece& piece : pieces)
    if (piece.kind != Piece::Kind::Text) out.push_back(piece.box);
  return out;
}

// A legend anchored outside its axes, reaching away from them, moves further out until it covers
// none of `decorations` (a twin's tick labels on that side, an axis label): its place beside the
// axes is a place beside what they show.
void clearOfDecorations(Box& frame, const Legend& lg, bool right, bool left, bool upper, bool lower, double gap,
                        const std::vector<Box>& decorations) {
  // Requires an anchor; layoutLegend checks for one before calling.
  const auto [ax, ay] = *lg.anchor;
  // A shift direction exists only when the anchor lies on or beyond an edge and the legend extends
  // away from the axes. An anchor of (1.02, 1) with "upper left" gives dx = 1 and moves right. The
  // horizontal direction takes precedence, and an anchor inside the axes leaves the frame alone.
  const int dx = ax >= 1 && left ? 1 : ax <= 0 && right ? -1 : 0;
  const int dy = dx != 0 ? 0 : ay >= 1 && lower ? -1 : ay <= 0 && upper ? 1 : 0;  // pixels run downwards
  if (dx == 0 && dy == 0) return;
  // The frame moves one way only and each shift carries it past the box it hit, so a box is
  // cleared at most once. One round per decoration plus a last check is therefore enough, whatever
  // order the boxes come in.
  for (size_t round = 0; round <= decorations.size(); ++round) {
    const Box* hit = nullptr;
    for (const Box& box : decorations)
      if (overlaps(frame, box)) hit = &box;
    if (!hit) return;
    double shift = 0;
    if (dx > 0) shift = hit->x1 + gap - frame.x0;
    else if (dx < 0) shift = hit->x0 - gap - frame.x1;
    else if (dy > 0) shift = hit->y1 + gap - frame.y0;
    else shift = hit->y0 - gap - frame.y1;
    if (dx != 0) frame.x0 += shift, frame.x1 += shift;
    else frame.y0 += shift, frame.y1 += shift;
  }
}

// Works in three steps, because the place depends on the size: measure title and entries, position
// the frame, then place the rows inside it. `axes` is needed to resolve "best", which becomes
// "upper right" without it, and `fig` to move an anchored legend clear of the decorations.
LegendLayout layoutLegend(const Legend& lg, const AxesView& view, double dpi, const Axes* axes = nullptr,
                          const Figure* fig = nullptr) {
  LegendLayout out;
  const double s = dpi / 72.0, fs = lg.fontSize * s;
  // Gaps and handle length are multiples of the font size in pixels. A 10-point font at 144 dpi
  // gives fs = 20, hence a border of 8, a row spacing of 10, handles 40 long and 16 between handle
  // and label.
  const double border = 0.4 * fs, spacing = 0.5 * fs, handleLen = 2.0 * fs, handlePad = 0.8 * fs;
  const double axesPad = lg.borderAxesPad * fs;
  TextStyle style;
  style.size = lg.fontSize;
  style.ha = HAlign::Left;
  style.va = VAlign::Top;
  double w = 0, h = 0;
  std::vector<Placed> sizes;
  for (const LegendEntry& e : lg.entries) {
    sizes.push_back(place(0, 0, e.label, style, dpi));
    w = std::max(w, handleLen + handlePad + sizes.back().w);
    h += sizes.back().h;
  }
  // There is one gap fewer than there are rows. The guard matters because size() is unsigned and
  // an empty list would wrap round to a huge number.
  if (!lg.entries.empty()) h += spacing * (lg.entries.size() - 1);
  Placed titleSize;
  if (!lg.title.empty()) {
    titleSize = place(0, 0, lg.title, style, dpi);
    w = std::max(w, titleSize.w);
    h += titleSize.h + (lg.entries.empty() ? 0 : spacing);
    out.hasTitle = true;
  }
  w += 2 * border;
  h += 2 * border;
  const Box& b = view.box;
  double x0 = 0, y0 = 0;
  std::string loc = lg.loc;
  // Resolved before the side words are read, so the place found by bestLocation also steers the
  // anchored case below.
  if (loc == "best") loc = axes ? bestLocation(*axes, view, w, h, axesPad) : "upper right";
  const bool right = loc.find("right") != std::string::npos, left = loc.find("left") != std::string::npos;
  const bool upper = loc.find("upper") != std::string::npos, lower = loc.find("lower") != std::string::npos;
  // A dragged place overrides both anchor and location. Its fractions describe the lower-left
  // corner counted upwards, so the legend height is subtracted to get the top. With y1 = 400, an
  // axes height of 300, a fraction of 0.5 and a legend 50 high, the bottom is at 250 and y0 at
  // 200.
  if (lg.dragged) {
    x0 = b.x0 + lg.dragged->first * b.width();
    y0 = b.y1 - lg.dragged->second * b.height() - h;
  } else if (lg.anchor) {
    // The anchor is a point in axes fractions, and the corner named by the location is put on it,
    // held off by the padding. "upper left" hangs the legend below and to the right of the point;
    // without a side word the legend is centred on it.
    const double ax = b.x0 + lg.anchor->first * b.width(), ay = b.y1 - lg.anchor->second * b.height();
    x0 = right ? ax - axesPad - w : left ? ax + axesPad : ax - w / 2;
    y0 = upper ? ay + axesPad : lower ? ay - axesPad - h : ay - h / 2;
  } else {
    x0 = right ? b.x1 - axesPad - w : left ? b.x0 + axesPad : (b.x0 + b.x1 - w) / 2;
    y0 = upper ? b.y0 + axesPad : lower ? b.y1 - axesPad - h : (b.y0 + b.y1 - h) / 2;
  }
  out.frame = Box{x0, y0, x0 + w, y0 + h};
  if (lg.anchor && !lg.dragged && fig) {
    // The gap is at least half a font size, so a border padding of zero still keeps the legend off
    // the labels it had to move past. The corner is read back afterwards because the rows are
    // placed from it.
    clearOfDecorations(out.frame, lg, right, left, upper, lower, std::max(axesPad, 0.5 * fs), decorationBoxes(*fig, dpi));
    x0 = out.frame.x0;
    y0 = out.frame.y0;
  }
  // Rows are stacked with a running y that advances by the heights and spacing summed above, so
  // the last row ends one border above the bottom of the frame.
  double y = y0 + border;
  if (out.hasTitle) {
    TextStyle ts = style;
    out.title = place(x0 + w / 2 - titleSize.w / 2, y, lg.title, ts, dpi);
    y += titleSize.h + spacing;
  }
  for (size_t i = 0; i < lg.entries.size(); ++i) {
    out.handles.push_back(Box{x0 + border, y, x0 + border + handleLen, y + sizes[i].h});
    out.labels.push_back(place(x0 + border + handleLen + handlePad, y, lg.entries[i].label, style, dpi));
    y += sizes[i].h + spacing;
  }
  return out;
}

void drawCircle(cairo_t* cr, double x, double y, double radius) {
  // Starts a separate sub-path; otherwise cairo_arc would draw a connecting line from wherever the
  // path last ended. The circle is only added to the path, and filling or stroking it is left to
  // the caller.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, radius, 0, 2 * kPi);
}

// Needs a drawing context, which passLegend checks. The layout's coordinates are used as they are,
// so it must have been made for this legend at the dpi of the pass.
void drawLegend(const Pass& pass, const Legend& lg, const LegendLayout& L) {
  cairo_t* cr = pass.cr;
  const double s = pass.s();
  const Box& f = L.frame;
  const double radius = 0.2 * lg.fontSize * s;
  // Cairo joins consecutive arcs with straight lines, so the four corner arcs alone trace the
  // rounded frame. The fill preserves the path so that the border stroke can reuse it.
  cairo_new_path(cr);
  cairo_arc(cr, f.x1 - radius, f.y0 + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, f.x1 - radius, f.y1 - radius, radius, 0, kPi / 2);
  cairo_arc(cr, f.x0 + radius, f.y1 - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, f.x0 + radius, f.y0 + radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 0.8);
  cairo_set_line_width(cr, 0.8 * s);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke(cr);
  TextStyle style;
  style.size = lg.fontSize;
  if (L.hasTitle) drawPlaced(pass, L.title, lg.title, style);
  for (size_t i = 0; i < lg.entries.size(); ++i) {
    const LegendEntry& e = lg.entries[i];
    const Box& h = L.handles[i];
    const double cy = (h.y0 + h.y1) / 2;
    const double hh = 0.7 * lg.fontSize * s;
    if (e.kind == LegendEntry::Patch) {
      setColor(cr, e.color, e.alpha);
      cairo_rectangle(cr, h.x0, cy - hh / 2, h.width(), hh);
      cairo_fill(cr);
    } else {
      if (e.kind == LegendEntry::LineMarker && drawsLine(e.style)) {
        setColor(cr, e.color, e.alpha);
        cairo_set_line_width(cr, 1.5 * s);
        setDash(cr, e.style, 1.5 * s);
        cairo_move_to(cr, h.x0, cy);
        cairo_line_to(cr, h.x1, cy);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
      }
      // Scatter entries get their circle whatever their marker field says, line entries only with
      // a circle marker. The radius is a fixed 3 points, so the legend does not reflect the marker
      // size of the series.
      if (e.marker == Marker::Circle || e.kind == LegendEntry::ScatterMarker) {
        setColor(cr, e.color, e.alpha);
        drawCircle(cr, (h.x0 + h.x1) / 2, cy, 3 * s);
        cairo_fill(cr);
      }
    }
    TextStyle ls = style;
    drawPlaced(pass, L.labels[i], e.label, ls);
  }
}

// ------------------------------------------------------------------------------------------ series

// Device points of a line, with runs inside one pixel column reduced to first, min, max, last.
// NaN marks a gap (kept as a break).
struct Pt {
  double x, y;
};

// Converts a line to pixels for stroking and leaves a NaN pair for each non-finite point, where
// the caller lifts its pen. Without reduction the points map one to one; with it, a run in one
// pixel column leaves at most four.
std::vector<Pt> devicePoints(const Line& line, const AxesView& v, bool reduce) {
  std::vector<Pt> out;
  const size_t n = std::min(line.xs.size(), line.ys.size());
  out.reserve(reduce ? std::min<size_t>(n, 4 * static_cast<size_t>(v.box.width() + 2)) : n);
  const double nan = std::nan("");
  if (!reduce) {
    for (size_t i = 0; i < n; ++i) {
      if (!std::isfinite(line.xs[i]) || !std::isfinite(line.ys[i])) out.push_back({nan, nan});
      else out.push_back({v.toPx(line.xs[i]), v.toPy(line.ys[i])});
    }
    return out;
  }
  bool open = false;
  long column = 0;
  Pt first{}, lo{}, hi{}, last{};
  size_t count = 0;
  // Writes out the pending column. Vertical positions 10, 5, 20, 8 in one column become 10
  // (first), 5 (min), 20 (max) and 8 (last), which keeps the full height and the points where the
  // neighbouring columns connect. A minimum equal to the first point, or a flat run, is not
  // repeated.
  auto flush = [&] {
    if (!open) return;
    out.push_back(first);
    if (count > 1) {
      // min and max in the order they occurred are not tracked; the column is one pixel wide, so
      // drawing min then max covers the same pixels.
      if (lo.y != first.y || lo.x != first.x) out.push_back(lo);
      if (hi.y != lo.y) out.push_back(hi);
      out.push_back(last);
    }
    open = false;
  };
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(line.xs[i]) || !std::isfinite(line.ys[i])) {
      // The pending column is closed before the break is written. Since this also clears `open`, a
      // point after the gap starts afresh even when it falls in the same pixel column, so the two
      // sides are not merged.
      flush();
      out.push_back({nan, nan});
      continue;
    }
    const Pt p{v.toPx(line.xs[i]), v.toPy(line.ys[i])};
    // floor, unlike a plain cast, keeps columns one pixel wide left of zero: -0.5 belongs to
    // column -1 and not to column 0 together with 0.5.
    const long col = static_cast<long>(std::floor(p.x));
    if (open && col == column) {
      ++count;
      if (p.y < lo.y) lo = p;
      if (p.y > hi.y) hi = p;
      last = p;
      continue;
    }
    flush();
    open = true;
    column = col;
    first = lo = hi = last = p;
    count = 1;
  }
  // The last column has no later point to trigger its output.
  flush();
  return out;
}

// Stamps markers from one pre-rendered image (raster) or draws them as paths (vector), skipping a
// marker whose pixel already holds one. On an image target whose transform is a plain translation
// the image is blended into the pixels directly.
class MarkerStamp {
 public:
  // Prepares the grid that thins crowded markers and, for raster output, the marker image. The
  // pass is held by reference and must outlive the stamp; both users create the two in nested
  // scopes.
  MarkerStamp(const Pass& pass, const Box& clip, double diameter, const Color& color, double alpha, double edge)
      : pass_(pass), clip_(clip), radius_(diameter / 2), color_(color), alpha_(alpha), edge_(edge) {
    // The two spare cells take up rounding: a marker at the right or bottom edge can round to an
    // index equal to the width or height of the clip box.
    w_ = static_cast<int>(std::ceil(clip.width())) + 2;
    h_ = static_cast<int>(std::ceil(clip.height())) + 2;
    taken_.assign(static_cast<size_t>(w_) * h_, 0);
    // Markers this close to a drawn one change only a thin rim of it.
    near_ = std::max(1L, std::lround(diameter / 8));
    // A vector pass stops here with no marker image, and its absence is what makes stamp draw a
    // path.
    if (!pass.raster) return;
    // Leaves room for the outline and its soft edge. A diameter of 8 with an edge of 1.33 needs
    // ceil(9.33) = 10, plus 3, so the image is 13 × 13 with the circle in the middle.
    size_ = static_cast<int>(std::ceil(diameter + edge)) + 3;
    image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size_, size_);
    cairo_t* cr = cairo_create(image_);
    drawCircle(cr, size_ / 2.0, size_ / 2.0, radius_);
    setColor(cr, color, alpha);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, edge);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image_);
    half_ = size_ / 2.0;
    // Direct blending: an image target and a transform that only translates.
    cairo_surface_t* target = cairo_get_target(pass.cr);
    cairo_matrix_t m;
    cairo_get_matrix(pass.cr, &m);
    // A scaled or turned target would need the image resampled, so those go through Cairo. drawOn
    // adds nothing but a translation to a raster context, so both the ARGB32 image and the RGB24
    // bands qualify for direct blending.
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE && m.xx == 1 && m.yy == 1 && m.xy == 0 &&
        m.yx == 0) {
      const cairo_format_t format = cairo_image_surface_get_format(target);
      if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
        target_ = target;
        // Cairo may hold drawing back, so it is flushed before the pixels are touched directly;
        // the destructor reports the changes with mark_dirty. Nothing else should draw on this
        // target while the stamp is alive.
        cairo_surface_flush(target_);
        dx_ = m.x0, dy_ = m.y0;
        data_ = cairo_image_surface_get_data(target_);
        stride_ = cairo_image_surface_get_stride(target_);
        tw_ = cairo_image_surface_get_width(target_);
        th_ = cairo_image_surface_get_height(target_);
        // The clip in device pixels.
        cx0_ = std::max(0, static_cast<int>(std::floor(clip.x0 + dx_)));
        cy0_ = std::max(0, static_cast<int>(std::floor(clip.y0 + dy_)));
        cx1_ = std::min(tw_, static_cast<int>(std::ceil(clip.x1 + dx_)));
        cy1_ = std::min(th_, static_cast<int>(std::ceil(clip.y1 + dy_)));
        sprite_ = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image_));
        // Cairo gives the stride in bytes; rows are stepped through as 32-bit pixels, four bytes
        // each.
        spriteStride_ = cairo_image_surface_get_stride(image_) / 4;
        // The marker's opaque colour: a pixel that already holds it stays as it is under the rim.
        const uint32_t centre = sprite_[static_cast<size_t>(size_ / 2) * spriteStride_ + size_ / 2];
        // Set only when the centre is fully opaque. Translucent markers have to darken where they
        // overlap, so for them no pixel may be passed over as finished.
        if ((centre >> 24) == 255) core_ = centre & 0xffffff;
        // Each row's inked span, so blending never walks the transparent corners.
        for (int y = 0; y < size_; ++y) {
          const uint32_t* row = sprite_ + static_cast<size_t>(y) * spriteStride_;
          int b = 0, e = size_;
          while (b < e && (row[b] >> 24) == 0) ++b;
          while (e > b && (row[e - 1] >> 24) == 0) --e;
          // A half-open range of columns, one per row. A row without ink ends up with both bounds
          // at size_, so blend's inner loop does nothing for it.
          spans_.emplace_back(b, e);
        }
      }
    }
  }
  ~MarkerStamp() {
    if (target_) cairo_surface_mark_dirty(target_);
    if (image_) cairo_surface_destroy(image_);
  }
  MarkerStamp(const MarkerStamp&) = delete;
  MarkerStamp& operator=(const MarkerStamp&) = delete;

  void stamp(double x, double y) {
    // Non-finite positions are dropped here because drawScatter passes its points on unchecked.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const long px = std::lround(x - clip_.x0), py = std::lround(y - clip_.y0);
    // Rejects markers too far out to touch the plot area. A centre slightly outside is kept, since
    // part of its circle can still reach in.
    if (px < -radius_ - 2 || py < -radius_ - 2 || px >= w_ + radius_ + 2 || py >= h_ + radius_ + 2) return;
    // Drops a marker whose centre cell is taken, otherwise claims the cells around it. A diameter
    // of 8 gives a reach of 1 and claims 3 × 3 cells, a diameter of 20 gives 3 and claims 7 × 7.
    // Dropped markers claim nothing, so distances count from drawn ones and a long run keeps
    // getting markers. Centres outside the grid are not thinned.
    if (pass_.reduce && px >= 0 && py >= 0 && px < w_ && py < h_) {
      if (taken_[static_cast<size_t>(py) * w_ + px]) return;
      // A marker within one pixel of this one would add at most a one-pixel sliver of its rim.
      for (long ny = std::max(0L, py - near_); ny <= std::min<long>(h_ - 1, py + near_); ++ny)
        for (long nx = std::max(0L, px - near_); nx <= std::min<long>(w_ - 1, px + near_); ++nx)
          taken_[static_cast<size_t>(ny) * w_ + nx] = 1;
    }
    if (target_) {
      // The pixels are addressed in device space, so the context's translation is added by hand;
      // half_ moves from the marker's centre to the image's corner.
      blend(static_cast<int>(std::lround(x + dx_ - half_)), static_cast<int>(std::lround(y + dy_ - half_)));
      return;
    }
    cairo_t* cr = pass_.cr;
    if (image_) {
      cairo_set_source_surface(cr, image_, std::round(x) - half_, std::round(y) - half_);
      cairo_paint(cr);
    } else {
      drawCircle(cr, x, y, radius_);
      setColor(cr, color_, alpha_);
      cairo_fill_preserve(cr);
      cairo_set_line_width(cr, edge_);
      cairo_stroke(cr);
    }
  }

 private:
  // Premultiplied "over" of the marker image with its top-left corner at device (x0, y0).
  void blend(int x0, int y0) {
    // Intersects the image with the clip, first by rows and then by the inked span of each row.
    // Source indexes are taken relative to y0 and x0, so a marker cut off at the top or left still
    // shows its correct part.
    const int ya = std::max(y0, cy0_), yb = std::min(y0 + size_, cy1_);
    for (int y = ya; y < yb; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(data_ + static_cast<size_t>(y) * stride_);
      const uint32_t* src = sprite_ + static_cast<size_t>(y - y0) * spriteStride_;
      const auto [b, e] = spans_[static_cast<size_t>(y - y0)];
      const int xa = std::max(x0 + b, cx0_), xb = std::min(x0 + e, cx1_);
      for (int x = xa; x < xb; ++x) {
        const uint32_t s = src[x - x0];
        const uint32_t sa = s >> 24;
        if (sa == 255) {
          row[x] = s;
          continue;
        }
        const uint32_t d = row[x];
        // The rim of a marker would only lighten or darken a pixel that already holds the full
        // marker colour, so neighbours of one series merge without visible outlines.
        if (sa == 0 || (d & 0xffffff) == core_) continue;
        const uint32_t inv = 255 - sa;
        // Scales the destination by the source's missing coverage and adds the source, which is
        // already multiplied by its alpha. The shifts divide by 255 with rounding: for 200 and inv
        // = 128, v = 25600 + 127 = 25727, and (25727 + 100) >> 8 = 100, where exact division gives
        // 100.4.
        auto channel = [&](int shift) {
          const uint32_t v = ((d >> shift) & 0xff) * inv + 127;
          return (((s >> shift) & 0xff) + ((v + (v >> 8)) >> 8)) & 0xff;
        };
        row[x] = (channel(24) << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
      }
    }
  }

  const Pass& pass_;
  Box clip_;
  double radius_;
  Color color_;
  double alpha_, edge_;
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> taken_;
  cairo_surface_t* image_ = nullptr;
  int size_ = 0;
  double half_ = 0;
  cairo_surface_t* target_ = nullptr;
  double dx_ = 0, dy_ = 0;
  uint8_t* data_ = nullptr;
  int stride_ = 0, tw_ = 0, th_ = 0;
  int cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;
  const uint32_t* sprite_ = nullptr;
  int spriteStride_ = 0;
  std::vector<std::pair<int, int>> spans_;
  uint32_t core_ = 0x1000000;  // never equal to a pixel's colour bits when unset
  long near_ = 1;
};

// A dense solid line on a raster target: each pixel column whose vertices were reduced is one
// rectangle from its lowest to its highest vertex (as wide as the line), and only the joins between
// columns that those rectangles do not already cover are stroked.
bool drawDenseColumns(const Pass& pass, const Line& line, const AxesView& v) {
  cairo_t* cr = pass.cr;
  const double lw = line.width * pass.s();
  // One stretch of vertices within a pixel column. lo is the smallest y and so the upper end on
  // screen; first and last are kept because the joins to the neighbouring columns attach there.
  struct Column {
    long col;
    Pt first, last;
    double lo, hi;
  };
  std::vector<Column> columns;
  const size_t n = std::min(line.xs.size(), line.ys.size());
  columns.reserve(static_cast<size_t>(v.box.width()) + 4);
  std::vector<std::pair<Pt, Pt>> joins;
  bool open = false;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(line.xs[i]) || !std::isfinite(line.ys[i])) {
      // A gap ends the current stretch, so the next point starts a new column and no join is
      // recorded across the gap.
      open = false;
      continue;
    }
    const Pt p{v.toPx(line.xs[i]), v.toPy(line.ys[i])};
    const long col = static_cast<long>(std::floor(p.x));
    if (open && !columns.empty() && columns.back().col == col) {
      Column& c = columns.back();
      c.last = p;
      c.lo = std::min(c.lo, p.y);
      c.hi = std::max(c.hi, p.y);
      continue;
    }
    if (open && !columns.empty()) joins.emplace_back(columns.back().last, p);
    columns.push_back({col, p, p, p.y, p.y});
    open = true;
  }
  setColor(cr, line.color, line.alpha);
  for (const Column& c : columns) {
    // Grows the rectangle by half the line width on every side. A column with a single vertex has
    // no extent of its own and becomes a square as wide as the line.
    const double x0 = std::min(c.first.x, c.last.x) - lw / 2, x1 = std::max(c.first.x, c.last.x) + lw / 2;
    cairo_rectangle(cr, x0, c.lo - lw / 2, x1 - x0, c.hi - c.lo + lw);
  }
  // The rectangles are filled as one path, so where neighbours overlap a translucent colour is
  // laid down once and not twice.
  cairo_fill(cr);
  // Joins not inside the rectangles of the two columns they connect.
  cairo_set_line_width(cr, lw);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  size_t k = 0, stroked = 0;
  for (const auto& [a, b] : joins) {
    while (k < columns.size() && columns[k].last.x != a.x) ++k;
    // The join's start was copied from a column's last vertex, so exact comparison finds that
    // column, and the join leads to the one after it. Joins were recorded in column order, so k
    // moves forward only.
    const Column* ca = k < columns.size() ? &columns[k] : nullptr;
    const Column* cb = k + 1 < columns.size() ? &columns[k + 1] : nullptr;
    // The y range both columns share. Columns spanning 100 to 200 and 150 to 260 share 150 to 200;
    // a join from 160 to 190 lies inside both rectangles and is left out, while one starting at
    // 120 is stroked.
    const double top = std::max(ca ? ca->lo : 0, cb ? cb->lo : 0), bottom = std::min(ca ? ca->hi : 0, cb ? cb->hi : 0);
    if (ca && cb && a.y >= top && a.y <= bottom && b.y >= top && b.y <= bottom) continue;
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    // Strokes in batches so that the path stays short; the stroke after the loop takes the
    // remainder.
    if (++stroked % 1000 == 0) cairo_stroke(cr);
  }
  cairo_stroke(cr);
  return true;
}

void drawLine(const Pass& pass, const Line& line, const AxesView& v) {
  cairo_t* cr = pass.cr;
  const double s = pass.s();
  const size_t n = std::min(line.xs.size(), line.ys.size());
  // Dense means more than two points per pixel of width: a plot 500 pixels wide crosses over at
  // 1,001 points. Below that the original vertices are drawn. The dense column fill handles only
  // solid lines on raster targets; dashed and vector lines go through devicePoints.
  const bool dense = pass.reduce && n > 2 * static_cast<size_t>(v.box.width());
  if (dense && pass.raster && line.style == "-") {
    drawDenseColumns(pass, line, v);
  } else if (drawsLine(line.style) && n > 1) {
    const std::vector<Pt> pts = devicePoints(line, v, dense);
    setColor(cr, line.color, line.alpha);
    cairo_set_line_width(cr, line.width * s);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    setDash(cr, line.style, line.width * s);
    bool pen = false;
    size_t inPath = 0;
    for (const Pt& p : pts) {
      if (!std::isfinite(p.x)) {
        pen = false;
        continue;
      }
      if (!pen) {
        cairo_move_to(cr, p.x, p.y);
        pen = true;
      } else {
        cairo_line_to(cr, p.x, p.y);
        if (++inPath >= 2000) {
          // Long paths are stroked in pieces; the next piece starts where this one ended.
          cairo_stroke(cr);
          cairo_move_to(cr, p.x, p.y);
          inPath = 0;
        }
      }
    }
    cairo_stroke(cr);
    // The dash setting stays with the context until changed, so it is cleared here for whatever is
    // drawn next.
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  if (line.marker == Marker::Circle) {
    MarkerStamp stamp(pass, v.box, line.markerSize * s, line.color, line.alpha, 1.0 * s);
    for (size_t i = 0; i < n; ++i)
      if (std::isfinite(line.xs[i]) && std::isfinite(line.ys[i])) stamp.stamp(v.toPx(line.xs[i]), v.toPy(line.ys[i]));
  }
}

void drawScatter(const Pass& pass, const Scatter& sc, const AxesView& v) {
  const double s = pass.s();
  // The area is in square points, so its root is the diameter: 36 gives 6 points, which is 12
  // pixels at 144 dpi.
  MarkerStamp stamp(pass, v.box, std::sqrt(sc.area) * s, sc.color, sc.alpha, 1.0 * s);
  const size_t n = std::min(sc.xs.size(), sc.ys.size());
  for (size_t i = 0; i < n; ++i) stamp.stamp(v.toPx(sc.xs[i]), v.toPy(sc.ys[i]));
}

void drawBars(const Pass& pass, const BarSeries& bars, const AxesView& v) {
  cairo_t* cr = pass.cr;
  setColor(cr, bars.color, bars.alpha);
  // Bars with a non-finite field are skipped. Corners are sorted with min and abs because a
  // negative value or an inverted axis swaps them; the rectangles then all run the same way round
  // and overlapping bars cannot cancel in the shared fill. One fill for the series also paints
  // overlaps of a translucent colour once.
  for (const Bar& b : bars.bars) {
    if (!std::isfinite(b.width) || !std::isfinite(b.height) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    const double x0 = v.toPx(b.x), x1 = v.toPx(b.x + b.width);
    const double y0 = v.toPy(b.y), y1 = v.toPy(b.y + b.height);
    cairo_rectangle(cr, std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
  }
  cairo_fill(cr);
}

void drawAxLine(const Pass& pass, const AxLine& line, const AxesView& v) {
  cairo_t* cr = pass.cr;
  setColor(cr, line.color, line.alpha);
  cairo_set_line_width(cr, line.width * pass.s());
  setDash(cr, line.style, line.width * pass.s());
  if (line.horizontal) {
    // Only the value is converted from data; the ends come from the plot box, so the line spans it
    // whatever the data limits are.
    const double y = v.toPy(line.value);
    cairo_move_to(cr, v.box.x0, y);
    cairo_line_to(cr, v.box.x1, y);
  } else {
    const double x = v.toPx(line.value);
    cairo_move_to(cr, x, v.box.y0);
    cairo_line_to(cr, x, v.box.y1);
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Texts of a pie: labels and percentages, with the anchor each takes.
struct PieText {
  // Anchor in data units around the origin, where drawPie puts the centre. passAxes converts it
  // with the same view as the wedges.
  double x, y;
  std::string text;
  TextStyle style;
};

std::vector<PieText> pieTexts(const Pie& pie) {
  std::vector<PieText> out;
  for (size_t i = 0; i < pie.angles.size(); ++i) {
    // Texts sit on the middle angle of their wedge. A wedge from 0 to 90 degrees has its middle at
    // 45, so with radius 1 and label distance 1.1 the label is anchored at about (0.78, 0.78).
    const double mid = (pie.angles[i].first + pie.angles[i].second) / 2 * kPi / 180;
    const double cx = std::cos(mid), cy = std::sin(mid);
    if (i < pie.labels.size()) {
      TextStyle st;
      // Labels on the right half start at their anchor and those on the left half end there, so
      // both extend away from the pie.
      st.ha = cx > 0 ? HAlign::Left : HAlign::Right;
      st.va = VAlign::Center;
      out.push_back({pie.labelDistance * pie.radius * cx, pie.labelDistance * pie.radius * cy, pie.labels[i], st});
    }
    if (i < pie.percentTexts.size()) {
      TextStyle st;
      st.size = pie.percentFontSize;
      st.ha = HAlign::Center;
      st.va = VAlign::Center;
      out.push_back({pie.pctDistance * pie.radius * cx, pie.pctDistance * pie.radius * cy, pie.percentTexts[i], st});
    }
  }
  return out;
}

void drawPie(const Pass& pass, const Pie& pie, const AxesView& v) {
  cairo_t* cr = pass.cr;
  const double cx = v.toPx(0), cy = v.toPy(0);
  // Horizontal and vertical radius are measured separately, so without an equal aspect the pie
  // becomes an ellipse that still matches the data scales.
  const double rx = std::abs(v.toPx(pie.radius) - cx), ry = std::abs(v.toPy(pie.radius) - cy);
  for (size_t i = 0; i < pie.angles.size(); ++i) {
    double a0 = pie.angles[i].first, a1 = pie.angles[i].second;
    if (a0 == a1) continue;
    // Clockwise pies store their end below their start. The arc call sweeps from the smaller to
    // the larger angle, so without the swap it would trace the rest of the circle.
    if (a1 < a0) std::swap(a0, a1);
    // The wedge is traced on a unit circle under a scaled transform. The path survives the
    // restore, so the fill afterwards happens in the normal coordinates.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_move_to(cr, 0, 0);
    // Screen y runs downwards: counter-clockwise in data is clockwise on screen.
    cairo_arc_negative(cr, 0, 0, 1, -a0 * kPi / 180, -a1 * kPi / 180);
    cairo_close_path(cr);
    cairo_restore(cr);
    // Colours repeat when there are fewer of them than wedges: with three colours, the fourth
    // wedge takes the first again. The list must not be empty once a wedge has an extent.
    setColor(cr, pie.colors[i % pie.colors.size()]);
    cairo_fill(cr);
  }
}

// ------------------------------------------------------------------------------------------ axes

using Drawer = std::function<void()>;

struct Layer {
  // Lower values are drawn first. `order` is the position at which the layer was added and settles
  // ties, since std::sort makes no promise about equal elements.
  double z;
  size_t order;
  Drawer draw;
};

// Lays out (and with a context, draws) one axes; returns the box of everything it drew.
Box passAxes(const Pass& pass, const Figure& fig, const Axes& axes) {
  const AxesView v = viewOf(fig, axes, pass.dpi);
  const size_t index = pass.pieces ? indexOf(fig, axes) : 0;
  const double s = pass.s();
  const Box& b = v.box;
  // A frameless axes (a pie's) takes up only what it draws.
  const bool frameless = !axes.top.visible && !axes.bottom.visible && !axes.left.visible && !axes.right.visible &&
                         axes.x.fixedTicks && axes.x.fixedTicks->empty() && axes.y.fixedTicks &&
                         axes.y.fixedTicks->empty();
  // A framed axes starts its union from the plot box. A frameless one keeps `any` false, so the
  // first thing drawn replaces this box; if nothing is drawn, the plot box is still returned.
  Box all = b;
  bool any = !frameless;
  cairo_t* cr = pass.cr;
  std::vector<Layer> layers;
  // The drawers capture this function's locals by reference, so they must run before it returns,
  // as they do right after the sort. Anything local to a loop has to be captured by value.
  auto addLayer = [&](double z, Drawer d) { layers.push_back({z, layers.size(), std::move(d)}); };

  if (cr && axes.face.a > 0) {
    setColor(cr, axes.face);
    cairo_rectangle(cr, b.x0, b.y0, b.width(), b.height());
    cairo_fill(cr);
  }

  // A twin leaves the x labels, x ticks and spines to the axes it shares x with; otherwise they
  // would be drawn twice on top of each other.
  const bool showX = axes.axisOn && !axes.sharedX;
  const bool showY = axes.axisOn;
  const Axis& xa = axes.sharedX ? axes.sharedX->x : axes.x;
  const Axis& ya = axes.y;
  // Uses the view's limits, which may have been widened from a zero range, so ticks and data go
  // through the same mapping.
  const std::vector<Tick> xt = axes.visibleTicks(true, {v.xlo, v.xhi});
  const std::vector<Tick> yt = axes.visibleTicks(false, {v.ylo, v.yhi});

  // Grid.
  if (cr) {
    for (int k = 0; k < 2; ++k) {
      const bool isX = k == 0;
      // A twin's x grid follows its own setting and not that of the shared axis, so a grid on the
      // master is not repeated just because x is shared.
      const Axis& axis = isX ? axes.x : ya;
      if (!axis.grid || !axes.axisOn) continue;
      const std::vector<Tick> ticks = isX ? xt : yt;
      addLayer(axis.gridZorder, [&, ticks, isX, axisPtr = &axis] {
        setColor(cr, axisPtr->gridColor, axisPtr->gridAlpha);
        cairo_set_line_width(cr, axisPtr->gridWidth * s);
        setDash(cr, axisPtr->gridStyle, axisPtr->gridWidth * s);
        for (const Tick& t : ticks) {
          if (isX) {
            // Puts the line on the centre of a pixel: 120.3 becomes 120.5, and a line one pixel
            // wide then fills pixel 120 instead of smearing over two.
            const double x = std::round(v.toPx(t.value)) + 0.5;
            cairo_move_to(cr, x, b.y0);
            cairo_line_to(cr, x, b.y1);
          } else {
            const double y = std::round(v.toPy(t.value)) + 0.5;
            cairo_move_to(cr, b.x0, y);
            cairo_line_to(cr, b.x1, y);
          }
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
      });
    }
  }

  // Elements.
  for (const Element& e : axes.elements) {
    if (auto* t = std::get_if<Text>(&e)) {
      double ax = t->coords == Coords::Data ? v.toPx(t->x) : b.x0 + t->x * b.width();
      double ay = t->coords == Coords::Data ? v.toPy(t->y) : b.y1 - t->y * b.height();
      // A data position that does not map to a pixel is skipped, so it reaches neither the content
      // box nor the drawing.
      if (!std::isfinite(ax) || !std::isfinite(ay)) continue;
      const Placed p = place(ax, ay, t->text, t->style, pass.dpi);
      Box box = p.bbox;
      if (t->box) {
        // The padding is a multiple of the font size: 0.3 at 10 points and 144 dpi is 6 pixels.
        // The widened box is what gets measured and noted, so layouts leave room for it.
        const double pad = t->box->pad * t->style.size * s;
        box = Box{box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad};
      }
      unite(all, box, any);
      note(pass, Piece::Kind::Text, t->text, box, index);
      if (cr) {
        // The placement and box are copied because they belong to this iteration, while `t` points
        // into the axes' elements and outlives the drawing. Texts are not clipped to the plot
        // area.
        addLayer(t->zorder, [&, t, p, box] {
          if (t->box) {
            const double rad = t->box->rounded ? t->box->pad * t->style.size * s : 0;
            cairo_new_path(cr);
            if (rad > 0) {
              cairo_arc(cr, box.x1 - rad, box.y0 + rad, rad, -kPi / 2, 0);
              cairo_arc(cr, box.x1 - rad, box.y1 - rad, rad, 0, kPi / 2);
              cairo_arc(cr, box.x0 + rad, box.y1 - rad, rad, kPi / 2, kPi);
              cairo_arc(cr, box.x0 + rad, box.y0 + rad, rad, kPi, 3 * kPi / 2);
              cairo_close_path(cr);
            } else {
              cairo_rectangle(cr, box.x0, box.y0, box.width(), box.height());
            }
            setColor(cr, t->box->face, t->box->alpha);
            cairo_fill_preserve(cr);
            setColor(cr, t->box->edge, t->box->alpha);
            cairo_set_line_width(cr, 1 * s);
            cairo_stroke(cr);
          }
          drawPlaced(pass, p, t->text, t->style);
        });
      }
    } else if (auto* pie = std::get_if<Pie>(&e)) {
      for (const PieText& pt : pieTexts(*pie)) {
        const Placed p = place(v.toPx(pt.x), v.toPy(pt.y), pt.text, pt.style, pass.dpi);
        unite(all, p.bbox, any);
        note(pass, Piece::Kind::Text, pt.text, p.bbox, index);
        if (cr) addLayer(3, [&, p, pt] { drawPlaced(pass, p, pt.text, pt.style); });
      }
      const double px = std::abs(v.toPx(pie->radius) - v.toPx(0)), py = std::abs(v.toPy(pie->radius) - v.toPy(0));
      // The full circle counts towards the content box even if the wedges do not close it, and the
      // pie is drawn without clipping.
      unite(all, Box{v.toPx(0) - px, v.toPy(0) - py, v.toPx(0) + px, v.toPy(0) + py}, any);
      if (cr) addLayer(pie->zorder, [&, pie] { drawPie(pass, *pie, v); });
    } else if (cr) {
      const double z = std::visit(
          [](const auto& el) -> double {
            using T = std::decay_t<decltype(el)>;
            if constexpr (std::is_same_v<T, Text> || std::is_same_v<T, Pie>) return 3;
            else return el.zorder;
          },
          e);
      const Element* ep = &e;
      addLayer(z, [&, ep] {
        // Series and lines across the axes are cut off at the plot box, which is also why they add
        // nothing to the measured content. The save and restore pair keeps the clip from reaching
        // the next layer.
        cairo_save(cr);
        cairo_rectangle(cr, b.x0, b.y0, b.width(), b.height());
        cairo_clip(cr);
        if (auto* bs = std::get_if<BarSeries>(ep)) drawBars(pass, *bs, v);
        else if (auto* ln = std::get_if<Line>(ep)) drawLine(pass, *ln, v);
        else if (auto* sc = std::get_if<Scatter>(ep)) drawScatter(pass, *sc, v);
        else if (auto* al = std::get_if<AxLine>(ep)) drawAxLine(pass, *al, v);
        cairo_restore(cr);
      });
    }
  }

  // Spines and ticks.
  if (cr && axes.axisOn) {
    // 2.5 lies above lines (2) and below texts (3) at their default order. Square caps close the
    // corners where two spines meet; butt caps afterwards let the ticks start exactly at the edge.
    addLayer(2.5, [&] {
      cairo_set_line_width(cr, 0.8 * s);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      auto spine = [&](const Spine& sp, double x0, double y0, double x1, double y1) {
        if (!sp.visible || sp.color.a == 0) return;
        setColor(cr, sp.color);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
      };
      if (!axes.sharedX) {
        spine(axes.left, b.x0, b.y0, b.x0, b.y1);
        spine(axes.right, b.x1, b.y0, b.x1, b.y1);
        spine(axes.bottom, b.x0, b.y1, b.x1, b.y1);
        spine(axes.top, b.x0, b.y0, b.x1, b.y0);
      }
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      if (showX && xa.ticksShown) {
        setColor(cr, xa.tickColor);
        cairo_set_line_width(cr, xa.tickWidth * s);
        const double len = xa.tickLength * s;
        for (const Tick& t : xt) {
          const double x = v.toPx(t.value);
          cairo_move_to(cr, x, b.y1);
          cairo_line_to(cr, x, xa.ticksOut ? b.y1 + len : b.y1 - len);
        }
        cairo_stroke(cr);
      }
      if (showY && ya.ticksShown) {
        setColor(cr, ya.tickColor);
        cairo_set_line_width(cr, ya.tickWidth * s);
        const double len = ya.tickLength * s;
        const double edge = axes.yOnRight ? b.x1 : b.x0;
        // Outward is left for a left axis and right for a right one, and inward ticks reverse the
        // sign: a right axis with inward ticks gives 1 × -1 = -1.
        const double dir = (axes.yOnRight ? 1 : -1) * (ya.ticksOut ? 1 : -1);
        for (const Tick& t : yt) {
          const double y = v.toPy(t.value);
          cairo_move_to(cr, edge, y);
          cairo_line_to(cr, edge + dir * len, y);
        }
        cairo_stroke(cr);
      }
    });
  }

  std::sort(layers.begin(), layers.end(),
            [](const Layer& a, const Layer& c) { return a.z != c.z ? a.z < c.z : a.order < c.order; });
  for (const Layer& l : layers) l.draw();

  // Tick labels, axis labels and title (outside the plot area).
  double bottomEdge = b.y1, sideEdge = axes.yOnRight ? b.x1 : b.x0;
  if (showX && xa.labelsShown) {
    // Only ticks that are shown and point outwards push the labels away. With the default length
    // that is 3.5 + 3.5 = 7 points, or 14 pixels at 144 dpi; otherwise just the gap of 3.5 points
    // remains.
    const double offset = ((xa.ticksOut && xa.ticksShown) ? xa.tickLength : 0) * s + 3.5 * s;
    for (const Tick& t : xt) {
      TextStyle st = xa.tickLabel;
      if (!xa.tickAlignSet) st.ha = HAlign::Center;
      st.va = VAlign::Top;
      const Placed p = place(v.toPx(t.value), b.y1 + offset, t.label, st, pass.dpi);
      if (t.label.empty()) continue;
      unite(all, p.bbox, any);
      note(pass, Piece::Kind::TickLabel, t.label, p.bbox, index);
      // Remembers how far down the labels reach, so that the axis label below clears even rotated
      // or multi-line ones. sideEdge does the same for the y axis, which is why tick labels must
      // be handled before axis labels.
      bottomEdge = std::max(bottomEdge, p.bbox.y1);
      drawPlaced(pass, p, t.label, st);
    }
  }
  if (showY && ya.labelsShown) {
    const double offset = ((ya.ticksOut && ya.ticksShown) ? ya.tickLength : 0) * s + 3.5 * s;
    for (const Tick& t : yt) {
      TextStyle st = ya.tickLabel;
      if (!ya.tickAlignSet) st.ha = axes.yOnRight ? HAlign::Left : HAlign::Right;
      st.va = VAlign::Center;
      const double ax = axes.yOnRight ? b.x1 + offset : b.x0 - offset;
      const Placed p = place(ax, v.toPy(t.value), t.label, st, pass.dpi);
      if (t.label.empty()) continue;
      unite(all, p.bbox, any);
      note(pass, Piece::Kind::TickLabel, t.label, p.bbox, index);
      sideEdge = axes.yOnRight ? std::max(sideEdge, p.bbox.x1) : std::min(sideEdge, p.bbox.x0);
      drawPlaced(pass, p, t.label, st);
    }
  }
  if (axes.axisOn && !xa.label.empty() && !axes.sharedX) {
    TextStyle st = xa.labelStyle;
    st.ha = HAlign::Center;
    st.va = VAlign::Top;
    const Placed p = place((b.x0 + b.x1) / 2, bottomEdge + 4 * s, xa.label, st, pass.dpi);
    unite(all, p.bbox, any);
    note(pass, Piece::Kind::AxisLabel, xa.label, p.bbox, index);
    drawPlaced(pass, p, xa.label, st);
  }
  if (axes.axisOn && !ya.label.empty()) {
    TextStyle st = ya.labelStyle;
    // The alignment applies to the rotated box, so Right on a left axis puts the whole upright
    // label beside the widest tick label.
    st.rotation = 90;
    st.ha = axes.yOnRight ? HAlign::Left : HAlign::Right;
    st.va = VAlign::Center;
    const double ax = axes.yOnRight ? sideEdge + 4 * s : sideEdge - 4 * s;
    const Placed p = place(ax, (b.y0 + b.y1) / 2, ya.label, st, pass.dpi);
    unite(all, p.bbox, any);
    note(pass, Piece::Kind::AxisLabel, ya.label, p.bbox, index);
    drawPlaced(pass, p, ya.label, st);
  }
  // The title does not depend on axisOn, so an axes with its axis switched off keeps it.
  if (!axes.title.empty()) {
    TextStyle st = axes.titleStyle;
    st.ha = HAlign::Center;
    st.va = VAlign::Bottom;
    const Placed p = place((b.x0 + b.x1) / 2, b.y0 - axes.titlePad * s, axes.title, st, pass.dpi);
    unite(all, p.bbox, any);
    note(pass, Piece::Kind::Title, axes.title, p.bbox, index);
    drawPlaced(pass, p, axes.title, st);
  }
  return all;
}

Box passLegend(const Pass& pass, const Figure& fig, const Axes& axes) {
  // The empty box returned here is ignored by unite, so callers need no check of their own.
  if (!axes.legend || !axes.legend->visible || axes.legend->entries.empty()) return Box{};
  const AxesView v = viewOf(fig, axes, pass.dpi);
  const LegendLayout L = layoutLegend(*axes.legend, v, pass.dpi, &axes, &fig);
  if (pass.cr) drawLegend(pass, *axes.legend, L);
  if (pass.pieces) {
    const Legend& lg = *axes.legend;
    // The piece goes by the legend's title or, without one, by its first label. The dragged flag
    // is passed along so that misfits and fitAt leave a legend the user has placed out of their
    // judgement.
    pass.pieces->push_back(Piece{Piece::Kind::Legend, lg.title.empty() ? lg.entries.front().label : lg.title, L.frame,
                                 indexOf(fig, axes), lg.dragged.has_value()});
  }
  return L.frame;
}

// Draws (or measures) the whole figure; returns the content box.
Box passFigure(const Pass& pass, const Figure& fig) {
  Box all;
  bool any = false;
  for (const auto& axes : fig.axes()) unite(all, passAxes(pass, fig, *axes), any);
  // Legends above every axes (a twin's data never hides its master's legend).
  for (const auto& axes : fig.axes()) unite(all, passLegend(pass, fig, *axes), any);
  // A figure without any content reports its full area, so a tight save still has something to
  // size the output by.
  if (!any) all = Box{0, 0, fig.width * pass.dpi, fig.height * pass.dpi};
  return all;
}

void drawOn(cairo_t* cr, const Figure& fig, double dpi, bool raster, bool reduce, const Color& face, double dx,
            double dy) {
  cairo_save(cr);
  // Paints the whole target in the given face, which takes the place of the figure's own colour.
  // The shift comes after any scale the caller has set, so dx and dy are in pixels at the given
  // dpi, also for vector output.
  setColor(cr, face);
  cairo_paint(cr);
  cairo_translate(cr, dx, dy);
  Pass pass{cr, dpi, raster, reduce};
  passFigure(pass, fig);
  cairo_restore(cr);
}

Image renderWith(const Figure& fig, bool reduce) {
  Image img;
  img.width = std::max(1, fig.widthPixels());
  img.height = std::max(1, fig.heightPixels());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
  cairo_t* cr = cairo_create(surface);
  drawOn(cr, fig, fig.dpi, true, reduce, fig.face, 0, 0);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // A Cairo row may be padded beyond width × 4 bytes, so rows are copied one by one into the
  // unpadded result. The pixels keep Cairo's form: 32-bit words with colours multiplied by alpha.
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  img.pixels.resize(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    std::copy_n(data + static_cast<size_t>(y) * stride, img.width * 4, img.pixels.data() + static_cast<size_t>(y) * img.width * 4);
  cairo_surface_destroy(surface);
  return img;
}

// ------------------------------------------------------------------------------------------ files

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file a chart is written to: the encoders' output goes to a FileReplacement, which puts the
// file in place only once it is whole. The encoders are C libraries that call back with their bytes;
// a failed write is kept here (nothing is thrown through the library) and thrown by check() once the
// library has returned.
class ChartFile {
 public:
  ChartFile(const std::string& path, const std::string& sentence)
      : file_(platform::pathFromUtf8(path), platform::FileAccess::Default, sentence) {}

  // Called from the encoders: false once a write failed (the bytes are dropped from then on).
  bool put(const void* data, std::size_t size) {
    // After the first failure later bytes are dropped, which keeps the original message and leaves
    // no hole in the middle of the output.
    if (!failure_.empty()) return false;
    try {
      file_.write(std::string_view(static_cast<const char*>(data), size));
    } catch (const std::exception& error) {
      failure_ = platform::describeFailure(error);
    }
    return failure_.empty();
  }
  void check() const {
    if (!failure_.empty()) throw Error(failure_);
  }
  // The library's own failure, with the library's words after the sentence.
  [[noreturn]] void fail(const std::string& cause) { file_.fail(cause); }
  void commit() {
    // Rethrows a failure kept by put(), including one from the encoder's last bytes, before the
    // file can be put in place.
    check();
    file_.commit();
  }

 private:
  platform::FileReplacement file_;
  std::string failure_;  // the whole message of the first failed write
};

// Rows of a raster image handed over band by band (RGB, 3 bytes a pixel).
using RowSink = std::function<void(const uint8_t* rgb)>;

// Draws the whole figure again for each band, shifted up by the rows already delivered, and hands
// the rows on from top to bottom. Memory thus stays bounded for large images at the price of
// repeated drawing.
void renderBands(const Figure& fig, double dpi, const Color& face, double dx, double dy, int width, int height,
                 const RowSink& sink) {
  // Aims at 16 million pixels a band: a 4000 × 10000 image goes in bands of 4000, 4000 and 2000
  // rows. The upper bound is at least 16 because clamp requires its limits to be in order even for
  // a very low image.
  const int band = std::clamp(static_cast<int>(16'000'000 / std::max(width, 1)), 16, std::max(height, 16));
  // One row buffer is reused throughout, so a sink must consume or copy the row before it returns.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  for (int top = 0; top < height; top += band) {
    const int rows = std::min(band, height - top);
    // Freed however the band ends: the sink throws when the file cannot take its rows.
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows), &cairo_surface_destroy);
    // Cairo reports a failed allocation through an error surface and not a null pointer, so the
    // status has to be asked for.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw Error("无法创建图像: 内存不足");
    cairo_t* cr = cairo_create(surface.get());
    drawOn(cr, fig, dpi, true, true, face, dx, dy - top);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const uint8_t* data = cairo_image_surface_get_data(surface.get());
    for (int y = 0; y < rows; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        // The pixels are 32-bit words with red above green above blue, so shifting gives the right
        // bytes on either byte order; the unused top byte is dropped.
        rgb[x * 3] = static_cast<uint8_t>(row[x] >> 16);
        rgb[x * 3 + 1] = static_cast<uint8_t>(row[x] >> 8);
        rgb[x * 3 + 2] = static_cast<uint8_t>(row[x]);
      }
      sink(rgb.data());
    }
  }
}

void writePng(const std::string& path, const Figure& fig, double dpi, const Color& face, double dx, double dy, int w,
              int h) {
  ChartFile file(path, "写入PNG文件失败: " + path + ": ");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Destroy {
    png_structp& png;
    png_infop& info;
    ~Destroy() { png_destroy_write_struct(&png, &info); }
  } destroy{png, info};
  // libpng reports errors by jumping back here. A failed write recorded by the file is thrown
  // first, since it names the real cause; fail() covers the encoder's own errors.
  if (setjmp(png_jmpbuf(png))) {
    file.check();
    file.fail("PNG 编码出错");
  }
  png_set_write_fn(
      png, &file,
      [](png_structp writer, png_bytep data, png_size_t length) {
        // The result of put is not passed on, because the callback has no way to return it; the
        // row sink's check picks the failure up after the row.
        static_cast<ChartFile*>(png_get_io_ptr(writer))->put(data, length);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // PNG stores the resolution per metre: 100 dpi / 0.0254 rounds to 3937.
  const png_uint_32 ppm = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  // Fast settings: charts are large flat areas, which the sub filter and a low level compress well.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  renderBands(fig, dpi, face, dx, dy, w, h, [&](const uint8_t* rgb) {
    png_write_row(png, const_cast<uint8_t*>(rgb));
    file.check();  // a full disk stops the drawing at the band it happens in
  });
  png_write_end(png, nullptr);
  file.commit();
}

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to the manager, and error_exit casts
  // it to the enclosing struct to reach the jump buffer. JpegDestination depends on the same
  // layout.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's destination: a buffer handed to the chart file whenever it is full.
struct JpegDestination {
  jpeg_destination_mgr mgr;
  ChartFile* file;
  std::vector<JOCTET> buffer;
};

void writeJpeg(const std::string& path, const Figure& fig, double dpi, const Color& face, double dx, double dy, int w,
               int h, int quality) {
  ChartFile file(path, "写入JPEG文件失败: " + path + ": ");
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // libjpeg's standard handler ends the process, so it is replaced by a jump back into writeJpeg.
  // The jump target is set before jpeg_create_compress, which can already report an error.
  err.mgr.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); };
  JpegDestination destination;
  destination.file = &file;
  destination.buffer.resize(1 << 16);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    file.check();
    file.fail("JPEG 编码出错");
  }
  jpeg_create_compress(&cinfo);
  destination.mgr.init_destination = [](j_compress_ptr info) {
    auto* self = reinterpret_cast<JpegDestination*>(info->dest);
    self->mgr.next_output_byte = self->buffer.data();
    self->mgr.free_in_buffer = self->buffer.size();
  };
  destination.mgr.empty_output_buffer = [](j_compress_ptr info) -> boolean {
    auto* self = reinterpret_cast<JpegDestination*>(info->dest);
    // The library calls this when the buffer is full and expects the whole of it to be taken,
    // whatever free_in_buffer says at that moment. TRUE is returned even after a failed write, as
    // FALSE would mean suspending the output; check() finds the failure later.
    self->file->put(self->buffer.data(), self->buffer.size());
    self->mgr.next_output_byte = self->buffer.data();
    self->mgr.free_in_buffer = self->buffer.size();
    return TRUE;
  };
  destination.mgr.term_destination = [](j_compress_ptr info) {
    auto* self = reinterpret_cast<JpegDestination*>(info->dest);
    // At the end only the used part is written: with 60,000 of 65,536 bytes still free, that is
    // 5,536 bytes.
    self->file->put(self->buffer.data(), self->buffer.size() - self->mgr.free_in_buffer);
  };
  cinfo.dest = &destination.mgr;
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Optimised tables need statistics over the whole image, so the coded data is written in
  // jpeg_finish_compress. Write failures from there are caught by commit().
  cinfo.optimize_coding = TRUE;
  // Unit 1 means dots per inch. The density fields hold 16 bits, so the value is capped at 65535
  // before the cast, which drops any fraction.
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(std::min(dpi, 65535.0));
  jpeg_start_compress(&cinfo, TRUE);
  try {
    renderBands(fig, dpi, face, dx, dy, w, h, [&](const uint8_t* rgb) {
      JSAMPROW row = const_cast<JSAMPROW>(rgb);
      jpeg_write_scanlines(&cinfo, &row, 1);
      file.check();
    });
  } catch (...) {
    // A failed write or band allocation arrives as an exception, so the compressor is released
    // here before it travels on.
    jpeg_destroy_compress(&cinfo);
    throw;
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  file.commit();
}

// Adapts ChartFile to the plain function the Cairo stream calls; the untyped pointer must be the
// ChartFile given to that stream.
bool putInFile(void* file, const unsigned char* data, unsigned int length) {
  return static_cast<ChartFile*>(file)->put(data, length);
}

// A failure Cairo reported other than a failed write (which the chart file words itself), in our
// words from its status (Cairo's own words go to the console).
std::string cairoCause(cairo_status_t status) {
  platform::noteLibraryWords("cairo", cairo_status_to_string(status));
  switch (status) {
    case CAIRO_STATUS_WRITE_ERROR: return "写入出错";
    case CAIRO_STATUS_NO_MEMORY: return "内存不足";
    case CAIRO_STATUS_INVALID_SIZE: return "图像的尺寸无效";
    default: return "绘图出错（Cairo 错误码 " + std::to_string(static_cast<int>(status)) + "）";
  }
}

}  // namespace

// Uses the same conditions and layout as passLegend, so the box matches the drawn legend at this
// dpi, including any shift away from decorations.
Box legendBox(const Figure& fig, const Axes& axes, double dpi) {
  if (!axes.legend || !axes.legend->visible || axes.legend->entries.empty()) return Box{};
  return layoutLegend(*axes.legend, viewOf(fig, axes, dpi), dpi, &axes, &fig).frame;
}

// The box can reach beyond the figure, with negative corners, when labels stick out; saveFigure
// uses that to enlarge a tight crop.
Box contentBox(const Figure& fig, double dpi) { return passFigure(Pass{nullptr, dpi, true, true}, fig); }

std::vector<Piece> figurePieces(const Figure& fig, double dpi) {
  std::vector<Piece> pieces;
  Pass pass;
  pass.dpi = dpi;
  pass.pieces = &pieces;
  passFigure(pass, fig);
  return pieces;
}

// Reports two kinds of trouble, told apart by the second field: empty for a piece reaching outside
// the area, set for a legend lying on a tick label, axis label or title. One piece may be listed
// several times. Data texts under a legend and legends over one another are accepted.
std::vector<Misfit> misfits(const std::vector<Piece>& pieces, const Box& area) {
  constexpr double kSlack = 1;  // a pixel of antialiasing and rounding
  std::vector<Misfit> out;
  for (const Piece& piece : pieces) {
    // A legend the user dragged stays where it was put and is judged by neither test.
    if (piece.dragged) continue;
    const Box& b = piece.box;
    if (b.x0 < area.x0 - kSlack || b.y0 < area.y0 - kSlack || b.x1 > area.x1 + kSlack || b.y1 > area.y1 + kSlack)
      out.push_back(Misfit{piece, std::nullopt});
  }
  for (const Piece& legend : pieces) {
    if (legend.kind != Piece::Kind::Legend || legend.dragged) continue;
    for (const Piece& under : pieces)
      if (under.kind != Piece::Kind::Legend && under.kind != Piece::Kind::Text && overlaps(legend.box, under.box))
        out.push_back(Misfit{legend, under});
  }
  return out;
}

namespace {

// The least share of the area in each direction a fitted plot area keeps.
constexpr double kRoomyShare = 0.3;

// The figure at `dpi`, `widthPx` × `heightPx` pixels: whether every piece lies inside, and the box
// of all pieces.
struct Fit {
  bool inside = true;
  Box extent;
};
// Changes the figure: its inches are set so that inches × dpi gives the requested pixels. 640
// pixels at 100 dpi are 6.4 inches and at 50 dpi 12.8, so a lower dpi keeps the pixel size and
// shrinks texts and markers.
Fit fitAt(Figure& fig, double dpi, int widthPx, int heightPx) {
  fig.dpi = dpi;
  fig.width = widthPx / dpi;
  fig.height = heightPx / dpi;
  Fit fit;
  bool any = false;
  const Box area{0, 0, double(widthPx), double(heightPx)};
  const std::vector<Piece> pieces = figurePieces(fig, dpi);
  // A legend covering something does not count against the fit; only pieces outside the area do.
  for (const Misfit& misfit : misfits(pieces, area)) fit.inside = fit.inside && misfit.covered.has_value();
  for (const Piece& piece : pieces)
    if (!piece.dragged) unite(fit.extent, piece.box, any);
  return fit;
}

}  // namespace

// Finds a dpi at which texts and legends fit the pixel area, or the best reached before the
// limits. The figure's dpi is put back on return, but its inches and plot edges belong to the
// returned dpi, so the caller has to draw with that value to get the requested pixel size.
double fitToArea(Figure& fig, int widthPx, int heightPx) {
  const double own = fig.dpi;
  widthPx = std::max(widthPx, 1);
  heightPx = std::max(heightPx, 1);
  struct Restore {
    Figure& fig;
    double dpi;
    ~Restore() { fig.dpi = dpi; }
  } restore{fig, own};
  // A figure without axes returns before fitAt runs, so its size in inches is not updated in that
  // case.
  if (fig.axes().empty() || fitAt(fig, own, widthPx, heightPx).inside) return own;
  // Each scale starts from the plot areas the chart was drawn with: a tight layout fitted at a
  // scale too large for the pieces squeezes them, which a smaller scale would not undo.
  std::vector<std::array<double, 4>> drawn;
  for (const auto& a : fig.axes()) drawn.push_back({a->l, a->b, a->r, a->t});
  // A layout that fits only by squeezing the plot area to a strip shows no chart: a smaller scale does better.
  const auto roomy = [&](double dpi) {
    // Judged by the first axes, the one tightLayout also takes its edges from.
    const Box box = axesBox(fig, *fig.axes().front(), dpi);
    return box.width() >= kRoomyShare * widthPx && box.height() >= kRoomyShare * heightPx;
  };
  double scale = 1;
  for (int round = 0;; ++round) {
    const double dpi = own * scale;
    for (size_t k = 0; k < drawn.size(); ++k) {
      Axes& a = *fig.axes()[k];
      // tightLayout in the previous round has moved the edges, so they are set back before
      // measuring at the new scale.
      std::tie(a.l, a.b, a.r, a.t) = std::tuple(drawn[k][0], drawn[k][1], drawn[k][2], drawn[k][3]);
    }
    Fit fit = fitAt(fig, dpi, widthPx, heightPx);
    // A tight layout moves the plot areas in two rounds; one with an equal aspect (a pie) moves
    // them by half of what it needs each time.
    for (int pass = 0; pass < 4 && !fit.inside; ++pass) {
      fig.tightLayout();
      fit = fitAt(fig, dpi, widthPx, heightPx);
    }
    // Stops at a roomy fit, at the smallest scale or after ten rounds, so the loop ends even when
    // nothing fits; in the last two cases the pieces may still overrun.
    if ((fit.inside && roomy(dpi)) || scale <= kSmallestScreenScale || round == 9) return dpi;
    // Smaller by what the pieces overrun the area, a little more so that the next round fits.
    const double need = std::min(widthPx / std::max(fit.extent.width(), 1.0), heightPx / std::max(fit.extent.height(), 1.0));
    // Pieces 1000 pixels wide in 800 give a need of 0.8, so the scale is multiplied by 0.776. The
    // clamp shrinks a round by at most half and at least 5 percent; the latter drives progress
    // when the pieces fit but the plot area is too small and the need is above 1.
    scale = std::max(kSmallestScreenScale, scale * std::clamp(need * 0.97, 0.5, 0.95));
  }
}

Image renderImage(const Figure& fig) { return renderWith(fig, true); }
Image renderImageFull(const Figure& fig) { return renderWith(fig, false); }

void Figure::tightLayout(double pad) {
  if (axes_.empty()) return;
  // The padding counts in font sizes of 10 points: 1.08 at 100 dpi is 15 pixels.
  const double padPx = pad * 10 * dpi / 72;
  const double W = width * dpi, H = height * dpi;
  // Moving the edges changes the ticks and with them the label sizes, so a second round measures
  // again in the new place.
  for (int round = 0; round < 2; ++round) {
    Box deco;
    bool any = false;
    const Pass pass{nullptr, dpi, true, true};
    for (const auto& a : axes_) {
      unite(deco, passAxes(pass, *this, *a), any);
      unite(deco, passLegend(pass, *this, *a), any);
    }
    // The overhang of everything drawn is measured against the first axes, and the resulting edges
    // go to every axes. A twin's labels on the right thus make room for both.
    const Axes& a = *axes_.front();
    const Box box = axesBox(*this, a, dpi);
    const double leftExtra = std::max(0.0, box.x0 - deco.x0), rightExtra = std::max(0.0, deco.x1 - box.x1);
    const double topExtra = std::max(0.0, box.y0 - deco.y0), bottomExtra = std::max(0.0, deco.y1 - box.y1);
    // With the plot edge at 80, the outermost label at 20, 15 pixels of padding and a width of
    // 640, the new left edge is (60 + 15) / 640 = 0.117.
    double l = (leftExtra + padPx) / W, r = 1 - (rightExtra + padPx) / W;
    double b = (bottomExtra + padPx) / H, t = 1 - (topExtra + padPx) / H;
    if (r - l < 0.05 || t - b < 0.05) return;  // nothing sensible fits: keep the edges
    subplotsAdjust(l, b, r, t);
  }
}

// Picks the format from the file ending, ignoring case, and rejects bad endings, resolutions and
// raster sizes before any file is opened. The raster formats go to their own writers; the vector
// formats share the Cairo stream below.
void saveFigure(const Figure& fig, const std::string& path, const SaveOptions& options) {
  const std::string name = lower(path);
  enum { Png, Jpeg, Svg, Pdf, Eps } format;
  if (endsWith(name, ".svg")) format = Svg;
  else if (endsWith(name, ".pdf")) format = Pdf;
  else if (endsWith(name, ".eps")) format = Eps;
  else if (endsWith(name, ".jpg") || endsWith(name, ".jpeg")) format = Jpeg;
  else if (endsWith(name, ".png")) format = Png;
  else {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot in front of the last slash belongs to a directory, so "a.b/chart" counts as having no
    // ending.
    const std::string ending =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot + 1);
    throw Error("不支持的图像格式: " + (ending.empty() ? std::string("(无扩展名)") : ending));
  }
  const double dpi = options.dpi;
  // Written as a negated comparison so that NaN is refused as well.
  if (!(dpi > 0) || !std::isfinite(dpi)) throw Error("分辨率必须大于0: " + numberText(dpi));

  Box box{0, 0, fig.width * dpi, fig.height * dpi};
  if (options.tight) {
    box = contentBox(fig, dpi);
    const double pad = options.padInches * dpi;
    box = Box{box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad};
  }
  // Takes off a tiny amount before rounding up, so 640.0000001 from the arithmetic gives 640
  // pixels and not 641.
  const double wpx = std::ceil(box.width() - 1e-6), hpx = std::ceil(box.height() - 1e-6);
  if (format == Png || format == Jpeg) {
    // Compared while still floating point, so an oversized value is refused before the casts to
    // int below could overflow.
    if (wpx > kMaxRasterSide || hpx > kMaxRasterSide)
      throw Error("图像尺寸 " + numberText(wpx) + "×" + numberText(hpx) + " 像素超过上限 " +
                  std::to_string(kMaxRasterSide) + " 像素，请降低分辨率");
    // The negated corner moves the content box to the origin of the output.
    if (format == Png) writePng(path, fig, dpi, options.face, -box.x0, -box.y0, int(wpx), int(hpx));
    else writeJpeg(path, fig, dpi, options.face, -box.x0, -box.y0, int(wpx), int(hpx), options.jpegQuality);
    return;
  }
  // Vector files are measured in points; draw in device pixels scaled down.
  const double wpt = box.width() * 72 / dpi, hpt = box.height() * 72 / dpi;
  ChartFile file(path, "写入文件失败: " + path + ": ");
  CairoStream stream(putInFile, &file);
  cairo_surface_t* surface = nullptr;
  if (format == Svg) {
    surface = cairo_svg_surface_create_for_stream(CairoStream::write, &stream, wpt, hpt);
  } else if (format == Pdf) {
    surface = cairo_pdf_surface_create_for_stream(CairoStream::write, &stream, wpt, hpt);
  } else {
    surface = cairo_ps_surface_create_for_stream(CairoStream::write, &stream, wpt, hpt);
    cairo_ps_surface_set_eps(surface, TRUE);
  }
  cairo_t* cr = cairo_create(surface);
  // Lets drawOn work in pixels on a surface measured in points: at 100 dpi a width of 640 pixels
  // is scaled by 0.72 to 460.8 points.
  cairo_scale(cr, 72 / dpi, 72 / dpi);
  drawOn(cr, fig, dpi, false, true, options.face, -box.x0, -box.y0);
  cairo_destroy(cr);
  stream.finish(surface);
  // Read after the finish, since Cairo writes the remainder of a vector document when its surface
  // is finished, and before the reference is given up.
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  file.check();  // a failed write first: Cairo only says that writing failed
  if (status != CAIRO_STATUS_SUCCESS) file.fail(cairoCause(status));
  file.commit();
}

}  // namespace veltora::chart
