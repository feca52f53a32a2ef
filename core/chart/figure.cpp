/*
 * Holds a chart's data and works out what a renderer needs from it: colours, view limits, tick
 * positions and tick texts. Plotting calls append an element to an Axes, taking a colour from its
 * running cycles when none is given, and bars also record their base lines as sticky edges.
 * Nothing is cached: xlim and ylim scan the elements when asked, ticks follow from those limits
 * and the axes' length in points, and labels follow from the ticks. A Figure owns its Axes and
 * gives them their rectangle, and a twin reads its x limits and x ticks through its master. The
 * font list is process-wide and guarded by a mutex.
 */
#include "core/chart/figure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include "core/platform/error.h"
#include "core/text/excerpt.h"

namespace veltora::chart {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes seven characters (opaque) or nine (with alpha). The first character is skipped unchecked,
// so the caller must have made sure that it is '#'. For "#ff7f0e" the pairs give 255, 127 and 14,
// each divided by 255, and alpha stays at 255 / 255 = 1.
std::optional<Color> parseHex(std::string_view hex) {
  if (hex.size() != 7 && hex.size() != 9) return std::nullopt;
  double parts[4] = {0, 0, 0, 255};
  for (size_t i = 1, k = 0; i < hex.size(); i += 2, ++k) {
    const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    parts[k] = hi * 16 + lo;
  }
  return Color{parts[0] / 255, parts[1] / 255, parts[2] / 255, parts[3] / 255};
}

// The transparent comparator std::less<> lets parseColor look up a string_view without building a
// std::string first.
const std::map<std::string, std::string, std::less<>>& namedColors() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"b", "#0000ff"},         {"g", "#008000"},       {"r", "#ff0000"},       {"c", "#00bfbf"},
      {"m", "#bf00bf"},         {"y", "#bfbf00"},       {"k", "#000000"},       {"w", "#ffffff"},
      {"black", "#000000"},     {"white", "#ffffff"},   {"red", "#ff0000"},     {"green", "#008000"},
      {"blue", "#0000ff"},      {"yellow", "#ffff00"},  {"orange", "#ffa500"},  {"purple", "#800080"},
      {"gray", "#808080"},      {"grey", "#808080"},    {"lightgray", "#d3d3d3"}, {"lightgrey", "#d3d3d3"},
      {"darkgray", "#a9a9a9"},  {"skyblue", "#87ceeb"}, {"steelblue", "#4682b4"}, {"navy", "#000080"},
      {"pink", "#ffc0cb"},      {"brown", "#a52a2a"},   {"cyan", "#00ffff"},    {"magenta", "#ff00ff"},
      {"lightblue", "#add8e6"}, {"darkblue", "#00008b"}, {"darkred", "#8b0000"}, {"darkgreen", "#006400"},
      {"lightgreen", "#90ee90"}, {"gold", "#ffd700"},   {"salmon", "#fa8072"},  {"tomato", "#ff6347"},
      {"coral", "#ff7f50"},     {"teal", "#008080"},    {"olive", "#808000"},   {"silver", "#c0c0c0"},
      {"crimson", "#dc143c"},   {"orchid", "#da70d6"},  {"tan", "#d2b48c"},     {"violet", "#ee82ee"},
      {"lime", "#00ff00"},      {"indigo", "#4b0082"},  {"maroon", "#800000"},  {"turquoise", "#40e0d0"},
  };
  return names;
}

std::mutex& fontMutex() {
  static std::mutex m;
  return m;
}
// Hands out the shared list itself, so fontMutex must be held for as long as the reference is
// used.
std::vector<std::string>& fontList() {
  static std::vector<std::string> families = {"Noto Sans CJK SC", "SimHei", "WenQuanYi Micro Hei", "Heiti TC"};
  return families;
}

// Skipping NaN and infinity here keeps a gap in a line's data from spoiling the limits. The range
// stays empty until the first finite value, which becomes both of its ends.
void extend(std::optional<std::pair<double, double>>& range, double v) {
  if (!std::isfinite(v)) return;
  if (!range) {
    range = std::pair{v, v};
  } else {
    range->first = std::min(range->first, v);
    range->second = std::max(range->second, v);
  }
}

// Widens a range that has no usable width, so that later divisions by its span work. Expects lo <=
// hi. {5, 5} becomes {4.75, 5.25}; {0, 0} has no magnitude to scale by and becomes {-0.05, 0.05}.
std::pair<double, double> nonsingular(double lo, double hi) {
  if (hi - lo < 1e-14 * std::max(std::abs(lo), std::abs(hi)) || hi == lo) {
    if (hi == 0 && lo == 0) return {-0.05, 0.05};
    return {lo - 0.05 * std::abs(lo), hi + 0.05 * std::abs(hi)};
  }
  return {lo, hi};
}

}  // namespace

