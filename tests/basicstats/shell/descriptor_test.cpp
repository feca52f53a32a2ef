/*
 * Checks the program's descriptor and feedback texts together with two pieces of display
 * arithmetic, the centring of the main window and the fill of the progress bar.
 */
#include "basicstats/shell/descriptor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "basicstats/shell/tools.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {
namespace descriptor_test {

TEST(Descriptor, SixEntriesInOrderAndAFreshRecordPerCall) {
  Descriptor first = LumoInf();
  const Descriptor expected = {
      {"软件名称", "Veltora药械妆不良反应报表统计分析工具_"},
      {"版本号", "1.0.5"},
      {"功能介绍", "快速启动一些小工具。"},
      {"PID", "WH73MZJ2"},
      {"分组", "药物警戒"},
      {"依赖", "veltora-table,veltora-table,veltora-stats,veltora-chart,sqlite3"},
  };
  EXPECT_EQ(first, expected);
  // Changing the returned copy must not show in the next call, which rules out handing out a
  // shared record.
  first[1].second = "changed";
  EXPECT_EQ(LumoInf(), expected);

  std::ostringstream console;
  A0000_Main(console);
  EXPECT_EQ(console.str(), "\n");
}

TEST(Descriptor, FeedbackIsSixLinesAfterAnEmptyOne) {
  const std::vector<std::string> lines = feedbackLines();
  // The six include the empty first line, leaving five lines indented by exactly two blanks.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << i;
    EXPECT_NE(lines[i][2], ' ') << i;
  }
}

// Each offset is half the spare space: (1365 - 700) / 2 = 332.5 becomes 332. A screen smaller than
// the window gives negative offsets, written as "+-30".
TEST(MainWindowGeometry, CentredOffsetsAreCutTowardZero) {
  const struct {
    int screenWidth, screenHeight;
    const char* geometry;
  } cases[] = {
      {1920, 1080, "700x620+610+230"},
      {1365, 767, "700x620+332+73"},
      {640, 480, "700x620+-30+-70"},
      {699, 619, "700x620+0+0"},  // −0.5 cut toward zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::centredGeometry(c.screenWidth, c.screenHeight, 700, 620, ui::Rounding::TowardZero),
              c.geometry);
  }
}

// The right edge is now / all × 680 and is not capped: 6 of 4 gives 1020. A total of zero throws
// instead of dividing.
TEST(ProgressFill, RightEdgeIsTheFractionOfTheBar) {
  const struct {
    double now, all, right;
  } cases[] = {{1, 4, 170}, {2, 3, 2.0 / 3.0 * 680}, {3, 3, 680}, {0, 5, 0}, {6, 4, 1020}};
  for (const auto& c : cases) {
    const FillCorners fill = progressFill(c.now, c.all);
    EXPECT_DOUBLE_EQ(fill.x2, c.right) << c.now << "/" << c.all;
    EXPECT_EQ(fill.x1, 5);
    EXPECT_EQ(fill.y1, 5);
    EXPECT_EQ(fill.y2, 25);
  }
  EXPECT_THROW(progressFill(0, 0), std::domain_error);
}

}  // namespace descriptor_test
}  // namespace veltora::basicstats
