#include "basicstats/shell/main_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "basicstats/shell/descriptor.h"
#include "basicstats/shell/helper_window.h"
#include "basicstats/shell/menu_model.h"
#include "core/platform/process.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/fake_xdg_open.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace main_window_window_test {

class BrenvoWindowTest : public ui::WindowTest {
 protected:
  BrenvoWindowTest() {
    previous = ui::installDialogs(script);
    platform::setDesktopOpener(&opener);
    state.peizhidir = folder.path();
  }
  ~BrenvoWindowTest() override {
    platform::setDesktopOpener(nullptr);
    ui::installDialogs(previous);
  }

  std::vector<std::string> menuLabels(const std::string& menu) {
    std::vector<std::string> labels;
    ui::Menu m(ui::Widget(interp, menu));
    for (int i = 0; i < m.entryCount(); ++i) labels.push_back(m.entryLabel(i));
    return labels;
  }

  testing::TempFolder folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  platform::RecordingDesktopOpener opener;
  BrenvoState state;
  BrenvoTools tools;
};

TEST_F(BrenvoWindowTest, BuildsTitleButtonsLogAndProgressBar) {
  MainWindow window(interp, state, tools);
  EXPECT_EQ(window.root.title(), "Veltora药械妆不良反应报表统计分析工具_1.1.0");
  EXPECT_EQ(window.root.text("-menu"), "");
  ASSERT_EQ(window.frame0.children().size(), 3u);
  EXPECT_EQ(window.B_open_files1.text("-text"), "导入数据");
  EXPECT_EQ(window.B_open_files3.text("-text"), "数据查看");
  EXPECT_EQ(window.B_open_config.text("-text"), "查看配置");
  // No report viewer in the program: nothing to show the data in.
  EXPECT_EQ(window.B_open_files3.text("-state"), "disabled");

  state.writeLog("已完成初始化\n");
  const std::string log = window.text.text.call({"get", "1.0", "end-1c"}).str();
  EXPECT_EQ(log, std::string(kIntroduction) + "\n\n已完成初始化\n");
  EXPECT_EQ(window.text.text.call({"get", "1.0", "1.end"}).str(), "");
  EXPECT_EQ(window.text.text.call({"get", "2.0", "2.1"}).str(), " ");

  const auto fill = [&] { return window.canvas.call({"coords", window.fill_rec}).str(); };
  EXPECT_EQ(fill(), "5.0 5.0 5.0 25.0");
  state.progress(1, 4);
  EXPECT_EQ(fill(), "5.0 5.0 170.0 25.0");
  EXPECT_THROW(state.progress(3, 0), std::domain_error);
  EXPECT_EQ(fill(), "5.0 5.0 170.0 25.0");
  EXPECT_EQ(window.canvas.call({"coords", window.out_rec}).str(), "5.0 5.0 680.0 25.0");
}

TEST_F(BrenvoWindowTest, ButtonsHoverAndOpenTheConfigurationFolder) {
  MainWindow window(interp, state, tools);
  settle();
  for (const ui::Widget& button : {window.B_open_files1, window.B_open_files3, window.B_open_config}) {
    button.generate("<Enter>");
    EXPECT_EQ(button.text("-background"), "lightsteelblue");
    button.generate("<Leave>");
    EXPECT_EQ(button.text("-background"), "steelblue");
  }
  window.B_open_config.call({"invoke"});
  ASSERT_EQ(opener.requests().size(), 1u);
  EXPECT_TRUE(opener.requests()[0].folder);
  EXPECT_EQ(opener.requests()[0].target, folder.path().string());
  EXPECT_TRUE(script->asked().empty());
}

class FailingOpener : public platform::DesktopOpener {
 public:
  void openFolder(const std::filesystem::path&, platform::OpenOutcome) override {
    throw Error("xdg-open 不存在");
  }
  void openPage(const std::string&, platform::OpenOutcome) override {}
};

