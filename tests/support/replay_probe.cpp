#define XLIB_ILLEGAL_ACCESS  // the resource id range of the program's connection
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/replay_probe.h"

#include <tcl.h>
#include <time.h>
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
// The entry is over once the event loop has had no piece of work for this long; a run of the loop
// that used less than kPiece of the thread's processor time and lasted less than kSlowRun (an empty
// poll, also on a loaded machine) is no work. (Within what the program counts as work and its
// settling time, input_hold.h, so that what the program rightly takes is never judged.)
constexpr std::chrono::milliseconds kSettled{60};
constexpr std::chrono::milliseconds kPiece{2};
constexpr std::chrono::milliseconds kSlowRun{80};
// After the first clicks, the sequence is made again in a later piece of work that has run this
// long, at most kRounds times in all.
constexpr std::chrono::milliseconds kPieceRunning{30};
constexpr int kRounds = 6;

long long ticksNow() { return ProbeClock::now().time_since_epoch().count(); }
// The calling thread's processor time.
std::chrono::nanoseconds threadCpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
std::chrono::milliseconds sinceTicks(long long now, long long then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(ProbeClock::duration(now - then));
}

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
  bool clicked = false;     // the first clicks of this entry were made
  int rounds = 0;           // the times input was made during this entry
  long long roundRun = 0;   // the piece of work the last input went into (its start)
  std::pair<int, int> elsewhere;
  std::optional<std::pair<int, int>> acting;
  std::chrono::milliseconds delay{0};
  std::vector<std::pair<Time, Time>> clickTimes;  // the display's times around each round of input
  std::vector<std::string> made;                  // what was clicked, for the report
  int clicks = 0;
  // The display's time read at a moment of the steady clock: the display's time counts milliseconds
  // as the steady clock does, so any moment of the entry is told in the display's time from it.
  bool anchored = false;
  Time anchorTime = 0;
  long long anchorAt = 0;

  // The event loop's runs (GUI thread; read by the clicking thread): a run starts when the loop comes
  // back from waiting, or is handed the thread, and ends when it goes to wait, or hands it back.
  std::atomic<bool> running{false};
  std::atomic<long long> runStart{0};
  std::chrono::nanoseconds runStartCpu{0};  // GUI thread only
  std::atomic<long long> lastWork{0};  // when the last run of kPiece or more ended
  // Once the input began: whether the program has settled since, and when its work was over.
  std::atomic<bool> awaitingSettle{false};
  bool settled = false;
  long long settledAt = 0;
  static void endRun(State& self) {
    const long long now = ticksNow();
    if (!self.running.exchange(false)) return;
    if (threadCpu() - self.runStartCpu >= kPiece || sinceTicks(now, self.runStart) >= kSlowRun) self.lastWork = now;
  }
  static void startRun(State& self) {
    const long long now = ticksNow();
    if (self.awaitingSettle.load()) self.noteSettled(now);
    self.runStartCpu = threadCpu();
    self.runStart = now;
    self.running = true;
  }
  // Marks the entry over when the loop, not running at `now`, has had no work for kSettled.
  void noteSettled(long long now) {
    const long long last = lastWork.load();
    if (sinceTicks(now, last) < kSettled) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!awaitingSettle.exchange(false)) return;
    settled = true;
    settledAt = last;
  }
  // Tcl's event source procedures: about to wait (or poll), and back from it.
  static void waiting(ClientData data, int) { endRun(*static_cast<State*>(data)); }
  static void back(ClientData data, int) { startRun(*static_cast<State*>(data)); }
  std::thread clicker;

  // Filled by the GUI thread while armed: the presses and key presses the widgets got, with their time.
  std::vector<std::pair<Time, std::string>> presses;

  static int seen(ClientData data, XEvent* event) {
    auto* self = static_cast<State*>(data);
    if ((event->type != ButtonPress && event->type != KeyPress) || event->xany.send_event ||
        event->xany.display != self->program) {
      return 0;
    }
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!self->armed) return 0;
    std::string path;
    if (Tk_Window window = Tk_IdToWindow(self->program, event->xany.window)) {
      if (const char* name = Tk_PathName(window)) path = name;
    }
    // Keys go to the window that has the focus, whichever window the display named.
    if (event->type == KeyPress && path.empty()) path = "(the focus)";
    self->presses.emplace_back(event->type == ButtonPress ? event->xbutton.time : event->xkey.time, path);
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
  // The display's time at the steady-clock moment `at` (mutex held).
  Time displayTimeAt(long long at) const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ProbeClock::duration(at - anchorAt)).count();
    return static_cast<Time>(static_cast<std::uint32_t>(anchorTime) + static_cast<std::uint32_t>(ms));
  }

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

  void click(int x, int y, unsigned button = 1, int times = 1) {
    XTestFakeMotionEvent(own, DefaultScreen(own), x, y, CurrentTime);
    for (int time = 0; time < times; ++time) {
      XTestFakeButtonEvent(own, button, True, CurrentTime);
      XTestFakeButtonEvent(own, button, False, CurrentTime);
    }
    XSync(own, False);
  }
  // A double-click at (x, y), a right-click there and the letters "abc".
  void sequence(int x, int y) {
    click(x, y, 1, 2);
    click(x, y, 3);
    for (const KeySym letter : {XK_a, XK_b, XK_c}) {
      const KeyCode code = XKeysymToKeycode(own, letter);
      if (!code) continue;
      XTestFakeKeyEvent(own, code, True, CurrentTime);
      XTestFakeKeyEvent(own, code, False, CurrentTime);
    }
    XSync(own, False);
  }
  static std::string at(const std::pair<int, int>& point) {
    return "(" + std::to_string(point.first) + "," + std::to_string(point.second) + ")";
  }

  // One round of input (clicking thread, mutex not held): the first clicks when `first`, then the
  // sequence onto the windows opened since `before` was taken, or onto the window that acts.
  // Returns the display's times around it and what was done.
  std::pair<std::pair<Time, Time>, std::vector<std::string>> makeInput(
      bool first, const std::pair<int, int>& other, const std::optional<std::pair<int, int>>& actingMiddle,
      const std::vector<std::pair<Window, std::pair<int, int>>>& before) {
    std::vector<std::pair<Window, std::pair<int, int>>> now;
    collect(DefaultRootWindow(own), 0, now);
    std::vector<std::pair<int, int>> opened;
    for (const auto& [window, middle] : now) {
      const bool old = std::any_of(before.begin(), before.end(), [&](const auto& one) { return one.first == window; });
      if (!old) opened.push_back(middle);
    }
    std::vector<std::string> what;
    const Time from = stamp();
    const long long stampedAt = ticksNow();
    {
      std::lock_guard<std::mutex> lock(mutex);
      anchored = true;
      anchorTime = from;
      anchorAt = stampedAt;
    }
    if (first) {
      click(other.first, other.second);
      what.push_back("another button at " + at(other));
      for (const auto& middle : opened) {
        click(middle.first, middle.second);
        what.push_back("the window it opened at " + at(middle));
      }
    }
    std::vector<std::pair<int, int>> targets = opened;
    if (targets.empty() && actingMiddle) targets.push_back(*actingMiddle);
    for (const auto& middle : targets) {
      sequence(middle.first, middle.second);
      what.push_back("a double-click, right-click and keys at " + at(middle));
    }
    return {{from, stamp()}, what};
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    std::vector<std::pair<Window, std::pair<int, int>>> before;
    std::uint64_t snapped = 0;
    while (!quit) {
      if (!armed) {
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
      changed.wait_for(lock, std::chrono::milliseconds(10));
      if (quit || !armed || round != watching) continue;
      const long long now = ticksNow();
      const bool inRun = running.load();
      const long long start = runStart.load();
      if (!clicked) {
        // The entry keeps the thread: click as an impatient user would.
        if (!inRun || sinceTicks(now, start) < kStuck) continue;
        awaitingSettle = true;
      } else {
        // The entry is over once the loop has had no piece of work for kSettled; until then, the
        // sequence again in each further piece of work.
        if (!inRun && awaitingSettle.load()) {
          lock.unlock();
          noteSettled(now);
          lock.lock();
          continue;
        }
        if (settled || rounds >= kRounds || !inRun || start == roundRun || sinceTicks(now, start) < kPieceRunning)
          continue;
      }
      const bool first = !clicked;
      const std::pair<int, int> other = elsewhere;
      const std::optional<std::pair<int, int>> actingMiddle = acting;
      const std::chrono::milliseconds wait = first ? delay : std::chrono::milliseconds(0);
      roundRun = start;
      lock.unlock();
      if (wait.count() > 0) std::this_thread::sleep_for(wait);
      const auto [times, what] = makeInput(first, other, actingMiddle, before);
      lock.lock();
      if (round == watching) {
        clicked = true;
        ++rounds;
        clickTimes.push_back(times);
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
  {
    std::lock_guard<std::mutex> lock(g_probeErrorMutex);
    g_probeDisplay = state.own;
    if (!g_probeHandlerInstalled) {
      g_beforeProbe = XSetErrorHandler(&probeErrors);
      g_probeHandlerInstalled = true;
    }
  }
  Tk_CreateGenericHandler(&State::seen, &state);
  Tcl_CreateEventSource(&State::waiting, &State::back, &state);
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
  Tcl_DeleteEventSource(&State::waiting, &State::back, &state);
  XCloseDisplay(state.own);
  std::lock_guard<std::mutex> lock(g_probeErrorMutex);
  if (g_probeDisplay == state.own) g_probeDisplay = nullptr;
}

void ReplayProbe::arm(std::pair<int, int> elsewhere, std::optional<std::pair<int, int>> acting) {
  State& state = *state_;
  if (!state.own) return;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.armed = true;
    ++state.round;
    state.clicked = false;
    state.rounds = 0;
    state.roundRun = 0;
    state.elsewhere = elsewhere;
    state.acting = acting;
    state.clickTimes.clear();
    state.made.clear();
    state.presses.clear();
    state.settled = false;
  }
  state.awaitingSettle = false;
  state.changed.notify_all();
}

void ReplayProbe::pumping(bool running) {
  if (running) {
    State::startRun(*state_);
  } else {
    State::endRun(*state_);
  }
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
  // The program was done with the entry when its last piece of work before it settled ended: input the
  // display stamped after that is the program's to handle.
  const long long doneAt = state.settled ? state.settledAt : state.lastWork.load();
  const bool over = state.anchored && state.clicked && doneAt != 0;
  const Time done = over ? state.displayTimeAt(doneAt) : 0;
  state.awaitingSettle = false;
  // Input made while the entry ran: within the rounds' times, and stamped before the work was over.
  const auto within = [&](Time time) {
    if (over && notBefore(time, done)) return false;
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
    problems.push_back("input made while it ran (" + clicked + ") reached " + widgets + " afterwards");
  }
  state.changed.notify_all();
  return problems;
}

std::chrono::milliseconds ReplayProbe::stuckAfter() { return kStuck; }
std::chrono::milliseconds ReplayProbe::settleAfter() { return kSettled; }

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
