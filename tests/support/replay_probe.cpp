#define XLIB_ILLEGAL_ACCESS  // the resource id range of the program's connection
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/support/replay_probe.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ui/interp.h"

namespace veltora::testing {

namespace {

using ProbeClock = std::chrono::steady_clock;

// The entry keeps the thread when the event loop has not come round for this long: well past the
// 0.3 s after which the program holds input, as an impatient user's click comes.
constexpr std::chrono::milliseconds kStuck{800};

Bool isProbeStamp(Display*, XEvent* event, XPointer window) {
  return event->type == PropertyNotify && event->xproperty.window == *reinterpret_cast<Window*>(window);
}

// X errors on the probe's connection (a window that went away while it was looked at) are expected;
// every other error goes to the handler there was before.
std::mutex g_probeErrorMutex;
Display* g_probeDisplay = nullptr;
XErrorHandler g_beforeProbe = nullptr;
bool g_probeHandlerInstalled = false;  // once a process: handlers chain, and must never chain to themselves

int probeErrors(Display* display, XErrorEvent* error) {
  {
    std::lock_guard<std::mutex> lock(g_probeErrorMutex);
    if (display == g_probeDisplay) return 0;
  }
  return g_beforeProbe ? g_beforeProbe(display, error) : 0;
}

}  // namespace

struct ReplayProbe::State {
  ui::Interp* interp = nullptr;
  Display* program = nullptr;  // the program's connection (GUI thread)
  XID base = 0, mask = 0;
  Display* own = nullptr;  // the clicking thread's connection
  Window stampWindow = 0;
  Atom stampAtom = 0;

  std::mutex mutex;
  std::condition_variable changed;
  bool quit = false;
  bool armed = false;
  std::uint64_t round = 0;  // the entry being watched
  bool clicked = false;     // the clicks of this round were made
  std::pair<int, int> elsewhere;
  std::chrono::milliseconds delay{0};
  std::vector<std::pair<Time, Time>> clickTimes;  // the display's times around each round's clicks
  std::vector<std::string> made;                  // what was clicked, for the report
  int clicks = 0;
  std::atomic<long long> pumpSince{0};  // steady-clock ticks since the event loop has the thread, 0: it has not
  std::atomic<long long> lastWait{0};   // steady-clock ticks when the event loop last went to wait
  // The round whose clicks are on their way and whose event loop has not gone to wait since, 0: none.
  std::atomic<std::uint64_t> awaitingWait{0};
  Time waitedAt = 0;  // the display's time when the loop first went to wait once the clicks began
  bool waited = false;
  Display* marker = nullptr;  // the GUI thread's connection for that time
  Window markerWindow = 0;

  // The event loop is about to wait for events (or to poll for them): it is not kept from it. Once
  // the clicks have begun, the first such moment is marked with the display's time, so that a click
  // the display stamped later is known to have come after the work (GUI thread).
  static void waiting(ClientData data, int) {
    auto* self = static_cast<State*>(data);
    self->lastWait = ProbeClock::now().time_since_epoch().count();
    const std::uint64_t round = self->awaitingWait.exchange(0);
    if (round == 0 || !self->marker) return;
    const Time time = stampOn(self->marker, self->markerWindow, self->stampAtom);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->round == round && !self->waited) {
      self->waitedAt = time;
      self->waited = true;
    }
  }
  std::thread clicker;

  // Filled by the GUI thread while armed: the presses the widgets got, with their time.
  std::vector<std::pair<Time, std::string>> presses;