TEST_F(BrenvoWindowTest, AFolderThatCannotBeOpenedGivesTheErrorBox) {
  FailingOpener failing;
  platform::setDesktopOpener(&failing);
  std::ostringstream console;
  state.console = &console;
  MainWindow window(interp, state, tools);
  window.B_open_config.call({"invoke"});
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "错误信息");
  const std::string box = "查看配置失败：xdg-open 不存在。要打开的文件夹：" + folder.path().string() + "，请在文件管理器中手动打开。";
  EXPECT_EQ(script->asked()[0].message, box);
  EXPECT_EQ(console.str(), box + "\n");
  EXPECT_TRUE(window.root.exists());
}

// With the system's opener and no xdg-open installed, the box is the action, "：" and a cause in
// Chinese, the system's cause a sentence of its own.
TEST_F(BrenvoWindowTest, AMissingFolderOpenerIsExplainedInChinese) {
  platform::setDesktopOpener(nullptr);
  testing::TempFolder bin;
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.path().c_str(), 1);
  std::ostringstream console;
  state.console = &console;
  MainWindow window(interp, state, tools);
  window.B_open_config.call({"invoke"});
  ::setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message.rfind("查看配置失败：无法启动 xdg-open（未安装？）。打开文件夹 ", 0), 0u)
      << script->asked()[0].message;
  EXPECT_NE(script->asked()[0].message.find("时出错：文件或文件夹不存在。要打开的文件夹："), std::string::npos);
  EXPECT_EQ(script->asked()[0].owner, window.root.path());
}

// The desktop fails a moment after the request was handed over (xdg-open finds no file manager and
// ends with status 3, its English message on the console only): the error box still comes, from the
// event loop, over the main window, with the cause in Chinese and the folder to open by hand. An
// opener that succeeds gives no box.
TEST_F(BrenvoWindowTest, AFolderTheDesktopFailsToOpenGivesTheErrorBoxLater) {
  platform::setDesktopOpener(nullptr);
  std::ostringstream console;
  state.console = &console;
  MainWindow window(interp, state, tools);
  {
    testing::FakeXdgOpen fake("echo 'xdg-open: no method available for opening' >&2; exit 3");
    window.B_open_config.call({"invoke"});
    EXPECT_TRUE(script->asked().empty());  // not known yet when the click returns
    for (int wait = 0; wait < 80 && script->asked().empty(); ++wait) settle(100);
  }
  ASSERT_EQ(script->asked().size(), 1u);
  const std::string box = "查看配置失败：系统中没有能打开它的文件管理器或浏览器（xdg-open 以状态 3 结束）。要打开的文件夹：" +
                          folder.path().string() + "，请在文件管理器中手动打开。";
  EXPECT_EQ(script->asked()[0].title, "错误信息");
  EXPECT_EQ(script->asked()[0].message, box);
  EXPECT_EQ(script->asked()[0].owner, window.root.path());
  EXPECT_EQ(console.str(), box + "\n");
  EXPECT_TRUE(errors.empty());

  testing::FakeXdgOpen fine("exit 0");
  window.B_open_config.call({"invoke"});
  for (int wait = 0; wait < 50 && !std::filesystem::exists(fine.log()); ++wait) settle(100);
  ASSERT_TRUE(std::filesystem::exists(fine.log()));
  settle(600);
  EXPECT_EQ(script->asked().size(), 1u);
}

