/*
 * Checks the chart path of the workbench from table to exported file, mostly with tables small
 * enough to add up by hand. A plot request is positional: X values, X label, Y values, Y label,
 * group, chart kind. The preparation tests look at the aggregated table and the lists derived from
 * it, while the drawing tests hand a table to a manager with set_data, call plot, and read the
 * chart elements back from its axes. Later tests export every kind to disk and cover saved schemes
 * and export settings.
 */
#include "workbench/charts/draw_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/platform/error.h"
#include "workbench/charts/plot_scheme.h"

namespace veltora::workbench {
namespace draw_manager_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

// Columns are appended in the order given. That order matters because tests compare names(), and
// groups follow first occurrence in the rows.
Table makeTable(std::vector<std::pair<std::string, Column>> columns) {
  Table t;
  for (auto& [name, column] : columns) t.append(name, column);
  return t;
}

Texts columnTexts(const Table& t, const std::string& name) {
  Texts out;
  for (size_t i = 0; i < t.rowCount(); ++i) out.push_back(t.column(name).text(i));
  return out;
}

// One cell with a fraction decides for the whole column: "1.5" next to "2" turns the 2 into "2.0",
// while "1" next to "2.0" stays whole. Text that is no number becomes missing without forcing
// decimals.
TEST(ConvertColumn, WholeNumbersBecomeNullableIntegers) {
  struct Case {
    Column input;
    Texts expected;
    bool decimal;
  };
  const Case cases[] = {
      {Column::texts({"1", "2.0", "x"}), {"1", "2", "nan"}, false},
      {Column::texts({"1.5", "2"}), {"1.5", "2.0"}, true},
      {Column::texts({"a", "b"}), {"nan", "nan"}, false},
      {Column::int64s({3, 4}), {"3", "4"}, false},
      {Column::fromCells({Cell::text("7"), Cell::number(2.5), Cell::text("word")}), {"7.0", "2.5", "nan"}, true},
  };
  for (const Case& c : cases) {
    Table t = makeTable({{"v", c.input}});
    Table& same = convert_column(t, "v");
    // The conversion works on the table passed in and returns that same object, so callers may
    // chain on the result or ignore it.
    EXPECT_EQ(&same, &t);
    EXPECT_EQ(columnTexts(t, "v"), c.expected);
    // The type is checked apart from the texts because an all-missing column reads "nan" whatever
    // its type is.
    EXPECT_EQ(t.column("v").type() == table::ColumnType::Float64, c.decimal);
  }
  Table t = makeTable({{"v", Column::int64s({1})}});
  EXPECT_THROW(convert_column(t, "nope"), Error);
}

// A occurs twice, so its V sums to 5 + 7 = 12, while its N is 10 in both rows. g2 comes before g1,
// which makes first-occurrence order differ from sorted order. Changing a row shifts expected
// numbers in many tests below.
Table sales() {
  return makeTable({{"X", Column::texts({"A", "B", "A", "C"})},
                    {"G", Column::texts({"g2", "g1", "g1", "g2"})},
                    {"V", Column::int64s({5, 4, 7, 3})},
                    {"N", Column::int64s({10, 30, 10, 50})}});
}

TEST(PreparePlot, AggregationRulesKeepFirstOccurrenceOrder) {
  struct Case {
    PlotRequest request;
    Texts columns;
    Texts labels;
    std::vector<double> x, y;
  };
  // Without an X values column, x is the row position after aggregation: 0, 1, 2 for three groups.
  // With N it is the group's N, where A gives 10 and not the sum 20.
  const Case cases[] = {
      // X label only: groups A, B, C in order of first occurrence.
      {{std::nullopt, "X", "V", std::nullopt, std::nullopt, "折线图"}, {"X", "V"}, {"A", "B", "C"}, {0, 1, 2}, {12, 4, 3}},
      // X label and X values: both keys.
      {{"N", "X", "V", std::nullopt, std::nullopt, "柱状图"}, {"X", "N", "V"}, {"A", "B", "C"}, {10, 30, 50}, {12, 4, 3}},
      // Label and group: one row per pair that occurs.
      {{std::nullopt, "X", "V", std::nullopt, "G", "柱状图"}, {"X", "G", "V"}, {"A", "B", "A", "C"}, {0, 1, 2, 3}, {5, 4, 7, 3}},
      // Pie drops the X values column.
      {{"N", "X", "V", std::nullopt, std::nullopt, "饼图"}, {"X", "V"}, {"A", "B", "C"}, {0, 1, 2}, {12, 4, 3}},
      // An unknown kind aggregates nothing.
      {{std::nullopt, "X", "V", std::nullopt, std::nullopt, "横向堆叠柱状图"}, {"X", "G", "V", "N"}, {"A", "B", "A", "C"}, {0, 1, 2, 3}, {5, 4, 7, 3}},
  };
  for (const Case& c : cases) {
    const PreparedPlot p = preparePlot(sales(), c.request);
    EXPECT_EQ(p.df.names(), c.columns) << c.request.plot_type;
    EXPECT_EQ(p.x_labels, c.labels) << c.request.plot_type;
    EXPECT_EQ(p.x_data, c.x) << c.request.plot_type;
    EXPECT_EQ(p.y_data, c.y) << c.request.plot_type;
  }
}

TEST(PreparePlot, XValuesAveragedOnlyWhenSomePairHasSeveral) {
  Table t = makeTable({{"X", Column::texts({"A", "A", "B"})},
                       {"G", Column::texts({"g", "g", "g"})},
                       {"N", Column::int64s({1, 3, 5})},
                       {"V", Column::int64s({1, 1, 1})}});
  // The pair (A, g) covers two rows with N 1 and 3, so its x is (1 + 3) / 2 = 2. The pair (B, g)
  // has the single value 5.
  PreparedPlot p = preparePlot(t, {"N", "X", "V", std::nullopt, "G", "柱状图"});
  EXPECT_EQ(p.x_data, (std::vector<double>{2, 5}));
  t = makeTable({{"X", Column::texts({"A", "B"})}, {"G", Column::texts({"g", "g"})}, {"N", Column::int64s({1, 5})},
                 {"V", Column::int64s({1, 1})}});
  // Here each pair has one row, and its N comes through unchanged.
  p = preparePlot(t, {"N", "X", "V", std::nullopt, "G", "柱状图"});
  EXPECT_EQ(p.x_data, (std::vector<double>{1, 5}));
}

TEST(PreparePlot, RequestErrorsAndTitles) {
  // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the Error and
  // checks its type.
  EXPECT_THROW(
      {
        try {
          preparePlot(sales(), {std::nullopt, "X", "Z", std::nullopt, std::nullopt, "柱状图"});
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "请选择有效的Y数值列");
          throw;
        }
      },
      Error);
  try {
    preparePlot(sales(), {std::nullopt, std::nullopt, "V", std::nullopt, std::nullopt, "柱状图"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "请至少选择X数值列或X标签列");
  }
  // The X label column appears in parentheses in the title. With only an X values column, as in
  // the next check, that part is left out.
  EXPECT_EQ(preparePlot(sales(), {std::nullopt, "X", "V", std::nullopt, std::nullopt, "柱状图"}).title, "V 的柱状图 (X)");
  EXPECT_EQ(preparePlot(sales(), {"N", std::nullopt, "V", std::nullopt, std::nullopt, "散点图"}).title, "V 的散点图");
  // A Y label column that is neither key nor value is dropped by aggregation.
  EXPECT_FALSE(preparePlot(sales(), {std::nullopt, "X", "V", "N", std::nullopt, "柱状图"}).request.y_label_col);
  // An empty table with a label column: empty lists, no error.
  const PreparedPlot empty = preparePlot(sales().filter({0, 0, 0, 0}), {std::nullopt, "X", "V", std::nullopt, std::nullopt, "折线图"});
  // The filter mask has one zero for each of the four sales rows, so no row is left to aggregate.
  EXPECT_TRUE(empty.x_data.empty());
  EXPECT_TRUE(empty.x_labels.empty());
}

// The manager's callback holds a pointer to this object, so a Drawn must stay where it was built:
// a copy's manager would report into the original's list. The manager is also constructed before
// the list, so the callback must not run during construction.
struct Drawn {
  DrawManager manager;
  Texts warnings;
  Drawn() : manager([this](const std::string& title, const std::string& text) { warnings.push_back(title + ": " + text); }) {}
};

// get_if yields null for other element kinds, so bars and lines are skipped and the texts keep
// their drawing order.
Texts texts(const chart::Axes& ax) {
  Texts out;
  for (const auto& e : ax.elements)
    if (auto* t = std::get_if<chart::Text>(&e)) out.push_back(t->text);
  return out;
}

TEST(DrawManagerKinds, StackedBarsTotalsAndTicks) {
  Drawn d;
  // The stacks add up to A = 5 + 7 = 12, B = 4 and C = 7.36. The last shows the rounding of total
  // labels to "7.4", while whole totals print without decimals.
  Table t = makeTable({{"X", Column::texts({"A", "B", "A", "C"})},
                       {"G", Column::texts({"g2", "g1", "g1", "g2"})},
                       {"V", Column::float64s({5, 4, 7, 7.36})}});
  d.manager.set_data(t);
  ASSERT_TRUE(d.manager.plot({std::nullopt, "X", "V", "V", "G", "柱状图"}));
  const chart::Axes& ax = *d.manager.axes;
  ASSERT_EQ(d.manager.plotted_elements.size(), 2u);
  EXPECT_EQ(d.manager.plotted_elements[0].label, "g2");
  EXPECT_EQ(d.manager.plotted_elements[1].label, "g1");
  const auto& g2 = std::get<chart::BarSeries>(ax.elements[0]);
  const auto& g1 = std::get<chart::BarSeries>(ax.elements[1]);
  EXPECT_EQ(g2.heightOf(0), 5);  // A: g2 at the bottom …
  EXPECT_EQ(g1.bars[0].y, 5);    // … g1 on top
  EXPECT_EQ(g2.heightOf(1), 0);  // B has no g2 row
  EXPECT_EQ(*ax.x.fixedLabels, (Texts{"A", "B", "C"}));
  EXPECT_EQ(texts(ax), (Texts{"12", "4", "7.4"}));
  // The upper limit is the tallest stack times 1.3, here 15.6. The doubles are compared exactly,
  // so the product is written out instead of its rounded result.
  EXPECT_EQ(*ax.y.limits, (std::pair{0.0, 12 * 1.3}));
  EXPECT_EQ(ax.title, "V 的柱状图 (X)");
}

// The roles swap compared with stacked bars: the X labels become the series and the groups become
// the clusters on the axis.
TEST(DrawManagerKinds, GroupedBarPositionsAndLabels) {
  Drawn d;
  d.manager.set_data(sales());
  ASSERT_TRUE(d.manager.plot({std::nullopt, "X", "V", std::nullopt, "G", "分组柱状图"}));
  const chart::Axes& ax = *d.manager.axes;
  // Three series (A, B, C), width 0.8 / 3, ticks in the middle of each cluster of groups g2, g1.
  ASSERT_EQ(d.manager.plotted_elements.size(), 3u);
  // The element index is taken from plotted_elements, which ties a series to its place among all
  // the elements of the axes.
  const auto& b = std::get<chart::BarSeries>(ax.elements[d.manager.plotted_elements[1].element]);
  // The middle series of three is centred one bar width, 0.8 / 3, past the cluster's position, and
  // the cluster's tick sits at that same point.
  EXPECT_NEAR(b.left(0) + b.widthOf(0) / 2, 0 + 0.8 / 3, 1e-12);
  EXPECT_NEAR((*ax.x.fixedTicks)[1], 1 + 0.8 / 3, 1e-12);
  EXPECT_EQ(*ax.x.fixedLabels, (Texts{"g2", "g1"}));
  EXPECT_EQ(ax.legend->title, "X");
  EXPECT_EQ(ax.title, "V 的分组柱状图 - 按G分组 (X对比)");
  // Labels run series by series: A has 5 in g2 and 7 in g1, B has 4, C has 3. Pairs without a row,
  // such as B in g2, get no label.
  EXPECT_EQ(texts(ax), (Texts{"5.00", "7.00", "4.00", "3.00"}));
}

TEST(DrawManagerKinds, PieShares) {
  Drawn d;
  d.manager.set_data(makeTable({{"X", Column::texts({"A", "B", "A"})}, {"V", Column::int64s({1, 2, 3})}}));
  ASSERT_TRUE(d.manager.plot({std::nullopt, "X", "V", "V", std::nullopt, "饼图"}));
  const chart::Axes& ax = *d.manager.axes;
  const auto& pie = std::get<chart::Pie>(ax.elements[0]);
  // A sums to 1 + 3 = 4 and B is 2, so the shares are 4/6 and 2/6.
  EXPECT_EQ(pie.labels, (Texts{"A, 4", "B, 2"}));
  EXPECT_EQ(pie.percentTexts, (Texts{"66.7%", "33.3%"}));
  EXPECT_EQ(pie.angles[0].first, 90);
  EXPECT_TRUE(ax.title.empty());
  // Refusals and failures.
  d.manager.set_data(sales());
  // A group column is refused with a null result and a message through the callback, whereas the
  // unusable values below raise an Error.
  EXPECT_EQ(d.manager.plot({std::nullopt, "X", "V", std::nullopt, "G", "饼图"}), nullptr);
  EXPECT_EQ(d.warnings, (Texts{"提示: 饼图不支持选择分层列，请取消选择后再尝试！"}));
  d.manager.set_data(makeTable({{"X", Column::texts({"A", "B"})}, {"V", Column::int64s({1, -2})}}));
  EXPECT_THROW(d.manager.plot({std::nullopt, "X", "V", std::nullopt, std::nullopt, "饼图"}), Error);
  // Shares are divided by the total, so a total of zero has its own message.
  d.manager.set_data(makeTable({{"X", Column::texts({"A", "B"})}, {"V", Column::int64s({0, 0})}}));
  try {
    d.manager.plot({std::nullopt, "X", "V", std::nullopt, std::nullopt, "饼图"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "饼图数值总和为0");
  }
}

TEST(DrawManagerKinds, ParetoSortsAndAccumulates) {
  Drawn d;
  d.manager.set_data(makeTable({{"X", Column::texts({"A", "B", "C"})}, {"V", Column::int64s({2, 5, 3})}}));
  ASSERT_TRUE(d.manager.plot({std::nullopt, "X", "V", std::nullopt, std::nullopt, "帕累托图"}));
  ASSERT_EQ(d.manager.figure.axes().size(), 2u);
  const chart::Axes& ax1 = *d.manager.figure.axes()[0];
  const chart::Axes& ax2 = *d.manager.figure.axes()[1];
  EXPECT_EQ(*ax1.x.fixedLabels, (Texts{"B", "C", "A"}));
  const auto& line = std::get<chart::Line>(ax2.elements[0]);
  // Sorted in descending order the values are 5, 3, 2 with total 10, so the running shares are 50,
  // 80 and 100 percent.
  EXPECT_EQ(line.ys, (std::vector<double>{50, 80, 100}));
  // The first axes' legend lists both the bars and the line, although the line is drawn on the
  // second axes.
  ASSERT_EQ(ax1.legend->entries.size(), 2u);
  EXPECT_EQ(ax1.legend->entries[1].label, "累积百分比");
  EXPECT_EQ(d.manager.plotted_elements.size(), 2u);
  // Drawing again leaves one twin.
  d.manager.plot({std::nullopt, "X", "V", std::nullopt, std::nullopt, "帕累托图"});
  EXPECT_EQ(d.manager.figure.axes().size(), 2u);
  d.manager.set_data(makeTable({{"X", Column::texts({"A"})}, {"V", Column::int64s({0})}}));
  // A zero total leaves no percentage to accumulate.
  EXPECT_THROW(d.manager.plot({std::nullopt, "X", "V", std::nullopt, std::nullopt, "帕累托图"}), Error);
}

TEST(DrawManagerKinds, LineTicksStopAfterTwentyLabels) {
  for (int rows : {20, 21}) {
    Drawn d;
    Texts labels;
    std::vector<int64_t> values;
    for (int i = 0; i < rows; ++i) labels.push_back("L" + std::to_string(i)), values.push_back(i);
    d.manager.set_data(makeTable({{"X", Column::texts(labels)}, {"V", Column::int64s(values)}}));
    ASSERT_TRUE(d.manager.plot({std::nullopt, "X", "V", std::nullopt, std::nullopt, "折线图"}));
    // The limit is inclusive: 20 labels are still fixed as ticks, and 21 are not.
    EXPECT_EQ(d.manager.axes->x.fixedLabels.has_value(), rows == 20) << rows;
  }
}

TEST(DrawManagerKinds, GroupedLinesSortByXAndKeepColourIndex) {
  Drawn d;
  d.manager.set_data(makeTable({{"X", Column::texts({"A", "B", "A", "C"})},
                                {"G", Column::texts({"g1", "g1", "g2", "g2"})},
                                {"V", Column::int64s({1, 2, 3, 4})}}));
  ASSERT_TRUE(d.manager.plot({std::nullopt, "X", "V", std::nullopt, "G", "折线图"}));
  const chart::Axes& ax = *d.manager.axes;
  const auto& g2 = std::get<chart::Line>(ax.elements[1]);
  // Positions come from the label list shared by all groups, A = 0, B = 1, C = 2. g2 has no B, so
  // its line runs from 0 to 2 and not from 0 to 1.
  EXPECT_EQ(g2.xs, (std::vector<double>{0, 2}));
  // The colour follows the group's index, so the second group takes C1.
  EXPECT_EQ(g2.color, chart::parseColor("C1"));
  EXPECT_EQ(ax.legend->loc, "center right");
  EXPECT_EQ(ax.title, "V 的折线图 (X) - 按G分层");
  EXPECT_EQ(*ax.x.fixedLabels, (Texts{"A", "B", "C"}));
}

TEST(DrawManagerKinds, EveryKindDrawsAndClearResets) {
  for (const std::string& kind : plotTypes()) {
    Drawn d;
    d.manager.set_data(sales());
    // Only the grouped bar chart is given a group here, since one choice must suit every kind and
    // the pie refuses a group.
    const ColumnChoice group = kind == "分组柱状图" ? ColumnChoice("G") : std::nullopt;
    EXPECT_NO_THROW(d.manager.plot({std::nullopt, "X", "V", "V", group, kind})) << kind;
    EXPECT_FALSE(d.manager.plotted_elements.empty()) << kind;
    d.manager.clear_canvas();
    // A Pareto chart has two axes, so a count of one shows that clearing removes the twin as well.
    EXPECT_EQ(d.manager.figure.axes().size(), 1u);
    EXPECT_EQ(d.manager.figure.face, chart::parseColor("white"));
    EXPECT_TRUE(d.manager.plotted_elements.empty());
    EXPECT_TRUE(d.manager.axes->title.empty());
  }
  Drawn none;
  try {
    // No table was set and the request is empty, so the message shows that missing data is
    // reported ahead of missing columns.
    none.manager.plot({});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "没有数据可供绘图");
  }
}

TEST(DrawManagerKinds, EveryKindExportsInEveryFormat) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("veltora_kinds_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::pair<const char*, std::string> magic[] = {
      {".png", "\x89PNG"}, {".jpg", "\xff\xd8\xff"}, {".svg", "<?xml"}, {".pdf", "%PDF"}, {".eps", "%!PS-Adobe-3.0 EPSF"}};
  for (const std::string& kind : plotTypes()) {
    Drawn d;
    d.manager.set_data(sales());
    const ColumnChoice group = kind == "分组柱状图" ? ColumnChoice("G") : std::nullopt;
    ASSERT_TRUE(d.manager.plot({std::nullopt, "X", "V", "V", group, kind})) << kind;
    for (double dpi : {72.0, 300.0}) {
      for (const auto& [ext, head] : magic) {
        // The name holds resolution and extension but not the kind, so each kind writes over the
        // files of the one before.
        const fs::path file = dir / ("k" + std::to_string(int(dpi)) + ext);
        d.manager.export_high_res(file.string(), dpi);
        std::ifstream in(file, std::ios::binary);
        // The buffer is filled with zero bytes first, so a file shorter than its signature fails
        // the comparison.
        std::string start(head.size(), '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        EXPECT_EQ(start, head) << kind << ext << " at " << dpi;
      }
    }
  }
  fs::remove_all(dir);
}

TEST(PlotSchemes, BytesAndRoundTrip) {
  PlotScheme s{"柱状图", "(无)", "A", "C", "(无)", "(无)", true, false};
  // The comparison is byte for byte: key order, two-space indent and the missing final newline are
  // all part of the format.
  EXPECT_EQ(schemeText(s),
            "{\n  \"plot_type\": \"柱状图\",\n  \"x_values_col\": \"(无)\",\n  \"x_label_col\": \"A\",\n"
            "  \"y_values_col\": \"C\",\n  \"y_label_col\": \"(无)\",\n  \"group_col\": \"(无)\",\n"
            "  \"legend_visible\": true,\n  \"grid_visible\": false\n}");
  const LoadedScheme loaded = parseScheme(schemeText(s));
  EXPECT_EQ(loaded.x_label_col, "A");
  EXPECT_EQ(loaded.grid_visible, false);
  // Unknown keys are ignored, and keys that are absent stay empty instead of taking a default.
  const LoadedScheme partial = parseScheme("{\"plot_type\": \"折线图\", \"other\": 1}");
  EXPECT_EQ(partial.plot_type, "折线图");
  EXPECT_FALSE(partial.x_label_col);
  EXPECT_THROW(parseScheme("not json"), Error);
  // A scheme nested 100,000 levels deep is refused while it is parsed (writing its value back as
  // text used to overflow the stack); the message names the file.
  const std::string deep = "{\"group_col\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  try {
    parseScheme(deep, "深.json");
    // ADD_FAILURE records the failure and lets the test go on, whereas FAIL would return from it.
    ADD_FAILURE() << "taken";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "方案文件 深.json 的嵌套超过 100 层");
  }
}

