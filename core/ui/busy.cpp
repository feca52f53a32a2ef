#include "core/ui/busy.h"

#include <memory>

#include "core/ui/interp.h"

namespace veltora::ui {

namespace {

// Tk's name for the busy window of `window`.
std::string busyWindowOf(const std::string& window) { return (window == "." ? std::string() : window) + "._Busy"; }

}  // namespace

BusyHold::BusyHold(Interp& interp) : interp_(interp) {
  if (!interp_.hasTk()) return;
  std::vector<std::string> shown;
  try {
    shown = interp_.call({"wm", "stackorder", "."}).strings();
    focus_ = interp_.call({"focus"}).str();
  } catch (const TclError&) {
    return;
  }
  for (const std::string& window : shown) {
    try {
      if (interp_.call({"tk", "busy", "status", window}).toBool()) continue;  // an outer hold has it
    } catch (const TclError&) {
      continue;
    }
    if (interp_.tryCall({"tk", "busy", "hold", window, "-cursor", "watch"})) held_.push_back(window);
  }
  if (held_.empty()) return;
  // Key presses go to the focus window, which a busy window does not cover.
  interp_.tryCall({"focus", busyWindowOf(held_.front())});
  // Maps the busy windows at the display now (Tk syncs with the display after the idle work), so
  // that the clicks of the coming work already land on them.
  interp_.updateIdleTasks();
}

BusyHold::~BusyHold() {
  if (held_.empty()) return;
  try {
    // Brings the input made during the work into Tk's queue, ahead of the release below: the event
    // loop hands it to the busy windows first and runs idle work only once nothing is left.
    interp_.updateIdleTasks();
    Interp* interp = &interp_;
    auto name = std::make_shared<std::string>();
    *name = interp_.command("", [interp, name, held = held_, focus = focus_] {
      for (const std::string& window : held) {
        if (interp->windowExists(window)) interp->tryCall({"tk", "busy", "forget", window});
      }
      if (!focus.empty() && interp->windowExists(focus)) interp->tryCall({"focus", focus});
      interp->deleteCommand(*name);  // the running callback stays alive until it returns
    });
    interp_.call({"after", "idle", *name});
  } catch (const std::exception&) {
    // The windows went away with the program.
  }
}

}  // namespace veltora::ui
