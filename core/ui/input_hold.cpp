// The program's display connection belongs to the GUI thread, which is busy while a long command
// runs; the watch cursor is therefore put up by a watcher thread over a connection of its own: an
// input-only window with the watch cursor over each shown window of the program (found by the
// resource id range the server gave the program's connection). The same connection tells the
// display server's time when the hold begins and ends; the events stamped in between are the ones
// the user made while the command ran. The display's time counts milliseconds as the steady clock
// does, so the moments the work that follows ends are told in the display's time from the last time
// read, without asking the display each time.
#define XLIB_ILLEGAL_ACCESS  // the resource id range of the program's connection
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include "core/ui/input_hold.h"

#include <tcl.h>
#include <tk.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/ui/input_hold_internal.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"

namespace veltora::ui {

namespace {

std::atomic<std::uint64_t> g_holdCount{0};
std::atomic<int> g_heldNow{0};

// X errors on the watcher's connections (a window that went away while it was looked at) are
// expected and ignored; every other error goes to the handler there was before (Tk's).
std::mutex g_errorMutex;
std::set<Display*> g_watcherDisplays;
XErrorHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;  // once a process: handlers chain, and must never chain to themselves

int watcherErrors(Display* display, XErrorEvent* error) {
  {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    if (g_watcherDisplays.count(display)) return 0;
  }
  return g_previousHandler ? g_previousHandler(display, error) : 0;
}

// The calling thread's processor time.
std::chrono::nanoseconds threadCpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Server times wrap around after 49 days: compare them as differences.
bool notBefore(Time time, Time mark) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(time - mark)) >= 0; }

Bool isStamp(Display*, XEvent* event, XPointer window) {
  return event->type == PropertyNotify && event->xproperty.window == *reinterpret_cast<Window*>(window);
}

}  // namespace

namespace detail {

InputHold::InputHold(Tcl_Interp* interp) : interp_(interp) {
  Tk_Window main = Tk_MainWindow(interp);
  if (!main) return;
  display_ = Tk_Display(main);
  displayName_ = DisplayString(display_);
  // Xlib's public view of the display calls the base and mask of its resource ids private3, private4.
  base_ = display_->private3;
  mask_ = display_->private4;
  Tk_CreateGenericHandler(&InputHold::filter, this);
  Tcl_CreateEventSource(&InputHold::setup, &InputHold::check, this);
  watcher_ = std::thread([this] { watch(); });
}

InputHold::~InputHold() {
  if (!display_) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (active_) endStretch(lock);
    quit_ = true;
  }
  changed_.notify_all();
  watcher_.join();
  Tk_DeleteGenericHandler(&InputHold::filter, this);
  Tcl_DeleteEventSource(&InputHold::setup, &InputHold::check, this);
  if (own_) {
    {
      std::lock_guard<std::mutex> lock(g_errorMutex);
      g_watcherDisplays.erase(own_);
    }
    XCloseDisplay(own_);
  }
}

void InputHold::enter() {
  if (!display_) return;
  ++depth_;
  // A callback run from outside the event loop (the program's start) begins a stretch of its own.
  if (depth_ == 1 && !activeNow()) {
    beginStretch();
    byCallback_ = true;
  }
}

void InputHold::leave() {
  if (!display_ || depth_ == 0) return;
  --depth_;
  if (depth_ == 0 && byCallback_) endNow();
}

void InputHold::idle() {
  if (display_ && depth_ == 0) endNow();
}

bool InputHold::activeNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

void InputHold::endNow() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (active_) endStretch(lock);
}

void InputHold::beginStretch() {
  // The windows that hold a live widget get no busy cover, so that its clicks reach it.
  std::vector<Window> liveTops;
  for (const std::string& path : live_) {
    Tk_Window tkwin = Tk_NameToWindow(interp_, path.c_str(), Tk_MainWindow(interp_));
    if (!tkwin) {
      Tcl_ResetResult(interp_);
      continue;
    }
    while (tkwin && !Tk_IsTopLevel(tkwin)) tkwin = Tk_Parent(tkwin);
    if (tkwin && Tk_IsMapped(tkwin) && Tk_WindowId(tkwin)) liveTops.push_back(Tk_WindowId(tkwin));
  }
  byCallback_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    settleIfQuiet(now);
    liveTops_ = std::move(liveTops);
    active_ = true;
    ++stretch_;
    since_ = now;
    // Only the work that follows a hold is weighed (endStretch), and only while the program is busy.
    if (busy_) sinceCpu_ = threadCpu();
  }
  changed_.notify_all();
}

void InputHold::settleIfQuiet(Clock::time_point now) {
  if (!busy_ || active_ || now - lastWork_ < kSettle) return;
  // The loop has had nothing to do for kSettle: input made since the last piece of work is the user's
  // answer to what the work showed.
  busy_ = false;
  held_.push_back({busyFrom_, lastWorkTime_});
  if (held_.size() > 32) held_.pop_front();
}

Time InputHold::displayTimeAt(Clock::time_point at) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - anchorAt_).count();
  return static_cast<Time>(static_cast<std::uint32_t>(anchorTime_) + static_cast<std::uint32_t>(ms));
}

