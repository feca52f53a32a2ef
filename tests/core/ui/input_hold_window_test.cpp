// The input hold (input_hold.h): real clicks made through the display while a command keeps the GUI
// thread, checked by what their buttons did once the command was over.
#include "core/ui/input_hold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <X11/keysym.h>

#include "tests/core/ui/window_fixture.h"
#include "tests/support/pointer.h"

namespace veltora::ui {
namespace input_hold_window_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class InputHoldTest : public WindowTest {
 protected:
  InputHoldTest() {
    interp.call({"wm", "geometry", ".", "400x300+0+0"});
    counter = createWidget("ttk::button", mainWindow(interp), {{"-text", "计数"}});
    counter.setCommand([this] { ++counted; });
    counter.pack({{"-fill", "x"}});
    slow = createWidget("ttk::button", mainWindow(interp), {{"-text", "慢"}});
    slow.pack({{"-fill", "x"}});
    settle(300);
    display = interp.call({"winfo", "screen", "."}).str();
  }

  // The screen point in the middle of `widget`.
  std::pair<int, int> middle(const Widget& widget) {
    const auto number = [&](const char* what) { return static_cast<int>(interp.call({"winfo", what, widget.path()}).toInt()); };
    return {number("rootx") + number("width") / 2, number("rooty") + number("height") / 2};
  }

  // Clicks the slow button through the display, lets `during` run on a thread of its own, and
  // handles events until both are over and the event loop is quiet again.
  void clickSlowWhile(const std::function<void()>& during) {
    started = false;
    interp.processPendingEvents();
    ASSERT_TRUE(testing::clickThroughDisplay(interp, slow)) << "the display has no XTEST extension";
    std::atomic<bool> done{false};
    std::thread helper([&] {
      during();
      done = true;
    });
    const auto limit = Clock::now() + 10s;
    while (!done && Clock::now() < limit) {
      interp.processPendingEvents();
      std::this_thread::sleep_for(5ms);
    }
    helper.join();
    settle(400);
  }
  // Waits until the slow command has run for `after`.
  void waitInCommand(std::chrono::milliseconds after) {
    const auto limit = Clock::now() + 5s;
    while (!started && Clock::now() < limit) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_until(startedAt.load() + after);
  }

