// The chart model: a figure of axes holding drawn elements (bars, lines, scatter series, pies, texts,
// lines across the axes), axis settings, ticks and legends. A figure is plain data plus the few
// computations that depend only on data (limits, automatic ticks); drawing and text measurement
// live in render.h. Nothing here knows Tk.
//
// Coordinates: figure fractions for the plot-area edges, data coordinates for elements, points
// (1/72 inch) for sizes, pixels = points × dpi / 72 on output.
//
// Not synchronised: a figure belongs to one thread (the GUI thread of its window).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veltora::chart {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

// Colours by name ("r", "white", "skyblue"…), "#rrggbb", "#rrggbbaa", "none" (transparent) and
// "C0"…"C9" (the colour cycle). Throws veltora::Error naming an unknown colour.
Color parseColor(std::string_view spec);
// The 10-colour cycle, as hex texts: "#1f77b4", "#ff7f0e", …
const std::vector<std::string>& colorCycle();

// The process-wide sans-serif family list that every chart text asks for, best first. A missing
// family falls back to an installed CJK family ("Noto Sans CJK SC").
void setFontFamilies(std::vector<std::string> families);
std::vector<std::string> fontFamilies();

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom, Baseline };

struct TextStyle {
  double size = 10;  // points
  Color color{0, 0, 0, 1};
  double rotation = 0;  // degrees, counter-clockwise
  HAlign ha = HAlign::Left;
  VAlign va = VAlign::Baseline;
  bool bold = false;
};

// A box behind a text ("round,pad=0.1": rounded, padding 0.1 of the font size).
struct TextBox {
  bool rounded = true;
  double pad = 0.3;
  Color face{1, 1, 1, 1};
  Color edge{0, 0, 0, 0};
  double alpha = 1;
};

// Dash styles: "-" solid, "--" dashed, ":" dotted, "" or "none" no line.
enum class Marker { None, Circle };

struct Bar {
  double x = 0, y = 0, width = 0, height = 0;  // lower-left corner and size in data coordinates
};

// A bar series. For upright bars x is the left edge and height the value; for horizontal bars y is
// the lower edge, height the thickness and width the value.
struct BarSeries {
  std::vector<Bar> bars;
  bool horizontal = false;
  Color color;
  double alpha = 1;
  std::string label;
  double zorder = 1;
  // Left edge, width and height of bar `i` (the values a caller reads back to place texts).
  double left(size_t i) const { return bars[i].x; }
  double widthOf(size_t i) const { return bars[i].width; }
  double heightOf(size_t i) const { return bars[i].height; }
};

struct Line {
  std::vector<double> xs, ys;  // NaN in either leaves a gap
  Color color;
  double width = 1.5;
  std::string style = "-";
  Marker marker = Marker::None;
  double markerSize = 6;  // diameter in points
  double alpha = 1;
  std::string label;
  double zorder = 2;
  double pickRadius = 0;  // points; a line is pickable when this is positive
};

struct Scatter {
  std::vector<double> xs, ys;
  double area = 36;  // marker area in square points
  Color color;
  double alpha = 1;
  std::string label;
  double zorder = 1;
};

struct Pie {
  std::vector<double> sizes;
  std::vector<std::string> labels;
  std::vector<std::string> percentTexts;  // one per wedge, from the format or callback
  std::vector<Color> colors;
  std::vector<std::pair<double, double>> angles;  // degrees, start and end of each wedge
  double radius = 1;
  double pctDistance = 0.6;
  double percentFontSize = 10;  // points
  double labelDistance = 1.1;
  double zorder = 1;
};

enum class Coords { Data, AxesFraction };

struct Text {
  double x = 0, y = 0;
  Coords coords = Coords::Data;
  std::string text;
  TextStyle style;
  std::optional<TextBox> box;
  double zorder = 3;
};

// A line across the whole axes at a data value (horizontal: y = value).
struct AxLine {
  bool horizontal = true;
  double value = 0;
  Color color;
  double width = 1.5;
  std::string style = "-";
  double alpha = 1;
  double zorder = 2;
};

using Element = std::variant<BarSeries, Line, Scatter, Pie, Text, AxLine>;

struct Tick {
  double value;
  std::string label;
};

