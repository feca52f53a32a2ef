/*
 * Checks the main window's buttons, log pane, help windows and closing, with dialogs and console
 * output recorded and the desktop opener replaced. A button press passes its tool a snapshot and
 * the tool works on another thread, so tests press a button and then serve the event loop until
 * the result shows in the script, the opener or the log. Workers reach the window only through the
 * shared state, which has to keep working after the window is gone. Tools are registered before
 * the window is built from them.
 */
#include "quality/shell/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/platform/paths.h"
#include "core/platform/process.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "quality/shell/start_up.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/fake_xdg_open.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace main_window_window_test {

class HolvaneWindowTest : public ui::WindowTest {
 protected:
  HolvaneWindowTest() {
    previous = ui::installDialogs(script);
    platform::setDesktopOpener(&opener);
    state.peizhidir = folder.path();
    state.console = &console;
  }
  ~HolvaneWindowTest() override {
    // The opener was registered as a bare pointer to a member, so it is withdrawn here, in the
    // destructor body, which runs before the members are destroyed.
    platform::setDesktopOpener(nullptr);
    ui::installDialogs(previous);
  }

  // Lets the GUI thread serve the queue until `done` holds or about two seconds passed.
  template <class Pred>
  bool serveUntil(Pred done) {
    for (int step = 0; step < 400 && !done(); ++step) settle(5);
    return done();
  }

  testing::TempFolder folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  platform::RecordingDesktopOpener opener;
  HolvaneState state;
  HolvaneTools tools;
  std::ostringstream console;
};

TEST_F(HolvaneWindowTest, TitleEightButtonsInOrderHoverAndWelcome) {
  // Two tools are registered and eight buttons are expected, so the other six must appear with no
  // tool behind them.
  tools.add(kScoreStatisticsTool, [](const Snapshot&) {});
  tools.add(kModelScoringTool, [](const Snapshot&) {});
  MainWindow window(interp, state, tools);
  settle();
  EXPECT_EQ(window.root.title(), "Tessivo JQX_1.1.8");
  EXPECT_EQ(window.root.text("-background"), "steelblue");
  const std::vector<std::string> expected = {"导入原始数据", "随机抽样分组", "人工智能评分", "评估得分统计",
                                             "查看帮助文件", "打开配置目录", "更改评分标准", "内置数据清洗"};
  const std::vector<ui::Widget> column = window.frame0.children();
  // The loop below indexes `expected` by the column's size, so a mismatch has to end the test
  // here.
  ASSERT_EQ(column.size(), expected.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(column[i].text("-text"), expected[i]);
    EXPECT_EQ(column[i].text("-foreground"), "snow");
    column[i].generate("<Enter>");
    EXPECT_EQ(column[i].text("-background"), "lightsteelblue");
    column[i].generate("<Leave>");
    EXPECT_EQ(column[i].text("-background"), "steelblue");
  }
  // Packing order is the column's order.
  const std::vector<std::string> packed = interp.call({"pack", "slaves", window.frame0.path()}).strings();
  ASSERT_EQ(packed.size(), expected.size());
  for (std::size_t i = 0; i < packed.size(); ++i) EXPECT_EQ(packed[i], column[i].path());

  state.writeLog("\n配置文件路径：/x/\n");
  // The logged text brings one of the three newlines; the other two already stand after the
  // welcome text.
  EXPECT_EQ(window.logText(), std::string(kWelcomeText) + "\n\n\n配置文件路径：/x/\n");
  EXPECT_TRUE(errors.empty());
}

TEST_F(HolvaneWindowTest, WorkersLogInOrderAndFailuresShowTheErrorBox) {
  // Atomic because the worker sets it while the GUI thread polls it.
  std::atomic<bool> finished = false;
  tools.add(kImportTool, [this, &finished](const Snapshot& atClick) {
    // Nothing has been imported at the time of the click, so the snapshot holds no original data.
    EXPECT_EQ(atClick.ori, nullptr);
    for (int i = 0; i < 20; ++i) state.writeLog(std::to_string(i) + ",");
    finished = true;
    // Thrown after `finished` is set, so the flag alone does not mean the box has been shown; the
    // wait below asks for both.
    throw std::runtime_error("坏文件");
  });
  MainWindow window(interp, state, tools);
  // Skips the welcome text, so that the comparison covers just the worker's 20 pieces, from "0,"
  // to "19,".
  const std::size_t start = window.logText().size();
  window.buttons.at("B_open_files1").call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return finished && !script->asked().empty(); }));
  EXPECT_EQ(window.logText().substr(start), "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "错误提示");
  // The box joins the button's caption, "失败：" and the exception's text; the console gets the same
  // message and a newline.
  EXPECT_EQ(script->asked()[0].message, "导入原始数据失败：坏文件");
  EXPECT_EQ(console.str(), "导入原始数据失败：坏文件\n");

  // A button whose tool is not in the program says so.
  window.buttons.at("B_open_files7").call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 2; }));
  EXPECT_EQ(script->asked()[1].message, "内置数据清洗失败：本程序未包含此功能");
}

