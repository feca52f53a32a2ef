// Work that keeps the GUI thread for long (a big table counted, a viewer filled, a big window laid
// out) handles no input until it is over; the clicks and key presses made meanwhile wait in the
// display's queue and, left alone, would be handled afterwards against whatever then lies under the
// pointer (a second chart window, a drill-down nobody asked for). The interpreter (interp.h) holds
// them, for every command and every piece of the event loop's own work alike:
//   - a stretch of work runs from the moment the event loop comes back from waiting (or takes a piece
//     of user input) until it waits again; a callback run from outside the event loop (the program's
//     start) is a stretch of its own;
//   - once a stretch has lasted kLongCommand, every shown window of the program gets the watch cursor
//     (put up by a thread of its own, over a connection of its own, since the GUI thread is busy)
//     until the stretch ends;
//   - from that moment the program is busy until the event loop has had no piece of work for
//     kSettle: what follows a long command (the window it opened mapped and laid out, a big table
//     redrawn once the menu over it went away, ...) comes in further stretches with the loop waiting
//     only for moments between them, and the program stays busy through them all; a stretch that
//     used less than kBusyPiece of the thread's processor time and lasted less than kSlowPiece (an
//     empty poll, input dropped, also when a loaded machine let it wait) is no work;
//   - the clicks, key presses and pointer moves the display stamped while the program was busy are
//     dropped when the event loop reaches them, whichever window of the program they went to,
//     windows the work opened included, and also when Tk reaches them before the work is over (the
//     work read the display's queue, as mapping a new window does); the release of a dropped press
//     goes with it;
//   - input made during shorter stretches, or in the first kLongCommand of a long one that comes
//     after the program was idle, is handled as usual, so typing and double-clicks are never lost;
//   - a command that hands the thread back to the event loop (a modal box waiting for its answer) is
//     not busy while it waits;
//   - clicks on the widgets marked with keepLive (the stop button of a run) are never dropped.
// No nested event loop runs for any of this.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace veltora::ui {

class Interp;
class Widget;

// How long a stretch of work may keep the thread before its input is held.
inline constexpr std::chrono::milliseconds kLongCommand{300};
// How long the event loop must have had no piece of work before a hold is over.
inline constexpr std::chrono::milliseconds kSettle{100};
// A stretch that used less processor time than kBusyPiece, and lasted less than kSlowPiece, is no
// piece of work that keeps a hold going.
inline constexpr std::chrono::milliseconds kBusyPiece{1};
inline constexpr std::chrono::milliseconds kSlowPiece{50};

// Clicks on `widget` are handled even when made during long work, and the window that holds it gets
// no busy cover: a stop button stays live. Lasts as long as the widget.
void keepLive(const Widget& widget);
// Whether `widget` is marked with keepLive (and still exists). GUI thread.
bool keptLive(const Widget& widget);

// How many times long work has held the input in this process so far. Thread-safe.
std::uint64_t inputHoldCount();
// True while long work holds the input (the watch cursor is shown). Thread-safe.
bool inputHeldNow();

namespace detail {
class InputHold;
}  // namespace detail

}  // namespace veltora::ui