// Tries "none" (fully transparent), then '#' forms, then "C0" to "C9" as places in colorCycle,
// then the names, which are case-sensitive. "C3" gives "#d62728", while "c" is a name. A malformed
// '#' form is not looked up as a name and falls through to the throw.
Color parseColor(std::string_view spec) {
  if (spec == "none") return Color{0, 0, 0, 0};
  if (!spec.empty() && spec[0] == '#') {
    if (auto c = parseHex(spec)) return *c;
  } else if (spec.size() == 2 && spec[0] == 'C' && spec[1] >= '0' && spec[1] <= '9') {
    // Dereferencing without a check relies on the table entries being well-formed hex; a new entry
    // in colorCycle or namedColors must keep to that.
    return *parseHex(colorCycle()[spec[1] - '0']);
  } else {
    auto it = namedColors().find(spec);
    if (it != namedColors().end()) return *parseHex(it->second);
  }
  throw Error("无效的颜色: " + text::boundedExcerpt(spec));
}

const std::vector<std::string>& colorCycle() {
  static const std::vector<std::string> cycle = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                                 "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  return cycle;
}

void setFontFamilies(std::vector<std::string> families) {
  std::lock_guard lock(fontMutex());
  fontList() = std::move(families);
}

// Returns a copy made under the lock, so a caller can go on using it while another thread replaces
// the list.
std::vector<std::string> fontFamilies() {
  std::lock_guard lock(fontMutex());
  return fontList();
}

// The shortest text that reads back as the same double, except that whole numbers below 1e16 are
// written out in full: 100000 gives "100000", where to_chars would choose "1e+05". Negative zero
// also equals 0 and gives "0". Infinity fails the 1e16 test and goes to to_chars.
std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (value == 0) return "0";
  if (value == std::floor(value) && std::abs(value) < 1e16) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return buf;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  // to_chars writes no terminating zero, so the string must be bounded by the returned end
  // pointer.
  return std::string(buf, end);
}

// ------------------------------------------------------------------------------------------ ticks

