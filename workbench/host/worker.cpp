#include "workbench/host/worker.h"

#include <any>

#include "core/ui/interp.h"

namespace veltora::workbench {

WorkerContext::WorkerContext(std::shared_ptr<ui::MessageQueue> queue, std::string asking)
    : queue_(queue), asking_(std::move(asking)), buffer_(std::move(queue)), console_(&buffer_) {}

namespace {

// Runs `body` (on the GUI thread) as an action of the window `asking`.
void asActionOf(const std::string& asking, const std::function<void()>& body) {
  ui::Interp* interp = ui::Interp::current();
  if (interp == nullptr) {
    body();
    return;
  }
  ui::AskingWindow window(*interp, asking);
  body();
}

}  // namespace

void WorkerContext::forAskingWindow(const std::function<void()>& body) const { asActionOf(asking_, body); }

WorkerContext::~WorkerContext() { buffer_.flushLine(); }

void WorkerContext::progress(double now, double all) const {
  queue_->post(ui::MessageKind::Progress, WorkerProgress{now, all});
}

bool WorkerContext::onGui(std::function<void()> action) const {
  return queue_->askAny([this, action = std::move(action)]() -> std::any {
    forAskingWindow(action);
    return {};
  }).has_value();
}

void WorkerContext::laterOnGui(std::function<void()> action) const {
  // The action may run after this context is gone: it takes the asking window along.
  queue_->run([asking = asking_, action = std::move(action)] { asActionOf(asking, action); });
}

}  // namespace veltora::workbench
