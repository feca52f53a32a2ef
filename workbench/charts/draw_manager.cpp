/*
 * Turns a table and a PlotRequest into a drawn figure. DrawManager::plot clears the figure, lets
 * preparePlot convert and sum the Y column and derive positions, labels and a title, and passes
 * the result to the drawing function for the chart kind. These functions share a Ctx that refers
 * to the manager and the prepared data, add elements to the current axes and record where the main
 * ones sit. Groups are numbered by first occurrence, so bars and legends follow the table's row
 * order unless a chart sorts them. Failures are thrown and may leave the figure partly drawn.
 */
#include "workbench/charts/draw_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <span>
#include <unordered_map>

#include "core/chart/render.h"
#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/excerpt.h"

namespace veltora::workbench {

using chart::Axes;
using chart::Color;
using chart::HAlign;
using chart::TextStyle;
using chart::VAlign;
using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

const Color kDarkFace = chart::parseColor("#2B313F");
const Color kLight = chart::parseColor("#eeedef");
const Color kSpine = chart::parseColor("#5a6373");

// An empty name counts as no choice; usable() also asks that the table has the column. The order
// of the tests matters, since *c is valid only when c holds a value.
bool given(const ColumnChoice& c) { return c && !c->empty(); }
bool usable(const ColumnChoice& c, const Table& t) { return given(c) && t.has(*c); }

// Accepts a text only if all of it, apart from outer white space, is a number: " 12.5 " gives
// 12.5, while "12a", "1 2" and "" give no value. strtod also reads "inf" and "nan", so the result
// need not be finite.
std::optional<double> parseNumber(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  if (a == b) return std::nullopt;
  const std::string s(text.substr(a, b - a));
  char* end = nullptr;
  // strtod stops at the first character it cannot use; the comparison with the end of the text
  // below is what rejects trailing characters.
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  if (s.find_first_of("xXpP") != std::string::npos) return std::nullopt;  // no hex floats
  return v;
}

// Booleans count as 1 and 0 and a date as its nanosecond count. Kinds without a number give no
// value, which numbers() leaves as NaN.
std::optional<double> cellNumber(const Cell& c) {
  switch (c.kind()) {
    case Cell::Kind::Int: return static_cast<double>(c.asInt());
    case Cell::Kind::Float: return c.asFloat();
    case Cell::Kind::Bool: return c.asBool() ? 1.0 : 0.0;
    case Cell::Kind::DateTime: return static_cast<double>(c.asDateTime().ns);
    case Cell::Kind::Text: return parseNumber(c.asText());
    default: return std::nullopt;
  }
}

// The values of a numeric column as doubles (NaN for missing).
std::vector<double> numbers(const Column& column) {
  const size_t n = column.size();
  // Starting from NaN means a row that no branch fills reads as missing.
  std::vector<double> out(n, kNaN);
  switch (column.type()) {
    case ColumnType::Int64: {
      auto v = column.int64s();
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<double>(v[i]);
      break;
    }
    case ColumnType::Float64: {
      auto v = column.float64s();
      std::copy(v.begin(), v.end(), out.begin());
      break;
    }
    case ColumnType::Bool: {
      auto v = column.bools();
      for (size_t i = 0; i < n; ++i) out[i] = v[i] ? 1 : 0;
      break;
    }
    case ColumnType::Text: {
      // Each distinct text is parsed once and the rows only look up the result by code: a million
      // rows with ten different texts need ten parses. The missing code has no dictionary entry
      // and must be tested before the lookup.
      const auto& dict = column.dictionary();
      std::vector<double> byCode(dict.size());
      for (size_t k = 0; k < dict.size(); ++k) byCode[k] = parseNumber(dict.at(static_cast<uint32_t>(k))).value_or(kNaN);
      auto codes = column.codes();
      for (size_t i = 0; i < n; ++i) out[i] = codes[i] == Column::kMissingCode ? kNaN : byCode[codes[i]];
      break;
    }
    default:
      for (size_t i = 0; i < n; ++i) {
        if (auto v = cellNumber(column.at(i))) out[i] = *v;
      }
  }
  return out;
}

std::vector<std::string> texts(const Column& column) {
  std::vector<std::string> out(column.size());
  for (size_t i = 0; i < column.size(); ++i) out[i] = column.text(i);
  return out;
}

// Text key columns: groups straight from the dictionary codes (distinct codes are distinct texts),
// numbered in order of first occurrence. Empty when the columns are not all text or the code space
// is too large for a direct table.
std::optional<table::GroupIndex> textGroups(const Table& t, const std::vector<std::string>& keys) {
  std::vector<const Column*> columns;
  // The number of possible key combinations, with one spare code per column. It is checked after
  // each factor, so the product cannot overflow, and the cap of 2^24 bounds the direct table at 64
  // MiB.
  uint64_t space = 1;
  for (const std::string& key : keys) {
    const Column& c = t.column(key);
    if (c.type() != ColumnType::Text) return std::nullopt;
    columns.push_back(&c);
    space *= c.dictionary().size() + 1;
    if (space > (1u << 24)) return std::nullopt;
  }
  table::GroupIndex index;
  const size_t rows = t.rowCount();
  index.groupOfRow.assign(rows, table::GroupIndex::kNoGroup);
  std::vector<uint32_t> idOf(static_cast<size_t>(space), table::GroupIndex::kNoGroup);
  std::vector<uint32_t> firstRows;
  std::vector<std::span<const uint32_t>> codes;
  std::vector<uint64_t> sizes;
  for (const Column* c : columns) codes.push_back(c->codes()), sizes.push_back(c->dictionary().size());
  for (size_t row = 0; row < rows; ++row) {
    uint64_t key = 0;
    bool missing = false;
    for (size_t k = 0; k < codes.size(); ++k) {
      const uint32_t code = codes[k][row];
      if (code == Column::kMissingCode) {
        missing = true;
        break;
      }
      // Reads the codes as digits of one number. With dictionaries of 3 and 4 texts the space is 4
      // * 5 = 20, and codes 2 and 3 give 2 * 5 + 3 = 13, so different combinations never share a
      // slot.
      key = key * (sizes[k] + 1) + code;
    }
    if (missing) continue;
    // A reference into the table: the first row with a new combination writes the next free number
    // through it, which yields numbering by first occurrence.
    uint32_t& id = idOf[key];
    if (id == table::GroupIndex::kNoGroup) {
      id = static_cast<uint32_t>(firstRows.size());
      firstRows.push_back(static_cast<uint32_t>(row));
    }
    index.groupOfRow[row] = id;
  }
  index.groupCount = static_cast<uint32_t>(firstRows.size());
  // One row per group, taken from the row where it first appeared, so row g of keys describes
  // group g.
  index.keys = t.select(keys).take(firstRows);
  index.keys.resetRowLabels();
  return index;
}

// Groups by `keys` numbered in order of first occurrence (rows with a missing key in no group).
table::GroupIndex groupsInOrder(const Table& t, const std::vector<std::string>& keys) {
  // The general grouping below gives no order to rely on, so its groups are renumbered; textGroups
  // already numbers them as wanted.
  if (auto fast = textGroups(t, keys)) return std::move(*fast);
  table::GroupIndex index = table::groupRows(t, keys);
  std::vector<uint32_t> first(index.groupCount, UINT32_MAX);
  for (uint32_t row = 0; row < index.groupOfRow.size(); ++row) {
    const uint32_t g = index.groupOfRow[row];
    if (g != table::GroupIndex::kNoGroup && first[g] == UINT32_MAX) first[g] = row;
  }
  // order lists old group numbers by first row and rank is its inverse. If groups 0, 1 and 2 first
  // occur in rows 5, 0 and 3, order is 1, 2, 0 and rank turns old group 0 into 2, 1 into 0 and 2
  // into 1.
  std::vector<uint32_t> order(index.groupCount);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return first[a] < first[b]; });
  std::vector<uint32_t> rank(index.groupCount);
  for (uint32_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
  for (uint32_t& g : index.groupOfRow)
    if (g != table::GroupIndex::kNoGroup) g = rank[g];
  // The key rows must be reordered with the same order as the row numbers, or the labels would
  // belong to other groups.
  index.keys = index.keys.take(order);
  index.keys.resetRowLabels();
  return index;
}

