// Worker-to-window messages. A worker thread posts (kind, payload) messages and may ask the GUI
// thread for something (a dialog answer, a field value) and wait for it; the window drains the queue
// in order on an `after` timer. Posting and asking are thread-safe; draining is GUI-thread only.
#pragma once

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace veltora::ui {

class Interp;

enum class MessageKind { Log, ProgressMax, Progress, DisplayDf, EnableButton, Error, Complete };

// The kind's name as the windows know it: "log", "progress_max", …
const char* messageKindName(MessageKind kind);

struct Message {
  MessageKind kind;
  std::any payload;
};

class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Any thread. Messages posted after close() are dropped.
  void post(MessageKind kind, std::any payload = {});

  // Any thread: runs `action` on the GUI thread when the queue is next drained, after every message
  // posted before it, without waiting for it (dropped when the queue is closed first). A failure of
  // the action is reported as a handler's is.
  void run(std::function<void()> action);

  // Any thread but the GUI thread: runs `request` on the GUI thread when the queue is next drained,
  // after every message posted before it, and waits for its result. Returns nullopt when the queue is
  // closed before the request ran (the window went away); an exception thrown by the request is
  // rethrown here.
  template <class T>
  std::optional<T> ask(std::function<T()> request) {
    std::optional<std::any> result = askAny([request = std::move(request)]() -> std::any {
      return std::any(request());
    });
    if (!result) return std::nullopt;
    return std::any_cast<T>(std::move(*result));
  }
  std::optional<std::any> askAny(std::function<std::any()> request);

  // The form for a request whose GUI side finishes later (a dialog that answers when it closes):
  // `start` runs on the GUI thread like a request and gets a reply function, which the GUI side
  // calls once, on any thread, when the answer is known; later calls are ignored. The asker waits
  // until then. Returns nullopt when the queue is closed before the reply (the window went away);
  // an exception thrown by `start` is rethrown here.
  using Reply = std::function<void(std::any)>;
  std::optional<std::any> askAnyLater(std::function<void(Reply)> start);
  template <class T>
  std::optional<T> askLater(std::function<void(std::function<void(T)>)> start) {
    std::optional<std::any> result = askAnyLater([start = std::move(start)](Reply reply) {
      start([reply = std::move(reply)](T value) { reply(std::any(std::move(value))); });
    });
    if (!result) return std::nullopt;
    return std::any_cast<T>(std::move(*result));
  }

  // GUI thread: hands every waiting message to `handler` in posting order and answers waiting
  // requests in between. An exception from `handler` is passed to `onError` and the remaining
  // messages are still delivered. Returns the number of entries handled.
  int drain(const std::function<void(const Message&)>& handler,
            const std::function<void(const std::string&)>& onError);

  // Refuses further messages and releases every waiting asker with nullopt.
  void close();
  bool closed() const;

 private:
  struct Entry;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<Entry>> entries_;
  std::vector<std::shared_ptr<Entry>> waiting_;  // started deferred requests not yet answered
  bool closed_ = false;
};

// A stream buffer whose lines go to `queue` as Log messages, each once it is complete (with its
// "\n"); flushLine() sends what is left of the last one. Lets a worker write console lines that the
// window's thread writes out in order. One writing thread at a time.
class LogLineBuffer : public std::streambuf {
 public:
  explicit LogLineBuffer(std::shared_ptr<MessageQueue> queue) : queue_(std::move(queue)) {}
  void flushLine();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  std::shared_ptr<MessageQueue> queue_;
  std::string line_;
};

// Drains `queue` every `intervalMs` milliseconds while the window `owner` exists; when the window is
// destroyed the timer stops and the queue is closed; once the queue is closed (by the handler, after
// a run's last message) the timer stops too. Errors from the handler go to the interpreter's
// error handler. GUI thread only.
void startMessagePump(Interp& interp, const std::string& owner, std::shared_ptr<MessageQueue> queue,
                      std::function<void(const Message&)> handler, int intervalMs = 100);

}  // namespace veltora::ui
