#include "workbench/host/worker.h"

#include <any>

#include "core/ui/interp.h"

namespace veltora::workbench {

WorkerContext::WorkerContext(std::shared_ptr<ui::MessageQueue> queue, std::string asking)
    : queue_(queue), asking_(std::move(asking)), buffer_(std::move(queue)), console_(&buffer_) {}

void WorkerContext::forAskingWindow(const std::function<void()>& body) const {
  ui::Interp* interp = ui::Interp::current();
  if (interp == nullptr) {
    body();
    return;
  }
  ui::AskingWindow asking(*interp, asking_);
  body();
}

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

}  // namespace veltora::workbench
