/*
 * Shows a small progress window over its owner and runs long work on a second thread while the
 * calling thread keeps that window drawn. The box is built withdrawn, then placed and shown once,
 * at once or by a timer; update() changes its widgets and redraws at a limited rate.
 * runShowingProgress() links the two through a shared atomic share: the worker stores it, and the
 * caller wakes at intervals to read it. Redrawing runs idle tasks only, so user input is not
 * handled meanwhile.
 */
#include "core/ui/progress_box.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/ui/interp.h"

namespace veltora::ui {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

ProgressBox::ProgressBox(Interp& interp, const std::string& owner, const std::string& title, const std::string& text,
                         int showAfterMs)
    : interp_(interp), owner_(owner) {
  window_ = Toplevel::create(mainWindow(interp));
  window_.withdraw();  // placed over its owner before it is first drawn
  window_.title(title);
  window_.resizable(false, false);
  // The empty handler replaces Tk's default, which would destroy the window: the user cannot close
  // the box.
  window_.protocol("WM_DELETE_WINDOW", [] {});
  const Widget frame = createWidget("ttk::frame", window_, {{"-padding", 12}});
  frame.pack({{"-fill", "both"}, {"-expand", 1}});
  label_ = createWidget("ttk::label", frame, {{"-text", text}, {"-width", 36}});
  label_.pack({{"-anchor", "w"}, {"-pady", Obj::list({Obj(0), Obj(8)})}});
  bar_ = Progressbar::create(frame, {{"-orient", "horizontal"}, {"-mode", "determinate"}, {"-length", 300},
                                     {"-maximum", 100}});
  bar_.pack({{"-fill", "x"}});
  if (showAfterMs <= 0) {
    show();
    return;
  }
  const std::string path = window_.path();
  timer_ = interp_.after(showAfterMs, [this, path, &interp] {
    // The box may be gone by then (a short run): its window tells.
    if (interp.windowExists(path)) show();
  });
}

ProgressBox::~ProgressBox() {
  // An exception leaving a destructor would end the program, so failures of these Tcl calls stop
  // here.
  try {
    if (!timer_.empty()) interp_.cancelAfter(timer_);
    if (window_.exists()) window_.destroy();
  } catch (...) {
    // The interpreter is going away with its windows.
  }
}

void ProgressBox::show() {
  if (shown_) return;
  shown_ = true;
  std::string owner = owner_;
  // An owner that is empty, gone or in an unmapped toplevel is replaced by the main window.
  if (owner.empty() || !interp_.windowExists(owner)) owner = ".";
  owner = interp_.call({"winfo", "toplevel", owner}).str();
  if (interp_.call({"winfo", "ismapped", owner}).toInt() == 0) owner = ".";
  interp_.updateIdleTasks();  // the box's own size
  const auto number = [this](const std::string& what, const std::string& path) {
    return static_cast<int>(interp_.call({"winfo", what, path}).toInt());
  };
  // The requested size is used because a window that was never mapped does not have its real size
  // yet.
  const int width = number("reqwidth", window_.path()), height = number("reqheight", window_.path());
  int x = 0, y = 0;
  if (interp_.call({"winfo", "ismapped", owner}).toInt() != 0) {
    // Centres the box: an owner at x 200 and 1000 wide with a box 340 wide gives 200 + 330 = 530.
    x = number("rootx", owner) + (number("width", owner) - width) / 2;
    y = number("rooty", owner) + (number("height", owner) - height) / 2;
  } else {
    x = (number("screenwidth", window_.path()) - width) / 2;
    y = (number("screenheight", window_.path()) - height) / 2;
  }
  // A box wider than an owner at the left edge would get a negative x; 0 keeps its corner on the
  // screen.
  window_.geometry("+" + std::to_string(std::max(0, x)) + "+" + std::to_string(std::max(0, y)));
  window_.transient(Widget(interp_, owner));
  window_.deiconify();
  interp_.updateIdleTasks();
  lastDrawn_ = std::chrono::steady_clock::now();
}

void ProgressBox::update(double share, const std::string& text) {
  if (!window_.exists()) return;
  const double percent = std::clamp(share, 0.0, 1.0) * 100;
  // The widgets are set even while the box is hidden, so it appears with the current state.
  bar_.setValue(percent);
  const bool newText = !text.empty() && text != this->text();
  if (newText) label_.configure({{"-text", text}});
  const auto now = std::chrono::steady_clock::now();
  // Redraws closer together than the interval are skipped, except for a new text or the full bar,
  // which must not be left undrawn.
  if (!shown_ || (!newText && percent < 100 && now - lastDrawn_ < kRedrawEvery)) return;
  lastDrawn_ = now;
  interp_.updateIdleTasks();
}

std::string ProgressBox::text() const { return label_.text("-text"); }

double ProgressBox::share() const { return bar_.value() / 100; }

// Returns when `work` has ended and rethrows its exception on the calling thread. `work` must not
// wait for an answer from a message queue this thread drains: no timers run here, so the answer
// would not come.
void detail::runShowingProgress(const std::string& title, const std::string& text,
                                const std::function<void(const ShareReport&)>& work) {
  Interp* interp = Interp::current();
  if (!interp) {
    // With no Tk interpreter on this thread, the work runs directly on it and its reports are
    // ignored.
    work([](double) {});
    return;
  }
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr failure;
    std::atomic<double> share{0};
  };
  Shared shared;
  // The lambda refers to locals of this function, so each way out below joins the thread first.
  std::thread worker([&shared, &work] {
    try {
      work([&shared](double share) { shared.share.store(share, std::memory_order_relaxed); });
    } catch (...) {
      shared.failure = std::current_exception();
    }
    std::lock_guard lock(shared.mutex);
    shared.done = true;
    shared.changed.notify_all();
  });
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<ProgressBox> box;
  try {
    std::unique_lock lock(shared.mutex);
    // Returns true as soon as the work is done, and false after each interval without that, which
    // is when the box is created or updated.
    while (!shared.changed.wait_for(lock, kRedrawEvery, [&shared] { return shared.done; })) {
      // Drawing happens unlocked, so the worker can set `done` without waiting for it.
      lock.unlock();
      if (!box && std::chrono::steady_clock::now() - started >= kShowProgressAfter) {
        box = std::make_unique<ProgressBox>(*interp, interp->askingWindow(), title, text);
      }
      if (box) box->update(shared.share.load(std::memory_order_relaxed));
      lock.lock();
    }
  } catch (...) {
    // The box could not be drawn: the work is still waited for, so that nothing it uses goes first.
    worker.join();
    throw;
  }
  worker.join();
  // The box goes before the failure is rethrown, so it is not left standing while the caller
  // handles the error. After the join, `failure` can be read without the lock.
  box.reset();
  if (shared.failure) std::rethrow_exception(shared.failure);
}

}  // namespace veltora::ui
