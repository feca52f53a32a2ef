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

void WorkerContext::LineBuffer::flushLine() {
  if (line_.empty()) return;
  queue_->post(ui::MessageKind::Log, std::move(line_));
  line_.clear();
}

WorkerContext::LineBuffer::int_type WorkerContext::LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  line_.push_back(traits_type::to_char_type(c));
  if (line_.back() == '\n') flushLine();
  return c;
}

std::streamsize WorkerContext::LineBuffer::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
  return n;
}

}  // namespace veltora::workbench
