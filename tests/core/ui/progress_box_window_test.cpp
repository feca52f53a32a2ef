#include "core/ui/progress_box.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/core/ui/window_fixture.h"

namespace veltora::ui {
namespace progress_box_window_test {

class ProgressBoxTest : public WindowTest {
 protected:
  int number(const std::string& what, const std::string& path) {
    return static_cast<int>(interp.call({"winfo", what, path}).toInt());
  }
  bool mapped(const Widget& window) { return number("ismapped", window.path()) != 0; }
};

// A box shown at once (a run on the window's thread) stands over the window that asked, centred on
// it and inside it, and shows each step's text and share without the event loop running.
TEST_F(ProgressBoxTest, StandsOverTheWindowThatAskedAndShowsEachStep) {
  Toplevel owner = Toplevel::create(mainWindow(interp));
  owner.geometry("600x400+200+150");
  const Widget button = createWidget("ttk::button", owner, {{"-text", "执行"}});
  button.pack();
  settle();
  std::optional<ProgressBox> box;
  box.emplace(interp, button.path(), "请稍候", "正在读取…");
  // Drawn by the time the constructor returns: idle work only, no event loop.
  EXPECT_TRUE(mapped(box->window()));
  EXPECT_EQ(interp.call({"wm", "transient", box->window().path()}).str(), owner.path());
  EXPECT_EQ(box->window().title(), "请稍候");
  EXPECT_EQ(box->text(), "正在读取…");
  EXPECT_EQ(box->share(), 0);
  settle();
  const std::string path = box->window().path();
  const int x = number("rootx", path), y = number("rooty", path);
  EXPECT_GE(x, number("rootx", owner.path()));
  EXPECT_GE(y, number("rooty", owner.path()));
  EXPECT_LE(x + number("width", path), number("rootx", owner.path()) + number("width", owner.path()));
  EXPECT_LE(y + number("height", path), number("rooty", owner.path()) + number("height", owner.path()));

  box->update(0.25, "正在计算…");
  EXPECT_EQ(box->text(), "正在计算…");
  EXPECT_DOUBLE_EQ(box->share(), 0.25);
  box->update(1.5);  // past the end: a full bar, the text kept
  EXPECT_DOUBLE_EQ(box->share(), 1);
  EXPECT_EQ(box->text(), "正在计算…");
  // The window manager's close is refused while the run lasts.
  interp.call({"uplevel", "#0", interp.call({"wm", "protocol", path, "WM_DELETE_WINDOW"})});
  EXPECT_TRUE(interp.windowExists(path));
  box.reset();
  EXPECT_FALSE(interp.windowExists(path));
  EXPECT_TRUE(errors.empty());
}

// A box that waits opens no window for a run that ends first, and shows once its time has come. The
// short run's box waits far longer than the run, and its timer is seen gone with it, so a loaded
// machine that stretches the run cannot show it.
TEST_F(ProgressBoxTest, AWaitingBoxOpensNoWindowForAShortRun) {
  const auto timers = [this] { return interp.call({"after", "info"}).strings().size(); };
  const std::size_t before = timers();
  std::string path;
  {
    ProgressBox box(interp, ".", "请稍候", "正在导入…", 60'000);
    path = box.window().path();
    EXPECT_EQ(timers(), before + 1);
    box.update(0.5);
    settle(50);
    EXPECT_FALSE(mapped(box.window()));
  }
  EXPECT_FALSE(interp.windowExists(path));
  EXPECT_EQ(timers(), before);
  ProgressBox box(interp, "", "请稍候", "正在导入…", 100);
  settle(150);
  // The window manager maps it; on a loaded machine that can take a while.
  for (int wait = 0; wait < 1000 && !mapped(box.window()); ++wait) settle(5);
  EXPECT_TRUE(mapped(box.window()));
  box.update(0.5, "正在导入：已写入 10000 行");
  EXPECT_EQ(box.text(), "正在导入：已写入 10000 行");
  EXPECT_TRUE(errors.empty());
}

}  // namespace progress_box_window_test
}  // namespace veltora::ui