std::vector<double> niceTicks(double vmin, double vmax, int nbins) {
  // Picks a round step and returns its multiples around the view. For 0 to 10 with nbins 9 the raw
  // step is 1.11, the next round one is 2, and the ticks are 0, 2, 4, 6, 8, 10. The outermost
  // ticks may lie outside the view; visibleTicks drops those.
  if (vmax < vmin) std::swap(vmin, vmax);
  nbins = std::max(nbins, 1);
  const double dv = vmax - vmin;
  // Written as a negated comparison so that a NaN span is caught along with zero; both give a
  // single tick.
  if (!(dv > 0) || !std::isfinite(dv)) return {vmin};
  const double meanv = (vmax + vmin) / 2;
  double offset = 0;
  // When the view lies at least 100 spans from zero, the work is done relative to a round offset
  // to keep precision. For 1000 to 1001 the offset is 1000 and the steps are sought over 0 to 1.
  if (std::abs(meanv) / dv >= 100) offset = std::copysign(std::pow(10, std::floor(std::log10(std::abs(meanv)))), meanv);
  const double scale = std::pow(10, std::floor(std::log10(dv / nbins)));
  const double lo = vmin - offset, hi = vmax - offset;
  const double raw = (hi - lo) / nbins;
  static const double kSteps[] = {0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
  std::vector<double> steps;
  for (double s : kSteps) steps.push_back(s * scale);
  size_t istep = 0;
  while (istep + 1 < steps.size() && steps[istep] < raw * (1 - 1e-12)) ++istep;
  double tol = 1e-10;
  std::vector<double> best;
  // Starts at the first step not below the raw one and goes to finer steps until two ticks fall
  // inside the view. For 0.5 to 1.5 with nbins 1, step 1 has just the tick 1 inside, so step 0.5
  // is taken and gives 0.5, 1, 1.5, which is more than nbins asked for. The decrement in the
  // condition lets the unsigned k reach 0 without wrapping.
  for (size_t k = istep + 1; k-- > 0;) {
    const double step = steps[k];
    // Subtracting the offset leaves a rounding error that weighs more as the step gets smaller, so
    // the tolerance grows with offset / step. The cap below one half keeps a value from counting
    // as close to two neighbouring multiples.
    if (offset > 0) tol = std::min(0.4999, std::max(1e-10, std::pow(10, std::log10(offset / step) - 12)));
    const double bestMin = std::floor(lo / step) * step;
    auto closeTo = [&](double ms, double edge) { return std::abs(ms - edge) < tol; };
    // Index of the last multiple of the step not above x, where an x a rounding error short of the
    // next multiple counts as having reached it. ge is the counterpart for the first multiple not
    // below x.
    auto le = [&](double x) {
      double d = std::floor(x / step), m = x - d * step;
      return closeTo(m / step, 1) ? d + 1 : d;
    };
    auto ge = [&](double x) {
      double d = std::floor(x / step), m = x - d * step;
      return closeTo(m / step, 0) ? d : d + 1;
    };
    const double low = le(lo - bestMin), high = ge(hi - bestMin);
    std::vector<double> ticks;
    for (double i = low; i <= high + 0.5; i += 1) ticks.push_back(i * step + bestMin + offset);
    int inside = 0;
    for (double t : ticks)
      if (t - offset <= hi + 1e-12 * std::abs(hi) && t - offset >= lo - 1e-12 * std::abs(lo)) ++inside;
    best = std::move(ticks);
    if (inside >= 2) break;
  }
  // Adding up steps can leave something like 1e-17 where zero is meant; it is snapped so that the
  // tick stands at exactly 0.
  for (double& t : best)
    if (std::abs(t) < 1e-12 * std::max(std::abs(vmin), std::abs(vmax))) t = 0;
  return best;
}

namespace {

// Days since 1970-01-01 in the proleptic Gregorian calendar. Years are counted from March, which
// puts the leap day at the end of a year, and grouped in eras of 400 years or 146097 days. For
// 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306, day of era 135080,
// and 584388 + 135080 - 719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted by 399 first to get the
  // floor; otherwise the year of era would come out negative.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, with the same March-based years and eras. Day 0 gives day of era
// 135080, year of era 369 and March-based month 10, which is January; the last line then moves
// 1969 on to 1970.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

// The integer part is the day and the fraction the time of day: 1970-01-02 18:00 is 1 + 1080 /
// 1440 = 1.75.
double dateValue(int year, int month, int day, int hour, int minute) {
  return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
         (hour * 60 + minute) / 1440.0;
}

// Handles %Y, %m, %d, %H and %M. Another character after '%' is written as itself, so "%%" gives
// "%", and a '%' at the very end is kept.
std::string dateText(double days, const std::string& format) {
  const double whole = std::floor(days);
  int64_t y;
  unsigned m, d;
  civilFromDays(static_cast<int64_t>(whole), y, m, d);
  // floor keeps the fraction non-negative for dates before 1970 too. A time in the last half
  // minute of a day would round to 1440; the clamp shows it as 23:59, since the day has already
  // been split off and could not move on.
  const int minutes = static_cast<int>(std::clamp(std::lround((days - whole) * 1440), 0L, 1439L));
  char buf[32];
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    switch (format[++i]) {
      case 'Y': std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(y)); break;
      case 'm': std::snprintf(buf, sizeof buf, "%02u", m); break;
      case 'd': std::snprintf(buf, sizeof buf, "%02u", d); break;
      case 'H': std::snprintf(buf, sizeof buf, "%02d", minutes / 60); break;
      case 'M': std::snprintf(buf, sizeof buf, "%02d", minutes % 60); break;
      default: buf[0] = format[i], buf[1] = 0;
    }
    out += buf;
  }
  return out;
}

