#include "tests/support/model_wait_check.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "core/ui/input_hold.h"
#include "core/ui/waiting.h"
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

constexpr const char* kWaiting = "正在等待模型回答…";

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

// The label of `top` (its own widgets, not those of windows it owns) that shows the waiting text.
ui::Widget waitingLabel(ui::Interp& interp, const std::string& top) {
  std::vector<std::string> paths{top};
  for (std::size_t next = 0; next < paths.size(); ++next) {
    for (const std::string& child : interp.call({"winfo", "children", paths[next]}).strings()) {
      const std::string kind = interp.call({"winfo", "class", child}).str();
      if (kind == "Toplevel" || kind == "Menu") continue;
      if ((kind == "Label" || kind == "TLabel") &&
          interp.call({child, "cget", "-text"}).str().rfind(std::string(kWaiting) + "（", 0) == 0)
        return ui::Widget(interp, child);
      paths.push_back(child);
    }
  }
  return {};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// What a line says once a stop ended the wait: "已停止。", or how far the stopped run got
// ("已停止：已处理 20 / 45 行").
bool saysStopped(const std::string& text) { return text == ui::kWaitStoppedText || text.rfind("已停止：", 0) == 0; }

}  // namespace

std::vector<std::string> liveWaitProblems(ui::Interp& interp, const WaitingWindow& window, FakeChatService& service) {
  std::vector<std::string> problems;
  const auto problem = [&problems](std::string text) { problems.push_back(std::move(text)); };
  const std::string waiting = kWaiting;
  const std::string top = interp.call({"winfo", "toplevel", window.trigger.path()}).str();
  // The window in front, as a user brings it before clicking: the window manager restacks in its
  // own time, and a window the last run opened may come up over it a moment later.
  // Checked again before each click: another window may come up over it meanwhile.
  const auto bringInFront = [&](const ui::Widget& target) {
    const auto inFront = [&] {
      const int x = number(interp, "rootx", target.path()) + number(interp, "width", target.path()) / 2;
      const int y = number(interp, "rooty", target.path()) + number(interp, "height", target.path()) / 2;
      return interp.call({"winfo", "containing", x, y}).str() == target.path();
    };
    interp.call({"wm", "deiconify", top});
    for (int attempt = 0; attempt < 20 && !inFront(); ++attempt) {
      interp.call({"raise", top});
      pumpUntil(interp, inFront, 250ms);
    }
    interp.call({"update"});
  };
  bringInFront(window.trigger);
  const std::size_t requests = service.requestCount();
  const int aborted = service.abortedRequests();
  const auto place = [&](const ui::Widget& widget) {
    return std::pair{number(interp, "rootx", widget.path()), number(interp, "rooty", widget.path())};
  };
  const auto stopPlace = place(window.stop);

  // A click made while the window's thread is kept for long is dropped by the input hold, as a
  // user's would be (a loaded machine can keep it that long): a button the click did not take is
  // clicked again, as a user clicks again.
  bool reached = false;
  for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
    if (attempt > 0) bringInFront(window.trigger);
    press(interp, window.trigger);
    reached = pumpUntil(interp, [&] { return service.requestCount() > requests; }, 4s);
    if (!reached && window.trigger.text("-state") == "disabled") {
      reached = pumpUntil(interp, [&] { return service.requestCount() > requests; }, 10s);
      break;
    }
  }
  if (!reached) {
    problem("the request never reached the service");
    return problems;
  }
  ui::Widget line = window.line;
  const auto lineText = [&] { return line.text("-text"); };
  const bool shown = pumpUntil(
      interp,
      [&] {
        if (!window.line.valid()) line = waitingLabel(interp, top);
        return line.valid() && lineText().rfind(waiting + "（", 0) == 0;
      },
      3s);
  if (!shown) {
    problem(line.valid() ? "no waiting line; the line shows " + quoted(lineText())
                         : "no waiting line: no label of the window shows " + quoted(waiting));
    return problems;
  }
  if (window.trigger.text("-state") != "disabled") problem("the request's button is not disabled while it waits");
  if (window.stop.text("-state") != "normal") problem("the stop is not enabled while the request waits");

  // The line lies inside the window's visible area, beside the stop or the run's bar.
  const int left = number(interp, "rootx", line.path()), right = left + number(interp, "width", line.path());
  const int bottom = number(interp, "rooty", line.path()) + number(interp, "height", line.path());
  if (number(interp, "viewable", line.path()) != 1 || left < number(interp, "rootx", top) ||
      right > number(interp, "rootx", top) + number(interp, "width", top) ||
      bottom > number(interp, "rooty", top) + number(interp, "height", top)) {
    problem("the waiting line lies outside the window's visible area");
  }
  // Live while it waits: the seconds count.
  if (!pumpUntil(interp, [&] { return lineText() == waiting + "（1 秒）"; }, 3s))
    problem("the waiting line does not count its seconds: it shows " + quoted(lineText()) + " after 3 s");
  // The stop stays where it was: a line that pushed it aside would take the user's click.
  interp.call({"update", "idletasks"});
  if (place(window.stop) != stopPlace) problem("the stop moved while the request waits");
  // Typing reaches the window, nothing holds the input, and the window takes a new size.
  if (ui::inputHeldNow()) problem("the input is held while the request waits");
  const std::string before = typed(window.input);
  interp.call({"focus", "-force", window.input.path()});
  interp.call({"update"});
  const std::string display = interp.call({"winfo", "screen", top}).str();
  if (typeKey(display, XK_x) && !pumpUntil(interp, [&] { return typed(window.input) == before + "x"; }, 2s))
    problem("a key typed while the request waits was not taken: the field shows " + quoted(typed(window.input)));
  const int width = number(interp, "width", top);
  interp.call({"wm", "geometry", top, std::to_string(width + 40) + "x" + std::to_string(number(interp, "height", top))});
  if (!pumpUntil(interp, [&] { return number(interp, "width", top) == width + 40; }, 2s))
    problem("the window did not take a new size while the request waits");
  if (window.trigger.text("-state") != "disabled") problem("the request's button came back before the answer");

  // The stop ends the request at once: the transfer is aborted, not waited out.
  bringInFront(window.stop);
  const auto stoppedAt = std::chrono::steady_clock::now();
  const auto sinceStop = [&stoppedAt](std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - stoppedAt);
  };
  press(interp, window.stop);
  if (!pumpUntil(interp, [&] { return saysStopped(lineText()); }, 2s))
    problem("the stop did not end the wait: the line shows " + quoted(lineText()));
  const auto stopShown = sinceStop(std::chrono::steady_clock::now());
  if (stopShown >= 500ms)
    problem("the stop took " + std::to_string(stopShown.count()) + " ms to show, more than 0.5 s");
  // Waited for with the event loop going on, as a user's window would: the window's thread held
  // here would look to the sweep like the program keeping it.
  pumpUntil(interp, [&] { return service.abortedRequests() > aborted; },
            std::max(1500ms - stopShown, 0ms));
  const std::vector<std::chrono::steady_clock::time_point> aborts = service.abortTimes();
  if (aborts.size() <= static_cast<std::size_t>(aborted)) {
    problem("the service saw no aborted transfer within 1.5 s of the stop");
  } else if (const auto after = sinceStop(aborts[static_cast<std::size_t>(aborted)]); after >= 500ms) {
    problem("the service saw the transfer aborted only " + std::to_string(after.count()) + " ms after the stop");
  }
  // A run with a stop of its own gives its button back once its worker has ended (it may show what
  // it did so far first, a table opened).
  if (!pumpUntil(interp, [&] { return window.trigger.text("-state") == "normal"; },
                 std::max(1000ms - sinceStop(std::chrono::steady_clock::now()), 0ms)))
    problem("the request's button is not usable again within a second of the stop");
  // A dropped answer never comes back later: the window stays as the stop left it.
  const std::string stoppedLine = lineText();
  pumpEvents(interp, 300ms);
  if (!saysStopped(stoppedLine)) problem("the line does not say the stop: it shows " + quoted(stoppedLine));
  if (lineText() != stoppedLine) problem("the line changed after the stop: it shows " + quoted(lineText()));
  if (window.trigger.text("-state") != "normal") problem("the request's button was disabled again after the stop");
  return problems;
}

void expectLiveWaitAndStop(ui::Interp& interp, const WaitingWindow& window, FakeChatService& service) {
  for (const std::string& problem : liveWaitProblems(interp, window, service)) ADD_FAILURE() << problem;
}

}  // namespace veltora::testing