TEST(ChartExport, NameCompletionAndResolution) {
  struct Case {
    const char* name;
    const char* ext;
    const char* expected;
  };
  // A known extension in the name wins over the chosen one, and .jpeg counts as known. The match
  // is case-sensitive, so "a.PNG" gets a second ".png".
  const Case cases[] = {
      {"/t/a", "jpg", "/t/a.jpg"},
      {"/t/a.pdf", "png", "/t/a.pdf"},
      {"/t/a.PNG", "png", "/t/a.PNG.png"},
      {"/t/a.jpeg", "jpg", "/t/a.jpeg"},
  };
  for (const Case& c : cases) EXPECT_EQ(completeExportName(c.name, c.ext), c.expected);
  EXPECT_EQ(exportFormat("JPEG").extension, "jpg");
  EXPECT_EQ(exportFormat("JPEG").typeLabel, "JPEG 图像 (*.jpg;*.jpeg)");
  EXPECT_EQ(parseResolution("150"), 150);
  EXPECT_EQ(parseResolution("5000"), 5000);
  // The whole text must be a number; the leading 15 is not taken on its own.
  EXPECT_THROW(parseResolution("15x"), Error);
  EXPECT_THROW(parseResolution(""), Error);
}

}  // namespace draw_manager_test
}  // namespace veltora::workbench
