// The sweep's check that input made while an entry runs is not handled afterwards: while the entry
// keeps the GUI thread (the event loop has not gone to wait for events for stuckAfter()), a thread
// of its own clicks through the display (XTEST), as an impatient user does, onto another button of
// the window that acts and onto each window of the program the entry opened meanwhile. Every one of those
// clicks the program's widgets get to handle afterwards is a click run against whatever lay under
// the pointer by then. A click taken by a busy window (`tk busy`) counts as dropped. The entry may
// end while the clicks are on their way: a click the display stamped after the event loop went back
// to waiting was made once the work was over, and is the program's to handle.
//
// GUI thread, except the clicking thread it owns.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veltora::ui {
class Interp;
}  // namespace veltora::ui

namespace veltora::testing {

class ReplayProbe {
 public:
  // Does nothing (and finds nothing) when the display has no XTEST extension.
  explicit ReplayProbe(ui::Interp& interp);
  ~ReplayProbe();
  ReplayProbe(const ReplayProbe&) = delete;
  ReplayProbe& operator=(const ReplayProbe&) = delete;

  // Starts watching an entry about to run; `elsewhere` is the screen point of another button of the
  // window that acts.
  void arm(std::pair<int, int> elsewhere);
  // The sweep hands the thread to the event loop (true), which runs the entry's work, and gets it
  // back (false). The clicks are made when the event loop has kept it for stuckAfter() without
  // going to wait for events.
  void pumping(bool running);
  // Stops watching and returns what went wrong: one text for each click made while the entry ran
  // that a widget handled afterwards.
  std::vector<std::string> disarm();
  // How many clicks were made while the entries ran, in all.
  int clicksMade() const;
  // How long the event loop must have kept the thread before the clicks are made.
  static std::chrono::milliseconds stuckAfter();
  // Whether the clicks were made during the entry being watched.
  bool clickedThisEntry() const;
  // The clicks go out this long after the probe found the event loop kept (as a slow hand's do; for
  // the probe's own tests).
  void delayClicks(std::chrono::milliseconds delay);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace veltora::testing