// The span chooses the unit and the label format together: years from 730 days, months from 60,
// days from 2, and hours below that. Within a unit the step is coarsened until the ticks fit.
DateTicks dateTicks(double vmin, double vmax, int maxTicks) {
  if (vmax < vmin) std::swap(vmin, vmax);
  maxTicks = std::max(maxTicks, 2);
  const double span = vmax - vmin;
  int64_t y0, y1;
  unsigned m0, d0, m1, d1;
  civilFromDays(static_cast<int64_t>(std::floor(vmin)), y0, m0, d0);
  civilFromDays(static_cast<int64_t>(std::floor(vmax)), y1, m1, d1);
  auto inside = [&](double v) { return v >= vmin - 1e-9 && v <= vmax + 1e-9; };
  // The ticks of one unit and step; the first step giving at most maxTicks wins.
  auto choose = [&](const std::vector<double>& steps, const std::function<std::vector<double>(double)>& make) {
    std::vector<double> last;
    for (double step : steps) {
      last = make(step);
      if (static_cast<int>(last.size()) <= maxTicks) break;
    }
    // When even the coarsest step gives too many ticks, its result is returned all the same, so
    // maxTicks is an aim and not a guarantee.
    return last;
  };
  DateTicks out;
  if (span >= 365 * 2) {
    out.values = choose({1, 2, 4, 5, 10, 20, 50, 100, 200, 500, 1000}, [&](double step) {
      std::vector<double> v;
      const int64_t s = static_cast<int64_t>(step);
      // Starting at a multiple of the step keeps the ticks on the same years while the view pans.
      // With step 5 and a first year of 2013 the loop starts at 2010, which inside then rejects.
      for (int64_t y = (y0 / s) * s; y <= y1 + 1; y += s)
        if (double d = static_cast<double>(daysFromCivil(y, 1, 1)); inside(d)) v.push_back(d);
      return v;
    });
    out.format = "%Y";
  } else if (span >= 60) {
    out.values = choose({1, 2, 3, 4, 6, 12}, [&](double step) {
      std::vector<double> v;
      const int64_t s = static_cast<int64_t>(step);
      // Months are numbered through as year * 12 + month - 1. The steps all divide 12, so the
      // ticks fall on the same months in each year: step 3 gives January, April, July and October.
      for (int64_t index = y0 * 12 + (m0 - 1); index <= y1 * 12 + m1; ++index) {
        if ((index % 12) % s != 0) continue;
        const double d = static_cast<double>(daysFromCivil(index / 12, static_cast<unsigned>(index % 12 + 1), 1));
        if (inside(d)) v.push_back(d);
      }
      return v;
    });
    out.format = "%Y-%m";
  } else if (span >= 2) {
    out.values = choose({1, 2, 3, 7, 14}, [&](double step) {
      std::vector<double> v;
      // Counts multiples of the step from day 0 and not from vmin, so ticks stay on their dates
      // when the view moves. The 1e-9 keeps a tick that rounding has put just outside an edge.
      for (double d = std::ceil(vmin / step - 1e-9) * step; d <= vmax + 1e-9; d += step) v.push_back(d);
      return v;
    });
    out.format = "%Y-%m-%d";
  } else {
    out.values = choose({1, 2, 3, 4, 6, 12, 24}, [&](double hours) {
      std::vector<double> v;
      // The hour steps all divide 24, so ticks fall on the same clock times each day. With 6 hours
      // the step is 0.25, and a vmin of 1.1 gives a first tick at 1.25, which is 06:00.
      const double step = hours / 24;
      for (double d = std::ceil(vmin / step - 1e-9) * step; d <= vmax + 1e-9; d += step) v.push_back(d);
      return v;
    });
    out.format = "%m-%d %H:%M";
  }
  return out;
}

// Gives all the texts the same number of decimals, the fewest that show each value to within a
// thousandth of the range's power of ten. For 0, 0.25, 0.5 the threshold is 1e-4, one decimal
// misses 0.25 by 0.05, and two decimals give "0.00", "0.25", "0.50".
std::vector<std::string> formatTicks(const std::vector<double>& values) {
  std::vector<std::string> out;
  if (values.empty()) return out;
  double lo = values.front(), hi = values.front();
  for (double v : values) lo = std::min(lo, v), hi = std::max(hi, v);
  const double range = hi - lo;
  // With one distinct value there is no range, so its own magnitude sets the scale; a lone zero
  // uses 0, as log10 has no finite result for it.
  const double oom = range > 0 ? std::floor(std::log10(range)) : (hi != 0 ? std::floor(std::log10(std::abs(hi))) : 0);
  const double thresh = 1e-3 * std::pow(10, oom);
  int decimals = 0;
  for (; decimals < 12; ++decimals) {
    const double p = std::pow(10, decimals);
    bool ok = true;
    for (double v : values)
      if (std::abs(v - std::round(v * p) / p) >= thresh) ok = false;
    if (ok) break;
  }
  for (double v : values) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string text = buf;
    // A tiny negative value can print as "-0.00"; a text made up of just '-', '0' and '.' loses
    // its sign.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    out.push_back(text);
  }
  return out;
}

// ------------------------------------------------------------------------------------------ axes

void Axes::clear() {
  // Resets by moving a new Axes into this one, keeping its figure, rectangle, shared x and side.
  // The object stays at its address, so a twin's sharedX pointer to it remains valid, but
  // references to its former elements do not.
  Axes fresh;
  fresh.figure_ = figure_;
  fresh.l = l, fresh.b = b, fresh.r = r, fresh.t = t;
  fresh.sharedX = sharedX;
  fresh.yOnRight = yOnRight;
  *this = std::move(fresh);
}

