// What a managed desktop does to windows: whether a window manager runs on the test display
// (scripts/test starts openbox there), and waiting for it to act. Tests of maximised windows and of
// stacking skip without one.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/ui/interp.h"

namespace veltora::testing {

// Runs Tk's events until `done` holds, at most `limit`; false on time-out.
inline bool waitForWindows(ui::Interp& interp, const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    interp.processPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  interp.call({"update"});
  return true;
}

// True when a window manager frames a new window: its outermost frame is then a window of the
// manager's, not Tk's own wrapper.
inline bool windowManagerRuns(ui::Interp& interp) {
  const std::string probe = ".veltora_window_manager_probe";
  interp.call({"toplevel", probe});
  interp.call({"wm", "geometry", probe, "20x20+0+0"});
  const auto framed = [&interp, &probe] {
    const unsigned long frame = std::stoul(interp.call({"wm", "frame", probe}).str(), nullptr, 16);
    const unsigned long own = std::stoul(interp.call({"winfo", "id", probe}).str(), nullptr, 16);
    return frame != own;
  };
  const bool managed = waitForWindows(interp, framed, std::chrono::seconds(1));
  interp.call({"destroy", probe});
  return managed;
}

}  // namespace veltora::testing