  static int seen(ClientData data, XEvent* event) {
    auto* self = static_cast<State*>(data);
    if (event->type != ButtonPress || event->xany.send_event || event->xany.display != self->program) return 0;
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!self->armed) return 0;
    std::string path;
    if (Tk_Window window = Tk_IdToWindow(self->program, event->xbutton.window)) path = Tk_PathName(window);
    self->presses.emplace_back(event->xbutton.time, path);
    return 0;
  }

  // The display's time now, read through a property change on `window` of `connection`.
  static Time stampOn(Display* connection, Window window, Atom atom) {
    XChangeProperty(connection, window, atom, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(connection, &event, &isProbeStamp, reinterpret_cast<XPointer>(&window));
    return event.xproperty.time;
  }
  Time stamp() { return stampOn(own, stampWindow, stampAtom); }

  // The shown windows of the program's connection below `window` (a window manager's frames
  // looked into): (window, middle of it on the screen).
  void collect(Window window, int level, std::vector<std::pair<Window, std::pair<int, int>>>& out) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(own, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      const Window child = children[i];
      if ((child & ~mask) == base) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(own, child, &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput || attributes.width < 20 || attributes.height < 20 ||
            attributes.override_redirect) {
          continue;
        }
        int x = 0, y = 0;
        Window ignored = 0;
        XTranslateCoordinates(own, child, DefaultRootWindow(own), attributes.width / 2, attributes.height / 2, &x, &y,
                              &ignored);
        out.push_back({child, {x, y}});
      } else if (level < 3) {
        collect(child, level + 1, out);
      }
    }
    if (children) XFree(children);
  }

  void click(int x, int y) {
    XTestFakeMotionEvent(own, DefaultScreen(own), x, y, CurrentTime);
    XTestFakeButtonEvent(own, 1, True, CurrentTime);
    XTestFakeButtonEvent(own, 1, False, CurrentTime);
    XSync(own, False);
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    std::vector<std::pair<Window, std::pair<int, int>>> before;
    std::uint64_t snapped = 0;
    while (!quit) {
      if (!armed || clicked) {
        changed.wait(lock);
        continue;
      }
      if (snapped != round) {
        // The windows there were before the entry ran.
        snapped = round;
        before.clear();
        lock.unlock();
        collect(DefaultRootWindow(own), 0, before);
        lock.lock();
        continue;
      }
      const std::uint64_t watching = round;
      changed.wait_for(lock, std::chrono::milliseconds(20));
      if (quit || !armed || round != watching) continue;
      const long long since = std::max(pumpSince.load(), lastWait.load());
      if (pumpSince.load() == 0 || ProbeClock::now() - ProbeClock::time_point(ProbeClock::duration(since)) < kStuck)
        continue;
      // The entry keeps the thread: click as an impatient user would.
      const std::pair<int, int> other = elsewhere;
      waited = false;
      awaitingWait = watching;
      const std::chrono::milliseconds wait = delay;
      lock.unlock();
      if (wait.count() > 0) std::this_thread::sleep_for(wait);
      std::vector<std::pair<Window, std::pair<int, int>>> now;
      collect(DefaultRootWindow(own), 0, now);
      std::vector<std::string> what;
      const Time from = stamp();
      click(other.first, other.second);
      what.push_back("another button at (" + std::to_string(other.first) + "," + std::to_string(other.second) + ")");
      for (const auto& [window, middle] : now) {
        const bool old = std::any_of(before.begin(), before.end(), [&](const auto& one) { return one.first == window; });
        if (old) continue;
        click(middle.first, middle.second);
        what.push_back("the window it opened at (" + std::to_string(middle.first) + "," +
                       std::to_string(middle.second) + ")");
      }
      const Time to = stamp();
      lock.lock();
      if (round == watching) {
        clicked = true;
        clickTimes.emplace_back(from, to);
        clicks += static_cast<int>(what.size());
        made.insert(made.end(), what.begin(), what.end());
      }
    }
  }
};