// With whole set, each value is cast without a test. The caller must pass no NaN then, since
// casting one to an integer is undefined.
Column wholeOrFloat(const std::vector<double>& values, bool whole) {
  if (!whole) return Column::float64s(values);
  std::vector<int64_t> ints(values.size());
  for (size_t i = 0; i < values.size(); ++i) ints[i] = static_cast<int64_t>(values[i]);
  return Column::int64s(std::move(ints));
}

// Distinct values of a column in order of first occurrence, with the rows of each (missing values
// form no group).
struct Distinct {
  // Entry g of values and of textsOf belongs to the group that groupOfRow numbers g.
  std::vector<Cell> values;
  std::vector<std::string> textsOf;
  std::vector<uint32_t> groupOfRow;  // kNoGroup for missing
  size_t size() const { return values.size(); }
};

Distinct distinct(const Table& t, const std::string& name) {
  const table::GroupIndex index = groupsInOrder(t, {name});
  Distinct d;
  d.groupOfRow = index.groupOfRow;
  const Column& keys = index.keys.column(0);
  for (size_t g = 0; g < keys.size(); ++g) {
    d.values.push_back(keys.at(g));
    d.textsOf.push_back(keys.text(g));
  }
  return d;
}

// Labels at 45 degrees are right-aligned, so that the end of each text, not its middle, sits at
// its tick.
void rotatedXTicks(Axes& ax, std::vector<double> positions, std::vector<std::string> labels) {
  ax.setTicks(true, std::move(positions), std::move(labels));
  ax.x.tickLabel.rotation = 45;
  ax.x.tickLabel.ha = HAlign::Right;
  ax.x.tickAlignSet = true;
}

TextStyle textStyle(double size, HAlign ha, VAlign va) {
  TextStyle st;
  st.size = size;
  st.ha = ha;
  st.va = va;
  return st;
}

// A translucent white box without a visible edge, which keeps a point label readable where a line
// passes behind it.
chart::TextBox labelBox() {
  chart::TextBox box;
  box.rounded = true;
  box.pad = 0.1;
  box.face = Color{1, 1, 1, 1};
  box.edge = Color{0, 0, 0, 0};
  box.alpha = 0.7;
  return box;
}

void draggableLegend(Axes& ax, const std::string& loc) {
  ax.setLegend(loc).draggable = true;
}

std::string tickValueText(double t) { return chart::numberText(t); }

// Y axis look of the bar chart: visible, ticks out, fixed at the current positions, whole values
// written as whole numbers.
void barYAxis(Axes& ax) {
  ax.y.ticksShown = ax.y.labelsShown = true;
  ax.y.ticksOut = true;
  ax.y.tickLength = 6;
  ax.y.tickWidth = 1;
  ax.y.tickLabel.size = 10;
  // The positions are read at the time of the call and then fixed together with their texts. Later
  // changes to limits or margins therefore need another call.
  std::vector<double> ticks = ax.ticks(false);
  std::vector<std::string> labels;
  for (double t : ticks) labels.push_back(tickValueText(t));
  ax.setTicks(false, std::move(ticks), std::move(labels));
}

}  // namespace

// These strings are more than display texts: preparePlot, plot, finish and the dialog compare
// against them and saved schemes store them. Renaming one means changing all those places.
const std::vector<std::string>& plotTypes() {
  static const std::vector<std::string> kinds = {"饼图", "柱状图", "横向柱状图", "分组柱状图", "折线图", "散点图", "帕累托图"};
  return kinds;
}

