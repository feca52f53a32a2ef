/*
 * Sends one prompt to the chosen chat model and returns the text of its answer, repeating the call
 * when the failure may pass. callModel drives the loop: lookUp finds the model's entry,
 * requestBody builds the payload, worthRetry sorts the failures and removeFence unwraps the
 * answer. Name and entry are looked up again on each attempt, so a change made during a wait takes
 * effect with the next one. A stop leaves as RunStopped, apart from the Error used for failures.
 */
#include "workbench/assist/normaliser/model_request.h"

#include <cstdio>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/excerpt.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist::normaliser {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

void say(const std::function<void(const std::string&)>& sink, const std::string& line) {
  if (sink) sink(line);
}

struct Entry {
  std::string url, key, model;
};

// The file is tested first because readTok would write a default document in place of a missing
// one, and the call would go on with placeholder keys. An entry with none of the three children is
// reported as not found; one that lacks only some names the first gap in the order url, api_key,
// model.
Entry lookUp(const RequestContext& context, const std::string& name) {
  if (!std::filesystem::exists(context.tokFile)) {
    throw Error("模型配置文件不存在: " + context.tokFile.string());
  }
  const platform::XmlDocument document = readTok(context.tokFile, TokDefault::Batch);
  const std::optional<ModelEntry> entry = findModel(document, name);
  const std::string shown = text::boundedExcerpt(name);
  if (!entry || (!entry->url && !entry->model && !entry->apiKey)) throw Error("模型配置未找到: " + shown);
  if (!entry->url) throw Error("模型 " + shown + " 缺少 url");
  if (!entry->apiKey) throw Error("模型 " + shown + " 缺少 api_key");
  if (!entry->model) throw Error("模型 " + shown + " 缺少 model");
  return {*entry->url, *entry->apiKey, *entry->model};
}

// Without an answer, retryable decides, except that a cancelled call is not repeated. With one,
// the status does: 429 or 503 is tried again, 401 or 404 is final.
bool worthRetry(const platform::HttpResponse& response) {
  if (!response.answered()) return response.failure != platform::HttpFailure::Cancelled && retryable(response);
  return response.status == 408 || response.status == 429 || (response.status >= 500 && response.status < 600);
}

std::string twoDecimals(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
  return buffer;
}

}  // namespace

// An empty system prompt adds no message, and a null or empty format leaves out response_format
// altogether.
std::string requestBody(const std::string& model, const std::string& prompt, const std::string& systemPrompt,
                        const ordered_json& responseFormat) {
  std::vector<ChatMessage> messages;
  if (!systemPrompt.empty()) messages.push_back({"system", systemPrompt});
  messages.push_back({"user", prompt});
  ordered_json options;
  options["temperature"] = 0.3;
  options["max_tokens"] = 8000;
  if (!responseFormat.is_null() && !responseFormat.empty()) options["response_format"] = responseFormat;
  return chatBody(model, messages, options);
}

std::string removeFence(const std::string& content) {
  constexpr std::string_view opener = "```json", fence = "```";
  // Has to come before the plain fence, which such content also starts with; otherwise "json"
  // would stay in front of the text. Content with an opener but no closing fence is returned
  // unchanged.
  if (text::startsWith(content, opener) && text::endsWith(content, fence)) {
    if (content.size() < opener.size() + fence.size()) return "";
    return std::string(text::strip(std::string_view(content).substr(7, content.size() - 10)));
  }
  if (text::startsWith(content, fence) && text::endsWith(content, fence)) {
    // A lone "```" is both start and end; without this test size - 6 would wrap around to a huge
    // length.
    if (content.size() < 2 * fence.size()) return "";
    return std::string(text::strip(std::string_view(content).substr(3, content.size() - 6)));
  }
  return content;
}

// The client in the context must be set; cancel, sleeper, modelName and the two sinks may be
// empty. At least one attempt is made, even when attempts is 0 or negative.
std::string callModel(const RequestContext& context, const std::string& prompt, const std::string& systemPrompt,
                      const ordered_json& responseFormat) {
  const std::string failed = "API调用失败: ";
  const int limit = std::max(1, context.attempts);
  for (int attempt = 1;; ++attempt) {
    if (context.cancel && context.cancel->cancelled()) throw RunStopped();
    platform::HttpRequest request;
    std::string body;
    try {
      const std::string name = context.modelName ? context.modelName() : std::string();
      say(context.console, "调用模型： " + name);
      const Entry entry = lookUp(context, name);
      std::vector<ChatMessage> messages;
      if (!systemPrompt.empty()) messages.push_back({"system", systemPrompt});
      messages.push_back({"user", prompt});
      request = buildChatRequest(entry.url, entry.key, entry.model, messages, ordered_json::object(), kJsonPlain);
      // Replaces the body made by buildChatRequest, which was given no options, with one that
      // carries the temperature, the token limit and the response format.
      request.body = requestBody(entry.model, prompt, systemPrompt, responseFormat);
    } catch (const RunStopped&) {
      throw;
    } catch (const std::exception& error) {
      throw Error(failed + platform::describeFailure(error));
    }
    request.connectTimeout = context.timeout;
    request.totalTimeout = context.timeout;
    const auto started = std::chrono::steady_clock::now();
    const platform::HttpResponse response = sendModelRequest(*context.client, request, context.cancel);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Tested before the failure branch, so that a stop is neither logged as a failed attempt nor
    // retried.
    if (response.failure == platform::HttpFailure::Cancelled) throw RunStopped();
    if (!response.answered() || response.errorStatus()) {
      // The network's failure, or the service's refusal with its status and the start of its body.
      if (!worthRetry(response)) {
        throw Error(failedOnTheWay(response) ? failed + response.description : failedCallText(response));
      }
      const std::string line = failedAttemptLine(response, attempt, limit);
      say(context.console, line);
      say(context.log, line);
      // Checked before the wait, so the last attempt fails at once: with a limit of 3 there are at
      // most two waits.
      if (attempt >= limit) throw Error(lastAttemptFailure(response));
      // The last wait is repeated when attempts outnumber the waits: 2 s and 5 s give 2, 5, 5.
      // With no waits, size() - 1 wraps to the largest value, min picks attempt - 1, and the next
      // line uses 0 ms without indexing.
      const std::size_t index = std::min<std::size_t>(attempt - 1, context.waits.size() - 1);
      const auto wait = context.waits.empty() ? std::chrono::milliseconds(0) : context.waits[index];
      say(context.console, std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + "秒后重试...");
      Sleeper& sleeper = context.sleeper ? *context.sleeper : realSleeper();
      if (!sleeper.sleepFor(wait, context.cancel)) throw RunStopped();
      continue;
    }
    const std::string rule(80, '=');
    say(context.console, rule + "\n【原始API响应】\n状态码: " + std::to_string(response.status) + "\n响应时间: " +
                             twoDecimals(elapsed) + " 秒\n原始响应内容:\n" + response.body + "\n" + rule);
    // From here on nothing is retried: an answer that arrived but cannot be read ends the call.
    try {
      const json answer = parseAnswerJson(response.body, "模型服务的回答", [&](const std::string& line) {
        say(context.console, line);
        say(context.log, "⚠️ " + line);
      });
      // The order matters: operator[] on a const json needs the member to exist, so contains has
      // to come first.
      if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
          answer["choices"].empty()) {
        throw Error("API返回无效响应: 无choices字段");
      }
      return removeFence(answerContent(answer));
    } catch (const std::exception& error) {
      throw Error(failed + platform::describeFailure(error));
    }
  }
}

}  // namespace veltora::assist::normaliser
