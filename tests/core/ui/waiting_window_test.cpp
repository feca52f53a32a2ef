/*
 * Drives WaitingRequest through its endings: an answer, a stop, the window destroyed, and a
 * failure in the work. start changes the controls and runs the work on a worker thread, while the
 * answer or error comes back on the window's thread as the test turns the event loop. The
 * fixture's atomic flags steer the work and record what it saw, so a test that runs the work again
 * has to reset them first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/platform/window_thread.h"
#include "core/ui/waiting.h"
#include "window_fixture.h"

namespace veltora::ui {
namespace waiting_window_test {

using namespace std::chrono_literals;

// A window with a request button, a stop and a line, and what the work of a request saw.
class WaitingTest : public WindowTest {
 protected:
  WaitingTest() {
    window = Toplevel::create(mainWindow(interp));
    trigger = createWidget("ttk::button", window, {{"-text", "请求"}});
    stop = createWidget("ttk::button", window, {{"-text", "停止"}, {"-state", "disabled"}});
    line = createWidget("ttk::label", window, {{"-text", ""}});
    for (const Widget& widget : {trigger, stop, line}) widget.pack({});
  }
  // With stopWithWindow false the pump hangs on ".", the main window, which is still there after
  // the test's own toplevel is destroyed.
  std::unique_ptr<WaitingRequest> make(bool stopWithWindow = true) {
    WaitOptions options;
    options.waitingText = "正在等待模型回答…";
    options.console = &console;
    options.stopWithWindow = stopWithWindow;
    if (!stopWithWindow) options.pumpWindow = ".";
    return std::make_unique<WaitingRequest>(interp, WaitControls{trigger, stop, line, {}}, options);
  }
  // Work that writes a console line, then waits until `release` or a stop.
  std::function<std::string(WaitWork&)> work() {
    // The lambda holds the fixture by pointer, so a test has to see the work end before the
    // fixture goes away.
    return [this](WaitWork& w) {
      onWindowThread = platform::onWindowThread();
      w.console() << "发送请求\n";
      while (!release && !w.cancel().cancelled()) std::this_thread::sleep_for(2ms);
      // Stored before finished, so a test that has seen finished can rely on sawCancel.
      sawCancel = w.cancel().cancelled();
      finished = true;
      return std::string("回答");
    };
  }
  // Gives up after 1000 turns and returns the condition's last value, so a timeout shows up as a
  // failed assertion rather than a hang.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) settle(5);
    return done();
  }

  Toplevel window;
  Widget trigger, stop, line;
  std::ostringstream console;
  // onWindowThread starts true, so reading false proves that the work ran and did so on another
  // thread.
  std::atomic<bool> release{false}, sawCancel{false}, finished{false}, onWindowThread{true};
  std::vector<std::string> answers;
};

TEST_F(WaitingTest, TheAnswerIsHandedOverOnTheWindowsThreadAndTheControlsComeBack) {
  EXPECT_TRUE(platform::onWindowThread());  // the interpreter with Tk marks its thread
  auto waiting = make();
  waiting->start<std::string>(work(), [this](std::string& answer) {
    EXPECT_TRUE(platform::onWindowThread());
    answers.push_back(answer);
  });
  // No settle comes between start and these checks: the controls and the zero-second line are set
  // before start returns.
  EXPECT_TRUE(waiting->waiting());
  EXPECT_EQ(trigger.text("-state"), "disabled");
  EXPECT_EQ(stop.text("-state"), "normal");
  EXPECT_EQ(line.text("-text"), "正在等待模型回答…（0 秒）");
  // The work sets onWindowThread before it writes this line, so once the text is here the flag can
  // be read.
  ASSERT_TRUE(pumpUntil([&] { return console.str() == "发送请求\n"; }));
  EXPECT_FALSE(onWindowThread);  // the work ran on a worker
  // A second press while it waits starts nothing.
  waiting->start<std::string>(work(), [this](std::string&) { answers.push_back("second"); });
  release = true;
  ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<std::string>{"回答"});
  EXPECT_FALSE(waiting->waiting());
  EXPECT_EQ(trigger.text("-state"), "normal");
  EXPECT_EQ(stop.text("-state"), "disabled");
  EXPECT_EQ(line.text("-text"), "");
  EXPECT_TRUE(errors.empty());
}

// A stop, or the window going, sets the work's cancel flag at once; the answer that still comes is
// dropped. A request meant to outlive its window still hands its answer over.
TEST_F(WaitingTest, AStopOrTheWindowGoingEndsTheRequest) {
  {
    auto waiting = make();
    waiting->start<std::string>(work(), [this](std::string& answer) { answers.push_back(answer); });
    // Makes sure the work is already running, so the stop meets a request in progress.
    ASSERT_TRUE(pumpUntil([&] { return !console.str().empty(); }));
    EXPECT_TRUE(waiting->stop());
    EXPECT_FALSE(waiting->stop());
    EXPECT_EQ(line.text("-text"), "已停止。");
    EXPECT_EQ(trigger.text("-state"), "normal");
    // stop returns without waiting for the worker, which notices the flag on its next 2 ms check.
    // The settle that follows gives a late answer time to turn up if it were not dropped.
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    EXPECT_TRUE(sawCancel);
    settle(100);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(line.text("-text"), "已停止。");
  }
  // release is still false, so this second run can end only through the cancel flag, which
  // destroying the window has to set.
  finished = false;
  sawCancel = false;
  auto waiting = make();
  waiting->start<std::string>(work(), [this](std::string& answer) { answers.push_back(answer); });
  window.destroy();
  ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
  EXPECT_TRUE(sawCancel);
  settle(100);
  EXPECT_TRUE(answers.empty());

  finished = false;
  sawCancel = false;
  window = Toplevel::create(mainWindow(interp));
  trigger = createWidget("ttk::button", window, {{"-text", "请求"}});
  auto outliving = make(false);
  outliving->start<std::string>(work(), [this](std::string& answer) { answers.push_back(answer); });
  window.destroy();
  // Both the window and the request object are gone before release lets the work finish, so the
  // answer has to arrive without either. sawCancel staying false shows that neither step cancelled
  // the work.
  outliving.reset();
  release = true;
  ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
  EXPECT_FALSE(sawCancel);
  EXPECT_EQ(answers, std::vector<std::string>{"回答"});
  EXPECT_TRUE(errors.empty());
}

TEST_F(WaitingTest, AFailureOfTheWorkGoesToTheErrorHandler) {
  auto waiting = make();
  // The work throws before it has an int to give, so the answer callback must not run; the
  // exception's text reaches errors and the trigger is enabled again.
  waiting->start<int>([](WaitWork&) -> int { throw std::runtime_error("连接被拒绝"); },
                      [this](int&) { answers.push_back("answer"); });
  ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<std::string>{"连接被拒绝"});
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(trigger.text("-state"), "normal");
  errors.clear();
}

}  // namespace waiting_window_test
}  // namespace veltora::ui
