#include "basicstats/warning/warning_window.h"

#include <gtest/gtest.h>

#include <sstream>

#include "basicstats/shell/menu_model.h"
#include "core/io/write.h"
#include "core/table/dates.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace warning_window_test {

using table::Cell;
using table::Table;
using testsupport::M;
using testsupport::T;

class BrenvoWarningWindowTest : public ui::WindowTest {
 protected:
  BrenvoWarningWindowTest() {
    previous = ui::installDialogs(script);
    state.console = &console;
    state.ini.mode = "器械";
    state.peizhidir = folder.path();
    installViewer(tools, host);
    installWarning(interp, state, tools, host);
    // The threshold 999 lists no fault classes, so no keyword library is read.
    const Table sheet = testsupport::makeTable({{"权重", {T("1"), T("2"), T("3"), T("4"), T("5"), T("-1"), T("999")}},
                                                {"值", {M(), M(), M(), T("断裂"), T("渗漏"), T("不会出现"), M()}}});
    const std::vector<io::NamedTable> sheets = {{"器械", sheet}};
    io::writeXlsx(folder.path() / kWarningWorkbook, sheets);
  }
  ~BrenvoWarningWindowTest() override { ui::installDialogs(previous); }

  static Table reports() {
    const auto day = [](unsigned d) { return Cell::datetime(table::makeDateTime(2024, 12, d)); };
    const std::vector<Cell> none(4, M());
    return testsupport::makeTable({{"报告日期", {day(1), day(10), day(20), day(30)}},
                                   {"报告编码", {T("R1"), T("R2"), T("R3"), T("R4")}},
                                   {"上市许可持有人名称", std::vector<Cell>(4, T("H"))},
                                   {"产品类别", std::vector<Cell>(4, T("无源"))},
                                   {"规整后品类", std::vector<Cell>(4, T("N"))},
                                   {"产品名称", {T("泵"), T("泵"), T("泵"), T("管")}},
                                   {"注册证编号/曾用注册证编号", {T("Z1"), T("Z1"), T("Z1"), T("Z2")}},
                                   {"产品批号", {T("b"), T("b"), T("b"), T("c")}},
                                   {"型号", std::vector<Cell>(4, T("m"))},
                                   {"规格", none},
                                   {"单位名称", {T("U1"), T("U2"), T("U1"), T("U3")}},
                                   {"伤害", {T("严重伤害"), T("其他"), T("其他"), T("其他")}},
                                   {"持有人报告状态", none},
                                   {"伤害与评价", none},
                                   {"器械故障表现", {T("断裂"), T("正常"), T("渗漏"), M()}},
                                   {"伤害表现", none},
                                   {"使用过程", none},
                                   {"事件原因分析描述", none},
                                   {"初步处置情况", none},
                                   {"事件发生月份", {T("2024-11"), T("2024-12"), T("2024-12"), T("2024-12")}}});
  }

  testing::TempFolder folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  BrenvoState state;
  BrenvoTools tools;
  ViewerHost host{interp, state, tools};
};

// "预警（单日）" opens the dialog with today's date; "确定" with the export's last day opens the
// ranked warning table over the 30-day reports, with the "近一年" entries of the year's reports.
TEST_F(BrenvoWarningWindowTest, DialogRunsTheWarningIntoAViewer) {
  ASSERT_TRUE(tools.registry.has(kDayWarningTool));
  const auto dialog = TOOLS_keti(interp, state, host, reports(), "器械");
  EXPECT_EQ(dialog->win.title(), "风险预警");
  EXPECT_EQ(dialog->date.get(), table::formatDateTime(table::today(), "%Y-%m-%d"));
  std::vector<double> progress;
  state.progress = [&progress](double done, double all) { progress.push_back(done / all); };
  dialog->date.set("2024-12-30");
  dialog->confirm.call({"invoke"});
  ASSERT_TRUE(script->asked().empty()) << script->asked().front().message;
  // The run stays on the window's thread and moves the main window's bar after each stage.
  EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  const auto viewer = host.openViewers().back();
  ASSERT_EQ(viewer->shown.columnCount(), 37u);
  EXPECT_EQ(viewer->shown.text(0, viewer->shown.position("注册证编号/曾用注册证编号")), "Z1");
  EXPECT_EQ(viewer->source.rowCount(), 4u);
  ASSERT_TRUE(viewer->menu.valid());
  bool yearEntry = false;
  for (int index = 0; index < viewer->menu.entryCount(); ++index)
    yearEntry = yearEntry || viewer->menu.entryLabel(index).starts_with("近一年");
  EXPECT_TRUE(yearEntry);
  EXPECT_TRUE(dialog->win.exists());

  // A second date: a second, independent viewer; the dialog keeps the text last entered.
  const size_t viewers = host.openViewers().size();
  dialog->date.set("2024-12-20");
  dialog->confirm.call({"invoke"});
  ASSERT_EQ(host.openViewers().size(), viewers + 1);
  EXPECT_NE(host.openViewers().back(), viewer);
  EXPECT_EQ(host.openViewers().back()->source.rowCount(), 3u);  // 2024-11-20 … 2024-12-20
  EXPECT_EQ(dialog->date.get(), "2024-12-20");

  // An unreadable date: the error box, the dialog stays.
  dialog->date.set("明天");
  dialog->confirm.call({"invoke"});
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "错误信息");
  EXPECT_TRUE(script->asked()[0].message.starts_with("预警失败："));
  EXPECT_TRUE(errors.empty());
}