TEST_F(BrenvoWindowTest, TakingATableRebuildsTheMenuBarFromTheRegistry) {
  std::vector<std::pair<int, std::size_t>> ran;
  tools.addMenuTool(kMaskingTool, [&](int row, const MenuTarget& target) {
    ran.emplace_back(row, target.tables.shown.rowCount());
    table::Table changed(target.tables.shown.rowCount() + 1);
    target.commit(changed);
  });
  tools.addMenuTool(kHelperTool, [&](int row, const MenuTarget&) { ran.emplace_back(row, 0); });
  MainWindow window(interp, state, tools);

  state.ini.mode = "器械";
  window.takeTable(table::Table(2));
  const std::string bar = window.root.text("-menu");
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(menuLabels(bar), (std::vector<std::string>{"实用工具", "其他"}));

  ui::Menu barMenu(ui::Widget(interp, bar));
  const std::string tools0 = barMenu.call({"entrycget", 0, "-menu"}).str();
  EXPECT_EQ(menuLabels(tools0), (std::vector<std::string>{"脱敏保存（配置表）"}));
  ui::Menu(ui::Widget(interp, tools0)).invoke(0);
  EXPECT_EQ(ran, (std::vector<std::pair<int, std::size_t>>{{16, 2}}));
  // The main window took the changed table, and its new bar acts on it.
  ASSERT_TRUE(state.ori && state.data);
  EXPECT_EQ(state.ori->rowCount(), 3u);
  EXPECT_EQ(state.data->rowCount(), 3u);
  // The bar itself stays (a maximised window keeps its height); its old cascades go once idle.
  const std::string bar2 = window.root.text("-menu");
  EXPECT_EQ(bar2, bar);
  const std::string tools1 = ui::Menu(ui::Widget(interp, bar2)).call({"entrycget", 0, "-menu"}).str();
  EXPECT_NE(tools1, tools0);
  interp.updateIdleTasks();
  EXPECT_FALSE(interp.windowExists(tools0));
  ui::Menu(ui::Widget(interp, tools1)).invoke(0);
  EXPECT_EQ(ran.back(), (std::pair<int, std::size_t>{16, 3}));

  state.ini.mode = "其他";
  window.takeTable(table::Table(1));
  EXPECT_EQ(menuLabels(window.root.text("-menu")), (std::vector<std::string>{"实用工具"}));
}

TEST_F(BrenvoWindowTest, QuickButtonsGoBeforeTheConfigurationButton) {
  MainWindow window(interp, state, tools);
  window.setQuickButtons({{"产品统计", [] {}}, {"单位统计", [] {}}});
  window.setQuickButtons({{"产品统计", [] {}}});
  std::vector<std::string> order;
  for (const ui::Obj& slave : interp.call({"pack", "slaves", window.frame0.path()}).elements())
    order.push_back(interp.call({slave.str(), "cget", "-text"}).str());
  EXPECT_EQ(order, (std::vector<std::string>{"导入数据", "数据查看", "产品统计", "查看配置"}));
}

TEST_F(BrenvoWindowTest, HelperWindowShowsLinesReadOnlyAndCopies) {
  ui::Toplevel first = PROGRAM_helper(interp, {"第一行", "", "两\n行", "3"});
  ui::Toplevel second = PROGRAM_helper(interp, {});
  settle();
  EXPECT_EQ(first.title(), "信息查看");
  EXPECT_NE(first.path(), second.path());
  ui::Widget text;
  for (const ui::Widget& child : first.children())
    if (child.widgetClass() == "Text") text = child;
  ASSERT_TRUE(text.valid());
  EXPECT_EQ(text.call({"get", "1.0", "end-1c"}).str(), "第一行\n\n两\n行\n3\n");
  text.call({"insert", "end", "x"});
  text.call({"delete", "1.0", "end"});
  EXPECT_EQ(text.call({"get", "1.0", "end-1c"}).str(), "第一行\n\n两\n行\n3\n");

  ui::clipboardSet(interp, "before");
  ui::Menu menu(text.children().at(0));
  ASSERT_EQ(menu.entryCount(), 1);
  EXPECT_EQ(menu.entryLabel(0), "复制");
  menu.invoke(0);  // nothing selected: the clipboard stays
  EXPECT_EQ(interp.call({"clipboard", "get"}).str(), "before");
  text.call({"tag", "add", "sel", "1.0", "1.2"});
  menu.invoke(0);
  EXPECT_EQ(interp.call({"clipboard", "get"}).str(), "第一");

  first.destroy();
  EXPECT_TRUE(second.exists());
  EXPECT_TRUE(errors.empty());
}

}  // namespace main_window_window_test
}  // namespace veltora::basicstats
