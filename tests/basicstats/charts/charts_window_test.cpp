/*
 * Drives chart windows through the viewer that opens them. Each test shows a table with
 * host.TABLE_tree_Level_2, presses a viewer button by its label and then inspects the newest entry
 * of openChartWindows(). The fixture replaces the dialogs with a scripted set, so that error boxes
 * are recorded and file choices answered without a user, and puts the former set back at the end.
 * An answer has to be queued before the press that asks for it, and the newest window has to be
 * read right after the press that opened it.
 */
#include "basicstats/charts/charts_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "basicstats/shell/menu_model.h"
#include "basicstats/toolbox/saving.h"
#include "basicstats/toolbox/toolbox_window.h"
#include "basicstats/viewer/viewer_window.h"
#include "core/io/read.h"
#include "core/table/dates.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/chart_check.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::basicstats {
namespace charts_window_test {

using table::Cell;
using table::Table;
using testsupport::I;
using testsupport::M;
using testsupport::T;

Cell D(int y, unsigned m, unsigned d) { return Cell::datetime(table::makeDateTime(y, m, d)); }

// GoogleTest builds a new object of this type for each test, so state, tools and host start fresh.
// openChartWindows() is a free function outside the fixture, so the tests compare counts or take
// its last entry.
class ChartsWindowTest : public ui::WindowTest {
 protected:
  // All members, host included, are built before this body runs, which lets installViewer take
  // host. The dialogs replaced here are kept in previous for the destructor.
  ChartsWindowTest() {
    previous = ui::installDialogs(script);
    state.console = &console;
    state.ini.mode = "器械";
    installViewer(tools, host);
    installToolbox(interp, state, tools);
    installCharts(interp, state, tools);
  }
  // The body runs while the members still exist. Without this step the scripted dialogs would stay
  // installed for later tests in the same process.
  ~ChartsWindowTest() override { ui::installDialogs(previous); }