// The dialog grows from 350 × 35 pixels to its content, still centred: every widget, "确定" included,
// lies inside the window's visible area.
TEST_F(BrenvoWarningWindowTest, EveryWidgetOfTheDialogIsInsideTheWindow) {
  const auto dialog = TOOLS_keti(interp, state, host, reports(), "器械");
  settle(100);
  const auto number = [this](const char* what, const std::string& path) {
    return interp.call({"winfo", what, path}).toInt();
  };
  const std::string win = dialog->win.path();
  const long long width = number("width", win), height = number("height", win);
  EXPECT_GE(width, 350);
  EXPECT_GE(height, 35);
  // Centred (a window manager's frame may move it by its border).
  EXPECT_NEAR(number("rootx", win), (number("screenwidth", win) - width) / 2, 10);
  const std::vector<ui::Widget> widgets = dialog->win.children();
  ASSERT_EQ(widgets.size(), 3u);
  for (const ui::Widget& widget : widgets) {
    SCOPED_TRACE(widget.widgetClass());
    EXPECT_TRUE(number("viewable", widget.path()));
    EXPECT_GE(number("x", widget.path()), 0);
    EXPECT_GE(number("y", widget.path()), 0);
    EXPECT_LE(number("x", widget.path()) + number("width", widget.path()), width);
    EXPECT_LE(number("y", widget.path()) + number("height", widget.path()), height);
  }
  EXPECT_EQ(dialog->confirm.text("-text"), "确定");
  EXPECT_TRUE(errors.empty());
}

// A date whose 30 days hold no report (today, after the export's last report): a notice naming the
// window and the reports' dates, and no empty viewer.
TEST_F(BrenvoWarningWindowTest, AnEmptyMonthIsNamedInsteadOfAnEmptyViewer) {
  const auto dialog = TOOLS_keti(interp, state, host, reports(), "器械");
  const std::size_t open = host.openViewers().size();
  dialog->date.set("2025-03-01");
  dialog->confirm.call({"invoke"});
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "info");
  EXPECT_EQ(script->asked()[0].title, "提示");
  EXPECT_EQ(script->asked()[0].owner, dialog->win.path());
  EXPECT_EQ(script->asked()[0].message,
            "预警日期2025-03-01前30天（2025-01-30至2025-03-01）内没有报告；数据的报告日期在2024-12-01至2024-12-30之间。");
  EXPECT_EQ(host.openViewers().size(), open);
  EXPECT_TRUE(dialog->win.exists());
  EXPECT_TRUE(errors.empty());
}

// Products to classify whose keyword rule set has no rule (the library holds only active-device
// rules, the products are passive): the run ends with the notice, and no viewer opens.
TEST_F(BrenvoWarningWindowTest, AProductWithoutRulesEndsTheRunWithTheNotice) {
  const Table sheet = testsupport::makeTable({{"权重", {T("1"), T("2"), T("3"), T("4"), T("5"), T("-1"), T("0")}},
                                              {"值", {M(), M(), M(), T("断裂"), T("渗漏"), T("不会出现"), M()}}});
  io::writeXlsx(folder.path() / kWarningWorkbook, std::vector<io::NamedTable>{{"器械", sheet}});
  const Table rules = testsupport::makeTable({{"序号", {T("1")}}, {"类别", {T("故障")}}, {"适用范围", {T("有源")}},
                                              {"查找位置", {T("器械故障表现")}}, {"值", {T("断裂")}}, {"排除值", {M()}}});
  io::writeXls(folder.path() / kKeywordLibraryFile, std::vector<io::NamedTable>{{"器械", rules}});
  const auto dialog = TOOLS_keti(interp, state, host, reports(), "器械");
  const std::size_t open = host.openViewers().size();
  dialog->date.set("2024-12-30");
  dialog->confirm.call({"invoke"});
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "info");
  EXPECT_EQ(script->asked()[0].title, "提示");
  EXPECT_EQ(script->asked()[0].message, "未找到相应的自定义规则，任务结束。");
  EXPECT_EQ(script->asked()[0].owner, dialog->win.path());
  EXPECT_EQ(host.openViewers().size(), open);
  EXPECT_TRUE(dialog->win.exists());
  EXPECT_TRUE(errors.empty());
}

}  // namespace warning_window_test
}  // namespace veltora::basicstats