void InputHold::endStretch(std::unique_lock<std::mutex>& lock) {
  const Clock::time_point now = Clock::now();
  active_ = false;
  ++stretch_;
  changed_.notify_all();
  if (!holding_) {
    // Work that follows a hold keeps the program busy.
    if (busy_ && (now - since_ >= kSlowPiece || threadCpu() - sinceCpu_ >= kBusyPiece)) {
      lastWork_ = now;
      lastWorkTime_ = displayTimeAt(now);
    }
    return;
  }
  // The watcher is putting the cursor up: wait for it, then take it down here, where the thread is
  // free again (the watcher is idle until the next stretch).
  changed_.wait(lock, [this] { return shown_; });
  Time to = 0;
  Clock::time_point at;
  const bool stamped = release(to, at);
  holding_ = false;
  shown_ = false;
  g_heldNow.fetch_sub(1);
  if (stamped) {
    anchorTime_ = to;
    anchorAt_ = at;
  }
  if (stamped && heldFromKnown_) {
    if (!busy_) {
      busy_ = true;
      busyFrom_ = heldFrom_;
    }
    lastWork_ = at;
    lastWorkTime_ = to;
  } else if (busy_) {
    lastWork_ = now;
    lastWorkTime_ = displayTimeAt(now);
  }
}

void InputHold::setup(ClientData data, int) {
  // The event loop is about to wait for events: the thread is free (also when a callback runs the
  // loop, as a modal box waiting for its answer does).
  static_cast<InputHold*>(data)->endNow();
}

void InputHold::check(ClientData data, int) {
  // Back from the wait: what the loop does now (events, timers, idle work such as laying out a new
  // window) keeps the thread until it waits again.
  auto* self = static_cast<InputHold*>(data);
  if (!self->activeNow()) self->beginStretch();
}

void InputHold::keepLive(const std::string& path) { live_.insert(path); }

bool InputHold::isLive(Window window) const {
  if (live_.empty()) return false;
  Tk_Window tkwin = Tk_IdToWindow(display_, window);
  if (!tkwin) return false;
  const char* path = Tk_PathName(tkwin);
  return path && live_.count(path) > 0;
}

bool InputHold::inHeld(Time time) {
  std::unique_lock<std::mutex> lock(mutex_);
  settleIfQuiet(Clock::now());
  for (const Interval& interval : held_) {
    if (notBefore(time, interval.from) && !notBefore(time, interval.to)) return true;
  }
  // The program is still busy with the work that followed a hold, the moments the loop waited
  // between its pieces included.
  if (busy_ && notBefore(time, busyFrom_)) return true;
  // The hold still runs: Tk reaches input while a stretch lasts when the work itself read the
  // display's queue (mapping a new window waits for the window manager's answer and queues every
  // event read meanwhile) and the loop then handles what was queued before it waits again.
  if (!holding_) return false;
  // The watcher may still be reading the display's time of the hold's start.
  changed_.wait(lock, [this] { return shown_; });
  return heldFromKnown_ && notBefore(time, heldFrom_);
}

int InputHold::filter(ClientData data, XEvent* event) {
  auto* self = static_cast<InputHold*>(data);
  // Events Tk makes itself (event generate, grabs) are not the user's.
  if (event->xany.send_event || event->xany.display != self->display_) return 0;
  const int dropped = self->drop(event);
  if (!dropped && (event->type == ButtonPress || event->type == ButtonRelease || event->type == KeyPress ||
                   event->type == KeyRelease || event->type == MotionNotify)) {
    // The thread takes the user's input now: a stretch of work starts afresh from here, so that a
    // quick run of queued input is never taken for one long piece of work.
    self->endNow();
    self->beginStretch();
  }
  return dropped;
}

int InputHold::drop(XEvent* event) {
  InputHold* self = this;
  switch (event->type) {
    case ButtonPress:
      if (self->inHeld(event->xbutton.time) && !self->isLive(event->xbutton.window)) {
        self->droppedButtons_.insert(event->xbutton.button);
        return 1;
      }
      self->droppedButtons_.erase(event->xbutton.button);
      return 0;
    case ButtonRelease:
      // The release goes with its press: dropped with it, kept with it, so that Tk never thinks a
      // button is still down.
      return self->droppedButtons_.erase(event->xbutton.button) > 0 ? 1 : 0;
    case KeyPress:
      if (self->inHeld(event->xkey.time) && !self->isLive(event->xkey.window)) {
        self->droppedKeys_.insert(event->xkey.keycode);
        return 1;
      }
      self->droppedKeys_.erase(event->xkey.keycode);
      return 0;
    case KeyRelease:
      return self->droppedKeys_.erase(event->xkey.keycode) > 0 ? 1 : 0;
    case MotionNotify:
      return self->inHeld(event->xmotion.time) ? 1 : 0;
    default:
      return 0;
  }
}

// ------------------------------------------------------------------------------------ the watcher