  // The dates leave gaps for the time charts: two events on 2024-03-01, none on 03-02, and no
  // report dated 03-03.
  static Table reports() {
    return testsupport::makeTable({{"报告编码", {T("R1"), T("R2"), T("R3"), T("R4")}},
                                   {"上市许可持有人名称", {T("H"), T("H"), T("H"), T("H")}},
                                   {"产品类别", {T("无源"), T("无源"), T("无源"), T("无源")}},
                                   {"产品名称", {T("泵"), T("泵"), T("管"), T("泵")}},
                                   {"产品批号", {T("B1"), T("B2"), T("B1"), T("B1")}},
                                   {"型号", {T("m1"), T("m1"), T("m2"), T("m1")}},
                                   {"规格", {T("s"), T("s"), T("s"), T("s")}},
                                   {"规整后品类", {T("N"), T("N"), T("N"), T("N")}},
                                   {"持有人报告状态", {T("待评价"), M(), M(), M()}},
                                   {"伤害与评价", {M(), M(), M(), M()}},
                                   {"单位名称", {T("U1"), T("U2"), T("U1"), T("U1")}},
                                   {"注册证编号/曾用注册证编号", {T("Z1"), T("Z1"), T("Z2"), T("Z1")}},
                                   {"事件发生日期", {D(2024, 3, 1), D(2024, 3, 1), D(2024, 3, 3), D(2024, 3, 4)}},
                                   {"报告日期", {D(2024, 3, 2), D(2024, 3, 2), D(2024, 3, 4), D(2024, 3, 5)}},
                                   {"伤害", {T("严重伤害"), T("其他"), T("死亡"), M()}}});
  }
  // Takes the first button whose label matches exactly. A label that is not found is recorded as a
  // failure but does not stop the test, so the checks after it still run.
  static void pressButton(const ChartWindow& window, const std::string& text) {
    for (const ui::Widget& button : window.buttonWidgets)
      if (button.text("-text") == text) {
        button.call({"invoke"});
        return;
      }
    ADD_FAILURE() << "no button " << text;
  }

  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  // Declared before state, which keeps a pointer to it: members are destroyed in reverse order, so
  // the stream outlives that pointer.
  std::ostringstream console;
  BrenvoState state;
  BrenvoTools tools;
  // Must stay below state and tools, because its initializer uses both and members are built in
  // declaration order.
  ViewerHost host{interp, state, tools};
};

// "图表" on a PSUR table draws the overlaid bars; a registration table without its count column
// ends in the error box naming that column, with the viewer still open.
TEST_F(ChartsWindowTest, ChartButtonOfAStatisticsViewer) {
  const Table psur = testsupport::makeTable({{"事件分类", {T("断裂"), T("渗漏")}},
                                             {"总数量", {I(10), I(4)}},
                                             {"严重", {I(3), I(1)}},
                                             {"报表类型", {T("PSUR"), T("PSUR")}}});
  const auto viewer = host.TABLE_tree_Level_2(psur, 1, psur);
  ASSERT_TRUE(viewer);
  const size_t before = openChartWindows().size();
  viewer->press("图表");
  ASSERT_EQ(openChartWindows().size(), before + 1);
  const auto chart = openChartWindows().back();
  EXPECT_EQ(chart->win.title(), "表现分类统计图");
  EXPECT_EQ(chart->buttons, (std::vector<std::string>{"保存原始数据"}));
  const chart::Axes& axes = *chart->figure->axes().front();
  ASSERT_EQ(axes.elements.size(), 2u);
  // The total is the first element and the severe count the second, so for 断裂 the heights are 10
  // and then 3.
  EXPECT_EQ(std::get<chart::BarSeries>(axes.elements[0]).bars[0].height, 10);
  EXPECT_EQ(std::get<chart::BarSeries>(axes.elements[1]).bars[0].height, 3);

  // Has the product and the registration number but no 证号计数, the column that the error message
  // must name.
  const Table products = testsupport::makeTable({{"产品名称", {T("泵")}},
                                                 {"注册证编号/曾用注册证编号", {T("Z1")}},
                                                 {"报表类型", {T("dfx_zhenghao")}}});
  const auto second = host.TABLE_tree_Level_2(products, 1, products);
  second->press("图表");
  ASSERT_FALSE(script->asked().empty());
  EXPECT_EQ(script->asked().back().title, "错误信息");
  EXPECT_NE(script->asked().back().message.find("证号计数"), std::string::npos);
  EXPECT_TRUE(second->win.exists());
  EXPECT_TRUE(errors.empty());
}

// "发生时间" opens the daily control chart; its chooser and a line-set button open the single
// series with the eight lines and two text lines, the first window staying open.
TEST_F(ChartsWindowTest, EventDateControlChartAndItsLineSets) {
  const auto viewer = host.TABLE_tree_Level_2(reports(), 0, reports());
  ASSERT_TRUE(viewer);
  viewer->press("发生时间");
  // The copied handle still refers to this window after later presses put newer ones at the end of
  // the list.
  const auto chart = openChartWindows().back();
  EXPECT_EQ(chart->win.title(), "折线图");
  EXPECT_TRUE(chart->texts.empty());
  EXPECT_EQ(chart->chooser.values(), (std::vector<std::string>{"30日移动平均数", "UCL_3STD"}));
  EXPECT_EQ(chart->figure->axes().front()->title, "控制图");
  EXPECT_EQ(chart->buttons, (std::vector<std::string>{"控制图（单项-UCL(μ+3σ)）", "控制图（单项-UCL(标准差法)）",
                                                      "控制图（单项-分位数）", "去除标记"}));
  // Has to be set before the press: the new window offers only the series chosen here.
  chart->chooser.set("UCL_3STD");
  pressButton(*chart, "控制图（单项-UCL(标准差法)）");
  const auto single = openChartWindows().back();
  // If the press opened nothing, back() would still be the first window and the checks below would
  // read the wrong chart.
  ASSERT_NE(single, chart);
  EXPECT_EQ(single->texts.size(), 2u);
  EXPECT_EQ(single->chooser.values(), (std::vector<std::string>{"UCL_3STD"}));
  EXPECT_TRUE(chart->win.exists());

  // The four "图" chart the registration, batch, model and 规格 tables in that order.
  std::vector<std::string> titles;
  // All four buttons carry the same label, so pressButton would reach only the first; the loop
  // presses each and notes the title of the window it opened.
  for (const ui::Widget& button : viewer->buttons)
    if (button.text("-text") == "图") {
      button.call({"invoke"});
      titles.push_back(openChartWindows().back()->win.title());
    }
  // On a mismatch the last dialog message is printed too, which tells why a chart did not open.
  EXPECT_EQ(titles, (std::vector<std::string>{"涉及产品图", "涉及批号图", "涉及型号图", "涉及规格图"}))
      << (script->asked().empty() ? "" : script->asked().back().message);
  EXPECT_TRUE(errors.empty());
}

// "报告时间" draws the time Pareto chart from the table mode; "保存原始数据" saves the charted table.
TEST_F(ChartsWindowTest, ReportDateParetoSavesItsTable) {
  const testing::TempFolder folder;
  const auto viewer = host.TABLE_tree_Level_2(reports(), 0, reports());
  viewer->press("报告时间");
  const auto chart = openChartWindows().back();
  EXPECT_EQ(chart->win.title(), "时间托帕斯图");
  EXPECT_EQ(chart->buttons,
            (std::vector<std::string>{"饼图", "柱状图", "折线图", "托帕斯图", "保存原始数据", "查看原始数据"}));
  EXPECT_EQ(chart->data.rowCount(), 4u);  // 2024-03-02 to 2024-03-05
  const std::string file = (folder.path() / "time.xlsx").string();
  // Queued before the press, since saving asks for the file name while the button's command runs.
  script->answer(file);
  pressButton(*chart, "保存原始数据");
  ASSERT_TRUE(std::filesystem::exists(file));
  const Table saved = veltora::testing::readSheet(file, std::string_view(kDictionarySheet));
  // reports() has no such column, so finding it in the file shows that the computed table was
  // saved and not the raw reports. The four rows include 2024-03-03, a day without a report.
  EXPECT_TRUE(saved.has("严重伤害数"));
  EXPECT_EQ(saved.rowCount(), 4u);
  EXPECT_EQ(script->asked().back().message, "文件写入成功。");
  pressButton(*chart, "托帕斯图");
  EXPECT_EQ(openChartWindows().back()->figure->axes().size(), 2u);  // bars and the share axis
  // On the screen: its legend beside the share's ticks, every text whole.
  EXPECT_EQ(veltora::testing::shownChartProblems(interp, openChartWindows().back()->win.path()), std::vector<std::string>{});
  EXPECT_TRUE(errors.empty());
}

}  // namespace charts_window_test
}  // namespace veltora::basicstats
