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

}  // namespace veltora::testing
