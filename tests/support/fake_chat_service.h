// A scripted chat-completion service on the loopback test server, for the model-assisted tools:
// it answers POST /v1/chat/completions from a queue of scripted replies (status, body, delay) and,
// once the queue is empty, with its default reply; by default the default reply is a fenced JSON
// object that gives every data link code ("R<n>") of the user message the answer "结果<n>". It
// records the requests and the largest number of requests it was answering at once.
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "tests/support/http_test_server.h"

namespace veltora::testing {

struct ChatReply {
  int status = 200;
  std::string body;  // the whole response body
  std::chrono::milliseconds delay{0};
};

class FakeChatService {
 public:
  FakeChatService();

  // The endpoint URL (http://127.0.0.1:<port>/v1/chat/completions).
  std::string url() const;
  HttpTestServer& server() { return server_; }

  // A body whose choices[0].message.content is `content`.
  static std::string answerBody(const std::string& content);
  // "```json\n{...}\n```" giving each code of `userMessage` "结果<n>".
  static std::string echoCodes(const std::string& userMessage);

  // Replies used before the default one, in order.
  void script(ChatReply reply);
  // The reply once the script is used up: a function of the user message's text.
  void setDefault(std::function<ChatReply(const std::string& userMessage)> reply);
  // Every reply waits this long first.
  void setLatency(std::chrono::milliseconds latency) { latency_ = latency; }

  std::vector<TestHttpRequest> requests() const { return server_.requests(); }
  int maxInFlight() const { return maxInFlight_.load(); }

  // A slow endpoint beside the scripted one (slowUrl()): every request to it is answered after
  // `delay` with a body whose content is `content`. Meanwhile the service writes a blank to the
  // client every few milliseconds, so it sees at once a client that aborts the transfer.
  void answerSlowly(std::chrono::milliseconds delay, std::string content);
  std::string slowUrl() const;
  // The requests to the slow endpoint whose client went before the answer.
  int abortedRequests() const;
  // Waits until `count` requests were aborted or `timeout` has passed; true when they were.
  bool waitForAborts(int count, std::chrono::milliseconds timeout) const;

 private:
  TestHttpResponse answer(const TestHttpRequest& request);

  HttpTestServer server_;
  mutable std::mutex mutex_;
  std::deque<ChatReply> script_;
  std::function<ChatReply(const std::string&)> default_;
  std::atomic<std::chrono::milliseconds> latency_{std::chrono::milliseconds(0)};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};

  TestHttpResponse answerSlow();
  mutable std::mutex slowMutex_;
  mutable std::condition_variable slowChanged_;
  std::chrono::milliseconds slowDelay_{0};
  std::string slowContent_;
  int aborted_ = 0;
};

}  // namespace veltora::testing