void InputHold::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (!active_ || holding_) {
      changed_.wait(lock);
      continue;
    }
    const std::uint64_t stretch = stretch_;
    const auto due = since_ + kLongCommand;
    if (changed_.wait_until(lock, due, [&] { return quit_ || stretch_ != stretch; })) continue;
    holding_ = true;
    g_heldNow.fetch_add(1);
    g_holdCount.fetch_add(1);
    lock.unlock();
    // On a loaded machine this thread may wake well after the hold was due; the display's time it
    // reads is moved back by that delay, so that the hold starts when it was due, not when the
    // watcher got to it.
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - due);
    Time from = 0;
    Clock::time_point at;
    const bool stamped = show(from, at);
    const Time read = from;
    if (late.count() > 0) from = static_cast<Time>(static_cast<std::uint32_t>(from) - static_cast<std::uint32_t>(late.count()));
    lock.lock();
    heldFrom_ = from;
    heldFromKnown_ = stamped;
    if (stamped) {
      anchorTime_ = read;
      anchorAt_ = at;
    }
    shown_ = true;
    changed_.notify_all();
  }
}

bool InputHold::connect() {
  if (own_) return true;
  if (failed_) return false;
  own_ = XOpenDisplay(displayName_.c_str());
  if (!own_) {
    failed_ = true;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_watcherDisplays.insert(own_);
    if (!g_handlerInstalled) {
      g_previousHandler = XSetErrorHandler(&watcherErrors);
      g_handlerInstalled = true;
    }
  }
  const Window root = DefaultRootWindow(own_);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PropertyChangeMask;
  stampWindow_ = XCreateWindow(own_, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               CWOverrideRedirect | CWEventMask, &attributes);
  stampAtom_ = XInternAtom(own_, "_VELTORA_INPUT_HOLD", False);
  cursor_ = XCreateFontCursor(own_, XC_watch);
  // Named, so that tools (and tests) reading the shown cursor through XFIXES can tell it.
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XFixesQueryExtension(own_, &eventBase, &errorBase) && XFixesQueryVersion(own_, &major, &minor) && major >= 2)
    XFixesSetCursorName(own_, cursor_, "watch");
  return true;
}

bool InputHold::stamp(Time& time, Clock::time_point& at) {
  XChangeProperty(own_, stampWindow_, stampAtom_, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
  XEvent event;
  XIfEvent(own_, &event, &isStamp, reinterpret_cast<XPointer>(&stampWindow_));
  at = Clock::now();
  time = event.xproperty.time;
  return true;
}

void InputHold::collect(Window window, int level, std::vector<Window>& out) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(own_, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    const Window child = children[i];
    if ((child & ~mask_) == base_) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(own_, child, &attributes) && attributes.map_state == IsViewable &&
          attributes.c_class == InputOutput) {
        out.push_back(child);
      }
    } else if (level < 3) {
      // A window manager's frame: the program's window is inside it.
      collect(child, level + 1, out);
    }
  }
  if (children) XFree(children);
}

bool InputHold::holdsAny(Window window, const std::vector<Window>& inner) {
  if (inner.empty()) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(own_, window, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i)
    found = std::find(inner.begin(), inner.end(), children[i]) != inner.end();
  if (children) XFree(children);
  return found;
}

bool InputHold::show(Time& from, Clock::time_point& at) {
  if (!connect()) return false;
  const bool stamped = stamp(from, at);
  std::vector<Window> windows, liveTops;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    liveTops = liveTops_;
  }
  collect(DefaultRootWindow(own_), 0, windows);
  for (const Window window : windows) {
    if (std::find(liveTops.begin(), liveTops.end(), window) != liveTops.end() || holdsAny(window, liveTops)) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(own_, window, &attributes)) continue;
    XSetWindowAttributes cover{};
    cover.cursor = cursor_;
    cover.override_redirect = True;
    const Window shield =
        XCreateWindow(own_, window, 0, 0, static_cast<unsigned>(std::max(1, attributes.width)),
                      static_cast<unsigned>(std::max(1, attributes.height)), 0, 0, InputOnly, CopyFromParent,
                      CWCursor | CWOverrideRedirect, &cover);
    XMapRaised(own_, shield);
    shields_.push_back(shield);
  }
  XSync(own_, False);
  return stamped;
}

bool InputHold::release(Time& to, Clock::time_point& at) {
  if (!own_) return false;
  for (const Window shield : shields_) XDestroyWindow(own_, shield);
  shields_.clear();
  return stamp(to, at);
}

}  // namespace detail

void keepLive(const Widget& widget) {
  detail::InputHold* hold = InterpHold::of(widget.interp());
  if (!hold) return;
  hold->keepLive(widget.path());
  widget.interp().whenDestroyed(widget.path(), [hold, path = widget.path()] { hold->forget(path); });
}

bool keptLive(const Widget& widget) {
  const detail::InputHold* hold = InterpHold::of(widget.interp());
  return hold && hold->kept(widget.path());
}

std::uint64_t inputHoldCount() { return g_holdCount.load(); }
bool inputHeldNow() { return g_heldNow.load() > 0; }

}  // namespace veltora::ui
