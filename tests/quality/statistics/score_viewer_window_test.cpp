#include "quality/statistics/score_viewer_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/chart_check.h"
#include "tests/support/cut_cells.h"
#include "tests/support/table_fixture.h"

namespace veltora::quality {
namespace score_viewer_window_test {

using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

class ScoreViewerWindowTest : public ui::WindowTest {
 protected:
  // Final scores as the run shows them: objects, summary rows, the full-marks row last.
  table::Table finalScores = make({{"评估对象", {T("甲"), T("乙"), T("丙"), T("丁"), T("满分分值")}},
                                   {"总分", {F(100), F(85), F(9.5), F(85), I(100)}},
                                   {"产品名称", {F(8), F(7), F(1), M(), I(10)}},
                                   {"伤害", {F(2), F(3), F(0.5), F(1), M()}}});

  std::vector<std::string> column(const ScoreViewer& viewer, size_t position) const {
    std::vector<std::string> out;
    for (const std::string& item : viewer.tree.items()) out.push_back(viewer.tree.values(item)[position]);
    return out;
  }
};

TEST_F(ScoreViewerWindowTest, CentredOnTheScreenCutTowardZero) {
  EXPECT_EQ(ui::centredGeometry(1920, 1080, 1300, 600, ui::Rounding::TowardZero), "1300x600+310+240");
  EXPECT_EQ(ui::centredGeometry(1301, 1080, 1300, 600, ui::Rounding::TowardZero), "1300x600+0+240");
  const auto viewer = Ttree_Level_2(interp, finalScores, 7, table::Table());
  settle();
  const int width = std::stoi(interp.call({"winfo", "screenwidth", "."}).str());
  const int height = std::stoi(interp.call({"winfo", "screenheight", "."}).str());
  EXPECT_EQ(viewer->window.title(), "报表查看器");
  EXPECT_EQ(viewer->window.geometry(), ui::centredGeometry(width, height, 1300, 600, ui::Rounding::TowardZero));
  EXPECT_EQ(viewer->tree.cget("-height").str(), "45");
  EXPECT_EQ(viewer->tree.cget("-show").str(), "headings");
  EXPECT_EQ(viewer->tree.call({"column", "伤害", "-width"}).str(), "120");
  EXPECT_EQ(viewer->tree.call({"column", "伤害", "-stretch"}).str(), "0");
  // Cells as table views show them (a column of whole numbers whole, its missing cell empty); scroll
  // bars are classic ones, packed before the view.
  EXPECT_EQ(column(*viewer, 1), (std::vector<std::string>{"100.0", "85.0", "9.5", "85.0", "100.0"}));
  EXPECT_EQ(column(*viewer, 2), (std::vector<std::string>{"8", "7", "1", "", "10"}));
  const auto packed = interp.call({"pack", "slaves", viewer->frame.path()}).str();
  EXPECT_EQ(packed, viewer->yscroll.path() + " " + viewer->xscroll.path() + " " + viewer->tree.path());
  EXPECT_EQ(viewer->yscroll.widgetClass(), "Scrollbar");
  EXPECT_TRUE(errors.empty());
}

// Scores of many digits show whole: a numeric column is at least as wide as its widest number,
// 120 pixels the least.
TEST_F(ScoreViewerWindowTest, EveryNumberShowsWhole) {
  const table::Table scores = make({{"评估对象", {T("甲"), T("满分分值")}},
                                    {"总分", {F(85.33333333333333), I(100)}},
                                    {"伤害", {F(123456789012.5), M()}},
                                    {"产品名称", {F(8), I(10)}}});
  const auto viewer = Ttree_Level_2(interp, scores, 7, table::Table());
  settle();
  EXPECT_EQ(veltora::testing::cutCells(viewer->tree), std::vector<std::string>{});
  EXPECT_EQ(viewer->tree.call({"column", "产品名称", "-width"}).str(), "120");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScoreViewerWindowTest, HeadingsSortByTextAndEachColumnAlternatesOnItsOwn) {
  const auto viewer = Ttree_Level_2(interp, finalScores, 0, finalScores);
  const std::vector<std::string> items = viewer->tree.items();
  viewer->clickHeading("总分");
  // By text (100, 85, 9.5); equal texts by item identifier, in insertion order here.
  EXPECT_EQ(column(*viewer, 1), (std::vector<std::string>{"100.0", "100.0", "85.0", "85.0", "9.5"}));
  EXPECT_EQ(column(*viewer, 0), (std::vector<std::string>{"甲", "满分分值", "乙", "丁", "丙"}));
  viewer->clickHeading("伤害");
  EXPECT_EQ(column(*viewer, 3), (std::vector<std::string>{"0.5", "1.0", "2.0", "3.0", "nan"}));
  viewer->clickHeading("总分");
  EXPECT_EQ(column(*viewer, 0), (std::vector<std::string>{"丙", "丁", "乙", "满分分值", "甲"}));
  viewer->clickHeading("总分");
  EXPECT_EQ(column(*viewer, 0), (std::vector<std::string>{"甲", "满分分值", "乙", "丁", "丙"}));
  viewer->clickHeading("伤害");
  EXPECT_EQ(column(*viewer, 3), (std::vector<std::string>{"nan", "3.0", "2.0", "1.0", "0.5"}));
}

TEST_F(ScoreViewerWindowTest, DoubleClickDrawsTheSelectedRowAgainstTheLastRowOfTheTable) {
  const auto viewer = Ttree_Level_2(interp, finalScores, 0, finalScores);
  viewer->clickHeading("总分");
  viewer->clickHeading("总分");  // descending: the full-marks row is no longer last
  const std::vector<std::string> items = viewer->tree.items();
  viewer->tree.select({items[0], items[2]});  // 丙 then 乙: the last one counts
  viewer->drillDown();
  ASSERT_TRUE(viewer->lastChart);
  EXPECT_EQ(viewer->lastChart->window.title(), "乙");
  const chart::Axes& axes = *viewer->lastChart->figure->axes()[0];
  const auto& full = std::get<chart::BarSeries>(axes.elements[0]);
  const auto& scored = std::get<chart::BarSeries>(axes.elements[1]);
  EXPECT_EQ(axes.x.fixedLabels, (std::vector<std::string>{"产品名称", "伤害"}));
  ASSERT_EQ(full.bars.size(), 1u);  // the empty full mark of 伤害 draws no bar
  EXPECT_EQ(full.bars[0].height, 10);
  ASSERT_EQ(scored.bars.size(), 2u);
  EXPECT_EQ(scored.bars[1].height, 3);

  // 丁's missing score reads "nan": its bar is left out and the chart still opens.
  viewer->tree.select({items[1]});
  viewer->drillDown();
  EXPECT_EQ(viewer->lastChart->window.title(), "丁");
  EXPECT_EQ(std::get<chart::BarSeries>(viewer->lastChart->figure->axes()[0]->elements[1]).bars.size(), 1u);
  EXPECT_EQ(testing::shownChartProblems(interp, viewer->lastChart->window.path()), std::vector<std::string>{});
  settle();
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScoreViewerWindowTest, AnEmptyTableShowsHeadingsOnlyAndADoubleClickDoesNothing) {
  const auto viewer = Ttree_Level_2(interp, finalScores.filter(std::vector<uint8_t>(5, 0)), 0, table::Table());
  EXPECT_TRUE(viewer->tree.items().empty());
  EXPECT_EQ(viewer->tree.call({"heading", "总分", "-text"}).str(), "总分");
  viewer->drillDown();
  EXPECT_FALSE(viewer->lastChart);
}

}  // namespace score_viewer_window_test
}  // namespace veltora::quality
