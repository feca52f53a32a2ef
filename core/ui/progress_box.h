// A small window that shows how far a long run has come: a line of text and a bar, over the window
// whose action started the run (transient to it, centred on it), gone when the object goes.
//
// Runs on the window's thread call update() at their progress points: the box is redrawn through
// idle tasks only, so no input is handled meanwhile (interp.h's input hold drops what the user does
// during the run). Runs on a worker send their progress to the GUI thread, which calls update().
// The box has no controls; closing it by the window manager is refused while the run lasts.
// GUI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/ui/widgets.h"

namespace veltora::ui {

class ProgressBox {
 public:
  // Opens the box titled `title` with `text` and an empty bar over the toplevel of `owner` (the
  // main window when `owner` is empty or gone). With `showAfterMs` above 0 the box stays hidden
  // until that much time has passed, so short runs open no window (the event loop must run for it
  // to appear: a worker's run); 0 shows it at once, as runs on the window's thread need.
  ProgressBox(Interp& interp, const std::string& owner, const std::string& title, const std::string& text,
              int showAfterMs = 0);
  ~ProgressBox();
  ProgressBox(const ProgressBox&) = delete;
  ProgressBox& operator=(const ProgressBox&) = delete;

  // Sets the bar to `share` (0 to 1) and, when it is not empty, the text; redraws at most ten times
  // a second (always for a new text or a full bar).
  void update(double share, const std::string& text = {});

  const Toplevel& window() const { return window_; }
  std::string text() const;
  double share() const;

 private:
  void show();

  Interp& interp_;
  Toplevel window_;
  Widget label_;
  Progressbar bar_;
  std::string owner_;
  std::string timer_;  // the delayed show, when there is one
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// How far work has come, as a share from 0 to 1; callable from the work's own thread.
using ShareReport = std::function<void(double share)>;

// A run shorter than this opens no box.
inline constexpr std::chrono::milliseconds kShowProgressAfter{300};

// Work that a command waits for before it goes on (the read of a file the user chose): it runs on a
// thread of its own while the window's thread waits for it. Once it has lasted kShowProgressAfter, a
// progress box titled `title` shows `text` and the share the work reports, over the window that
// asked (Interp::askingWindow), redrawn through idle tasks only: no input is handled meanwhile, and
// what the user does then is dropped (input_hold.h). Returns what `work` returns, once it is done, or
// throws what it throws. On a thread without the program's windows (a worker, a test without a
// display) the work runs at once on that thread and nothing is shown. `work` must not touch Tk.
template <class Result>
Result runShowingProgress(const std::string& title, const std::string& text,
                          const std::function<Result(const ShareReport&)>& work);

namespace detail {
void runShowingProgress(const std::string& title, const std::string& text,
                        const std::function<void(const ShareReport&)>& work);
}  // namespace detail

template <class Result>
Result runShowingProgress(const std::string& title, const std::string& text,
                          const std::function<Result(const ShareReport&)>& work) {
  std::optional<Result> result;
  detail::runShowingProgress(title, text, [&](const ShareReport& report) { result.emplace(work(report)); });
  return std::move(*result);
}

}  // namespace veltora::ui
