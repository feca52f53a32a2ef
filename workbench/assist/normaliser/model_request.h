// The normaliser's chat-completion request: one prompt with an optional system message and
// response format to the model chosen in its window, looked up afresh in tok.xml at every attempt.
// At most three attempts, 5 s and then 10 s apart, and only for a failed exchange, 408, 429 or a
// 5xx status; any other status, a missing model entry or a reply without choices fails at once.
// The answer text comes back with an enclosing code fence removed. Console lines go to `console`
// (never the key); the retry line also to `log`. Thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/platform/http.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist::normaliser {

// Thrown when the run was stopped while the request or its pause was under way.
struct RunStopped : std::runtime_error {
  RunStopped() : std::runtime_error("已停止处理") {}
};

struct RequestContext {
  std::filesystem::path tokFile;
  platform::HttpClient* client = nullptr;
  Sleeper* sleeper = nullptr;                  // realSleeper() when null
  const platform::HttpCancel* cancel = nullptr;
  std::function<std::string()> modelName;      // the model box's text, asked at each attempt
  std::function<void(const std::string&)> console;
  std::function<void(const std::string&)> log;
  int attempts = 3;
  std::vector<std::chrono::milliseconds> waits{std::chrono::seconds(5), std::chrono::seconds(10)};
  std::chrono::milliseconds timeout{30'000};
};

// The body: model, messages (system only when non-empty), temperature 0.3, max_tokens 8000 and
// response_format when given and not empty.
std::string requestBody(const std::string& model, const std::string& prompt, const std::string& systemPrompt,
                        const nlohmann::ordered_json& responseFormat);

// The answer text without a "```json … ```" or "``` … ```" wrapping (then trimmed); any other
// text unchanged.
std::string removeFence(const std::string& content);

// Throws Error("API调用失败: …") or RunStopped.
std::string callModel(const RequestContext& context, const std::string& prompt, const std::string& systemPrompt,
                      const nlohmann::ordered_json& responseFormat);

}  // namespace veltora::assist::normaliser