// Whole values print without decimals and others with one, so 12.34 becomes "12.3". The finite
// test sends infinities to snprintf.
std::string totalText(double value) {
  if (std::isfinite(value) && value == std::floor(value)) return chart::numberText(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

// Makes a column numeric in place and picks the narrowest type: "1", "2" become integers, "1",
// "2.5" become floats, and "1", "x" become an object column holding 1 and an empty cell. An Int64
// column is returned untouched, which also spares large integers the rounding of a trip through
// double.
Table& convert_column(Table& df, const std::string& col_name) {
  const size_t position = df.position(col_name);
  if (df.column(position).type() == ColumnType::Int64) return df;  // whole numbers already
  const std::vector<double> values = numbers(df.column(position));
  bool whole = true, anyMissing = false;
  for (double v : values) {
    if (std::isnan(v)) anyMissing = true;
    else if (!std::isfinite(v) || v != std::floor(v)) whole = false;
  }
  if (!whole) {
    df.replace(position, Column::float64s(values));
  } else if (!anyMissing) {
    df.replace(position, wholeOrFloat(values, true));
  } else {
    // An integer column has no place for a missing value, so whole numbers with gaps go into
    // cells, where the unfilled ones stay missing.
    std::vector<Cell> cells(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      if (!std::isnan(values[i])) cells[i] = Cell::integer(static_cast<int64_t>(values[i]));
    df.replace(position, Column::objects(std::move(cells)));
  }
  return df;
}

// ------------------------------------------------------------------------------------------ prepare

PreparedPlot preparePlot(const Table& data, const PlotRequest& request) {
  // Reduces the table to what the chart shows. First Y becomes numeric, then rows are summed per
  // key where a label column allows it, and last the X positions, Y values, labels and title are
  // read from the resulting table. It changes its own table and request, not those of the caller.
  PreparedPlot p;
  p.request = request;
  PlotRequest& r = p.request;
  p.df = data;
  if (!r.y_values_col || !p.df.has(*r.y_values_col)) throw Error("请选择有效的Y数值列");
  const std::string y = *r.y_values_col;
  convert_column(p.df, y);
  {
    const Column& yc = p.df.column(y);
    // After convert_column an object column can only mean whole numbers with gaps, so both types
    // let the sums be stored as integers.
    p.yWhole = yc.type() == ColumnType::Int64 || yc.type() == ColumnType::Object;
  }
  const std::string& kind = r.plot_type;
  const bool known = std::find(plotTypes().begin(), plotTypes().end(), kind) != plotTypes().end();
  // Only a known kind with an existing label column is summed. Otherwise the rows are plotted one
  // by one as they are.
  if (known && given(r.x_label_col) && p.df.has(*r.x_label_col) && given(r.y_values_col)) {
    const Table& w = p.df;
    const bool xUsable = usable(r.x_values_col, w);
    const bool gUsable = usable(r.group_col, w);
    const bool pieLike = kind == "饼图" || kind == "帕累托图";
    std::vector<std::string> keys = {*r.x_label_col};
    // How X values take part depends on the choices. Without a group column they become a further
    // key, so label A at X 1 and at X 2 stays two points. With a group column they are reduced to
    // one value per label and group. Pie and Pareto charts leave them out.
    bool meanOrFirst = false;
    if (gUsable) keys.push_back(*r.group_col);
    if (xUsable && !pieLike && !gUsable) keys.push_back(*r.x_values_col);
    if (xUsable && !pieLike && gUsable) meanOrFirst = true;
    const table::GroupIndex index = groupsInOrder(w, keys);
    const std::vector<double> ys = numbers(w.column(y));
    std::vector<double> sums(index.groupCount, 0);
    for (size_t row = 0; row < ys.size(); ++row) {
      const uint32_t g = index.groupOfRow[row];
      // Rows with a missing key belong to no group and drop out here. A missing Y adds nothing, so
      // a group whose Y values are all missing sums to 0.
      if (g != table::GroupIndex::kNoGroup && !std::isnan(ys[row])) sums[g] += ys[row];
    }
    Table out = index.keys;
    out.append(y, wholeOrFloat(sums, p.yWhole));
    if (meanOrFirst) {
      const std::vector<double> xs = numbers(w.column(*r.x_values_col));
      // Distinct X values per group, needed only to find out whether some group has more than one.
      std::vector<std::vector<double>> seen(index.groupCount);
      std::vector<double> total(index.groupCount, 0), first(index.groupCount, kNaN);
      std::vector<size_t> count(index.groupCount, 0);
      for (size_t row = 0; row < xs.size(); ++row) {
        const uint32_t g = index.groupOfRow[row];
        if (g == table::GroupIndex::kNoGroup || std::isnan(xs[row])) continue;
        if (std::find(seen[g].begin(), seen[g].end(), xs[row]) == seen[g].end()) seen[g].push_back(xs[row]);
        if (count[g] == 0) first[g] = xs[row];
        total[g] += xs[row];
        ++count[g];
      }
      size_t most = 0;
      for (const auto& s : seen) most = std::max(most, s.size());
      std::vector<double> xv(index.groupCount);
      bool xWhole = true;
      for (size_t g = 0; g < xv.size(); ++g) {
        // One rule serves the whole table: if any group holds several distinct X values, every
        // group gets its mean, else the first value. X values 1, 1 and 4 give (1 + 1 + 4) / 3 = 2,
        // so repeated values carry weight. A group without X values gets NaN.
        xv[g] = most > 1 ? (count[g] ? total[g] / count[g] : kNaN) : first[g];
        if (!std::isnan(xv[g]) && xv[g] != std::floor(xv[g])) xWhole = false;
        if (std::isnan(xv[g])) xWhole = false;
      }
      // Means stay floats even when they happen to be whole; only untouched whole values return to
      // integers.
      out.append(*r.x_values_col, wholeOrFloat(xv, xWhole && most <= 1));
    }
    if (pieLike && xUsable) r.x_values_col.reset();
    // w refers to p.df and sees the new table from here on, so nothing below may use it for the
    // original rows.
    p.df = std::move(out);
    p.aggregated = true;
    // The summed table holds only its keys, Y and perhaps X. A Y label column survives only if it
    // is one of these; otherwise the choice is dropped, so the drawing functions do not look for
    // it.
    if (given(r.y_label_col) && !p.df.has(*r.y_label_col)) r.y_label_col.reset();
  }
  const Table& df = p.df;
  const size_t n = df.rowCount();
  // Numeric X values are preferred for positions. Without them the rows are placed at 0, 1, 2 and
  // so on, provided there is a label column to name them.
  if (kind != "帕累托图" && r.x_values_col && df.has(*r.x_values_col)) {
    const Column& xc = df.column(*r.x_values_col);
    p.x_data = numbers(xc);
    for (size_t i = 0; i < n; ++i) {
      // NaN alone is ambiguous: a missing cell is allowed, but a cell with content that is not a
      // number, such as "12a", stops the plot and is quoted in the message.
      if (std::isnan(p.x_data[i]) && !xc.isMissing(i))
        throw Error("X数值列 '" + *r.x_values_col + "' 含有非数值: " + text::boundedExcerpt(xc.text(i)));
    }
  } else if (r.x_label_col && df.has(*r.x_label_col)) {
    p.x_data.resize(n);
    std::iota(p.x_data.begin(), p.x_data.end(), 0.0);
  } else {
    throw Error("请至少选择X数值列或X标签列");
  }
  p.y_data = numbers(df.column(y));
  if (r.x_label_col && df.has(*r.x_label_col)) {
    p.x_labels = texts(df.column(*r.x_label_col));
  } else {
    // Without a label column the row number, counted from 0, serves as the label.
    for (size_t i = 0; i < n; ++i) p.x_labels.push_back(std::to_string(i));
  }
  p.title = y + " 的" + kind;
  if (given(r.x_label_col)) p.title += " (" + *r.x_label_col + ")";
  return p;
}

// ------------------------------------------------------------------------------------------ manager

DrawManager::DrawManager(WarningBox warn) : warn_(std::move(warn)) {
  figure.face = kDarkFace;
  axes = &figure.addSubplot();
  axes->face = kDarkFace;
  for (chart::Axis* a : {&axes->x, &axes->y}) {
    a->tickColor = kLight;
    a->tickLabel.color = kLight;
    a->labelStyle.color = kLight;
  }
  for (chart::Spine* s : {&axes->top, &axes->bottom, &axes->left, &axes->right}) s->color = kSpine;
  axes->titleStyle.color = kLight;
}

// Before set_data has supplied a table the list is empty instead of an error.
std::vector<std::string> DrawManager::get_columns() const {
  if (!current_data) return {};
  return current_data->names();
}

// axes pointed into the figure that was just cleared, so it must be set to the new subplot before
// anything draws. The records are emptied for the same reason: they hold indices into the old
// element lists.
chart::Figure& DrawManager::clear_canvas() {
  figure.clear();
  figure.face = Color{1, 1, 1, 1};
  axes = &figure.addSubplot();
  plotted_elements.clear();
  return figure;
}

// Writes the figure in its present state, including any legend or grid switches made since the
// plot.
void DrawManager::export_high_res(const std::string& filename, double dpi) {
  chart::SaveOptions options;
  options.dpi = dpi;
  chart::saveFigure(figure, filename, options);
}

namespace {

struct Ctx {
  // Both are references, so the manager and the prepared plot must outlive the context; plot()
  // keeps them on its stack for the whole call.
  DrawManager& m;
  PreparedPlot& p;
  Axes& ax() { return *m.axes; }
  const PlotRequest& r() const { return p.request; }
  // Notes the element added last to the given axes. It must therefore follow directly on the call
  // that added the bars, line or points; a text added in between would be recorded instead.
  void record(PlottedElement::Kind kind, const Axes& on, const std::string& label) {
    size_t index = 0;
    for (size_t i = 0; i < m.figure.axes().size(); ++i)
      if (m.figure.axes()[i].get() == &on) index = i;
    m.plotted_elements.push_back({kind, index, on.elements.size() - 1, label});
  }
};

// Common finish; returns the figure.
chart::Figure* finish(Ctx& c) {
  const PlotRequest& r = c.r();
  const std::string& kind = r.plot_type;
  Axes& ax = c.ax();
  // Pie, Pareto and bar charts skip this block and keep the axis labels, ticks and legend their
  // own functions set.
  if (kind != "饼图" && kind != "帕累托图" && kind != "柱状图" && kind != "横向堆叠柱状图") {
    ax.x.label = given(r.x_label_col) ? *r.x_label_col : "X轴";
    ax.y.label = *r.y_values_col;
    if (c.p.x_labels.size() <= 20) rotatedXTicks(ax, c.p.x_data, c.p.x_labels);
    // One entry, naming the first drawn series.
    const std::string label = given(r.y_label_col) ? *r.y_label_col : *r.y_values_col;
    std::vector<chart::LegendEntry> entries = ax.legendEntries();
    std::vector<chart::LegendEntry> one;
    // Stops at the first bar series, line or scatter and copies its colour and opacity into the
    // legend entry; texts and other elements are passed over.
    for (const chart::Element& e : ax.elements) {
      chart::LegendEntry entry;
      if (auto* b = std::get_if<chart::BarSeries>(&e)) entry = {chart::LegendEntry::Patch, b->color, b->alpha, label};
      else if (auto* l = std::get_if<chart::Line>(&e))
        entry = {chart::LegendEntry::LineMarker, l->color, l->alpha, label, l->style, l->marker};
      else if (auto* s = std::get_if<chart::Scatter>(&e))
        entry = {chart::LegendEntry::ScatterMarker, s->color, s->alpha, label, "", chart::Marker::Circle};
      else continue;
      one.push_back(entry);
      break;
    }
    chart::Legend& lg = ax.setLegend("upper right", one, false);
    lg.draggable = true;
  }
  c.m.figure.tightLayout();
  return &c.m.figure;
}

// Gives rows with the same label the same X position when no X column was chosen: labels A, B, A
// become 0, 1, 0. Several groups of one label thus line up above one tick.
void autoXPositions(Ctx& c) {
  PlotRequest& r = c.p.request;
  Table& df = c.p.df;
  if ((!given(r.x_values_col) || *r.x_values_col == kNoColumn) && usable(r.x_label_col, df)) {
    const Distinct d = distinct(df, *r.x_label_col);
    // Missing labels count as one value of their own.
    std::vector<double> pos(df.rowCount());
    // The shared position of the missing labels, one past the last real label, fixed when the
    // first of them is met.
    uint32_t missingPos = UINT32_MAX;
    const Column& labels = df.column(*r.x_label_col);
    for (size_t i = 0; i < pos.size(); ++i) {
      const uint32_t g = d.groupOfRow[i];
      if (g != table::GroupIndex::kNoGroup) {
        pos[i] = g;
      } else {
        (void)labels;
        if (missingPos == UINT32_MAX) missingPos = static_cast<uint32_t>(d.size());
        pos[i] = missingPos;
      }
    }
    // Stored as a real column and entered in the prepared request, because the grouped branch and
    // groupedTicks read positions through the X column name.
    df.assign("_auto_x_values", Column::float64s(pos));
    r.x_values_col = "_auto_x_values";
    c.p.x_data = pos;
  }
}

void pointLabels(Axes& ax, const std::vector<double>& xs, const std::vector<double>& ys,
                 const std::vector<std::string>& labels, VAlign va, bool box) {
  // The three lists are walked together, so the shortest one decides how many points get a label.
  const size_t n = std::min({xs.size(), ys.size(), labels.size()});
  for (size_t i = 0; i < n; ++i) {
    chart::Text& t = ax.text(xs[i], ys[i], labels[i], textStyle(9, HAlign::Center, va));
    if (box) t.box = labelBox();
  }
}

// Rows of `df` per distinct value of `col` (first occurrence), missing values a group of their own
// that holds no rows.
struct GroupRows {
  // labels[i] names the group whose row numbers are in rows[i], in table order.
  std::vector<std::string> labels;
  std::vector<std::vector<uint32_t>> rows;
};

GroupRows groupRowsOf(const Table& df, const std::string& col) {
  GroupRows out;
  const Distinct d = distinct(df, col);
  out.labels = d.textsOf;
  out.rows.resize(d.size());
  bool missing = false;
  size_t missingAt = 0;
  for (uint32_t i = 0; i < d.groupOfRow.size(); ++i) {
    const uint32_t g = d.groupOfRow[i];
    if (g != table::GroupIndex::kNoGroup) {
      out.rows[g].push_back(i);
    } else if (!missing) {
      missing = true;
      // The missing value's place: after the values that occurred before it.
      size_t before = 0;
      // Counts the groups that appeared before the first missing value. For a, missing, b the
      // count is 1, so the extra group is placed between a and b and b moves to index 2.
      for (uint32_t k = 0; k < i; ++k)
        if (d.groupOfRow[k] != table::GroupIndex::kNoGroup) before = std::max<size_t>(before, d.groupOfRow[k] + 1);
      missingAt = before;
    }
  }
  if (missing) {
    out.labels.insert(out.labels.begin() + missingAt, df.column(col).text(0) == "NaT" ? "NaT" : "nan");
    out.rows.insert(out.rows.begin() + missingAt, std::vector<uint32_t>{});
  }
  return out;
}

// Sorted distinct X values with the X label of the first row holding each.
void groupedTicks(Ctx& c) {
  // Expects the X column to exist, which the grouped branch checks before it draws. X values 3, 1,
  // 3 with labels C, A, D give ticks 1 and 3 named A and C.
  const PlotRequest& r = c.r();
  const Table& df = c.p.df;
  if (!usable(r.x_label_col, df)) return;
  // More than 20 labels would overlap on the axis, so the default numeric ticks are kept.
  if (distinct(df, *r.x_label_col).size() > 20) return;
  const std::vector<double> xs = numbers(df.column(*r.x_values_col));
  const Column& labels = df.column(*r.x_label_col);
  std::vector<double> positions;
  for (double v : xs)
    if (!std::isnan(v)) positions.push_back(v);
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<std::string> texts;
  for (double pos : positions) {
    for (size_t i = 0; i < xs.size(); ++i) {
      if (xs[i] == pos) {
        texts.push_back(labels.text(i));
        break;
      }
    }
  }
  rotatedXTicks(c.ax(), positions, texts);
}

// ---- 柱状图 ----

struct Pivot {
  // Every list in amounts has one entry per unit, and units and unitValues run in the same order.
  std::vector<std::string> units;            // label texts in order of first occurrence
  std::vector<Cell> unitValues;
  std::vector<std::string> groups;           // group texts
  std::vector<std::vector<double>> amounts;  // [group][unit]
};

// Spreads the rows into a dense grid of groups by units. A pair that does not occur stays 0, so
// each series has a bar for every unit and stacking can add position by position. Rows with a
// missing label, group or Y are left out.
Pivot pivotOf(const Table& df, const std::string& labelCol, const std::string& groupCol, const std::string& y) {
  Pivot p;
  const Distinct units = distinct(df, labelCol);
  const Distinct groups = distinct(df, groupCol);
  if (df.rowCount() == 0) throw Error(table::missingColumnMessage(labelCol));
  p.units = units.textsOf;
  p.unitValues = units.values;
  p.groups = groups.textsOf;
  p.amounts.assign(groups.size(), std::vector<double>(units.size(), 0));
  const std::vector<double> ys = numbers(df.column(y));
  for (size_t i = 0; i < ys.size(); ++i) {
    const uint32_t u = units.groupOfRow[i], g = groups.groupOfRow[i];
    if (u == table::GroupIndex::kNoGroup || g == table::GroupIndex::kNoGroup || std::isnan(ys[i])) continue;
    p.amounts[g][u] += ys[i];
  }
  return p;
}

// Stacks one series per group when a group and a label column are there, and otherwise draws one
// bar per row of the prepared table.
chart::Figure* drawBar(Ctx& c) {
  const PlotRequest& r = c.r();
  Table& df = c.p.df;
  Axes& ax = c.ax();
  const bool stacked = given(r.group_col) && df.has(*r.group_col) && given(r.x_label_col);
  if (stacked) {
    if (!df.has(*r.x_label_col)) throw Error(table::missingColumnMessage(*r.x_label_col));
    const Pivot pv = pivotOf(df, *r.x_label_col, *r.group_col, *r.y_values_col);
    const size_t n = pv.units.size();
    std::vector<double> positions(n);
    if (usable(r.x_values_col, df)) {
      const std::vector<double> xs = numbers(df.column(*r.x_values_col));
      const Column& labels = df.column(*r.x_label_col);
      // One position per label: if rows of the same label carry different X values, the last one
      // wins. Label A with 2 in one group and 4 in the next stands at 4.
      std::unordered_map<std::string, double> map;
      for (size_t i = 0; i < xs.size(); ++i)
        if (!labels.isNa(i)) map[labels.text(i)] = xs[i];
      for (size_t u = 0; u < n; ++u) positions[u] = map.count(pv.units[u]) ? map[pv.units[u]] : kNaN;
    } else {
      std::iota(positions.begin(), positions.end(), 0.0);
    }
    // The top of the stack so far. Amounts 3, 5 and then 2, 0 start the second series at 3, 5 and
    // end with totals 5, 5, which the labels and the axis limit below use.
    std::vector<double> bottom(n, 0);
    for (size_t g = 0; g < pv.groups.size(); ++g) {
      ax.bar(positions, pv.amounts[g], bottom, 0.8, std::nullopt, pv.groups[g]);
      c.record(PlottedElement::Bars, ax, pv.groups[g]);
      for (size_t u = 0; u < n; ++u) bottom[u] += pv.amounts[g][u];
    }
    rotatedXTicks(ax, positions, pv.units);
    draggableLegend(ax, "upper right");
    if (usable(r.y_label_col, df)) {
      for (size_t u = 0; u < n; ++u)
        ax.text(positions[u], bottom[u], totalText(bottom[u]), textStyle(9, HAlign::Center, VAlign::Bottom));
    }
    ax.x.label = given(r.x_label_col) ? *r.x_label_col : "X轴";
    ax.y.label = *r.y_values_col;
    barYAxis(ax);
    c.m.figure.subplotsAdjust(0.1, 0.25, 0.9, 0.75);
    const double maxHeight = n ? *std::max_element(bottom.begin(), bottom.end()) : 0;
    // Leaves 30 percent of room above the tallest stack for totals and legend: a maximum of 100
    // gives an axis up to 130.
    ax.y.limits = std::pair{0.0, maxHeight * 1.3};
    ax.x.margin = 0.1;
    // barYAxis reads the ticks when it is called, so it follows the change of the limits.
    barYAxis(ax);
  } else {
    chart::BarSeries& bars = ax.bar(c.p.x_data, c.p.y_data, {}, 0.8, std::nullopt, *r.y_values_col);
    (void)bars;
    c.record(PlottedElement::Bars, ax, *r.y_values_col);
    draggableLegend(ax, "upper right");
    if (usable(r.x_label_col, df)) rotatedXTicks(ax, c.p.x_data, c.p.x_labels);
    ax.x.label = given(r.x_label_col) ? *r.x_label_col : "X轴";
    ax.y.label = *r.y_values_col;
    barYAxis(ax);
    c.m.figure.tightLayout();
    ax.y.margin = 0.1;
    barYAxis(ax);
    if (!usable(r.group_col, df) && usable(r.y_label_col, df)) {
      const std::vector<std::string> labels = texts(df.column(*r.y_label_col));
      // The bars are found through their recorded index, which works because they are the last
      // entry in plotted_elements.
      const chart::BarSeries& series = std::get<chart::BarSeries>(ax.elements[c.m.plotted_elements.back().element]);
      const size_t n = std::min(series.bars.size(), labels.size());
      std::vector<std::tuple<double, double>> at;
      // All label positions are collected before the first text is added, since ax.text extends
      // the element list the series lives in.
      for (size_t i = 0; i < n; ++i) at.emplace_back(series.left(i) + series.widthOf(i) / 2, series.heightOf(i));
      for (size_t i = 0; i < n; ++i)
        ax.text(std::get<0>(at[i]), std::get<1>(at[i]), labels[i], textStyle(9, HAlign::Center, VAlign::Bottom));
    }
  }
  return finish(c);
}

// ---- 折线图 and 散点图 ----

chart::Figure* drawLineOrScatter(Ctx& c, bool line) {
  autoXPositions(c);
  const PlotRequest& r = c.r();
  Table& df = c.p.df;
  Axes& ax = c.ax();
  const std::string word = line ? " 的折线图" : " 的散点图";
  if (!usable(r.group_col, df)) {
    if (line) {
      chart::Line& l = ax.plot(c.p.x_data, c.p.y_data, std::nullopt, *r.y_values_col);
      l.marker = chart::Marker::Circle;
      l.width = 2;
      l.markerSize = 6;
      c.record(PlottedElement::Line, ax, *r.y_values_col);
    } else {
      ax.scatter(c.p.x_data, c.p.y_data, std::nullopt, *r.y_values_col);
      c.record(PlottedElement::Scatter, ax, *r.y_values_col);
    }
    if (usable(r.y_label_col, df))
      pointLabels(ax, c.p.x_data, c.p.y_data, texts(df.column(*r.y_label_col)), VAlign::Top, true);
    ax.x.label = given(r.x_label_col) ? *r.x_label_col : "X轴";
    ax.y.label = *r.y_values_col;
    if (usable(r.x_label_col, df) && c.p.x_labels.size() <= 20) rotatedXTicks(ax, c.p.x_data, c.p.x_labels);
    draggableLegend(ax, "upper right");
    std::string title = *r.y_values_col + word;
    if (given(r.x_label_col)) title += " (" + *r.x_label_col + ")";
    // Replaces the title from preparePlot, which plot() had set, with wording for this chart kind.
    ax.title = title;
    ax.titleStyle.size = 14;
    return finish(c);
  }
  // An X column always has a name at this point: it was chosen, or autoXPositions supplied one, or
  // preparePlot has already refused the request. What can still fail is a chosen name the table
  // lacks.
  if (!df.has(*r.x_values_col)) throw Error(table::missingColumnMessage(*r.x_values_col));
  const GroupRows groups = groupRowsOf(df, *r.group_col);
  const std::vector<double> xs = numbers(df.column(*r.x_values_col));
  const std::vector<double> ys = numbers(df.column(*r.y_values_col));
  const bool labelled = given(r.y_label_col) && df.has(*r.y_label_col);
  const std::vector<std::string> yl = labelled ? texts(df.column(*r.y_label_col)) : std::vector<std::string>{};
  for (size_t i = 0; i < groups.rows.size(); ++i) {
    std::vector<uint32_t> rows = groups.rows[i];
    // A line without points is skipped, while a scatter keeps the empty series and its legend
    // name. The index moves on either way, so later groups keep their colours.
    if (line && rows.empty()) continue;
    if (line) {
      std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
        // Missing X values sort last and equal to each other: 3, NaN, 1 becomes 1, 3, NaN. A plain
        // < on NaN would break the strict weak ordering that the sort requires.
        if (std::isnan(xs[a])) return false;
        if (std::isnan(xs[b])) return true;
        return xs[a] < xs[b];
      });
    }
    std::vector<double> gx, gy;
    std::vector<std::string> gl;
    for (uint32_t row : rows) {
      gx.push_back(xs[row]);
      gy.push_back(ys[row]);
      if (labelled) gl.push_back(yl[row]);
    }
    // The colours start over when there are more groups than the cycle has entries.
    const Color color = chart::parseColor(chart::colorCycle()[i % chart::colorCycle().size()]);
    if (line) {
      chart::Line& l = ax.plot(gx, gy, color, groups.labels[i]);
      l.marker = chart::Marker::Circle;
      l.width = 2;
      l.markerSize = 6;
      l.alpha = 0.7;
      c.record(PlottedElement::Line, ax, groups.labels[i]);
    } else {
      chart::Scatter& s = ax.scatter(gx, gy, color, groups.labels[i]);
      s.alpha = 0.7;
      s.area = 80;
      c.record(PlottedElement::Scatter, ax, groups.labels[i]);
    }
    if (labelled) pointLabels(ax, gx, gy, gl, line ? VAlign::Top : VAlign::Bottom, line);
  }
  ax.x.label = given(r.x_label_col) ? *r.x_label_col : "X轴";
  ax.y.label = *r.y_values_col;
  groupedTicks(c);
  draggableLegend(ax, "center right");
  c.m.figure.subplotsAdjust(std::nullopt, std::nullopt, 0.8, std::nullopt);
  std::string title = *r.y_values_col + word;
  if (given(r.x_label_col)) title += " (" + *r.x_label_col + ")";
  title += " - 按" + *r.group_col + "分层";
  ax.title = title;
  ax.titleStyle.size = 14;
  c.m.figure.tightLayout();
  // Returns without finish(), which for this kind would replace the legend of all groups with a
  // single entry.
  return &c.m.figure;
}

// ---- 横向柱状图 ----

chart::Figure* drawHorizontal(Ctx& c) {
  const PlotRequest& r = c.r();
  Table& df = c.p.df;
  Axes& ax = c.ax();
  const bool stacked = given(r.group_col) && df.has(*r.group_col) && given(r.x_label_col);
  if (stacked) {
    if (!df.has(*r.x_label_col)) throw Error(table::missingColumnMessage(*r.x_label_col));
    if (df.rowCount() == 0) throw Error(table::missingColumnMessage("单位名称"));
    const Pivot pv = pivotOf(df, *r.x_label_col, *r.group_col, *r.y_values_col);
    const size_t n = pv.units.size();
    std::vector<double> positions(n), left(n, 0);
    // The vertical axis grows upwards, so positions run backwards to put the first unit on top:
    // three units get 2, 1, 0.
    for (size_t u = 0; u < n; ++u) positions[u] = static_cast<double>(n - 1 - u);
    for (size_t g = 0; g < pv.groups.size(); ++g) {
      const Color color = chart::parseColor(chart::colorCycle()[g % chart::colorCycle().size()]);
      ax.barh(positions, pv.amounts[g], left, 0.8, color, pv.groups[g]);
      c.record(PlottedElement::Bars, ax, pv.groups[g]);
      for (size_t u = 0; u < n; ++u) left[u] += pv.amounts[g][u];
    }
    ax.setTicks(false, positions, pv.units);
    ax.y.tickLabel.size = 10;
    ax.y.tickLabel.ha = HAlign::Right;
    ax.y.tickAlignSet = true;
    ax.x.label = *r.y_values_col;
    ax.x.ticksShown = ax.x.labelsShown = true;
    const double maxWidth = n ? *std::max_element(left.begin(), left.end()) : 0;
    ax.x.limits = std::pair{0.0, maxWidth * 1.3};
    c.m.figure.subplotsAdjust(0.1, 0.25, 0.8, 0.75);
    draggableLegend(ax, "center right");
    ax.y.margin = 0.1;
    for (size_t u = 0; u < n; ++u)
      ax.text(left[u], positions[u], totalText(left[u]), textStyle(9, HAlign::Left, VAlign::Center));
    c.m.figure.tightLayout();
    return &c.m.figure;
  }
  const size_t n = c.p.x_data.size();
  std::vector<double> indices(n);
  for (size_t i = 0; i < n; ++i) indices[i] = static_cast<double>(n - 1 - i);
  ax.barh(indices, c.p.y_data, {}, 0.8, std::nullopt, *r.y_values_col);
  c.record(PlottedElement::Bars, ax, *r.y_values_col);
  // The index is kept because the text labels added further down would no longer leave the bars as
  // the last element.
  const size_t barsAt = c.m.plotted_elements.back().element;
  draggableLegend(ax, "upper right");
  if (usable(r.x_label_col, df)) {
    ax.setTicks(false, indices, c.p.x_labels);
    ax.y.tickLabel.size = 10;
    ax.y.tickLabel.rotation = 0;
    ax.y.tickLabel.ha = HAlign::Right;
    ax.y.tickAlignSet = true;
  }
  ax.x.label = *r.y_values_col;
  ax.x.ticksShown = false;
  ax.x.labelsShown = true;
  c.m.figure.tightLayout();
  ax.x.margin = 0.1;
  if (!usable(r.group_col, df) && usable(r.y_label_col, df)) {
    const std::vector<std::string> labels = texts(df.column(*r.y_label_col));
    // A copy, because the loop adds texts to the same element list while it still reads the bars.
    const chart::BarSeries series = std::get<chart::BarSeries>(ax.elements[barsAt]);
    const size_t m = std::min(series.bars.size(), labels.size());
    for (size_t i = 0; i < m; ++i) {
      const chart::Bar& bar = series.bars[i];
      // The bars start at 0, so the width is the X of their right end; the text begins there,
      // centred on the bar's height.
      ax.text(bar.width, bar.y + bar.height / 2, labels[i], textStyle(9, HAlign::Left, VAlign::Center));
    }
  }
  c.m.figure.tightLayout();
  return &c.m.figure;
}

// ---- 分组柱状图 ----

chart::Figure* drawGrouped(Ctx& c) {
  // Each group is a cluster on the X axis and each label a bar within it, so the legend explains
  // the labels and carries the label column's name as its title.
  const PlotRequest& r = c.r();
  Table& df = c.p.df;
  Axes& ax = c.ax();
  if (!usable(r.group_col, df)) return finish(c);
  if (!given(r.x_label_col) || !df.has(*r.x_label_col))
    throw Error(table::missingColumnMessage(r.x_label_col.value_or("")));
  const Distinct groups = distinct(df, *r.group_col);
  const Distinct labels = distinct(df, *r.x_label_col);
  const size_t nGroups = groups.size(), nBars = labels.size();
  // Also protects the division below, which needs at least one bar per cluster.
  if (nBars == 0) throw Error("分组柱状图没有数据");
  // A cluster takes 0.8 of the unit distance between groups and leaves 0.2 as a gap. Four labels
  // give bars 0.2 wide.
  const double width = 0.8 / static_cast<double>(nBars);
  const std::vector<double> ys = numbers(df.column(*r.y_values_col));
  // Sums and the first row of each (group, label) pair.
  std::vector<std::vector<double>> sums(nBars, std::vector<double>(nGroups, 0));
  // Row numbers with -1 for a pair that never occurs; the first row of a pair supplies its text
  // when a Y label column is used.
  std::vector<std::vector<int64_t>> firstRow(nBars, std::vector<int64_t>(nGroups, -1));
  for (size_t i = 0; i < ys.size(); ++i) {
    const uint32_t g = groups.groupOfRow[i], l = labels.groupOfRow[i];
    if (g == table::GroupIndex::kNoGroup || l == table::GroupIndex::kNoGroup) continue;
    if (!std::isnan(ys[i])) sums[l][g] += ys[i];
    if (firstRow[l][g] < 0) firstRow[l][g] = static_cast<int64_t>(i);
  }
  const bool labelled = usable(r.y_label_col, df);
  const std::vector<std::string> yl = labelled ? texts(df.column(*r.y_label_col)) : std::vector<std::string>{};
  for (size_t i = 0; i < nBars; ++i) {
    std::vector<double> positions(nGroups);
    // With four labels, the third bar (i = 2) of the second group (g = 1) stands at 1 + 2 * 0.2 =
    // 1.4.
    for (size_t g = 0; g < nGroups; ++g) positions[g] = static_cast<double>(g) + static_cast<double>(i) * width;
    const Color color = chart::parseColor(chart::colorCycle()[i % chart::colorCycle().size()]);
    ax.bar(positions, sums[i], {}, width, color, labels.textsOf[i], 0.7);
    c.record(PlottedElement::Bars, ax, labels.textsOf[i]);
    // Copied for the loop below, which adds texts to the same element list.
    const chart::BarSeries series = std::get<chart::BarSeries>(ax.elements.back());
    for (size_t g = 0; g < series.bars.size(); ++g) {
      const double h = series.heightOf(g);
      // Bars of height 0, such as pairs that do not occur, and negative bars get no text.
      if (!(h > 0)) continue;
      std::string text;
      if (labelled) {
        text = firstRow[i][g] >= 0 ? yl[static_cast<size_t>(firstRow[i][g])] : std::string();
      } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", sums[i][g]);
        text = buf;
      }
      ax.text(series.left(g) + series.widthOf(g) / 2.0, h, text, textStyle(9, HAlign::Center, VAlign::Bottom));
    }
  }
  ax.x.label = *r.group_col;
  ax.y.label = *r.y_values_col;
  std::vector<double> ticks(nGroups);
  // Centres the tick under its cluster: with four bars of 0.2 the tick of group 1 is at 1 + 3 *
  // 0.2 / 2 = 1.3, the middle of 1.0 and 1.6.
  for (size_t g = 0; g < nGroups; ++g)
    ticks[g] = static_cast<double>(g) + (static_cast<double>(nBars) - 1) * width / 2;
  rotatedXTicks(ax, ticks, groups.textsOf);
  chart::Legend& lg = ax.setLegend("upper right");
  lg.draggable = true;
  lg.title = *r.x_label_col;
  c.m.figure.subplotsAdjust(std::nullopt, 0.15, 0.85, std::nullopt);
  std::string title = *r.y_values_col + " 的分组柱状图 - 按" + *r.group_col + "分组";
  if (given(r.x_label_col)) title += " (" + *r.x_label_col + "对比)";
  ax.title = title;
  ax.titleStyle.size = 14;
  ax.setGrid(true, "--", 0.3, std::nullopt, false, true);
  c.m.figure.tightLayout();
  return &c.m.figure;
}

// ---- 饼图 ----

chart::Figure* drawPie(Ctx& c, const DrawManager::WarningBox& warn) {
  // Pie charts take one value per label. When a group column is present the function warns and
  // returns null, and the figure stays as plot() cleared it. The warning callback may be empty,
  // hence the test before each call.
  const PlotRequest& r = c.r();
  Table& df = c.p.df;
  if (given(r.x_values_col) && *r.x_values_col != kNoColumn && df.has(*r.x_values_col)) {
    if (warn) warn("提示", "饼图不支持选择X数值列，请取消选择后再尝试！");
    return nullptr;
  }
  if (given(r.group_col) && *r.group_col != kNoColumn && df.has(*r.group_col)) {
    if (warn) warn("提示", "饼图不支持选择分层列，请取消选择后再尝试！");
    return nullptr;
  }
  if (!usable(r.x_label_col, df)) return finish(c);
  Axes& ax = c.ax();
  ax.clear();
  std::vector<std::string> labels = c.p.x_labels;
  if (usable(r.y_label_col, df)) {
    const std::vector<std::string> extra = texts(df.column(*r.y_label_col));
    // The extra text is joined to the slice label, so label A with the text 5 reads "A, 5".
    for (size_t i = 0; i < labels.size() && i < extra.size(); ++i) labels[i] += ", " + extra[i];
  }
  if (!c.p.y_data.empty()) {
    // A slice is a share of the total, so negative values and a total of 0 are refused. NaN passes
    // the sign test but is not added to the total.
    double total = 0;
    for (double v : c.p.y_data) {
      if (v < 0) throw Error("饼图数值不能为负数");
      if (std::isfinite(v)) total += v;
    }
    if (!(total > 0)) throw Error("饼图数值总和为0");
    ax.pie(c.p.y_data, labels, "%1.1f%%", 90, true, 0.5);
    c.record(PlottedElement::Pie, ax, "");
  }
  // Keeps the circle round whatever the shape of the window.
  ax.equalAspect = true;
  c.m.figure.subplotsAdjust(0.25, 0.25, 0.75, 0.75);
  ax.x.margin = ax.y.margin = 0.4;
  return finish(c);
}

// ---- 帕累托图 ----

chart::Figure* drawPareto(Ctx& c) {
  // Sorts the values in descending order, draws them as bars and adds a second axis with the
  // cumulative percentage. The prepared label, value and Y label lists stay in table order and are
  // read through the sorted index.
  const PlotRequest& r = c.r();
  Table& df = c.p.df;
  Axes& ax1 = c.ax();
  const size_t n = c.p.y_data.size();
  if (n == 0) throw Error("帕累托图没有数据");
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices instead of values keeps each bar tied to its labels. The sort is stable, so
  // equal values stay in table order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c.p.y_data[a] > c.p.y_data[b]; });
  std::vector<double> sortedY, positions;
  std::vector<std::string> sortedLabels;
  for (size_t k = 0; k < n; ++k) {
    sortedY.push_back(c.p.y_data[order[k]]);
    sortedLabels.push_back(c.p.x_labels[order[k]]);
    positions.push_back(static_cast<double>(k));
  }
  Axes& ax2 = c.m.figure.twinx(ax1);
  ax1.bar(positions, sortedY, {}, 0.8, chart::parseColor("C0"), "数值");
  c.record(PlottedElement::Bars, ax1, "数值");
  // The record of the bars is taken off the list and put back once the whole chart stands, so an
  // error for a total of 0 leaves no record behind.
  const PlottedElement barsRecord = c.m.plotted_elements.back();
  c.m.plotted_elements.pop_back();
  std::vector<double> cumulative(n);
  double running = 0;
  // Running sum: values 50, 30 and 20 give 50, 80 and 100, and dividing by the last entry turns
  // them into percentages.
  for (size_t k = 0; k < n; ++k) cumulative[k] = running += sortedY[k];
  const double total = cumulative.back();
  // Checked before the division by the total. The bars are already on the figure at this point and
  // stay there when this throws.
  if (total == 0) throw Error("帕累托图数值总和为0");
  std::vector<double> percent(n);
  for (size_t k = 0; k < n; ++k) percent[k] = cumulative[k] / total * 100;
  chart::Line& line = ax2.plot(positions, percent, chart::parseColor("C1"), "累积百分比");
  line.marker = chart::Marker::Circle;
  ax2.axhline(80, chart::parseColor("r"), "--", 0.3);
  TextStyle red;
  red.color = chart::parseColor("r");
  // Placed at the last bar and a little above the line at 80, so the text does not lie on it.
  ax2.text(static_cast<double>(n - 1), 85, "80%", red);
  ax1.x.label = given(r.x_label_col) ? *r.x_label_col : "索引";
  ax1.y.label = *r.y_values_col;
  ax2.y.label = "累积百分比 (%)";
  rotatedXTicks(ax1, positions, sortedLabels);
  if (usable(r.y_label_col, df)) {
    const std::vector<std::string> yl = texts(df.column(*r.y_label_col));
    const chart::BarSeries& bars = std::get<chart::BarSeries>(ax1.elements[barsRecord.element]);
    std::vector<std::tuple<double, double, std::string>> at;
    // Bar k shows the sorted value k, so its text comes from row order[k]. The positions are
    // collected first because the text calls extend the list that holds the bars.
    for (size_t k = 0; k < bars.bars.size() && k < n; ++k)
      at.emplace_back(bars.left(k) + bars.widthOf(k) / 2, bars.heightOf(k), yl[order[k]]);
    for (const auto& [x, y, text] : at) ax1.text(x, y, text, textStyle(9, HAlign::Center, VAlign::Bottom));
  }
  // Each axes knows only its own series, so the entries of both are joined into one legend on the
  // first.
  std::vector<chart::LegendEntry> entries = ax1.legendEntries();
  for (const chart::LegendEntry& e : ax2.legendEntries()) entries.push_back(e);
  ax1.setLegend("center right", entries, false).draggable = true;
  c.m.plotted_elements.push_back(barsRecord);
  c.record(PlottedElement::Line, ax2, "累积百分比");
  // record() noted the last element of the second axes, but the line was the first one added
  // there, so its index is set to 0.
  c.m.plotted_elements.back().element = 0;
  return finish(c);
}

}  // namespace

// Clears first and checks afterwards, so a request that fails leaves an empty or partly drawn
// figure, not the previous chart. The return value points to the manager's own figure, or is null
// when a pie chart was refused with a warning.
chart::Figure* DrawManager::plot(const PlotRequest& request) {
  clear_canvas();
  axes->y.tickLabel.size = 10;
  if (!current_data) throw Error("没有数据可供绘图");
  PreparedPlot prepared = preparePlot(*current_data, request);
  axes->title = prepared.title;
  axes->titleStyle.size = 14;
  Ctx c{*this, prepared};
  const std::string& kind = request.plot_type;
  if (kind == "柱状图") return drawBar(c);
  if (kind == "折线图") return drawLineOrScatter(c, true);
  if (kind == "散点图") return drawLineOrScatter(c, false);
  if (kind == "横向柱状图") return drawHorizontal(c);
  if (kind == "分组柱状图") return drawGrouped(c);
  if (kind == "饼图") return drawPie(c, warn_);
  if (kind == "帕累托图") return drawPareto(c);
  // A kind that is not in plotTypes() draws no series; it ends with axis names, ticks and the
  // title only.
  return finish(c);
}

}  // namespace veltora::workbench
