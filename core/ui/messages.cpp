#include "core/ui/messages.h"

#include <future>

#include "core/ui/interp.h"

namespace veltora::ui {

const char* messageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Log: return "log";
    case MessageKind::ProgressMax: return "progress_max";
    case MessageKind::Progress: return "progress";
    case MessageKind::DisplayDf: return "display_df";
    case MessageKind::EnableButton: return "enable_button";
    case MessageKind::Error: return "error";
    case MessageKind::Complete: return "complete";
  }
  return "";
}

struct MessageQueue::Entry {
  Message message;
  // Set for requests: the work to run on the GUI thread and where its answer goes.
  std::function<std::any()> request;
  std::promise<std::optional<std::any>> answer;
};

MessageQueue::MessageQueue() = default;

MessageQueue::~MessageQueue() { close(); }

void MessageQueue::post(MessageKind kind, std::any payload) {
  auto entry = std::make_shared<Entry>();
  entry->message = Message{kind, std::move(payload)};
  std::lock_guard lock(mutex_);
  if (closed_) return;
  entries_.push_back(std::move(entry));
}

std::optional<std::any> MessageQueue::askAny(std::function<std::any()> request) {
  auto entry = std::make_shared<Entry>();
  entry->request = std::move(request);
  std::future<std::optional<std::any>> answer = entry->answer.get_future();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    entries_.push_back(entry);
  }
  return answer.get();
}

int MessageQueue::drain(const std::function<void(const Message&)>& handler,
                        const std::function<void(const std::string&)>& onError) {
  std::deque<std::shared_ptr<Entry>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(entries_);
  }
  for (auto& entry : taken) {
    if (entry->request) {
      try {
        entry->answer.set_value(entry->request());
      } catch (...) {
        entry->answer.set_exception(std::current_exception());
      }
      continue;
    }
    try {
      handler(entry->message);
    } catch (const std::exception& failure) {
      if (onError) onError(failure.what());
    }
  }
  return static_cast<int>(taken.size());
}

void MessageQueue::close() {
  std::deque<std::shared_ptr<Entry>> abandoned;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    abandoned.swap(entries_);
  }
  for (auto& entry : abandoned) {
    if (entry->request) entry->answer.set_value(std::nullopt);
  }
}

bool MessageQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

namespace {

struct Pump {
  Interp* interp;
  std::string owner;
  std::shared_ptr<MessageQueue> queue;
  std::function<void(const Message&)> handler;
  int intervalMs;
  std::string timer;
  bool stopped = false;
};

void schedule(const std::shared_ptr<Pump>& pump) {
  pump->timer = pump->interp->after(pump->intervalMs, [pump] {
    pump->timer.clear();
    if (pump->stopped) return;
    pump->queue->drain(pump->handler,
                       [pump](const std::string& error) { pump->interp->reportError(error); });
    // A closed queue takes no more messages: its pump ends with it.
    if (!pump->stopped && !pump->queue->closed()) schedule(pump);
  });
}

}  // namespace

void startMessagePump(Interp& interp, const std::string& owner, std::shared_ptr<MessageQueue> queue,
                      std::function<void(const Message&)> handler, int intervalMs) {
  auto pump = std::make_shared<Pump>();
  pump->interp = &interp;
  pump->owner = owner;
  pump->queue = std::move(queue);
  pump->handler = std::move(handler);
  pump->intervalMs = intervalMs;
  interp.whenDestroyed(owner, [pump] {
    pump->stopped = true;
    if (!pump->timer.empty()) pump->interp->cancelAfter(pump->timer);
    pump->queue->close();
  });
  schedule(pump);
}

}  // namespace veltora::ui
