#include "core/ui/progress_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "core/platform/error.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/pointer.h"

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

// A read the window's thread waits for (a command that needs the file it reads): once it has lasted
// a moment its box shows over the window that asked, as a user sees it on the screen, while the
// thread is held; a click on another button meanwhile is dropped, not run once the read is over;
// what the read gives comes back, and a failure it meets is thrown where it was asked for.
TEST_F(ProgressBoxTest, AReadTheWindowWaitsForShowsItsBoxAndDropsTheClicksMadeMeanwhile) {
  Toplevel owner = Toplevel::create(mainWindow(interp));
  owner.geometry("600x400+200+150");
  int otherClicks = 0;
  const Widget other = createWidget("ttk::button", owner, {{"-text", "其他"}});
  other.setCommand([&otherClicks] { ++otherClicks; });
  other.pack();
  std::function<void()> reading;
  const Widget read = createWidget("ttk::button", owner, {{"-text", "读取"}});
  read.setCommand([&reading] { reading(); });
  read.pack();
  settle();
  const std::string display = interp.call({"winfo", "screen", owner.path()}).str();
  const int clickX = number("rootx", other.path()) + number("width", other.path()) / 2;
  const int clickY = number("rooty", other.path()) + number("height", other.path()) / 2;
  const int ownerX = number("rootx", owner.path()), ownerY = number("rooty", owner.path());

  testing::ShownWindow seen;
  int result = 0;
  reading = [&] {
    result = runShowingProgress<int>("请稍候", "正在读取…", [&](const ShareReport& report) {
      report(0.4);
      for (int wait = 0; wait < 1000 && !seen.shown; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = testing::windowTitled(display, "请稍候");
      }
      testing::clickAt(display, clickX, clickY);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return 7;
    });
  };
  read.call({"invoke"});
  EXPECT_EQ(result, 7);
  ASSERT_TRUE(seen.shown);
  const int middleX = seen.x + seen.width / 2, middleY = seen.y + seen.height / 2;
  EXPECT_GT(middleX, ownerX);
  EXPECT_LT(middleX, ownerX + 600);
  EXPECT_GT(middleY, ownerY);
  EXPECT_LT(middleY, ownerY + 400);
  settle(300);
  EXPECT_EQ(otherClicks, 0);
  EXPECT_FALSE(testing::windowTitled(display, "请稍候").shown);

  reading = [] {
    runShowingProgress<int>("请稍候", "正在读取…", [](const ShareReport&) -> int { throw Error("读取文件 a.csv 失败"); });
  };
  EXPECT_THROW(reading(), Error);
  // Clicks made when nothing holds the thread are the program's to handle.
  testing::clickAt(display, clickX, clickY);
  for (int wait = 0; wait < 200 && otherClicks == 0; ++wait) settle(10);
  EXPECT_EQ(otherClicks, 1);
  EXPECT_TRUE(errors.empty());
}

}  // namespace progress_box_window_test
}  // namespace veltora::ui