struct Axis {
  std::string label;
  TextStyle labelStyle{10, {0, 0, 0, 1}, 0, HAlign::Center, VAlign::Center};
  std::optional<std::pair<double, double>> limits;  // fixed view limits
  double margin = 0.05;
  bool inverted = false;
  std::optional<std::vector<double>> fixedTicks;
  std::optional<std::vector<std::string>> fixedLabels;
  std::function<std::string(double)> formatter;  // labels of automatic or fixed ticks
  // A date axis: values are days since 1970-01-01 (fractions are the time of day); automatic ticks
  // fall on whole years, months, days or hours and are labelled "%Y", "%Y-%m", "%Y-%m-%d" or
  // "%m-%d %H:%M".
  bool dates = false;
  // Tick look.
  double tickLength = 3.5, tickWidth = 0.8;
  bool ticksOut = true;
  bool ticksShown = true, labelsShown = true;
  Color tickColor{0, 0, 0, 1};
  TextStyle tickLabel{10, {0, 0, 0, 1}, 0, HAlign::Center, VAlign::Center};
  bool tickAlignSet = false;  // tickLabel.ha was set by the caller
  // Grid.
  bool grid = false;
  std::string gridStyle = "-";
  double gridAlpha = 1;
  Color gridColor{0.69, 0.69, 0.69, 1};
  double gridWidth = 0.8;
  double gridZorder = 1.5;  // above patches (1), below lines (2)
};

struct LegendEntry {
  enum Kind { Patch, LineMarker, ScatterMarker } kind = Patch;
  Color color;
  double alpha = 1;
  std::string label;
  std::string style = "-";
  Marker marker = Marker::None;
};

struct Legend {
  std::string loc = "best";  // "best", "upper right", "center right", "upper left", …
  std::optional<std::pair<double, double>> anchor;  // bbox_to_anchor in axes fractions
  std::string title;
  std::vector<LegendEntry> entries;
  bool visible = true;
  bool draggable = false;
  // Set by dragging: the legend's lower-left corner in axes fractions.
  std::optional<std::pair<double, double>> dragged;
  double fontSize = 10;
  // The gap between the legend and the axes edge or its anchor point, in font sizes.
  double borderAxesPad = 0.5;
};

struct Spine {
  Color color{0, 0, 0, 1};
  bool visible = true;
};

class Figure;

class Axes {
 public:
  Color face{1, 1, 1, 1};
  std::string title;
  TextStyle titleStyle{12, {0, 0, 0, 1}, 0, HAlign::Center, VAlign::Bottom};
  double titlePad = 6;  // points
  Axis x, y;
  Spine top, bottom, left, right;
  std::vector<Element> elements;
  std::optional<Legend> legend;
  bool axisOn = true;
  bool equalAspect = false;
  bool yOnRight = false;  // a twin's y axis
  Axes* sharedX = nullptr;  // a twin reads its x view from this axes

  // Removes everything drawn and every setting (title, labels, ticks, limits, legend, colours),
  // keeping the axes' place on the figure.
  void clear();
  // Adds an element; returns its index in `elements`.
  size_t add(Element element);
  BarSeries& bar(const std::vector<double>& positions, const std::vector<double>& heights,
                 const std::vector<double>& bottoms = {}, double width = 0.8, std::optional<Color> color = {},
                 const std::string& label = {}, double alpha = 1);
  BarSeries& barh(const std::vector<double>& positions, const std::vector<double>& widths,
                  const std::vector<double>& lefts = {}, double height = 0.8, std::optional<Color> color = {},
                  const std::string& label = {});
  Line& plot(std::vector<double> xs, std::vector<double> ys, std::optional<Color> color = {},
             const std::string& label = {});
  Scatter& scatter(std::vector<double> xs, std::vector<double> ys, std::optional<Color> color = {},
                   const std::string& label = {});
  // Wedges counter-clockwise (or clockwise) from `startAngle`; percent texts from `percentFormat`
  // (a printf format of the share in percent, "%1.1f%%") or `percentText`. Throws Error for a
  // negative size; a zero total draws nothing.
  Pie& pie(const std::vector<double>& sizes, const std::vector<std::string>& labels, const std::string& percentFormat,
           double startAngle = 0, bool counterClockwise = true, double radius = 1,
           const std::function<std::string(double)>& percentText = {});
  Text& text(double x, double y, std::string content, TextStyle style = {});
  AxLine& axhline(double y, Color color, const std::string& style = "-", double alpha = 1);

  // The next colour of the cycle for a new series of that family.
  Color nextColor(bool patch);