ReplayProbe::ReplayProbe(ui::Interp& interp) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.interp = &interp;
  if (!interp.hasTk()) return;
  Tk_Window main = Tk_MainWindow(interp.raw());
  if (!main) return;
  state.program = Tk_Display(main);
  // Xlib's public view of the display calls the base and mask of its resource ids private3, private4.
  state.base = state.program->private3;
  state.mask = state.program->private4;
  state.own = XOpenDisplay(DisplayString(state.program));
  if (!state.own) return;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(state.own, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(state.own);
    state.own = nullptr;
    return;
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PropertyChangeMask;
  state.stampWindow = XCreateWindow(state.own, DefaultRootWindow(state.own), -10, -10, 1, 1, 0, 0, InputOnly,
                                    CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  state.stampAtom = XInternAtom(state.own, "_VELTORA_REPLAY_PROBE", False);
  XSync(state.own, False);
  state.marker = XOpenDisplay(DisplayString(state.program));
  if (state.marker) {
    state.markerWindow = XCreateWindow(state.marker, DefaultRootWindow(state.marker), -10, -10, 1, 1, 0, 0, InputOnly,
                                       CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XSync(state.marker, False);
  }
  {
    std::lock_guard<std::mutex> lock(g_probeErrorMutex);
    g_probeDisplay = state.own;
    if (!g_probeHandlerInstalled) {
      g_beforeProbe = XSetErrorHandler(&probeErrors);
      g_probeHandlerInstalled = true;
    }
  }
  Tk_CreateGenericHandler(&State::seen, &state);
  Tcl_CreateEventSource(&State::waiting, nullptr, &state);
  state.clicker = std::thread([&state] { state.run(); });
}

ReplayProbe::~ReplayProbe() {
  State& state = *state_;
  if (!state.own) return;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.quit = true;
  }
  state.changed.notify_all();
  state.clicker.join();
  Tk_DeleteGenericHandler(&State::seen, &state);
  Tcl_DeleteEventSource(&State::waiting, nullptr, &state);
  XCloseDisplay(state.own);
  if (state.marker) XCloseDisplay(state.marker);
  std::lock_guard<std::mutex> lock(g_probeErrorMutex);
  if (g_probeDisplay == state.own) g_probeDisplay = nullptr;
}

void ReplayProbe::arm(std::pair<int, int> elsewhere) {
  State& state = *state_;
  if (!state.own) return;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.armed = true;
    ++state.round;
    state.clicked = false;
    state.elsewhere = elsewhere;
    state.clickTimes.clear();
    state.made.clear();
    state.presses.clear();
    state.waited = false;
  }
  state.awaitingWait = 0;
  state.changed.notify_all();
}

void ReplayProbe::pumping(bool running) {
  state_->pumpSince = running ? ProbeClock::now().time_since_epoch().count() : 0;
}

std::vector<std::string> ReplayProbe::disarm() {
  State& state = *state_;
  std::vector<std::string> problems;
  if (!state.own) return problems;
  std::lock_guard<std::mutex> lock(state.mutex);
  state.armed = false;
  ++state.round;
  const auto notBefore = [](Time time, Time mark) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time - mark)) >= 0;
  };
  // A click made while the entry ran: within the clicks' times, and stamped before the event loop
  // went back to waiting.
  const auto within = [&](Time time) {
    if (state.waited && notBefore(time, state.waitedAt)) return false;
    return std::any_of(state.clickTimes.begin(), state.clickTimes.end(), [&](const auto& range) {
      return notBefore(time, range.first) && notBefore(range.second, time);
    });
  };
  std::vector<std::string> reached;
  for (const auto& [time, path] : state.presses) {
    if (!within(time)) continue;
    // A busy window takes the clicks meant for what it covers and drops them.
    if (path.empty() || path.find("_Busy") != std::string::npos) continue;
    if (std::find(reached.begin(), reached.end(), path) == reached.end()) reached.push_back(path);
  }
  if (!reached.empty()) {
    std::string clicked, widgets;
    for (std::size_t i = 0; i < state.made.size(); ++i) clicked += (i ? ", " : "") + state.made[i];
    for (std::size_t i = 0; i < reached.size(); ++i) widgets += (i ? ", " : "") + reached[i];
    problems.push_back("clicks made while it ran (onto " + clicked + ") reached " + widgets + " afterwards");
  }
  state.changed.notify_all();
  return problems;
}

std::chrono::milliseconds ReplayProbe::stuckAfter() { return kStuck; }

bool ReplayProbe::clickedThisEntry() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->armed && state_->clicked;
}

void ReplayProbe::delayClicks(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->delay = delay;
}

int ReplayProbe::clicksMade() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->clicks;
}

}  // namespace veltora::testing
