#include "tests/support/model_wait_check.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "core/ui/input_hold.h"
#include "tests/support/pointer.h"

namespace veltora::testing {

using namespace std::chrono_literals;

void pumpEvents(ui::Interp& interp, std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    interp.processPendingEvents();
    std::this_thread::sleep_for(5ms);
  }
}

bool pumpUntil(ui::Interp& interp, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    interp.processPendingEvents();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

namespace {

int number(ui::Interp& interp, const char* what, const std::string& path) {
  return static_cast<int>(interp.call({"winfo", what, path}).toInt());
}

// A click as the user makes it, through the display; through the event loop when the display has
// no XTEST.
void press(ui::Interp& interp, const ui::Widget& widget) {
  interp.call({"update", "idletasks"});
  if (clickThroughDisplay(interp, widget)) return;
  for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
    interp.call({"event", "generate", widget.path(), event, "-x", 5, "-y", 5, "-when", "tail"});
}

std::string typed(const ui::Widget& input) {
  if (input.widgetClass() == "Text") return input.call({"get", "1.0", "end-1c"}).str();
  return input.call({"get"}).str();
}

}  // namespace

void expectLiveWaitAndStop(ui::Interp& interp, const WaitingWindow& window, FakeChatService& service) {
  const std::string waiting = "正在等待模型回答…";
  const std::string top = interp.call({"winfo", "toplevel", window.trigger.path()}).str();
  interp.call({"wm", "deiconify", top});
  interp.call({"raise", top});
  interp.call({"update"});
  const std::size_t requests = service.requests().size();
  const int aborted = service.abortedRequests();
  const auto place = [&](const ui::Widget& widget) {
    return std::pair{number(interp, "rootx", widget.path()), number(interp, "rooty", widget.path())};
  };
  const auto stopPlace = place(window.stop);

  press(interp, window.trigger);
  if (!pumpUntil(interp, [&] { return service.requests().size() > requests; }, 10s)) {
    ADD_FAILURE() << "the request never reached the service";
    return;
  }
  const auto line = [&] { return window.line.text("-text"); };
  if (!pumpUntil(interp, [&] { return line().rfind(waiting + "（", 0) == 0; }, 5s)) {
    ADD_FAILURE() << "no waiting line; the line shows \"" << line() << "\"";
    return;
  }
  EXPECT_EQ(window.trigger.text("-state"), "disabled");
  EXPECT_EQ(window.stop.text("-state"), "normal");

  // The line lies inside the window's visible area, beside the stop.
  EXPECT_EQ(number(interp, "viewable", window.line.path()), 1);
  EXPECT_GE(number(interp, "rootx", window.line.path()), number(interp, "rootx", top));
  EXPECT_LE(number(interp, "rootx", window.line.path()) + number(interp, "width", window.line.path()),
            number(interp, "rootx", top) + number(interp, "width", top));
  EXPECT_LE(number(interp, "rooty", window.line.path()) + number(interp, "height", window.line.path()),
            number(interp, "rooty", top) + number(interp, "height", top));

  // Live while it waits: the seconds count, typing reaches the window, nothing holds the input,
  // and the window takes a new size.
  EXPECT_TRUE(pumpUntil(interp, [&] { return line() == waiting + "（1 秒）"; }, 3s)) << line();
  // The stop stays where it was: a line that pushed it aside would take the user's click.
  interp.call({"update", "idletasks"});
  EXPECT_EQ(place(window.stop), stopPlace);
  EXPECT_FALSE(ui::inputHeldNow());
  const std::string before = typed(window.input);
  interp.call({"focus", "-force", window.input.path()});
  interp.call({"update"});
  const std::string display = interp.call({"winfo", "screen", top}).str();
  if (typeKey(display, XK_x)) {
    EXPECT_TRUE(pumpUntil(interp, [&] { return typed(window.input) == before + "x"; }, 2s))
        << "typed text not taken: \"" << typed(window.input) << "\"";
  }
  const int width = number(interp, "width", top);
  interp.call({"wm", "geometry", top, std::to_string(width + 40) + "x" + std::to_string(number(interp, "height", top))});
  EXPECT_TRUE(pumpUntil(interp, [&] { return number(interp, "width", top) == width + 40; }, 2s));
  EXPECT_EQ(window.trigger.text("-state"), "disabled");

  // The stop ends the request at once: the transfer is aborted, not waited out.
  const auto stoppedAt = std::chrono::steady_clock::now();
  press(interp, window.stop);
  EXPECT_TRUE(pumpUntil(interp, [&] { return line() == "已停止。"; }, 2s)) << line();
  const auto shown = std::chrono::steady_clock::now() - stoppedAt;
  EXPECT_TRUE(service.waitForAborts(aborted + 1, 500ms)) << "the service saw no aborted transfer";
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 500ms);
  EXPECT_LT(shown, 500ms);
  EXPECT_EQ(window.trigger.text("-state"), "normal");
  // A dropped answer never comes back later: the line stays.
  pumpEvents(interp, 300ms);
  EXPECT_EQ(line(), "已停止。");
}

}  // namespace veltora::testing