size_t Axes::add(Element element) {
  elements.push_back(std::move(element));
  return elements.size() - 1;
}

// Lines have one counter, while bars, scatters and pie wedges share the other, so the first line
// and the first bar series both get "#1f77b4". A colour given by the caller does not advance a
// counter, and after ten colours the cycle starts over.
Color Axes::nextColor(bool patch) {
  int& counter = patch ? patchCycle_ : lineCycle_;
  const Color c = parseColor(colorCycle()[counter % colorCycle().size()]);
  ++counter;
  return c;
}

BarSeries& Axes::bar(const std::vector<double>& positions, const std::vector<double>& heights,
                     const std::vector<double>& bottoms, double width, std::optional<Color> color,
                     const std::string& label, double alpha) {
  BarSeries series;
  series.color = color ? *color : nextColor(true);
  series.label = label;
  series.alpha = alpha;
  // Surplus positions or heights are ignored, and a bar without a bottom starts at 0.
  const size_t n = std::min(positions.size(), heights.size());
  for (size_t i = 0; i < n; ++i) {
    const double base = i < bottoms.size() ? bottoms[i] : 0;
    // Positions are bar centres while Bar stores the left edge: position 2 with width 0.8 gives x
    // = 1.6. The base goes into stickyY_ so that ylim adds no margin beneath the bars.
    series.bars.push_back(Bar{positions[i] - width / 2, base, width, heights[i]});
    stickyY_.push_back(base);
  }
  return std::get<BarSeries>(elements[add(std::move(series))]);
}

BarSeries& Axes::barh(const std::vector<double>& positions, const std::vector<double>& widths,
                      const std::vector<double>& lefts, double height, std::optional<Color> color,
                      const std::string& label) {
  BarSeries series;
  series.horizontal = true;
  series.color = color ? *color : nextColor(true);
  series.label = label;
  const size_t n = std::min(positions.size(), widths.size());
  for (size_t i = 0; i < n; ++i) {
    // The mirror of bar: the base lies along x, so it goes into stickyX_ and xlim stops its margin
    // there.
    const double base = i < lefts.size() ? lefts[i] : 0;
    series.bars.push_back(Bar{base, positions[i] - height / 2, widths[i], height});
    stickyX_.push_back(base);
  }
  return std::get<BarSeries>(elements[add(std::move(series))]);
}

Line& Axes::plot(std::vector<double> xs, std::vector<double> ys, std::optional<Color> color,
                 const std::string& label) {
  Line line;
  line.xs = std::move(xs);
  line.ys = std::move(ys);
  line.color = color ? *color : nextColor(false);
  line.label = label;
  return std::get<Line>(elements[add(std::move(line))]);
}

Scatter& Axes::scatter(std::vector<double> xs, std::vector<double> ys, std::optional<Color> color,
                       const std::string& label) {
  Scatter s;
  s.xs = std::move(xs);
  s.ys = std::move(ys);
  s.color = color ? *color : nextColor(true);
  s.label = label;
  return std::get<Scatter>(elements[add(std::move(s))]);
}

Pie& Axes::pie(const std::vector<double>& sizes, const std::vector<std::string>& labels,
               const std::string& percentFormat, double startAngle, bool counterClockwise, double radius,
               const std::function<std::string(double)>& percentText) {
  // The sizes are checked before the axes are touched, so a throw for a negative size leaves them
  // as they were. Non-finite sizes are left out of the total.
  double total = 0;
  for (double s : sizes) {
    if (s < 0) throw Error("饼图数值不能为负数");
    if (std::isfinite(s)) total += s;
  }
  Pie pie;
  pie.radius = radius;
  pie.sizes = sizes;
  pie.labels = labels;
  double theta = startAngle;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // A non-finite size, or a total of 0, gives a wedge with no sweep that still takes its angles
    // and colour, so the indices keep matching sizes and labels. Sizes 1 and 3 from 90 degrees
    // counterclockwise give 90 to 180 and 180 to 450; clockwise they give 90 to 0 and 0 to -270.
    const double share = total > 0 && std::isfinite(sizes[i]) ? sizes[i] / total : 0;
    const double sweep = 360 * share * (counterClockwise ? 1 : -1);
    pie.angles.emplace_back(theta, theta + sweep);
    theta += sweep;
    pie.colors.push_back(nextColor(true));
    // The callback takes precedence over the format. The format goes to snprintf with one double,
    // so it must contain exactly one conversion for a double: "%.1f%%" turns a share of 0.25 into
    // "25.0%".
    if (percentText) {
      pie.percentTexts.push_back(percentText(share * 100));
    } else if (!percentFormat.empty()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, percentFormat.c_str(), share * 100);
      pie.percentTexts.push_back(buf);
    }
  }
  // The pie's own frame: no spines and no ticks, a fixed square view.
  for (Spine* s : {&top, &bottom, &left, &right}) s->visible = false;
  x.limits = std::pair{-1.25, 1.25};
  y.limits = std::pair{-1.25, 1.25};
  // An empty list is not the same as no list: ticks returns it as it is, whereas an unset
  // fixedTicks would have ticks computed for the limits.
  x.fixedTicks = std::vector<double>{};
  y.fixedTicks = std::vector<double>{};
  return std::get<Pie>(elements[add(std::move(pie))]);
}

