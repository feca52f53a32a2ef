// Commands that keep the GUI thread for long (a big table counted, a viewer filled) handle no input
// until they return; the clicks and key presses made meanwhile wait in the display's queue and,
// left alone, would be handled afterwards against whatever then lies under the pointer (a second
// chart window, a drill-down nobody asked for). The interpreter guards every callback it dispatches
// (interp.h) with an input hold:
//   - once a callback has kept the thread for kLongCommand without coming back to the event loop,
//     every shown window of the program gets the watch cursor (set from a thread of its own, over a
//     connection of its own, since the GUI thread is busy) until the callback returns;
//   - the clicks, key presses and pointer moves the display stamped from that moment until the
//     callback returned are dropped when the event loop reaches them, whichever window of the
//     program they went to, windows the command opened included; the release of a dropped press
//     goes with it;
//   - input made during shorter callbacks, or in the first kLongCommand of a long one, is handled
//     as usual, so typing and double-clicks are never lost;
//   - a callback that hands the thread back to the event loop (a modal box waiting for its answer)
//     is not busy while it waits;
//   - clicks on the widgets marked with keepLive (the stop button of a run) are never dropped.
// No nested event loop runs for any of this.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace veltora::ui {

class Interp;
class Widget;

// How long a callback may keep the thread before its input is held.
inline constexpr std::chrono::milliseconds kLongCommand{300};

// Clicks on `widget` (and key presses while it has the focus) are handled even when made during a
// long command: a stop button stays live. Lasts as long as the widget.
void keepLive(const Widget& widget);

// How many times a long command has held the input in this process so far. Thread-safe.
std::uint64_t inputHoldCount();
// True while a long command holds the input (the watch cursor is shown). Thread-safe.
bool inputHeldNow();

namespace detail {
class InputHold;
}  // namespace detail

}  // namespace veltora::ui
