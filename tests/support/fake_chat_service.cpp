#include "tests/support/fake_chat_service.h"

#include <nlohmann/json.hpp>

namespace veltora::testing {

using nlohmann::json;
using nlohmann::ordered_json;

FakeChatService::FakeChatService() {
  default_ = [](const std::string& user) { return ChatReply{200, answerBody(echoCodes(user)), {}}; };
  server_.on("POST", "/v1/chat/completions", [this](const TestHttpRequest& request) { return answer(request); });
}

std::string FakeChatService::url() const { return server_.url("/v1/chat/completions"); }

std::string FakeChatService::answerBody(const std::string& content) {
  ordered_json body = {{"id", "chat-1"},
                       {"object", "chat.completion"},
                       {"choices", json::array({{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                                 {"finish_reason", "stop"}}})}};
  return body.dump();
}

std::string FakeChatService::echoCodes(const std::string& userMessage) {
  ordered_json codes = ordered_json::object();
  const std::string marker = "数据链接代码: R";
  for (std::size_t at = userMessage.find(marker); at != std::string::npos;
       at = userMessage.find(marker, at + 1)) {
    std::size_t end = at + marker.size();
    while (end < userMessage.size() && userMessage[end] >= '0' && userMessage[end] <= '9') ++end;
    const std::string number = userMessage.substr(at + marker.size(), end - at - marker.size());
    codes["R" + number] = "结果" + number;
  }
  return "好的，结果如下：\n```json\n" + codes.dump(2) + "\n```\n";
}

void FakeChatService::script(ChatReply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void FakeChatService::setDefault(std::function<ChatReply(const std::string&)> reply) {
  std::lock_guard lock(mutex_);
  default_ = std::move(reply);
}

TestHttpResponse FakeChatService::answer(const TestHttpRequest& request) {
  const int now = ++inFlight_;
  for (int seen = maxInFlight_.load(); now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
  }
  std::string user;
  try {
    const json body = json::parse(request.body);
    for (const json& message : body.at("messages")) {
      if (message.at("role") == "user") user = message.at("content").get<std::string>();
    }
  } catch (const json::exception&) {
  }
  ChatReply reply;
  {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    } else {
      reply = default_(user);
    }
  }
  server_.pause(latency_.load() + reply.delay);
  --inFlight_;
  return TestHttpResponse(reply.status, reply.body, "application/json");
}

namespace {
constexpr const char* kSlowPath = "/v1/slow/chat/completions";
}  // namespace

void FakeChatService::answerSlowly(std::chrono::milliseconds delay, std::string content) {
  {
    std::lock_guard lock(slowMutex_);
    slowDelay_ = delay;
    slowContent_ = std::move(content);
  }
  server_.on("POST", kSlowPath, [this](const TestHttpRequest&) { return answerSlow(); });
}

std::string FakeChatService::slowUrl() const { return server_.url(kSlowPath); }

int FakeChatService::abortedRequests() const {
  std::lock_guard lock(slowMutex_);
  return aborted_;
}

bool FakeChatService::waitForAborts(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(slowMutex_);
  return slowChanged_.wait_for(lock, timeout, [&] { return aborted_ >= count; });
}

TestHttpResponse FakeChatService::answerSlow() {
  std::chrono::milliseconds delay;
  std::string content;
  {
    std::lock_guard lock(slowMutex_);
    delay = slowDelay_;
    content = slowContent_;
  }
  // Not a type the server compresses: its compressor would hold the blanks back, and a write to a
  // client that has gone would not fail at once.
  TestHttpResponse response(200, answerBody(content), "application/json; charset=utf-8");
  response.trickle = [this, delay](const std::function<bool(std::string_view)>& write) {
    const auto end = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < end) {
      if (!write(" ")) {
        {
          std::lock_guard lock(slowMutex_);
          ++aborted_;
        }
        slowChanged_.notify_all();
        return false;
      }
      if (!server_.pause(std::chrono::milliseconds(20))) return false;
    }
    return true;
  };
  return response;
}

}  // namespace veltora::testing
