#include "core/ui/busy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/ui/window_fixture.h"

namespace veltora::ui {
namespace busy_window_test {

class BusyWindowTest : public WindowTest {
 protected:
  bool busy(const std::string& window) { return interp.call({"tk", "busy", "status", window}).toBool(); }
  // The main window's focus widget, also while another program has the display's focus.
  std::string focused() { return interp.call({"focus", "-lastfor", "."}).str(); }
};

// Every shown window is held, with the watch cursor, by the outermost hold only; the windows are
// released once the event loop has handled what was queued meanwhile.
TEST_F(BusyWindowTest, HoldsTheShownWindowsOnceAndReleasesThemAfterTheQueuedInput) {
  const Toplevel shown = Toplevel::create(mainWindow(interp));
  const Toplevel withdrawn = Toplevel::create(mainWindow(interp));
  withdrawn.withdraw();
  settle();
  {
    const BusyHold hold(interp);
    std::vector<std::string> held = hold.held();
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{".", shown.path()}));
    EXPECT_TRUE(busy(".") && busy(shown.path()));
    EXPECT_FALSE(busy(withdrawn.path()));
    EXPECT_EQ(interp.call({"tk", "busy", "cget", ".", "-cursor"}).str(), "watch");
    {
      const BusyHold inner(interp);
      EXPECT_TRUE(inner.held().empty());
    }
    settle();
    EXPECT_TRUE(busy(".") && busy(shown.path()));
  }
  // Still busy until the queued events are handled.
  EXPECT_TRUE(busy("."));
  settle();
  EXPECT_FALSE(busy("."));
  EXPECT_FALSE(busy(shown.path()));
  EXPECT_TRUE(errors.empty());
}

// While the event loop runs (work on a worker), a key pressed on a busy window moves no focus and
// posts no menu, and the window's menu bar, which the busy window does not cover, takes no click;
// the bar gets its own bindings back on release.
TEST_F(BusyWindowTest, KeysAndTheMenuBarRunNothingWhileHeld) {
  int ran = 0;
  const Menu bar = Menu::barOf(mainWindow(interp));
  const Menu file = Menu::create(bar);
  file.addCommand("打开", [&ran] { ++ran; });
  bar.addCascade("文件", file);
  const Widget first = createWidget("button", mainWindow(interp), {{"-text", "甲"}});
  const Widget second = createWidget("button", mainWindow(interp), {{"-text", "乙"}});
  first.pack();
  second.pack();
  settle();
  std::string clone;
  for (const std::string& child : interp.call({"winfo", "children", "."}).strings())
    if (child.rfind(".#", 0) == 0) clone = child;
  ASSERT_FALSE(clone.empty()) << "no menu bar shown";
  const std::string tags = interp.call({"bindtags", clone}).str();
  const std::string busyWindow = "._Busy";
  {
    const BusyHold hold(interp);
    settle();
    ASSERT_EQ(focused(), busyWindow);
    for (const char* key : {"<Key-Tab>", "<Key-F10>", "<Alt-Key-f>"}) {
      interp.call({"event", "generate", busyWindow, key});
      settle();
      EXPECT_EQ(focused(), busyWindow) << key;
    }
    for (const char* event : {"<Enter>", "<Motion>", "<ButtonPress-1>", "<ButtonRelease-1>"})
      interp.call({"event", "generate", clone, event, "-x", 10, "-y", 5});
    settle();
    for (const std::string& dropDown : interp.call({"winfo", "children", clone}).strings())
      EXPECT_FALSE(interp.call({"winfo", "ismapped", dropDown}).toBool()) << dropDown;
    file.invoke(0);  // the program's own calls still run
    EXPECT_EQ(ran, 1);
  }
  settle();
  EXPECT_EQ(interp.call({"bindtags", clone}).str(), tags);
  // Without the hold a key moves the focus again.
  first.call({"configure", "-takefocus", 1});
  interp.call({"focus", "-force", first.path()});
  interp.call({"event", "generate", first.path(), "<Key-Tab>"});
  settle();
  EXPECT_EQ(focused(), second.path());
  EXPECT_TRUE(errors.empty());
}

}  // namespace busy_window_test
}  // namespace veltora::ui
