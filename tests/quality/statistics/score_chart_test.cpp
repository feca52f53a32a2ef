/*
 * Checks how score values become a bar chart and how the viewer's rows are sorted. chartValue
 * turns cells and texts into numbers, with NaN for a missing value, and scoreFigure leaves out the
 * bar wherever it meets NaN. The layout is compared with a second figure built here from the same
 * items and labels, so no pixel positions are written down.
 */
#include "core/platform/numbers.h"
#include "quality/statistics/score_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/platform/error.h"
#include "quality/statistics/score_viewer.h"

namespace veltora::quality {
namespace score_chart_test {

TEST(ScoreChartTest, ValuesAreNumbersOrNumericTexts) {
  EXPECT_EQ(chartValue(table::Cell::integer(4)), 4.0);
  EXPECT_EQ(chartValue(std::string(" 9.5 ")), 9.5);
  EXPECT_EQ(chartValue(std::string("1e1")), 10.0);
  EXPECT_TRUE(std::isnan(chartValue(std::string("nan"))));
  EXPECT_TRUE(std::isnan(chartValue(std::string("NaN"))));
  EXPECT_TRUE(std::isnan(chartValue(table::Cell())));
  // An empty text is an error, whereas a missing cell gives NaN.
  EXPECT_THROW(chartValue(std::string("")), Error);
  EXPECT_THROW(chartValue(std::string("满分")), Error);
  EXPECT_THROW(chartValue(table::Cell::text("")), Error);
}

TEST(ScoreChartTest, FigureHoldsBothSeriesOverTheItems) {
  const std::vector<std::string> items = {"报告日期", "伤害", "产品名称"};
  // The gaps are at different items, index 1 in the first series and index 2 in the second, so a
  // bar's index in its series is not always its item's index.
  const auto figure = scoreFigure({1, kNaN, 10}, {0.5, 3, kNaN}, items, "失分", "得分", "某医院");
  EXPECT_EQ(figure->widthPixels(), 1200);
  EXPECT_EQ(figure->heightPixels(), 600);
  ASSERT_EQ(figure->axes().size(), 1u);
  const chart::Axes& axes = *figure->axes()[0];
  ASSERT_EQ(axes.elements.size(), 2u);
  const auto& full = std::get<chart::BarSeries>(axes.elements[0]);
  const auto& scored = std::get<chart::BarSeries>(axes.elements[1]);
  EXPECT_EQ(full.color, chart::parseColor("C0"));
  EXPECT_EQ(scored.color, chart::parseColor("C1"));
  EXPECT_EQ(full.label, "失分");
  EXPECT_EQ(scored.label, "得分");
  // No bar where a value is NaN; bars are centred on 0…n−1 with width 0.8.
  ASSERT_EQ(full.bars.size(), 2u);
  // x is the left edge: item 0 starts at 0 - 0.8 / 2 = -0.4. The second bar belongs to item 2, as
  // item 1 is NaN, and starts at 2 - 0.4 = 1.6.
  EXPECT_DOUBLE_EQ(full.bars[0].x, -0.4);
  EXPECT_DOUBLE_EQ(full.bars[1].x, 1.6);
  EXPECT_DOUBLE_EQ(full.bars[1].width, 0.8);
  EXPECT_DOUBLE_EQ(full.bars[1].height, 10);
  ASSERT_EQ(scored.bars.size(), 2u);
  // This series has a value for item 1, so its second bar starts at 1 - 0.4 = 0.6.
  EXPECT_DOUBLE_EQ(scored.bars[1].x, 0.6);
  EXPECT_DOUBLE_EQ(scored.bars[1].height, 3);

  EXPECT_EQ(axes.x.fixedTicks, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(axes.x.fixedLabels, items);
  EXPECT_EQ(axes.x.tickLabel.rotation, -90);
  EXPECT_EQ(axes.x.tickLabel.size, 8);
  EXPECT_EQ(axes.title, "某医院");
  EXPECT_EQ(axes.x.label, "项");
  EXPECT_EQ(axes.y.label, "数量");

  ASSERT_TRUE(axes.legend);
  EXPECT_EQ(axes.legend->loc, "upper left");
  EXPECT_EQ(axes.legend->anchor, std::make_pair(1.05, 1.0));
  EXPECT_EQ(axes.legend->fontSize, 10);
  EXPECT_EQ(axes.legend->borderAxesPad, 0);
  ASSERT_EQ(axes.legend->entries.size(), 2u);
  EXPECT_EQ(axes.legend->entries[0].label, "失分");
  EXPECT_EQ(axes.legend->entries[1].color, chart::parseColor("C1"));
  EXPECT_EQ(chart::fontFamilies().front(), "SimHei");

  // The plot area keeps the fitted left edge, bottom and height at 70 % of the fitted width.
  chart::Figure fitted(12, 6, 100);
  chart::Axes& reference = fitted.addSubplot();
  // One series is enough: 10 is the largest value of both, and 0 stands where the first series has
  // NaN.
  reference.bar({0, 1, 2}, {1, 0, 10});
  reference.setTicks(true, {0, 1, 2}, items);
  reference.x.tickLabel.rotation = -90;
  reference.x.tickLabel.size = 8;
  reference.title = "某医院";
  reference.x.label = "项";
  reference.y.label = "数量";
  // Fitted after the ticks, labels and title are set, because the space they take determines the
  // margins.
  fitted.tightLayout(0.4);
  EXPECT_DOUBLE_EQ(axes.l, reference.l);
  EXPECT_DOUBLE_EQ(axes.b, reference.b);
  EXPECT_DOUBLE_EQ(axes.t, reference.t);
  // The right edge is the product of a multiplication, so a tiny rounding difference is allowed
  // here.
  EXPECT_NEAR(axes.r - axes.l, 0.7 * (reference.r - reference.l), 1e-12);
}

TEST(ScoreViewerSortTest, TextsThenIdentifiersAsPlainStrings) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"85", "I001"}, {"100", "I002"}, {"9.5", "I003"}, {"85", "I004"}, {"nan", "I005"}};
  // Compared as strings, "100" comes before "85" and "9.5", and "nan" is last. The two rows with
  // "85" are ordered by identifier, so descending order reverses them as well: 3 before 0.
  EXPECT_EQ(headingSortOrder(rows, false), (std::vector<size_t>{1, 0, 3, 2, 4}));
  EXPECT_EQ(headingSortOrder(rows, true), (std::vector<size_t>{4, 2, 3, 0, 1}));
}

}  // namespace score_chart_test
}  // namespace veltora::quality
