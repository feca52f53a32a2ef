// Long work that a command runs on the GUI thread (an import, a digest) handles no input until it
// returns, and the clicks and key presses made meanwhile wait in the display's queue. Without care
// they are handled afterwards, against whatever button then lies under the pointer. BusyHold keeps
// every shown window of the program busy (Tk's `tk busy`, with the watch cursor and the keyboard
// focus on the busy window) for its lifetime, so that input made meanwhile reaches no widget and is
// dropped once the work is over. The same holds while the event loop runs, for work on a worker:
// a key press on a busy window runs no binding (no focus traversal, no menu key), and the menu bars
// of the held windows, which a busy window does not cover, take no click. GUI thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veltora::ui {

class Interp;

class BusyHold {
 public:
  // Holds every mapped toplevel that is not busy yet and makes sure the display has taken the busy
  // windows before the work starts. A window that cannot be held is left as it is.
  explicit BusyHold(Interp& interp);
  // Hands the input queued during the work to the busy windows, which drop it, and releases the
  // windows (and the focus) once the event loop has handled it. Never throws.
  ~BusyHold();
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

  // The windows this hold made busy (none when an outer hold already did).
  const std::vector<std::string>& held() const { return held_; }

 private:
  Interp& interp_;
  std::vector<std::string> held_;
  // The menu bars of the held windows (Tk's clones of the bar menus) with their own binding tags,
  // restored on release.
  std::vector<std::pair<std::string, std::vector<std::string>>> menuBars_;
  std::string focus_;  // the focus before the hold, restored on release
};

}  // namespace veltora::ui
