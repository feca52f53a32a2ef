// The input hold's machinery (input_hold.h), shared by the interpreter and input_hold.cpp only.
#pragma once

#include <X11/Xlib.h>
#include <tcl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/input_hold.h"

namespace veltora::ui {

namespace detail {

// One per interpreter with Tk. A stretch of work runs from the moment the event loop comes back from
// waiting (or takes a piece of user input) until it waits again; a callback run from outside the
// event loop is a stretch of its own (enter() and leave() bracket every callback the interpreter
// dispatches). GUI thread, except watch() and what it calls.
class InputHold {
 public:
  explicit InputHold(Tcl_Interp* interp);
  ~InputHold();
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

  void enter();
  void leave();
  // The caller's own event loop (processPendingEvents) has nothing more to do: the thread is free.
  void idle();
  void keepLive(const std::string& path);
  void forget(const std::string& path) { live_.erase(path); }
  bool kept(const std::string& path) const { return live_.count(path) > 0; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Interval {
    Time from, to;  // the display's time: from the hold's start, up to (not including) its end
  };
  static int filter(ClientData data, XEvent* event);
  int drop(XEvent* event);
  bool activeNow();
  void endNow();
  static void setup(ClientData data, int flags);
  static void check(ClientData data, int flags);
  void beginStretch();
  void endStretch(std::unique_lock<std::mutex>& lock);
  // Whether the display stamped `time` while the program was busy: during a hold that ended, or
  // during the one that goes on now.
  bool inHeld(Time time);
  // Ends the busy time once the event loop has had no piece of work for kSettle.
  void settleIfQuiet(Clock::time_point now);
  // The display's time at `at`, from the last time read from the display (both count milliseconds).
  Time displayTimeAt(Clock::time_point at) const;
  bool isLive(Window window) const;

  // The watcher thread and the connection it owns.
  void watch();
  bool connect();
  bool stamp(Time& time, Clock::time_point& at);
  void collect(Window window, int level, std::vector<Window>& out);
  bool holdsAny(Window window, const std::vector<Window>& inner);
  bool show(Time& from, Clock::time_point& at);
  bool release(Time& to, Clock::time_point& at);

  Tcl_Interp* interp_;
  Display* display_ = nullptr;  // the program's connection
  std::string displayName_;
  XID base_ = 0, mask_ = 0;  // the resource ids of the program's connection
  int depth_ = 0;            // callbacks running, nested
  bool byCallback_ = false;  // the stretch began with a callback run outside the event loop
  std::deque<Interval> held_;
  // The program is busy since the display's time busyFrom_ (a hold began then) and did its last piece
  // of work until lastWork_ (the display's time lastWorkTime_); mutex_ guards these.
  bool busy_ = false;
  Time busyFrom_ = 0, lastWorkTime_ = 0;
  Clock::time_point lastWork_;
  // A time read from the display and the moment it was read (mutex_).
  Time anchorTime_ = 0;
  Clock::time_point anchorAt_;
  std::set<unsigned> droppedButtons_, droppedKeys_;
  std::set<std::string> live_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool quit_ = false;
  bool active_ = false;   // a stretch runs
  std::uint64_t stretch_ = 0;
  Clock::time_point since_;
  std::chrono::nanoseconds sinceCpu_{0};  // the GUI thread's processor time when the stretch began (set while busy_)
  bool holding_ = false;  // the watcher holds the current stretch
  bool shown_ = false;    // … and has put the cursor up
  Time heldFrom_ = 0;
  bool heldFromKnown_ = false;
  std::thread watcher_;

  Display* own_ = nullptr;  // the watcher's connection (also used by endStretch while the watcher waits)
  bool failed_ = false;
  Window stampWindow_ = 0;
  Atom stampAtom_ = 0;
  Cursor cursor_ = 0;
  std::vector<Window> shields_;
  std::vector<Window> liveTops_;  // the toplevels holding a live widget when the stretch began
};

}  // namespace detail

// The hold of an interpreter (nullptr without Tk).
struct InterpHold {
  static detail::InputHold* of(Interp& interp);
};

}  // namespace veltora::ui
