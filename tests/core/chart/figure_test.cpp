/*
 * Builds figures and axes in memory and checks the numbers and texts worked out for them: colours,
 * tick positions and labels, axis limits, legend entries, pie angles and margins. Limits, ticks
 * and legend entries are asked for after the data and fields are set, so changing a field and
 * asking again shows its effect. Layout takes two steps: tightLayout moves the axes' edges, and
 * contentBox then measures what was laid out. Expected values are worked out by hand, so a changed
 * default such as the bar width or the 5% margin shows up here.
 */
#include "core/chart/figure.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/chart/render.h"
#include "core/platform/error.h"

namespace veltora::chart {
namespace figure_test {

TEST(ChartColors, NamesHexAndCycle) {
  struct Case {
    const char* spec;
    Color expected;
  };
  // The comparison is exact, so the parser has to divide each byte by 255 as written here: 0x2B is
  // 43 and gives 43/255. "none" differs from black by its alpha of 0.
  const Case cases[] = {
      {"r", {1, 0, 0, 1}},
      {"white", {1, 1, 1, 1}},
      {"#2B313F", {0x2B / 255.0, 0x31 / 255.0, 0x3F / 255.0, 1}},
      {"C0", {0x1f / 255.0, 0x77 / 255.0, 0xb4 / 255.0, 1}},
      {"C1", {1, 0x7f / 255.0, 0x0e / 255.0, 1}},
      {"skyblue", {0x87 / 255.0, 0xce / 255.0, 0xeb / 255.0, 1}},
      {"none", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseColor(c.spec), c.expected) << c.spec;
  EXPECT_EQ(colorCycle().size(), 10u);
  EXPECT_THROW(parseColor("notacolour"), Error);
  EXPECT_THROW(parseColor("#12"), Error);
}

TEST(ChartTicks, NiceTicksFollowTheStepLadder) {
  struct Case {
    double lo, hi;
    int nbins;
    std::vector<double> expected;
  };
  // These cases fit a step that is the first rung not below the range divided by nbins: 1.1/5 =
  // 0.22 leads to 0.25, and 13/9 = 1.44 leads to 2. The outer ticks may lie past the range, as
  // -0.25 and 1.25 do for -0.05 to 1.05.
  const Case cases[] = {
      {0, 1, 9, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},  // 0.1 would give 11 ticks: the ladder picks 0.2
      {0, 5.25, 9, {0, 1, 2, 3, 4, 5, 6}},
      {-0.05, 1.05, 5, {-0.25, 0, 0.25, 0.5, 0.75, 1.0, 1.25}},
      {0, 13, 9, {0, 2, 4, 6, 8, 10, 12, 14}},
      {1000, 1010, 9, {1000, 1002, 1004, 1006, 1008, 1010}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = niceTicks(c.lo, c.hi, c.nbins);
    // A wrong count has to end the test here, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(got.size(), c.expected.size()) << c.lo << ".." << c.hi;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.lo << ".." << c.hi;
  }
}

TEST(ChartTicks, LabelsShareTheirDecimalsAndUseHyphenMinus) {
  // The value with the longest fraction sets the decimals for the whole list: 0.25 needs two, so 0
  // becomes "0.00" further down.
  EXPECT_EQ(formatTicks({0, 0.5, 1, 1.5}), (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5"}));
  EXPECT_EQ(formatTicks({-2, 0, 2}), (std::vector<std::string>{"-2", "0", "2"}));
  EXPECT_EQ(formatTicks({0, 0.25, 0.5}), (std::vector<std::string>{"0.00", "0.25", "0.50"}));
  EXPECT_EQ(numberText(5.0), "5");
  EXPECT_EQ(numberText(-2.0), "-2");
  EXPECT_EQ(numberText(2.5), "2.5");
}

TEST(ChartAxes, LimitsStickToBarBasesAndHonourMargins) {
  Figure fig(10, 6, 100);
  Axes& ax = fig.addSubplot();
  ax.bar({0, 1, 2}, {2, 5, 3});
  const auto [ylo, yhi] = ax.ylim();
  EXPECT_DOUBLE_EQ(ylo, 0);  // the margin does not pass the bars' base
  EXPECT_NEAR(yhi, 5.25, 1e-12);
  // Bars are 0.8 wide by default and centred on their x, so they span -0.4 to 2.4; 5% of that 2.8
  // is the 0.14 added on both sides.
  const auto [xlo, xhi] = ax.xlim();
  EXPECT_NEAR(xlo, -0.4 - 0.14, 1e-12);
  EXPECT_NEAR(xhi, 2.4 + 0.14, 1e-12);
  ax.y.margin = 0.1;
  EXPECT_NEAR(ax.ylim().second, 5.5, 1e-12);
  // Explicit limits replace those from data and margin. Inverting swaps the pair, so first can be
  // the greater one.
  ax.y.limits = std::pair{0.0, 13.0};
  EXPECT_EQ(ax.ylim(), (std::pair{0.0, 13.0}));
  ax.y.inverted = true;
  EXPECT_EQ(ax.ylim(), (std::pair{13.0, 0.0}));
}

TEST(ChartAxes, LegendEntriesInDrawingOrderSkipUnlabelled) {
  Figure fig;
  Axes& ax = fig.addSubplot();
  ax.bar({0}, {1}, {}, 0.8, std::nullopt, "g2");
  // The unlabelled line yields no entry. In one shared cycle it would take C1 and push the scatter
  // to C2.
  ax.plot({0, 1}, {1, 2});
  ax.scatter({0}, {1}, std::nullopt, "pts");
  ax.bar({0}, {1}, {}, 0.8, std::nullopt, "_hidden");
  const auto entries = ax.legendEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "g2");
  EXPECT_EQ(entries[0].color, parseColor("C0"));
  EXPECT_EQ(entries[1].label, "pts");
  EXPECT_EQ(entries[1].color, parseColor("C1"));  // patches and lines cycle apart
}

TEST(ChartAxes, PieAnglesAndPercentTexts) {
  Figure fig;
  Axes& ax = fig.addSubplot();
  // 4 of 6 is 240 degrees, so the first wedge runs from 90 to 330 and the second on to 450: angles
  // are not wrapped at 360.
  const Pie& pie = ax.pie({4, 2}, {"A", "B"}, "%1.1f%%", 90, true, 0.5);
  ASSERT_EQ(pie.angles.size(), 2u);
  EXPECT_NEAR(pie.angles[0].first, 90, 1e-9);
  EXPECT_NEAR(pie.angles[0].second, 330, 1e-9);
  EXPECT_NEAR(pie.angles[1].second, 450, 1e-9);
  EXPECT_EQ(pie.percentTexts, (std::vector<std::string>{"66.7%", "33.3%"}));
  Axes& clockwise = fig.addSubplot();
  // Here the angles fall, so half the pie ends at -180. The callback receives the percentage, 50,
  // and supplies the text although the format is empty.
  const Pie& cw = clockwise.pie({1, 1}, {}, "", 0, false, 1, [](double p) { return numberText(p); });
  EXPECT_NEAR(cw.angles[0].second, -180, 1e-9);
  EXPECT_EQ(cw.percentTexts, (std::vector<std::string>{"50", "50"}));
  Axes& negative = fig.addSubplot();
  EXPECT_THROW(negative.pie({1, -1}, {}, ""), Error);
}

TEST(ChartLayout, TightLayoutMakesRoomForLabelsAndTitle) {
  Figure fig(10, 6, 100);
  Axes& ax = fig.addSubplot();
  ax.bar({0, 1, 2}, {100000, 200000, 300000});
  ax.title = "标题";
  ax.titleStyle.size = 14;
  ax.x.label = "类别";
  ax.y.label = "数量";
  fig.tightLayout();
  const Box content = contentBox(fig, fig.dpi);
  // In pixels this is 1.08 * 10 * 100 / 72 = 15, the gap expected on all four sides within 2 px.
  const double pad = 1.08 * 10 * fig.dpi / 72;
  EXPECT_NEAR(content.x0, pad, 2);
  EXPECT_NEAR(content.y0, pad, 2);
  EXPECT_NEAR(fig.width * fig.dpi - content.x1, pad, 2);
  EXPECT_NEAR(fig.height * fig.dpi - content.y1, pad, 2);
  EXPECT_GT(ax.l, 0.05);
  EXPECT_LT(ax.t, 0.95);
}

TEST(ChartLayout, TwinSharesXAndDrawsItsYAxisOnTheRight) {
  Figure fig(10, 6, 100);
  Axes& a1 = fig.addSubplot();
  a1.bar({0, 1, 2}, {5, 3, 2});
  Axes& a2 = fig.twinx(a1);
  a2.plot({0, 1, 2}, {50, 80, 100});
  EXPECT_EQ(a2.xlim(), a1.xlim());
  // The twin keeps its own y range: 5% of the span from 50 to 100 is 2.5, taken off the lower end
  // because a line has no base to stick to.
  EXPECT_NEAR(a2.ylim().first, 47.5, 1e-9);
  a2.y.formatter = [](double v) { return numberText(v) + "%"; };
  const auto ticks = a2.visibleTicks(false);
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.back().label.back(), '%');
}

TEST(ChartDates, AutomaticTicksFallOnCalendarUnits) {
  struct Case {
    double lo, hi;
    std::vector<std::string> labels;
  };
  // Unlike niceTicks, the ticks stay inside the range: from March 2018 the first new year is 2019,
  // and from 15 January the first month start is February. The third case crosses a leap day.
  const Case cases[] = {
      {dateValue(2018, 3, 1), dateValue(2024, 2, 1), {"2019", "2020", "2021", "2022", "2023", "2024"}},
      {dateValue(2024, 1, 15), dateValue(2024, 6, 20), {"2024-02", "2024-03", "2024-04", "2024-05", "2024-06"}},
      {dateValue(2024, 2, 27), dateValue(2024, 3, 2), {"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01", "2024-03-02"}},
      {dateValue(2024, 1, 1, 6), dateValue(2024, 1, 1, 18), {"01-01 06:00", "01-01 09:00", "01-01 12:00", "01-01 15:00", "01-01 18:00"}},
  };
  for (const Case& c : cases) {
    const DateTicks ticks = dateTicks(c.lo, c.hi, 6);
    std::vector<std::string> labels;
    for (double v : ticks.values) labels.push_back(dateText(v, ticks.format));
    EXPECT_EQ(labels, c.labels);
  }
  Figure fig;
  Axes& ax = fig.addSubplot();
  ax.x.dates = true;
  ax.plot({dateValue(2024, 1, 1), dateValue(2024, 12, 1)}, {1, 2});
  const auto ticks = ax.visibleTicks(true);
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front().label.substr(0, 5), "2024-");
}

}  // namespace figure_test
}  // namespace veltora::chart
