// Long work on a worker (a file read or written, a database built) with a progress box over the
// window that asked: the box opens once the run has lasted ui::kShowProgressAfter and closes when the
// run ends, whichever way; the window stays usable meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/ui/progress_box.h"
#include "workbench/host/host.h"
#include "workbench/host/worker.h"

namespace veltora::workbench {

inline const std::string kProgressTitle = "请稍候";

// Moves a worker's progress box: at most ten times a second, and always for the end, the call
// reaches the GUI thread. The worker does not wait for the box to be drawn.
class ProgressSender {
 public:
  ProgressSender(WorkerContext& worker, ui::ProgressBox* box) : worker_(worker), box_(box) {}
  void operator()(double share, const std::string& text = {});

 private:
  WorkerContext& worker_;
  ui::ProgressBox* box_;
  std::chrono::steady_clock::time_point last_{};
};

// What a run does on its worker; it gives back what the GUI thread then does (its boxes).
using ProgressWork = std::function<std::function<void()>(WorkerContext&, ProgressSender&)>;

// Runs `work` on a worker (Host::runOnWorker) while a progress box saying `text` shows over the
// window that asked (once the run has lasted ui::kShowProgressAfter). The box closes when the run
// ends, whichever way, before the GUI action that `work` gives back runs; a failure is reported as
// Host::runOnWorker does. GUI thread.
void runWithProgress(Host& host, const std::string& action, const std::string& text, ProgressWork work);

}  // namespace veltora::workbench