// The main window closes while a worker writes to the log pane and asks the GUI thread in a loop:
// the worker's later lines go nowhere and its requests end with WindowGone. The link between the
// state and the window is read and cut under a lock (the sanitizer build runs this test too).
TEST_F(HolvaneWindowTest, ClosingTheWindowWhileAWorkerLogs) {
  // Held by pointer so that the window can be destroyed in the middle of the test while the worker
  // keeps using `state`.
  auto window = std::make_unique<MainWindow>(interp, state, tools);
  std::atomic<bool> stop = false;
  std::atomic<int> rounds = 0, gone = 0;
  std::thread worker([&] {
    while (!stop) {
      state.writeLog("行\n");
      state.postGui([] {});
      try {
        // Unlike the posted call above, this one reports back to the worker: it throws WindowGone
        // once there is no window to serve it.
        state.onGui([] {});
      } catch (const WindowGone&) {
        ++gone;
      }
      ++rounds;
    }
  });
  // The worker's requests need the GUI thread, so the event loop has to be served here; merely
  // sleeping would leave the worker stuck in its first round.
  ASSERT_TRUE(serveUntil([&] { return rounds >= 20; }));
  EXPECT_NE(window->logText().find("行\n行\n"), std::string::npos);
  window.reset();
  // Read after the window is destroyed, so the rounds counted from here ran without one. With
  // closedAt at 25, for example, the loop below waits for round 225.
  const int closedAt = rounds;
  // Sleeps without serving the event loop: after closing, requests must end by themselves and not
  // depend on the GUI thread. The limit of 2000 steps turns a stuck worker into a failed check.
  for (int wait = 0; wait < 2000 && rounds < closedAt + 200; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  worker.join();
  EXPECT_GE(rounds, closedAt + 200);
  EXPECT_GE(gone, 200);
  // Lets anything still queued at closing run now, so that a callback touching the destroyed
  // window would appear in `errors`.
  settle();
  EXPECT_TRUE(errors.empty());
}

TEST_F(HolvaneWindowTest, ConfigFolderAfterTheReminderAndHelpWindows) {
  installShellCommands(tools, state, [this] { helper(interp); });
  MainWindow window(interp, state, tools);
  window.buttons.at("B_open_files_new").call({"invoke"});
  // The reminder comes before the folder is opened, so once the opener has its request the one box
  // must already be recorded.
  ASSERT_TRUE(serveUntil([&] { return opener.requests().size() == 1; }));
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "info");
  EXPECT_EQ(script->asked()[0].title, "提示信息");
  EXPECT_EQ(script->asked()[0].message, "请编辑评分文件\"tolvex_质量评估.xls\"，保存后重新打开本软件。");
  EXPECT_TRUE(opener.requests()[0].folder);
  EXPECT_EQ(opener.requests()[0].target, platform::pathToUtf8(folder.path()));

  // Two presses, two help windows; the text cannot be typed into.
  const auto helpWindows = [&] {
    // Built anew on each call, because the windows appear some time after the presses and the wait
    // below polls this list.
    std::vector<ui::Widget> found;
    for (const ui::Widget& child : window.root.children()) {
      if (interp.call({"winfo", "class", child.path()}).str() == "Toplevel") found.push_back(child);
    }
    return found;
  };
  window.buttons.at("B_open_files5").call({"invoke"});
  window.buttons.at("B_open_files5").call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return helpWindows().size() == 2; }));
  const ui::Toplevel help(helpWindows()[0]);
  EXPECT_EQ(help.title(), "程序使用帮助");
  const ui::Widget area(interp, help.path() + ".text");
  EXPECT_EQ(area.text("-state"), "disabled");
  const std::string before = area.call({"get", "1.0", "end"}).str();
  // A disabled Tk text widget ignores an insert without raising an error, so only comparing the
  // content before and after shows that it is read-only.
  area.call({"insert", "1.0", "x"});
  EXPECT_EQ(area.call({"get", "1.0", "end"}).str(), before);
  EXPECT_TRUE(errors.empty());
}

