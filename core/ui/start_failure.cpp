#include "core/ui/start_failure.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"

namespace veltora::ui {

namespace {

// A main window that is to be shown but is not drawn yet (the start failed before the event loop
// ran) is waited for, so that the box opens over it and not below it.
void awaitShownMainWindow(Interp& interp) {
  if (!interp.windowExists(".") || interp.call({"wm", "state", "."}).str() != "normal") return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  interp.updateIdleTasks();
  while (!interp.call({"winfo", "viewable", "."}).toBool() && std::chrono::steady_clock::now() < until) {
    interp.processPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void showBox(Interp& interp, const std::string& cause) {
  awaitShownMainWindow(interp);
  dialogs().error("错误", std::string(kStartFailedText) + "：" + cause, ".");
}

}  // namespace

void reportStartFailure(std::ostream& console, const std::exception& failure, Interp* interp) {
  const std::string cause = platform::describeFailure(failure);
  console << cause << std::endl;
  try {
    if (interp != nullptr && interp->hasTk() && interp->windowExists(".")) {
      showBox(*interp, cause);
      return;
    }
    // Tk for the box alone: its main window stays withdrawn, so the box stands in the middle of
    // the screen.
    Interp own;
    std::shared_ptr<Dialogs> previous = installDialogs(std::make_shared<TkDialogs>(own));
    own.call({"wm", "withdraw", "."});
    try {
      showBox(own, cause);
    } catch (...) {
      installDialogs(previous);
      throw;
    }
    installDialogs(previous);
  } catch (const std::exception&) {
    // No display, or Tk could not show the box: the console line stays what the user has.
  }
}

}  // namespace veltora::ui