// Text has no part in dataLimits, so adding one does not move the automatic view.
Text& Axes::text(double xPos, double yPos, std::string content, TextStyle style) {
  Text t;
  t.x = xPos;
  t.y = yPos;
  t.text = std::move(content);
  t.style = style;
  return std::get<Text>(elements[add(std::move(t))]);
}

AxLine& Axes::axhline(double value, Color color, const std::string& style, double alpha) {
  AxLine line;
  line.horizontal = true;
  line.value = value;
  line.color = color;
  line.style = style;
  line.alpha = alpha;
  return std::get<AxLine>(elements[add(line)]);
}

// Lists bars, lines and scatters in the order they were added. An empty label, or one starting
// with '_', keeps a series out of the legend.
std::vector<LegendEntry> Axes::legendEntries() const {
  std::vector<LegendEntry> out;
  for (const Element& e : elements) {
    if (auto* b = std::get_if<BarSeries>(&e)) {
      if (!b->label.empty() && b->label[0] != '_') out.push_back({LegendEntry::Patch, b->color, b->alpha, b->label});
    } else if (auto* l = std::get_if<Line>(&e)) {
      if (!l->label.empty() && l->label[0] != '_')
        out.push_back({LegendEntry::LineMarker, l->color, l->alpha, l->label, l->style, l->marker});
    } else if (auto* s = std::get_if<Scatter>(&e)) {
      if (!s->label.empty() && s->label[0] != '_')
        out.push_back({LegendEntry::ScatterMarker, s->color, s->alpha, s->label, "", Marker::Circle});
    }
  }
  return out;
}

Legend& Axes::setLegend(const std::string& loc, std::vector<LegendEntry> entries, bool useOwn) {
  Legend lg;
  lg.loc = loc;
  // The entries are fixed at this moment: a series added later appears after another call. With
  // useOwn the entries passed in are ignored.
  lg.entries = useOwn ? legendEntries() : std::move(entries);
  legend = std::move(lg);
  return *legend;
}

std::optional<std::pair<double, double>> Axes::dataLimits(bool xAxis) const {
  std::optional<std::pair<double, double>> range;
  for (const Element& e : elements) {
    if (auto* b = std::get_if<BarSeries>(&e)) {
      for (const Bar& bar : b->bars) {
        if (xAxis) {
          // Both edges are taken because a negative width or height puts the far edge below the
          // base.
          extend(range, bar.x);
          extend(range, bar.x + bar.width);
        } else {
          extend(range, bar.y);
          extend(range, bar.y + bar.height);
        }
      }
    } else if (auto* l = std::get_if<Line>(&e)) {
      for (double v : xAxis ? l->xs : l->ys) extend(range, v);
    } else if (auto* s = std::get_if<Scatter>(&e)) {
      for (double v : xAxis ? s->xs : s->ys) extend(range, v);
    } else if (auto* a = std::get_if<AxLine>(&e)) {
      // A horizontal line counts toward the y range and a vertical one toward the x range; neither
      // says anything about the other direction.
      if (a->horizontal != xAxis) extend(range, a->value);
    }
  }
  return range;
}