  // A legend of the labelled elements in drawing order ("_"-prefixed and empty labels skipped).
  std::vector<LegendEntry> legendEntries() const;
  Legend& setLegend(const std::string& loc, std::vector<LegendEntry> entries = {}, bool useOwn = true);

  // View limits: the fixed ones, else the data limits with the margins (bars stick to 0).
  std::pair<double, double> xlim() const;
  std::pair<double, double> ylim() const;
  // The data limits of the elements (nullopt for no data).
  std::optional<std::pair<double, double>> dataLimits(bool xAxis) const;
  // Ticks the axis shows now: the fixed ones, or the automatic "nice" ticks of the view (including
  // one beyond each end, as the locator gives them).
  std::vector<double> ticks(bool xAxis) const;
  // The ticks within the view with their label texts.
  std::vector<Tick> visibleTicks(bool xAxis) const;
  // The same for view limits the caller has already worked out.
  std::vector<double> ticks(bool xAxis, std::pair<double, double> view) const;
  std::vector<Tick> visibleTicks(bool xAxis, std::pair<double, double> view) const;
  // Fixes the ticks at `positions`.
  void setTicks(bool xAxis, std::vector<double> positions, std::optional<std::vector<std::string>> labels = {});
  void setGrid(bool on, const std::string& style = "-", double alpha = 1, std::optional<double> zorder = {},
               bool xAxis = true, bool yAxis = true);

  // Plot area in figure fractions (left, bottom, right, top).
  double l = 0.125, b = 0.11, r = 0.9, t = 0.88;
  // Length of the axes in points along one direction (for the number of automatic ticks).
  double lengthPoints(bool xAxis) const;

 private:
  friend class Figure;
  Figure* figure_ = nullptr;
  int patchCycle_ = 0, lineCycle_ = 0;
  std::vector<double> stickyX_, stickyY_;
};

// The automatic tick positions for a view [vmin, vmax] with at most `nbins` intervals (steps 1, 2,
// 2.5, 5 and 10 times a power of ten), including the first tick at or below vmin and at or above
// vmax.
std::vector<double> niceTicks(double vmin, double vmax, int nbins);
// Automatic date ticks for a view of days since 1970-01-01, about `maxTicks` of them, with the
// strftime-style format of their labels.
struct DateTicks {
  std::vector<double> values;
  std::string format;
};
DateTicks dateTicks(double vmin, double vmax, int maxTicks);
// A date value (days since 1970-01-01) in a format of "%Y", "%m", "%d", "%H", "%M" and literals.
std::string dateText(double days, const std::string& format);
// Days since 1970-01-01 of a calendar date and time.
double dateValue(int year, int month, int day, int hour = 0, int minute = 0);
// Labels of ticks in their shortest common decimal form, with "-" as the minus sign.
std::vector<std::string> formatTicks(const std::vector<double>& values);

class Figure {
 public:
  Figure(double widthInches = 6.4, double heightInches = 4.8, double dpi = 100);
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;

  double width = 6.4, height = 4.8, dpi = 100;  // inches and dots per inch
  Color face{1, 1, 1, 1};

  // Removes every axes.
  void clear();
  // A new axes filling the one cell of a 1 × 1 grid (or at the current plot-area edges).
  Axes& addSubplot();
  // A second y axis on the right sharing the x axis of `axes`.
  Axes& twinx(Axes& axes);
  const std::vector<std::unique_ptr<Axes>>& axes() const { return axes_; }

  // Plot-area edges as fractions of the figure, for every axes (unset values stay).
  void subplotsAdjust(std::optional<double> left, std::optional<double> bottom, std::optional<double> right,
                      std::optional<double> top);
  // Moves the plot-area edges so that titles, labels and tick labels fit with `pad` font sizes
  // of padding around them (measured with the chart fonts).
  void tightLayout(double pad = 1.08);

  // Sets the size from a widget's size in pixels.
  void setSizePixels(int widthPx, int heightPx);
  int widthPixels() const;
  int heightPixels() const;

 private:
  std::vector<std::unique_ptr<Axes>> axes_;
  double left_ = 0.125, bottom_ = 0.11, right_ = 0.9, top_ = 0.88;
};

// Text form of a number as tick labels and bar totals show it: the shortest form that reads back,
// whole values without a decimal part, "-" as the minus sign.
std::string numberText(double value);

}  // namespace veltora::chart
