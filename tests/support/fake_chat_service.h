// A scripted chat-completion service on the loopback test server, for the model-assisted tools:
// it answers POST /v1/chat/completions from a queue of scripted replies (status, body, delay) and,
// once the queue is empty, with its default reply; by default the default reply is a fenced JSON
// object that gives every data link code ("R<n>") of the user message the answer "结果<n>".
// toolAnswer() is the default that answers every tool of the programs in the shape it parses. A
// mode makes the default replies slow, failing, malformed, empty or very large. It records the
// requests, the largest number of requests it was answering at once, and the slow answers (slow
// replies and the slow endpoint's) whose client gave up before the answer came.
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "tests/support/http_test_server.h"

namespace veltora::testing {

struct ChatReply {
  int status = 200;
  std::string body;  // the whole response body
  std::chrono::milliseconds delay{0};  // waited before anything is sent
  // A slow reply: the status and headers at once, the body only after this long, a blank written
  // every few milliseconds meanwhile; a client that gives up meanwhile gets no body and counts in
  // abortedRequests().
  std::chrono::milliseconds slow{0};
};

// What the default replies turn into (setMode).
enum class ChatMode {
  Normal,
  Slow,       // the body after the mode's duration (ChatReply::slow)
  Error,      // status 503 with a JSON error body
  Malformed,  // a body cut off in the middle of its JSON
  Empty,      // a chat-completion body whose answer text is empty
  Huge,       // the answer text repeated to more than the mode's size in bytes
};

class FakeChatService {
 public:
  FakeChatService();
  // Stops the server first: slow answers still being written end before the service goes.
  ~FakeChatService();
  FakeChatService(const FakeChatService&) = delete;
  FakeChatService& operator=(const FakeChatService&) = delete;

  // The endpoint URL (http://127.0.0.1:<port>/v1/chat/completions).
  std::string url() const;
  HttpTestServer& server() { return server_; }

  // A body whose choices[0].message.content is `content`.
  static std::string answerBody(const std::string& content);
  // "```json\n{...}\n```" giving each code of `userMessage` "结果<n>".
  static std::string echoCodes(const std::string& userMessage);
  // The answer each model-assisted tool of the programs asks for, told apart by its user message:
  // the normaliser's term sets and its per-report classification, the batch tools' results per data
  // link code, holvane's scores per criteria item, chart and analysis code that reads the data file
  // the request names (and writes the result file it names), and SQL over the table it names; any
  // other request (a test call, a whole-table analysis) gets a short text.
  static ChatReply toolAnswer(const std::string& userMessage);
  // `reply` as the mode makes it (`amount`: the duration of Slow, in ms, or the size of Huge, in bytes).
  static ChatReply inMode(ChatReply reply, ChatMode mode, std::size_t amount);

  // Replies used before the default one, in order.
  void script(ChatReply reply);
  // The reply once the script is used up: a function of the user message's text.
  void setDefault(std::function<ChatReply(const std::string& userMessage)> reply);
  // The default replies from now on in `mode`; `amount` as inMode takes it (0: 30 s slow, 4 MB huge).
  void setMode(ChatMode mode, std::size_t amount = 0);
  // Every reply waits this long first.
  void setLatency(std::chrono::milliseconds latency) { latency_ = latency; }

  std::vector<TestHttpRequest> requests() const { return server_.requests(); }
  // How many requests the scripted endpoint and the slow one have taken so far, without copying them.
  std::size_t requestCount() const { return taken_.load(); }
  int maxInFlight() const { return maxInFlight_.load(); }
  // A slow endpoint beside the scripted one (slowUrl()): every request to it is answered after
  // `delay` with a body whose content is `content`. Meanwhile the service writes a blank to the
  // client every few milliseconds, so it sees at once a client that aborts the transfer.
  void answerSlowly(std::chrono::milliseconds delay, std::string content);
  std::string slowUrl() const;
  // The slow answers (the slow endpoint's and slow replies) whose client went before the answer.
  int abortedRequests() const;
  // Waits until `count` requests were aborted or `timeout` has passed; true when they were.
  bool waitForAborts(int count, std::chrono::milliseconds timeout) const;
  // When the service saw each of those clients go, in order.
  std::vector<std::chrono::steady_clock::time_point> abortTimes() const;

 private:
  TestHttpResponse answer(const TestHttpRequest& request);
  // A response that writes blanks for `delay`, then `body`, counting a client that goes meanwhile;
  // `ended` runs when it is done either way.
  TestHttpResponse slowly(int status, std::string body, std::string contentType, std::chrono::milliseconds delay,
                          std::function<void()> ended = {});

  HttpTestServer server_;
  mutable std::mutex mutex_;
  std::deque<ChatReply> script_;
  std::function<ChatReply(const std::string&)> default_;
  ChatMode mode_ = ChatMode::Normal;
  std::size_t modeAmount_ = 0;
  std::atomic<std::chrono::milliseconds> latency_{std::chrono::milliseconds(0)};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  std::atomic<std::size_t> taken_{0};

  TestHttpResponse answerSlow();
  mutable std::mutex slowMutex_;
  mutable std::condition_variable slowChanged_;
  std::chrono::milliseconds slowDelay_{0};
  std::string slowContent_;
  int aborted_ = 0;
  std::vector<std::chrono::steady_clock::time_point> abortTimes_;
};

}  // namespace veltora::testing