std::pair<double, double> Axes::xlim() const {
  // A twin takes its master's limits outright, inversion included, so the twin's own x data does
  // not widen the view.
  if (sharedX) return sharedX->xlim();
  const Axis& axis = x;
  std::pair<double, double> lim;
  if (axis.limits) {
    lim = *axis.limits;
  } else {
    lim = std::pair<double, double>{0, 1};
    if (auto data = dataLimits(true)) {
      auto [lo, hi] = nonsingular(data->first, data->second);
      const double delta = (hi - lo) * axis.margin;
      double nlo = lo - delta, nhi = hi + delta;
      // Cuts the margin back to a sticky edge lying between the data and the padded limit. For
      // data from 0 to 10 with margin 0.05 the padded range is -0.5 to 10.5, and a sticky 0 makes
      // it 0 to 10.5. Sticky values strictly inside the data have no effect.
      for (double s : stickyX_) {
        if (s <= lo && s > nlo) nlo = s;
        if (s >= hi && s < nhi) nhi = s;
      }
      lim = {nlo, nhi};
    }
  }
  // An inverted axis is reported with first > second, so callers that need an ordered range must
  // swap, as ticks and visibleTicks do.
  if (axis.inverted) std::swap(lim.first, lim.second);
  return lim;
}

// Same steps as xlim with the y data and stickyY_, but nothing is taken from sharedX: a twin
// scales its y axis by its own elements.
std::pair<double, double> Axes::ylim() const {
  const Axis& axis = y;
  std::pair<double, double> lim;
  if (axis.limits) {
    lim = *axis.limits;
  } else {
    lim = std::pair<double, double>{0, 1};
    if (auto data = dataLimits(false)) {
      auto [lo, hi] = nonsingular(data->first, data->second);
      const double delta = (hi - lo) * axis.margin;
      double nlo = lo - delta, nhi = hi + delta;
      for (double s : stickyY_) {
        if (s <= lo && s > nlo) nlo = s;
        if (s >= hi && s < nhi) nhi = s;
      }
      lim = {nlo, nhi};
    }
  }
  if (axis.inverted) std::swap(lim.first, lim.second);
  return lim;
}

double Axes::lengthPoints(bool xAxis) const {
  const double w = figure_ ? figure_->width : 6.4, h = figure_ ? figure_->height : 4.8;
  return xAxis ? (r - l) * w * 72 : (t - b) * h * 72;
}

std::vector<double> Axes::ticks(bool xAxis) const {
  const Axis& axis = xAxis ? (sharedX ? sharedX->x : x) : y;
  if (axis.fixedTicks) return *axis.fixedTicks;
  return ticks(xAxis, xAxis ? xlim() : ylim());
}

std::vector<Tick> Axes::visibleTicks(bool xAxis) const { return visibleTicks(xAxis, xAxis ? xlim() : ylim()); }

std::vector<double> Axes::ticks(bool xAxis, std::pair<double, double> view) const {
  const Axis& axis = xAxis ? (sharedX ? sharedX->x : x) : y;
  if (axis.fixedTicks) return *axis.fixedTicks;
  auto [lo, hi] = view;
  if (lo > hi) std::swap(lo, hi);
  // Allows three label sizes per tick along x, where texts run side by side, and two along y. An x
  // axis of 150 points with size 10 labels gives 5 intervals; the result is held between 1 and 9.
  const double space = lengthPoints(xAxis) / (axis.tickLabel.size * (xAxis ? 3 : 2));
  const int nbins = static_cast<int>(std::clamp(std::floor(space), 1.0, 9.0));
  // The date version takes a count of ticks and not of intervals, hence the extra one.
  if (axis.dates) return dateTicks(lo, hi, nbins + 1).values;
  return niceTicks(lo, hi, nbins);
}

// Labels are built parallel to all the ticks and filtered afterwards, so fixed labels stay with
// their positions: positions 0, 1, 2 with labels a, b, c in a view of 1 to 2 give b and c. Fixed
// labels come first, then the formatter, then dates, then plain numbers.
std::vector<Tick> Axes::visibleTicks(bool xAxis, std::pair<double, double> view) const {
  const Axis& axis = xAxis ? (sharedX ? sharedX->x : x) : y;
  std::vector<double> values = ticks(xAxis, view);
  auto [lo, hi] = view;
  if (lo > hi) std::swap(lo, hi);
  const double eps = (hi - lo) * 1e-10;
  std::vector<std::string> labels;
  if (axis.fixedLabels) {
    labels = *axis.fixedLabels;
  } else if (axis.formatter) {
    for (double v : values) labels.push_back(axis.formatter(v));
  } else if (axis.dates) {
    // Must arrive at the same tick count as ticks does, or the format could belong to a different
    // choice than the positions.
    const double space = lengthPoints(xAxis) / (axis.tickLabel.size * (xAxis ? 3 : 2));
    const std::string format =
        dateTicks(lo, hi, static_cast<int>(std::clamp(std::floor(space), 1.0, 9.0)) + 1).format;
    for (double v : values) labels.push_back(dateText(v, format));
  } else {
    // Ticks outside the view are kept from formatTicks, where they would affect the range and the
    // decimals. k advances just for the inside ticks, so both loops must use the same test.
    std::vector<double> inside;
    for (double v : values)
      if (v >= lo - eps && v <= hi + eps) inside.push_back(v);
    const std::vector<std::string> texts = formatTicks(inside);
    size_t k = 0;
    for (double v : values) labels.push_back(v >= lo - eps && v <= hi + eps ? texts[k++] : std::string());
  }
  std::vector<Tick> out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] < lo - eps || values[i] > hi + eps) continue;
    out.push_back({values[i], i < labels.size() ? labels[i] : std::string()});
  }
  return out;
}

