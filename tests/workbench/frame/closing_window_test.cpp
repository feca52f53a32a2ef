// The workbench closed while one of its nested waits runs, with Tk's own dialogs and through the
// display as a user does it: the file chooser of "文件/载入文件" cancelled, opened again, and the main
// window's close button answered "是" at "关闭确认": every window goes and the event loop ends at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "tests/support/pointer.h"
#include "tests/support/table_fixture.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/workspace_window.h"

namespace veltora::workbench {
namespace closing_window_test {

using Clock = std::chrono::steady_clock;

// A workspace with the menu bar and Tk's own dialogs.
class ClosingWindowTest : public ToolWindowTest {
 protected:
  ClosingWindowTest() {
    scripted = ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    auto registered = std::make_shared<WorkbenchTools>();
    registerWorkbenchTools(*registered);
    installWorkbenchTools(workspace, state, registered);
  }
  ~ClosingWindowTest() override { ui::installDialogs(scripted); }

  // The shown toplevel of Tk class `windowClass`, "" for none.
  std::string shown(const std::string& windowClass) {
    if (!interp.windowExists(".")) return {};
    for (const std::string& child : interp.call({"winfo", "children", "."}).strings())
      if (interp.call({"winfo", "class", child}).str() == windowClass && interp.call({"winfo", "viewable", child}).toBool())
        return child;
    return {};
  }
  // The button labelled `label` anywhere in `window`, "" for none.
  std::string button(const std::string& window, const std::string& label) {
    for (const std::string& child : interp.call({"winfo", "children", window}).strings()) {
      const std::string kind = interp.call({"winfo", "class", child}).str();
      if ((kind == "TButton" || kind == "Button") && interp.call({child, "cget", "-text"}).str() == label) return child;
      if (const std::string inner = button(child, label); !inner.empty()) return inner;
    }
    return {};
  }
  void pickLoadFiles() {
    const ui::Menu bar(ui::Widget(interp, interp.call({".", "cget", "-menu"}).str()));
    for (int i = 0; i < bar.entryCount(); ++i) {
      if (bar.entryLabel(i) != "文件") continue;
      const ui::Menu file(ui::Widget(interp, bar.call({"entrycget", i, "-menu"}).str()));
      for (int k = 0; k < file.entryCount(); ++k)
        if (file.entryLabel(k) == "载入文件") return file.invoke(k);
    }
    ADD_FAILURE() << "no entry 文件/载入文件";
  }

  std::shared_ptr<ui::Dialogs> scripted;
};

TEST_F(ClosingWindowTest, ClosedWhileTheChooserIsOpenTheSecondTimeTheEventLoopEnds) {
  workspace.PROGRAM_display_df_in_treeview(testsupport::makeTable({{"A", {testsupport::T("x")}}}));
  interp.processPendingEvents();
  // What a user does, one step after the other, each once what it waits for stands on the screen (a
  // moment after it shows, once the window manager has placed it), and again when it took no effect.
  enum Step { Load, Cancel, LoadAgain, Close, Confirm, Closed } step = Load;
  Clock::time_point seen{}, acted{}, confirmed{};
  const Clock::time_point started = Clock::now();
  const auto since = [](Clock::time_point when) { return Clock::now() - when; };
  const auto placed = [&](bool showing) {
    if (!showing) {
      seen = {};
      return false;
    }
    if (seen == Clock::time_point{}) seen = Clock::now();
    return since(seen) > std::chrono::milliseconds(300);
  };
  const auto messageBox = [&] {
    return interp.windowExists(".__tk__messagebox") && interp.call({"winfo", "viewable", ".__tk__messagebox"}).toBool();
  };
  const auto press = [&](const std::string& window, const std::string& label) {
    acted = Clock::now();
    testing::clickThroughDisplay(interp, ui::Widget(interp, button(window, label)));
  };
  std::function<void()> tick = [&] {
    if (!interp.windowExists(".")) return;
    interp.after(50, tick);
    if (since(started) > std::chrono::seconds(30)) {
      ADD_FAILURE() << "stuck at step " << step;
      interp.call({"destroy", "."});
      return;
    }
    const std::string chooser = shown("TkFDialog");
    switch (step) {
      case LoadAgain:
        // Once the first chooser has gone and its cancel has been handled.
        if (!chooser.empty()) {
          if (since(acted) > std::chrono::seconds(1)) press(chooser, "取消");
          break;
        }
        if (console.str().find("用户取消载入文件。") == std::string::npos) break;
        [[fallthrough]];
      case Load:
        step = step == Load ? Cancel : Close;
        pickLoadFiles();  // the chooser's wait runs inside
        break;
      case Cancel:
        if (!placed(!chooser.empty())) break;
        step = LoadAgain;
        press(chooser, "取消");
        break;
      case Close:
        if (!placed(!chooser.empty())) break;
        step = Confirm;
        seen = {};
        acted = Clock::now();
        testing::askToClose(interp, ".");
        break;
      case Confirm:
        if (!messageBox()) {
          if (since(acted) > std::chrono::seconds(2)) {
            acted = Clock::now();
            testing::askToClose(interp, ".");
          }
          break;
        }
        if (!placed(true)) break;
        EXPECT_EQ(interp.call({"wm", "title", ".__tk__messagebox"}).str(), "关闭确认");
        step = Closed;
        press(".__tk__messagebox", "是");
        confirmed = acted;
        break;
      case Closed:
        if (messageBox() && since(acted) > std::chrono::seconds(1)) {
          press(".__tk__messagebox", "是");
          confirmed = acted;
        }
        break;
    }
  };
  interp.after(50, tick);
  // A loop that never ends is the fault itself: the test says so rather than hanging.
  std::atomic<bool> ended{false};
  std::thread watchdog([&ended, &step] {
    for (int k = 0; k < 600 && !ended; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ended) return;
    std::fprintf(stderr, "the event loop did not end after the main window was closed (at step %d of %d)\n",
                 static_cast<int>(step), static_cast<int>(Closed));
    std::_Exit(1);
  });
  interp.mainLoop();
  const Clock::time_point done = Clock::now();
  ended = true;
  watchdog.join();
  ASSERT_EQ(step, Closed);
  EXPECT_FALSE(interp.windowExists("."));
  EXPECT_LT(std::chrono::duration<double>(done - confirmed).count(), 2.0);
}

}  // namespace closing_window_test
}  // namespace veltora::workbench
