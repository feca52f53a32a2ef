// The sweep's check that input made while an entry runs is not handled afterwards: while the entry
// keeps the GUI thread (the event loop has not gone to wait for events for stuckAfter()), a thread
// of its own makes input through the display (XTEST), as an impatient user does: a click onto
// another button of the window that acts and onto each window of the program the entry opened
// meanwhile, then, on those windows (or on the window that acts when it opened none), a double-click
// in the middle, a right-click there and a few typed letters. As long as the program goes on working
// (the window it opened laid out and drawn, a big table redrawn) it makes that sequence again once in
// each further piece of work, until the event loop has had no piece of work for settleAfter(). Every
// press and key press of that input a widget of the program gets to handle afterwards is input run
// against whatever lay under the pointer by then. A click taken by a busy window (`tk busy`) counts as
// dropped. The entry may end while the input is on its way: what the display stamped once the program
// had settled was made after the work, and is the program's to handle.
//
// GUI thread, except the clicking thread it owns.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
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
  // window that acts (not one kept live, ui::keepLive, whose clicks the program takes at any time),
  // `acting` the middle of that window (no double-click, right-click or keys onto it when not given).
  void arm(std::pair<int, int> elsewhere, std::optional<std::pair<int, int>> acting = std::nullopt);
  // The sweep hands the thread to the event loop (true), which runs the entry's work, and gets it
  // back (false). The clicks are made when the event loop has kept it for stuckAfter() without
  // going to wait for events.
  void pumping(bool running);
  // Stops watching and returns what went wrong: a text naming the input made while the entry ran and
  // the widgets that handled it afterwards.
  std::vector<std::string> disarm();
  // How many clicks (a double-click counts as one) were made while the entries ran, in all.
  int clicksMade() const;
  // How long the event loop must have kept the thread before the clicks are made.
  static std::chrono::milliseconds stuckAfter();
  // How long the event loop must have had no piece of work for the entry to be over.
  static std::chrono::milliseconds settleAfter();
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
