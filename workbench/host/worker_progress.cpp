#include "workbench/host/worker_progress.h"

#include <memory>

#include "core/ui/interp.h"

namespace veltora::workbench {

void ProgressSender::operator()(double share, const std::string& text) {
  const auto now = std::chrono::steady_clock::now();
  if (share < 1 && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  worker_.laterOnGui([box = box_, share, text] { box->update(share, text); });
}

void runWithProgress(Host& host, const std::string& action, const std::string& text, ProgressWork work) {
  auto box = std::make_unique<ui::ProgressBox>(host.interp(), host.interp().askingWindow(), kProgressTitle, text,
                                               static_cast<int>(ui::kShowProgressAfter.count()));
  // The box belongs to the GUI thread: the worker only hands it back there.
  ui::ProgressBox* shown = box.get();
  host.runOnWorker(action, [shown, work = std::move(work)](WorkerContext& worker) {
    ProgressSender send(worker, shown);
    std::function<void()> then;
    try {
      then = work(worker, send);
    } catch (...) {
      worker.onGui([shown] { delete shown; });
      throw;
    }
    worker.onGui([shown, then] {
      delete shown;
      if (then) then();
    });
  });
  box.release();
}

}  // namespace veltora::workbench
