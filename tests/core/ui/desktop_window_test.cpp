#include "core/ui/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/platform/process.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "tests/core/ui/window_fixture.h"

namespace veltora::ui {
namespace desktop_window_test {

// An opener that keeps each request's outcome for the test to tell later, from a thread of its own.
class HeldOpener : public platform::DesktopOpener {
 public:
  void openFolder(const std::filesystem::path&, platform::OpenOutcome outcome) override { hold(std::move(outcome)); }
  void openPage(const std::string& address, platform::OpenOutcome outcome) override {
    if (address == "refused") throw std::runtime_error("无法启动 xdg-open");
    hold(std::move(outcome));
  }
  // Tells the oldest held outcome `failure` on another thread and waits for that thread.
  void tell(const std::string& failure) {
    platform::OpenOutcome outcome;
    {
      std::lock_guard lock(mutex_);
      outcome = std::move(held_.front());
      held_.erase(held_.begin());
    }
    std::thread([&outcome, failure] { outcome(failure); }).join();
  }

 private:
  void hold(platform::OpenOutcome outcome) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(outcome));
  }
  std::mutex mutex_;
  std::vector<platform::OpenOutcome> held_;
};

class DesktopWindowTest : public WindowTest {
 protected:
  DesktopWindowTest() { platform::setDesktopOpener(&opener); }
  ~DesktopWindowTest() override { platform::setDesktopOpener(nullptr); }

  // Runs `action` as the window `window`'s action would run.
  template <class F>
  void as(const std::string& window, F action) {
    AskingWindow asking(interp, window);
    action();
  }

  HeldOpener opener;
  struct Failure {
    std::string cause, asking;
    std::thread::id thread;
  };
  std::vector<Failure> failures;
  OpenFailed failed = [this](const std::string& cause) {
    failures.push_back({cause, interp.askingWindow(), std::this_thread::get_id()});
  };
};

// A failure told on the opener's thread reaches `failed` only through the event loop, on the GUI
// thread, with the window that asked as the asking window; success and a window gone meanwhile call
// nothing; a request that cannot be handed over is reported at once.
TEST_F(DesktopWindowTest, OutcomesComeBackOnTheWindowThreadForTheAskingWindow) {
  Toplevel viewer = Toplevel::create(Widget(interp, "."));
  Toplevel other = Toplevel::create(Widget(interp, "."));
  as(viewer.path(), [&] { openPage(interp, "/tmp/x/temp_webview.html", failed); });
  as(other.path(), [&] { openFolder(interp, "/srv/配置", failed); });
  opener.tell("系统中没有能打开它的文件管理器或浏览器（xdg-open 以状态 3 结束）");
  opener.tell("");
  EXPECT_TRUE(failures.empty());  // nothing before the event loop runs
  settle(300);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].cause,
            "系统中没有能打开它的文件管理器或浏览器（xdg-open 以状态 3 结束）。要打开的网页：/tmp/x/temp_webview.html，请在浏览器中手动打开。");
  EXPECT_EQ(failures[0].asking, viewer.path());
  EXPECT_EQ(failures[0].thread, std::this_thread::get_id());

  // The asking window closes before the desktop answers: nothing is shown, nothing breaks.
  as(other.path(), [&] { openFolder(interp, "/srv/配置", failed); });
  other.destroy();
  opener.tell("打开失败");
  settle(300);
  EXPECT_EQ(failures.size(), 1u);

  as(viewer.path(), [&] { openPage(interp, "refused", failed); });
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1].cause, "无法启动 xdg-open。要打开的网页：refused，请在浏览器中手动打开。");
  EXPECT_TRUE(errors.empty());
}

// The windows hand folders and pages to the desktop only through this seam, so that every failure
// of the desktop gets its box: no program code calls the platform's opener itself.
TEST(DesktopSeam, NoProgramCodeCallsThePlatformOpenerDirectly) {
  const std::filesystem::path top = VELTORA_SOURCE_DIR;
  std::vector<std::string> offenders;
  for (const char* folder : {"core", "launcher", "workbench", "basicstats", "quality"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string relative = std::filesystem::relative(entry.path(), top).generic_string();
      if (relative == "core/ui/desktop.cpp" || relative.rfind("core/platform/process.", 0) == 0) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("desktopOpener()") != std::string::npos) offenders.push_back(relative);
    }
  }
  EXPECT_TRUE(offenders.empty()) << "use core/ui/desktop.h in: " << ::testing::PrintToString(offenders);
}

}  // namespace desktop_window_test
}  // namespace veltora::ui