void Axes::setTicks(bool xAxis, std::vector<double> positions, std::optional<std::vector<std::string>> labels) {
  Axis& axis = xAxis ? x : y;
  axis.fixedTicks = std::move(positions);
  // Passing no labels also discards earlier fixed ones, so that old texts do not end up on new
  // positions.
  axis.fixedLabels = std::move(labels);
}

void Axes::setGrid(bool on, const std::string& style, double alpha, std::optional<double> zorder, bool xAxis,
                   bool yAxis) {
  // An axis that is not selected becomes a null entry and keeps its settings, and without a zorder
  // the present one stays.
  for (Axis* axis : {xAxis ? &x : nullptr, yAxis ? &y : nullptr}) {
    if (!axis) continue;
    axis->grid = on;
    axis->gridStyle = style;
    axis->gridAlpha = alpha;
    if (zorder) axis->gridZorder = *zorder;
  }
}

// ------------------------------------------------------------------------------------------ figure

Figure::Figure(double widthInches, double heightInches, double dpiValue)
    : width(widthInches), height(heightInches), dpi(dpiValue) {}

// Destroys the axes, so references from addSubplot and twinx end here, and puts the margins back
// to the values new subplots start from.
void Figure::clear() {
  axes_.clear();
  left_ = 0.125, bottom_ = 0.11, right_ = 0.9, top_ = 0.88;
}

Axes& Figure::addSubplot() {
  // Each Axes has its own allocation, so its address holds while axes_ grows; callers' references
  // and the sharedX pointers of twins depend on that.
  auto axes = std::make_unique<Axes>();
  axes->figure_ = this;
  axes->l = left_, axes->b = bottom_, axes->r = right_, axes->t = top_;
  axes_.push_back(std::move(axes));
  return *axes_.back();
}

// The twin keeps a pointer to the master, which must therefore live as long as the twin is used.
// Its x ticks and labels are off because the master shows the same ones.
Axes& Figure::twinx(Axes& master) {
  Axes& twin = addSubplot();
  // addSubplot has just set the figure's margins; the master's rectangle replaces them so that the
  // two coincide even when the master was placed on its own.
  twin.l = master.l, twin.b = master.b, twin.r = master.r, twin.t = master.t;
  twin.sharedX = &master;
  twin.yOnRight = true;
  twin.face.a = 0;
  twin.x.ticksShown = false;
  twin.x.labelsShown = false;
  // The twin sits above its master; the master's legend stays visible through the clear face.
  return twin;
}

// Values not given stay as they are. The result is stored for later subplots and also written to
// all existing axes, replacing any rectangle of their own.
void Figure::subplotsAdjust(std::optional<double> left, std::optional<double> bottom, std::optional<double> right,
                            std::optional<double> top) {
  if (left) left_ = *left;
  if (bottom) bottom_ = *bottom;
  if (right) right_ = *right;
  if (top) top_ = *top;
  for (auto& a : axes_) a->l = left_, a->b = bottom_, a->r = right_, a->t = top_;
}

// Changes the size in inches and leaves dpi alone: 800 pixels at 100 dpi become 8 inches. At least
// one pixel is assumed, so the size never becomes zero or negative for a positive dpi.
void Figure::setSizePixels(int widthPx, int heightPx) {
  width = std::max(widthPx, 1) / dpi;
  height = std::max(heightPx, 1) / dpi;
}

// Rounds because width may be a pixel count divided by dpi, and multiplying back can land just
// below the whole number; truncation would then lose a pixel.
int Figure::widthPixels() const { return static_cast<int>(std::lround(width * dpi)); }
int Figure::heightPixels() const { return static_cast<int>(std::lround(height * dpi)); }

}  // namespace veltora::chart
