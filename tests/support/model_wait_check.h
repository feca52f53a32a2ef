// The check of a model request that a window hands to a worker, shared by the window tests and the
// screen sweep: with the scripted service answering slowly (FakeChatService::answerSlowly, or its
// mode Slow), the request's button is pressed through the display, and the window must stay live
// while it waits and stop the request at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "tests/support/fake_chat_service.h"

namespace veltora::testing {

struct WaitingWindow {
  ui::Widget trigger;  // the request's own button
  ui::Widget stop;     // the stop beside the waiting line, or the run's own stop
  // The label of the waiting line. When not given, the label of the trigger's window that shows the
  // waiting text once the request waits is taken.
  ui::Widget line;
  ui::Widget input;  // a text or entry of the same window, typed into during the wait
};

// Runs the event loop for `duration`, as the program's loop would.
void pumpEvents(ui::Interp& interp, std::chrono::milliseconds duration);
// Runs the event loop until `done` says so or `limit` has passed; false when it never did.
bool pumpUntil(ui::Interp& interp, const std::function<bool()>& done, std::chrono::milliseconds limit);

// Presses the trigger and checks: the request reaches the service and the trigger is disabled while
// the stop is enabled; the window is live meanwhile (the waiting line, inside the window, counts
// "正在等待模型回答…（0 秒）" up past one second, a key typed through the display reaches `input`, no
// input is held, the window takes a new size, the stop keeps its place); the stop, clicked through
// the display, ends the request at once: "已停止。" (or a stopped run's "已停止：…" line) shows where
// the waiting line was within 0.5 s, the service sees the transfer aborted within 0.5 s, and the
// trigger is usable again within a second (a run with a stop of its own gives it back when its
// worker has ended) and stays so, the line saying the stop as it did.
// Returns what went wrong, one text each; empty when the window passed. No request is still
// waiting afterwards, unless the stop failed to end it.
std::vector<std::string> liveWaitProblems(ui::Interp& interp, const WaitingWindow& window, FakeChatService& service);

// liveWaitProblems, each problem a failure of the running gtest test.
void expectLiveWaitAndStop(ui::Interp& interp, const WaitingWindow& window, FakeChatService& service);

}  // namespace veltora::testing
