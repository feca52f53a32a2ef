// The window tests' check of a model request that a window hands to a worker: with the scripted
// service answering slowly (FakeChatService::answerSlowly), the request's button is pressed through
// the display, and the window must stay live while it waits and stop the request at once.
#pragma once

#include <chrono>
#include <functional>

#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "tests/support/fake_chat_service.h"

namespace veltora::testing {

struct WaitingWindow {
  ui::Widget trigger;  // the request's own button
  ui::Widget stop;     // the stop beside the waiting line
  ui::Widget line;     // the label of the waiting line
  ui::Widget input;    // a text or entry of the same window, typed into during the wait
};

// Runs the event loop for `duration`, as the program's loop would.
void pumpEvents(ui::Interp& interp, std::chrono::milliseconds duration);
// Runs the event loop until `done` says so or `limit` has passed; false when it never did.
bool pumpUntil(ui::Interp& interp, const std::function<bool()>& done, std::chrono::milliseconds limit);

// Presses the trigger and checks, with gtest's EXPECT/ADD_FAILURE: the request reaches the service
// and the trigger is disabled; the window is live meanwhile (the waiting line, inside the window,
// counts "正在等待模型回答…（0 秒）" up past one second, a key typed through the display reaches
// `input`, no input is held, the window takes a new size, the stop keeps its place); the stop,
// clicked through the display, ends the wait within 0.5 s with "已停止。" where the waiting line
// was, the service sees the transfer aborted, and the trigger is usable again. No request is still
// waiting afterwards.
void expectLiveWaitAndStop(ui::Interp& interp, const WaitingWindow& window, FakeChatService& service);

}  // namespace veltora::testing