// The desktop fails a moment after the worker handed the folder over (xdg-open finds no file manager
// and ends with status 3): the error box comes over the main window after the reminder, with the
// cause in Chinese and the folder to open by hand. An opener that succeeds adds no box.
TEST_F(HolvaneWindowTest, AConfigFolderTheDesktopFailsToOpenGivesTheErrorBox) {
  // Removes the recording opener so that the request goes on to xdg-open, which the fake below
  // stands in for.
  platform::setDesktopOpener(nullptr);
  installShellCommands(tools, state, [this] { helper(interp); });
  MainWindow window(interp, state, tools);
  {
    // Lives in its own block so that it is gone before the second fake, which succeeds, takes its
    // place.
    testing::FakeXdgOpen fake("echo 'xdg-open: no method available for opening' >&2; exit 3");
    window.buttons.at("B_open_files_new").call({"invoke"});
    // The failure is known only after the process has ended, so two boxes are awaited, the
    // reminder and the error, for up to about eight seconds.
    for (int wait = 0; wait < 80 && script->asked().size() < 2; ++wait) settle(100);
  }
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[0].kind, "info");
  EXPECT_EQ(script->asked()[1].kind, "error");
  EXPECT_EQ(script->asked()[1].title, "错误提示");
  const std::string box = "打开配置目录失败：系统中没有能打开它的文件管理器或浏览器（xdg-open 以状态 3 结束）。要打开的文件夹：" +
                          platform::pathToUtf8(folder.path()) + "，请在文件管理器中手动打开。";
  EXPECT_EQ(script->asked()[1].message, box);
  EXPECT_EQ(script->asked()[1].owner, window.root.path());
  EXPECT_NE(console.str().find(box), std::string::npos);

  testing::FakeXdgOpen fine("exit 0");
  window.buttons.at("B_open_files_new").call({"invoke"});
  // The log file is the sign that the fake was started; success leaves nothing in the dialogs to
  // wait for.
  for (int wait = 0; wait < 50 && !std::filesystem::exists(fine.log()); ++wait) settle(100);
  ASSERT_TRUE(std::filesystem::exists(fine.log()));
  // Allows a late error box time to arrive before counting. Three boxes are the two from the
  // failed attempt plus one new reminder.
  settle(600);
  ASSERT_EQ(script->asked().size(), 3u);
  EXPECT_EQ(script->asked()[2].kind, "info");
  EXPECT_TRUE(errors.empty());
}

TEST_F(HolvaneWindowTest, ClosingWithAScoringWindowOpenWithdrawsUntilItCloses) {
  installShellCommands(tools, state, [this] { helper(interp); });
  MainWindow window(interp, state, tools);
  ui::Toplevel help = helper(interp);
  ui::Toplevel scoring = ui::Toplevel::create(window.root);
  // A plain window plays the scoring window here: what matters to closing is that its path is
  // registered with the state.
  state.scoringWindowOpened(scoring.path());
  window.close();
  settle();
  EXPECT_TRUE(window.root.exists());
  EXPECT_EQ(interp.call({"wm", "state", "."}).str(), "withdrawn");
  // Closing takes the help window away at once; only a registered scoring window holds the
  // application open.
  EXPECT_FALSE(help.exists());
  EXPECT_TRUE(scoring.exists());
  scoring.destroy();
  // Destroying the widget does not tell the main window by itself in this setup, so the test makes
  // the call that the scoring tools' callback would make. With no scoring window left, the hidden
  // root is destroyed.
  window.scoringWindowClosed(scoring.path());
  bool alive = true;
  try {
    alive = interp.call({"winfo", "exists", "."}).toBool();
  } catch (const std::exception&) {
    alive = false;  // the application itself is gone
  }
  EXPECT_FALSE(alive);
}

}  // namespace main_window_window_test
}  // namespace veltora::quality