  Widget counter, slow;
  int counted = 0;
  std::string display;
  std::atomic<bool> started{false};
  std::atomic<Clock::time_point> startedAt{};
};

// A click made once a command has kept the thread for a while reaches nothing, in the window that
// asked and in the window the command opened; the watch cursor shows meanwhile and goes with the
// command.
TEST_F(InputHoldTest, ClicksDuringALongCommandAreDroppedAndTheWatchShows) {
  int viewerCounted = 0, slowRan = 0;
  std::pair<int, int> viewerMiddle;
  slow.setCommand([&] {
    ++slowRan;
    Toplevel viewer = Toplevel::create(mainWindow(interp));
    viewer.geometry("300x200+600+100");
    Widget inViewer = createWidget("ttk::button", viewer, {{"-text", "图"}});
    inViewer.setCommand([&] { ++viewerCounted; });
    inViewer.pack({{"-fill", "both"}, {"-expand", 1}});
    interp.updateIdleTasks();
    startedAt = Clock::now();
    started = true;
    std::this_thread::sleep_for(1500ms);
  });
  const std::pair<int, int> counterMiddle = middle(counter);
  interp.processPendingEvents();
  const bool watchBefore = testing::watchShown(display);
  bool heldDuring = false, watchDuring = false;
  clickSlowWhile([&] {
    waitInCommand(600ms);
    heldDuring = inputHeldNow();
    watchDuring = testing::watchShown(display);
    testing::clickAt(display, counterMiddle.first, counterMiddle.second);
    testing::clickAt(display, 750, 200);  // the middle of the window the command opened
    testing::clickAt(display, 750, 200);
  });
  EXPECT_EQ(slowRan, 1);
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(viewerCounted, 0);
  EXPECT_TRUE(heldDuring);
  EXPECT_FALSE(watchBefore);
  EXPECT_TRUE(watchDuring);
  interp.processPendingEvents();
  EXPECT_FALSE(inputHeldNow());
  EXPECT_FALSE(testing::watchShown(display));
  // The program takes clicks again at once.
  interp.processPendingEvents();
  ASSERT_TRUE(testing::clickThroughDisplay(interp, counter));
  settle(300);
  EXPECT_EQ(counted, 1);
  EXPECT_TRUE(errors.empty());
}

// A command that shows a new window after the user's input waits for the window manager to map it,
// and Tk queues what it reads of the display meanwhile: that input is handled before the event loop
// goes back to waiting, while the command's stretch still runs, and is dropped all the same. A key
// comes first (no pointer move before it, which Tk would handle first), then a click. The same key
// pressed afterwards reaches the program with its release.
TEST_F(InputHoldTest, InputTkReadsWhileTheCommandStillRunsIsDropped) {
  std::atomic<bool> made{false};
  int slowRan = 0, viewerCounted = 0;
  bool mapped = false;
  interp.call({"set", "::typed", 0});
  interp.call({"set", "::released", 0});
  interp.call({"bind", "all", "<KeyPress-Return>", "incr ::typed"});
  interp.call({"bind", "all", "<KeyRelease-Return>", "incr ::released"});
  interp.call({"focus", "-force", counter.path()});
  slow.setCommand([&] {
    ++slowRan;
    startedAt = Clock::now();
    started = true;
    const auto limit = Clock::now() + 5s;
    while (!made && Clock::now() < limit) std::this_thread::sleep_for(5ms);
    Toplevel viewer = Toplevel::create(mainWindow(interp));
    viewer.geometry("300x200+600+100");
    Widget inViewer = createWidget("ttk::button", viewer, {{"-text", "图"}});
    inViewer.setCommand([&] { ++viewerCounted; });
    inViewer.pack({{"-fill", "both"}, {"-expand", 1}});
    interp.updateIdleTasks();  // maps the window, reading the display until it is mapped
    mapped = interp.call({"winfo", "ismapped", viewer.path()}).toBool();
  });
  const std::pair<int, int> slowMiddle = middle(slow);
  bool heldDuring = false, typed = false;
  clickSlowWhile([&] {
    waitInCommand(600ms);
    heldDuring = inputHeldNow();
    typed = testing::typeKey(display, XK_Return);
    testing::clickAt(display, slowMiddle.first, slowMiddle.second);
    made = true;
  });
  EXPECT_TRUE(heldDuring);
  EXPECT_TRUE(typed);
  EXPECT_TRUE(mapped);
  EXPECT_EQ(interp.call({"set", "::typed"}).str(), "0");
  EXPECT_EQ(slowRan, 1);
  EXPECT_EQ(viewerCounted, 0);
  // The program takes keys again at once.
  interp.processPendingEvents();
  ASSERT_TRUE(testing::typeKey(display, XK_Return));
  settle(300);
  EXPECT_EQ(interp.call({"set", "::typed"}).str(), "1");
  EXPECT_EQ(interp.call({"set", "::released"}).str(), "1");
  interp.call({"bind", "all", "<KeyPress-Return>", ""});
  interp.call({"bind", "all", "<KeyRelease-Return>", ""});
  EXPECT_TRUE(errors.empty());
}

// A long command is followed by more work in pieces (the window it opened laid out and drawn, a big
// table redrawn), each shorter than a hold's threshold, the event loop waiting only for moments
// between them. A double-click, a right-click and typed keys made meanwhile onto the window the
// command opened run nothing afterwards; once the program has had nothing to do for a moment, the
// same input works.
TEST_F(InputHoldTest, InputMadeWhileTheWorkGoesOnInPiecesIsDropped) {
  constexpr int kPieces = 6;
  int doubles = 0, rights = 0;
  std::atomic<int> piecesRun{0};
  std::atomic<Clock::time_point> pieceStartedAt{};
  interp.call({"set", "::typed", ""});
  interp.call({"bind", "all", "<KeyPress>", "append ::typed %A"});
  std::function<void()> piece = [&] {
    pieceStartedAt = Clock::now();
    ++piecesRun;
    std::this_thread::sleep_for(200ms);
    if (piecesRun < kPieces) interp.after(0, piece);
  };
  Toplevel opened;
  slow.setCommand([&] {
    startedAt = Clock::now();
    started = true;
    opened = Toplevel::create(mainWindow(interp));
    opened.geometry("300x200+600+100");
    Treeview rows = Treeview::create(opened, {{"-height", 5}});
    rows.setColumns({"名称"});
    for (int row = 0; row < 8; ++row) rows.insert({"第 " + std::to_string(row) + " 行"});
    rows.pack({{"-fill", "both"}, {"-expand", 1}});
    rows.bind("<Double-1>", [&] { ++doubles; });
    opened.bind("<Button-3>", [&] { ++rights; });
    interp.updateIdleTasks();
    std::this_thread::sleep_for(600ms);
    interp.after(0, piece);
  });
  // The keys come first: a click's events wait in the display server until the window manager has
  // passed the click on (its click-to-focus grab) while keys go on, so keys typed a moment after a
  // double-click may reach the program between its two clicks, which then are two single clicks.
  const auto userInput = [&] {
    for (const unsigned long key : {XK_a, XK_b, XK_c}) testing::typeKey(display, key);
    testing::clickAt(display, 750, 200, 1, 2);  // a row of the window the command opened
    testing::clickAt(display, 750, 200, 3);
  };
  clickSlowWhile([&] {
    const auto limit = Clock::now() + 5s;
    while (piecesRun < 3 && Clock::now() < limit) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_until(pieceStartedAt.load() + 50ms);
    userInput();
    while (piecesRun < kPieces && Clock::now() < limit) std::this_thread::sleep_for(5ms);
  });
  EXPECT_EQ(piecesRun, kPieces);
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(rights, 0);
  EXPECT_EQ(interp.call({"set", "::typed"}).str(), "");
  // Done and quiet: the program takes the same input again.
  settle(300);
  userInput();
  settle(300);
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(rights, 1);
  EXPECT_EQ(interp.call({"set", "::typed"}).str(), "abc");
  interp.call({"bind", "all", "<KeyPress>", ""});
  EXPECT_TRUE(errors.empty());
}

// Input made during a short command, or early in a long one, is handled afterwards as usual: a
// double-click's second click or a fast typist's keys are not lost.
TEST_F(InputHoldTest, InputMadeBeforeTheCommandTurnsLongIsKept) {
  struct Case {
    std::chrono::milliseconds runs, clickAfter;
    int counted;
  };
  const Case cases[] = {{150ms, 50ms, 1}, {900ms, 40ms, 1}, {900ms, 600ms, 0}};
  for (const Case& one : cases) {
    counted = 0;
    slow.setCommand([&] {
      startedAt = Clock::now();
      started = true;
      std::this_thread::sleep_for(one.runs);
    });
    const std::pair<int, int> counterMiddle = middle(counter);
    clickSlowWhile([&] {
      waitInCommand(one.clickAfter);
      testing::clickAt(display, counterMiddle.first, counterMiddle.second);
    });
    EXPECT_EQ(counted, one.counted) << "a command of " << one.runs.count() << " ms, clicked after "
                                    << one.clickAfter.count() << " ms";
  }
  EXPECT_TRUE(errors.empty());
}

// A command waiting in the event loop (a box waiting for its answer) is not busy: the clicks that
// answer it are handled, however long it waits.
TEST_F(InputHoldTest, ACommandWaitingForAnAnswerTakesClicks) {
  interp.call({"set", "::answered", 0});
  counter.configure({{"-command", "set ::answered 1"}});
  bool returned = false;
  slow.setCommand([&] {
    startedAt = Clock::now();
    started = true;
    interp.call({"vwait", "::answered"});
    returned = true;
  });
  const std::pair<int, int> counterMiddle = middle(counter);
  clickSlowWhile([&] {
    waitInCommand(900ms);
    testing::clickAt(display, counterMiddle.first, counterMiddle.second);
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(interp.call({"set", "::answered"}).str(), "1");
}

// A widget kept live (a run's stop button) takes its clicks also during a long command.
TEST_F(InputHoldTest, ALiveWidgetTakesClicksDuringALongCommand) {
  keepLive(counter);
  slow.setCommand([&] {
    startedAt = Clock::now();
    started = true;
    std::this_thread::sleep_for(1000ms);
  });
  const std::pair<int, int> counterMiddle = middle(counter);
  clickSlowWhile([&] {
    waitInCommand(600ms);
    testing::clickAt(display, counterMiddle.first, counterMiddle.second);
  });
  EXPECT_EQ(counted, 1);
}

}  // namespace input_hold_window_test
}  // namespace veltora::ui
