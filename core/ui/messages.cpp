/*
 * Carries work and answers between worker threads and the GUI thread. Workers append entries under
 * the queue's mutex; drain() takes the whole batch and runs it in order with that mutex free. An
 * asker sleeps on a future until its entry is settled by a result, an exception or close(). The
 * pump is a one-shot timer that drains and then sets itself again, until its window is destroyed
 * or the queue is closed.
 */
#include "core/ui/messages.h"

#include <future>

#include "core/platform/failure_text.h"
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

// What is set decides how drain() treats an entry: deferred first, then request, then action, and
// otherwise the message. Ownership is shared, because the asker, the queue and a reply function
// may each outlast the others' use of it.
struct MessageQueue::Entry {
  Message message;
  // Set for requests: the work to run on the GUI thread and where its answer goes.
  std::function<std::any()> request;
  std::function<void(MessageQueue::Reply)> deferred;
  std::function<void()> action;  // run, not answered
  std::promise<std::optional<std::any>> answer;
  std::mutex settleMutex;
  bool settled = false;

  // Answers the asker once; false when it was answered already.
  bool settle(std::optional<std::any> value, std::exception_ptr failure = nullptr) {
    // A late reply and close() can arrive on different threads, and a promise throws when set
    // twice. The first caller wins and the rest get false.
    std::lock_guard lock(settleMutex);
    if (settled) return false;
    settled = true;
    if (failure) {
      answer.set_exception(failure);
    } else {
      answer.set_value(std::move(value));
    }
    return true;
  }
};

MessageQueue::MessageQueue() = default;

MessageQueue::~MessageQueue() { close(); }

void MessageQueue::post(MessageKind kind, std::any payload) {
  auto entry = std::make_shared<Entry>();
  entry->message = Message{kind, std::move(payload)};
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the insertion, so no entry can slip in after close() has
  // emptied the queue.
  if (closed_) return;
  entries_.push_back(std::move(entry));
}

void MessageQueue::run(std::function<void()> action) {
  auto entry = std::make_shared<Entry>();
  entry->action = std::move(action);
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
  // Waits with the mutex released, since drain() needs it to take the entry. On the GUI thread
  // this would block for good: the thread that must drain would be the one waiting.
  return answer.get();
}

std::optional<std::any> MessageQueue::askAnyLater(std::function<void(Reply)> start) {
  auto entry = std::make_shared<Entry>();
  entry->deferred = std::move(start);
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
    // Taking the batch by swap lets handlers post without a deadlock. What they post waits for the
    // next drain and is not in this one's count.
    taken.swap(entries_);
  }
  for (auto& entry : taken) {
    if (entry->deferred) {
      {
        std::lock_guard lock(mutex_);
        // Answered requests are dropped here, when the next deferred one starts. The lock order is
        // the queue's mutex, then the entry's; settle() takes only the latter, so the two cannot
        // deadlock.
        std::erase_if(waiting_, [](const std::shared_ptr<Entry>& e) {
          std::lock_guard settleLock(e->settleMutex);
          return e->settled;
        });
        // An earlier entry of this batch may have closed the queue. close() has then already
        // emptied waiting_, and nobody else would release this asker.
        if (closed_) {
          entry->settle(std::nullopt);
          continue;
        }
        // Listed before `start` runs, so that a close() during or after it still finds the entry.
        waiting_.push_back(entry);
      }
      try {
        // The reply holds the entry, so the promise is still there however late the answer comes.
        entry->deferred([entry](std::any value) { entry->settle(std::move(value)); });
      } catch (...) {
        // Has no effect when `start` had already replied before it threw: the asker keeps that
        // answer.
        entry->settle(std::nullopt, std::current_exception());
      }
      continue;
    }
    if (entry->request) {
      try {
        entry->settle(entry->request());
      } catch (...) {
        entry->settle(std::nullopt, std::current_exception());
      }
      continue;
    }
    try {
      if (entry->action) {
        entry->action();
      } else {
        handler(entry->message);
      }
    } catch (const std::exception& failure) {
      // Without `onError` the failure is dropped; either way the loop goes on to the next entry.
      if (onError) onError(platform::describeFailure(failure));
    }
  }
  return static_cast<int>(taken.size());
}

void MessageQueue::close() {
  // Entries are moved out so that settling them, and destroying their payloads, happens outside
  // the lock. A second close() finds both lists empty and does nothing.
  std::deque<std::shared_ptr<Entry>> abandoned;
  std::vector<std::shared_ptr<Entry>> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    abandoned.swap(entries_);
    waiting.swap(waiting_);
  }
  for (auto& entry : abandoned) {
    if (entry->request || entry->deferred) entry->settle(std::nullopt);
  }
  for (auto& entry : waiting) entry->settle(std::nullopt);
}

bool MessageQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void LogLineBuffer::flushLine() {
  if (line_.empty()) return;
  queue_->post(MessageKind::Log, std::move(line_));
  // A moved-from string has an unspecified value; clear() makes it empty for the next line.
  line_.clear();
}

// No put area is set, so each character written arrives here. Writing "ab\ncd" posts "ab\n" and
// keeps "cd" until its newline or flushLine().
LogLineBuffer::int_type LogLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  line_.push_back(traits_type::to_char_type(c));
  if (line_.back() == '\n') flushLine();
  return c;
}

std::streamsize LogLineBuffer::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
  return n;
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
    // This timer has fired. With the id cleared, the destroy hook does not try to cancel it if the
    // window goes during the drain.
    pump->timer.clear();
    if (pump->stopped) return;
    // What the worker asks for (its errors, a folder question) belongs to the pumping window.
    AskingWindow asking(*pump->interp, pump->owner);
    pump->queue->drain(pump->handler,
                       [pump](const std::string& error) { pump->interp->reportError(error); });
    // A closed queue takes no more messages: its pump ends with it.
    if (!pump->stopped && !pump->queue->closed()) schedule(pump);
  });
}

}  // namespace

// The window must exist already: whenDestroyed() does nothing for a missing one, and the timer
// would then end only with the queue.
void startMessagePump(Interp& interp, const std::string& owner, std::shared_ptr<MessageQueue> queue,
                      std::function<void(const Message&)> handler, int intervalMs) {
  auto pump = std::make_shared<Pump>();
  pump->interp = &interp;
  pump->owner = owner;
  pump->queue = std::move(queue);
  pump->handler = std::move(handler);
  pump->intervalMs = intervalMs;
  // The running pump is held by its next timer; the window's hook holds it only weakly, so that a
  // pump that has ended (its queue closed) is not kept, with its handler, as long as the window.
  std::weak_ptr<Pump> running = pump;
  interp.whenDestroyed(owner, [running] {
    const std::shared_ptr<Pump> live = running.lock();
    if (!live) return;
    // Set first, so that a drain in progress does not schedule another timer. Closing the queue
    // then releases workers still waiting for an answer.
    live->stopped = true;
    if (!live->timer.empty()) live->interp->cancelAfter(live->timer);
    live->queue->close();
  });
  schedule(pump);
}

}  // namespace veltora::ui
