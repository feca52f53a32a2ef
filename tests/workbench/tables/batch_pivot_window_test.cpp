/*
 * Drives the batch pivot window over four small reports, from choosing columns to the tab that a
 * run opens. ToolWindowTest supplies the workspace, the recorded boxes, the console text and the
 * tabs. A successful run stacks one block of counts per selected column in a single tab, and 列名
 * says which column a row came from, so that a drill-down can find its reports. A failing run
 * opens no tab and keeps the window.
 */
#include "workbench/tables/batch_pivot_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/drill_down.h"

namespace veltora::workbench {
namespace batch_pivot_window_test {

using table::Cell;
using table::Column;
using table::Table;
using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

// Four reports; the 伤害 of R3 is missing.
Table reports() {
  Table t(0);
  t.append("报告编码", Column::texts({"R1", "R2", "R3", "R4"}));
  t.append("伤害", Column::fromCells({Cell::text("严重伤害"), Cell::text("严重伤害"), Cell(), Cell::text("其他")}));
  t.append("性别", Column::texts({"男", "女", "女", "女"}));
  return t;
}

// Unlike dump, this gives no header line, so index 0 is the first data row.
Texts rows(const Table& t) {
  Texts out;
  for (std::size_t row = 0; row < t.rowCount(); ++row) {
    std::string line;
    for (std::size_t c = 0; c < t.columnCount(); ++c) line += (c ? " | " : "") + t.text(row, c);
    out.push_back(line);
  }
  return out;
}

using BatchPivotWindowTest = ToolWindowTest;

TEST_F(BatchPivotWindowTest, ARunStacksThePartsInATabThatDrillsDownThroughTheColumnName) {
  const Table df = reports();
  auto tool = TOOLS_stat_all_gui(workspace, state, df);
  EXPECT_THAT(console.str(), ::testing::StartsWith("\n    ***"));
  EXPECT_THAT(console.str(), HasSubstr("\n    批量统计和透视工具\n"));
  EXPECT_EQ(tool->window.title(), "批量透视");
  // Tk applies a requested size and position while it handles events, so the geometry is read
  // after they have run.
  interp.processPendingEvents();
  auto [screenWidth, screenHeight] = ui::screenSize(interp);
  EXPECT_EQ(tool->window.geometry(), ui::centredGeometry(screenWidth, screenHeight, 400, 650, ui::Rounding::Down));
  EXPECT_EQ(tool->method.get(), "nunique");
  EXPECT_EQ(tool->countColumn.get(), "报告编码");
  EXPECT_EQ(tool->pivotColumn.get(), "无需透视");

  // Nothing selected, then an unknown method: nothing happens, silently.
  tool->runButton.call({"invoke"});
  selectRows(tool->list, {"性别", "伤害"});
  tool->method.set("mean");
  tool->runButton.call({"invoke"});
  EXPECT_EQ(tabCount(), 0u);
  EXPECT_EQ(asked(), Texts{});

  tool->method.set("nunique");
  tool->runButton.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  auto tab = selectedTab();
  const Table& result = tab->ori_owercount_lumoread;
  EXPECT_EQ(result.names(), (Texts{"项目", "计数", "构成比", "报表类型", "列名"}));
  // 性别 was named first above, yet 伤害 leads: the blocks follow the column order of the table.
  // Within a block larger counts come first. The missing 伤害 of R3 is counted under 0, so the
  // shares divide by all four reports: 2 / 4 = 50.0.
  EXPECT_EQ(rows(result), (Texts{
                              "严重伤害 | 2 | 50.0 | {'grouped':['伤害']} | 伤害",
                              "0 | 1 | 25.0 | {'grouped':['伤害']} | 伤害",
                              "其他 | 1 | 25.0 | {'grouped':['伤害']} | 伤害",
                              "女 | 3 | 75.0 | {'grouped':['性别']} | 性别",
                              "男 | 1 | 25.0 | {'grouped':['性别']} | 性别",
                          }));
  // The window stays open after a run, and the second run below depends on that.
  EXPECT_TRUE(tool->window.exists());

  // The tab keeps the converted working table, so the row 0 of 伤害 finds R3.
  const DrillOutcome drill = drillDownRow(result, tab->tree.values(tab->tree.items().at(1)), tab->methon, tab->ori);
  ASSERT_EQ(drill.action, DrillOutcome::Action::kOpenTab);
  EXPECT_EQ(column(drill.rows, "报告编码"), Texts{"R3"});

  // With a pivot column: counts per 性别, totals and the 合计 row.
  tool->list.call({"selection", "set", ui::Obj::list(Texts{})});
  // The selection was emptied just before, so the 性别 picked for the first run takes no part in
  // this one.
  selectRows(tool->list, {"伤害"});
  tool->method.set("count");
  tool->pivotColumn.set("性别");
  tool->runButton.call({"invoke"});
  ASSERT_EQ(tabCount(), 2u);
  const Table& pivoted = selectedTab()->ori_owercount_lumoread;
  EXPECT_EQ(pivoted.names(), (Texts{"项目", "报告编码女", "报告编码男", "报告编码合计", "构成比", "报表类型", "列名"}));
  // The totals row leads its block; its 4 adds the three 女 and the one 男.
  EXPECT_EQ(column(pivoted, "项目").front(), "合计");
  EXPECT_EQ(column(pivoted, "报告编码合计").front(), "4");
}

TEST_F(BatchPivotWindowTest, AFailingRunShowsTheErrorAndLeavesTheWorkingTable) {
  auto tool = TOOLS_stat_all_gui(workspace, state, reports());
  selectRows(tool->list, {"伤害"});
  // Setting a name the table lacks succeeds; it is the run that fails, and its message carries the
  // name.
  tool->pivotColumn.set("无此列");
  tool->runButton.call({"invoke"});
  EXPECT_EQ(tabCount(), 0u);
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_THAT(asked()[0], ::testing::StartsWith("error 错误: 执行失败: "));
  EXPECT_THAT(asked()[0], HasSubstr("无此列"));
  EXPECT_THAT(console.str(), HasSubstr("执行失败: "));
  EXPECT_TRUE(tool->window.exists());
  // The processed column was not converted: its missing cell is still missing.
  EXPECT_EQ(column(tool->working, "伤害")[2], "nan");
}

}  // namespace batch_pivot_window_test
}  // namespace veltora::workbench
