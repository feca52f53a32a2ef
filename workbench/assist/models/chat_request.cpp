/*
 * Turns a model name, messages and options into a chat-completion request, sends it, and brings
 * back either the parsed answer or a Chinese sentence saying why there is none. Data runs from
 * chatBody through buildChatRequest to sendModelRequest, which sendWithRetry calls in a loop, and
 * a parsed answer then goes through answerContent and the fence helpers. Failures of a transfer
 * travel as values in the response, while an answer that is malformed or has the wrong shape
 * raises an exception. The failure-text functions and retryable sort the same response kinds, so a
 * new kind has to be considered in each.
 */
#include "workbench/assist/models/chat_request.h"

#include <thread>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/excerpt.h"
#include "core/platform/window_thread.h"
#include "core/text/pyformat.h"
#include "core/text/unicode.h"

namespace veltora::assist {

using nlohmann::json;
using nlohmann::ordered_json;

std::string stoppedRowsText(std::size_t handled, std::size_t rows) {
  return "已停止：已处理 " + text::groupedDigits(static_cast<std::uint64_t>(handled)) + " / " +
         text::groupedDigits(static_cast<std::uint64_t>(rows)) + " 行";
}

// The first byte decides: in UTF-8 a Chinese character starts with a byte of 0x80 or more, an
// ASCII letter with one below. The emptiness test must come first, because front() on an empty
// view is undefined.
std::string stoppedRequestAndRunText(std::string_view run) {
  // A run named in Latin letters stands a blank apart from the Chinese before it ("和 SQL 查询").
  const bool latin = !run.empty() && static_cast<unsigned char>(run.front()) < 0x80;
  return std::string("已停止：模型请求和") + (latin ? " " : "") + std::string(run);
}

json parseAnswerJson(std::string_view text, std::string_view what, const AnswerNote& say) {
  io::LoneSurrogates replaced;
  json document = io::parseJsonWithin<json>(text, what, replaced);
  // Reached only when parsing succeeded, so text that is not JSON throws without any note.
  if (say && replaced.count > 0) say(io::loneSurrogateNote(what, replaced));
  return document;
}

std::string chatBody(const std::string& model, const std::vector<ChatMessage>& messages,
                     const ordered_json& options) {
  // ordered_json keeps insertion order; a plain json object would sort its keys, and "messages"
  // would then come before "model".
  ordered_json body = ordered_json::object();
  body["model"] = model;
  body["messages"] = ordered_json::array();
  for (const ChatMessage& message : messages) {
    ordered_json entry = ordered_json::object();
    entry["role"] = message.role;
    entry["content"] = message.content;
    body["messages"].push_back(std::move(entry));
  }
  // Options are assigned by key after the fixed fields, so an option called "model" or "messages"
  // would replace the value set above.
  for (auto it = options.begin(); it != options.end(); ++it) body[it.key()] = it.value();
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8; with the default handler
  // dump would throw on them. The indent of -1 keeps the body on one line.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

platform::HttpRequest buildChatRequest(const std::string& url, std::string_view apiKey,
                                       const std::string& model,
                                       const std::vector<ChatMessage>& messages,
                                       const ordered_json& options, std::string_view contentType) {
  platform::HttpRequest request =
      platform::HttpRequest::postJson(url, chatBody(model, messages, options), kModelAnswerLimit);
  request.setHeader("Content-Type", std::string(contentType));
  request.setHeader("Authorization", "Bearer " + std::string(apiKey));
  return request;
}

platform::HttpResponse sendModelRequest(platform::HttpClient& client, const platform::HttpRequest& request,
                                        const platform::HttpCancel* cancel) {
  // The refusal is returned as a failed transfer, not thrown, so callers show its description
  // through the same path as a network failure.
  if (platform::onWindowThread()) {
    platform::HttpResponse refused;
    refused.failure = platform::HttpFailure::Network;
    refused.description = "模型请求不能在窗口的线程上发出（程序错误）：窗口在等待回答时会停止响应";
    return refused;
  }
  return client.send(platform::HttpClient::Pass(), request, cancel);
}

ordered_json testCallOptions() {
  ordered_json options = ordered_json::object();
  options["temperature"] = 0.3;
  options["max_tokens"] = 8000;
  options["top_p"] = 0.9;
  options["frequency_penalty"] = 1.0;
  options["presence_penalty"] = 1.0;
  return options;
}

ordered_json batchOptions() {
  ordered_json options = ordered_json::object();
  options["stream"] = false;
  return options;
}

// The result refers into `answer`, so the caller must keep that document alive while using it.
const json& answerContentValue(const json& answer) {
  if (!answer.is_object()) throw Error("模型服务的回答不是一个 JSON 对象");
  const auto choices = answer.find("choices");
  if (choices == answer.end() || !choices->is_array() || choices->empty()) {
    throw Error("模型服务的回答里没有任何选项");
  }
  const json& first = (*choices)[0];
  const auto message = first.is_object() ? first.find("message") : first.end();
  // The object test is repeated in front because `message` is a real lookup result only when the
  // first choice is an object.
  if (!first.is_object() || message == first.end() || !message->is_object()) {
    throw Error("模型服务的回答的第一个选项里没有消息");
  }
  const auto content = message->find("content");
  if (content == message->end()) throw Error("模型服务的回答的第一个选项里没有回答内容");
  return *content;
}

std::string answerContent(const json& answer) {
  const json& content = answerContentValue(answer);
  if (content.is_string()) return content.get<std::string>();
  // Strings have already returned, so once null, object, array and boolean are ruled out, a parsed
  // JSON value can only be a number.
  const char* kind = content.is_null()     ? "是空值"
                     : content.is_object() ? "是一个对象"
                     : content.is_array()  ? "是一个列表"
                     : content.is_boolean() ? "是真假值"
                                             : "是一个数";
  throw Error(std::string("模型服务的回答内容不是文字（") + kind + "）");
}

// The returned view points into `answer` and copies nothing, so it must not outlive that text.
std::optional<std::string_view> firstFencedBlock(std::string_view answer,
                                                 std::initializer_list<std::string_view> openers,
                                                 std::string_view closer) {
  std::size_t start = std::string_view::npos;
  std::size_t blockStart = 0;
  for (const std::string_view opener : openers) {
    const std::size_t at = answer.find(opener);
    // npos is the largest size_t, so an opener that is not found never passes this test. Being
    // strict, it also keeps the earlier-listed opener on a tie: with "```sql" listed before "```"
    // and both found at 0, the block starts at 6. Listed the other way round it would start at 3
    // and include "sql", so longer openers belong first.
    if (at < start) {
      start = at;
      blockStart = at + opener.size();
    }
  }
  if (start == std::string_view::npos) return std::nullopt;
  // The search begins behind the opener; from the opener's own start, its backticks would be taken
  // for the closer.
  const std::size_t end = answer.find(closer, blockStart);
  if (end == std::string_view::npos) return std::nullopt;
  return answer.substr(blockStart, end - blockStart);
}

std::optional<std::string> extractJsonPart(std::string_view answer) {
  const std::optional<std::string_view> block = firstFencedBlock(answer, {"```json"}, "```");
  if (!block) return std::nullopt;
  // Only the end is trimmed: "```json\n[1]\n```" gives "\n[1]", and a JSON parser skips the
  // leading line break.
  return std::string(text::rstrip(*block));
}

std::string stripFenceCharacters(std::string_view part) {
  // The inner pass removes fence characters and the outer one the white space this lays bare:
  // "```json\n{}\n```" becomes "\n{}\n" and then "{}".
  return std::string(text::strip(text::strip(part, "`json")));
}

namespace {

// Measures the wait against a fixed end on the steady clock, so changes to the system time neither
// lengthen nor shorten it. It has no fields, which lets one instance serve several threads at
// once.
class SteadySleeper : public Sleeper {
 public:
  bool sleepFor(std::chrono::milliseconds duration, const platform::HttpCancel* cancel) override {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
      if (cancel && cancel->cancelled()) return false;
      // Slices of at most 20 ms bound how long a cancel goes unnoticed, and the last slice is cut
      // to the time left. If the end passes between the loop test and this line, the remainder is
      // not positive and sleep_for returns at once.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    }
    // Looks once more, for a cancel set during the last slice or with a zero wait, where the loop
    // body never runs.
    return !(cancel && cancel->cancelled());
  }
};

}  // namespace

Sleeper& realSleeper() {
  static SteadySleeper sleeper;
  return sleeper;
}

std::string refusalText(const platform::HttpResponse& response) {
  std::string text = platform::statusText(response.status);
  if (!response.body.empty()) {
    // Passing the larger of the two counts keeps the stated size from falling below the bytes
    // actually held.
    text += "，回答内容：“" + text::boundedExcerpt(response.body, std::max<std::uint64_t>(response.bodyBytes, response.body.size())) + "”";
  }
  return text;
}

std::string failedCallText(const platform::HttpResponse& response) { return "API 调用失败: " + refusalText(response); }

std::string requestFailureText(const platform::HttpResponse& response) {
  return failedOnTheWay(response) ? response.description : failedCallText(response);
}

std::string failedAttemptLine(const platform::HttpResponse& response, int attempt, int limit) {
  // The too-long test must come first: such an answer also counts as failedOnTheWay and would
  // otherwise be reported as a network failure.
  const char* what = answerTooLong(response)    ? "模型服务的回答过长"
                     : failedOnTheWay(response) ? "网络请求失败"
                                                : "模型服务拒绝了请求";
  return std::string(what) + "(尝试 " + std::to_string(attempt) + "/" + std::to_string(limit) +
         "): " + requestFailureText(response);
}

std::string lastAttemptFailure(const platform::HttpResponse& response) {
  if (answerTooLong(response)) return "API调用失败: " + response.description;
  if (failedOnTheWay(response)) return "API调用失败: 网络问题(" + response.description + ")";
  return failedCallText(response);
}

bool retryable(const platform::HttpResponse& response) {
  using platform::HttpFailure;
  switch (response.failure) {
    case HttpFailure::None:
      // For example, 429 and 503 are tried again, while 400 and 404 end the call at once.
      return response.status == 408 || response.status == 429 ||
             (response.status >= 500 && response.status < 600);
    case HttpFailure::InvalidUrl:
    case HttpFailure::Cancelled:
    case HttpFailure::File:
    case HttpFailure::TooLarge:
      return false;
    // Every failure kind not named above is retried, including any added to the enum later, so a
    // permanent one needs its own case.
    default:
      return true;
  }
}

CallOutcome sendWithRetry(platform::HttpClient& client, platform::HttpRequest request,
                          const RetryPolicy& policy, Sleeper& sleeper,
                          const platform::HttpCancel* cancel, const CallHooks& hooks) {
  // `request` was taken by value, so replacing its time-outs leaves the caller's request as it
  // was.
  request.connectTimeout = policy.connectTimeout;
  request.totalTimeout = policy.totalTimeout;
  CallOutcome outcome;
  // Zero or negative attempts still give one try.
  const int limit = std::max(1, policy.attempts);
  for (int attempt = 1; attempt <= limit; ++attempt) {
    // Checked before the hook and the count, so a call cancelled beforehand sends nothing and
    // reports zero attempts.
    if (cancel && cancel->cancelled()) {
      outcome.cancelled = true;
      outcome.error = "已取消";
      return outcome;
    }
    if (hooks.beforeAttempt) hooks.beforeAttempt(attempt);
    outcome.attempts = attempt;
    const platform::HttpResponse response = sendModelRequest(client, request, cancel);
    bool again = false;
    if (response.failure == platform::HttpFailure::Cancelled) {
      outcome.cancelled = true;
      outcome.error = "已取消";
      return outcome;
    }
    if (!response.answered()) {
      outcome.error = response.description;
      again = retryable(response);
    } else if (response.status == 200) {
      try {
        outcome.answer = parseAnswerJson(response.body, "模型服务的回答", hooks.note);
        outcome.ok = true;
        // Clears the failure an earlier attempt may have left, so a successful outcome carries no
        // error.
        outcome.error.clear();
        return outcome;
      } catch (const io::JsonError& error) {
        outcome.error = platform::describeFailure(error);
        again = true;
      }
    } else {
      outcome.error = failedCallText(response);
      again = retryable(response);
    }
    // Leaving here on the last attempt means that no retry is announced and no wait follows it.
    if (!again || attempt == limit) return outcome;
    if (hooks.onRetry) hooks.onRetry(attempt, limit, outcome.error);
    // With waits of 5 s and 10 s, attempt 1 gives index 0 and attempt 2 index 1; attempt 3 of a
    // longer policy is held at index 1, again 10 s. For an empty list size() - 1 wraps to a huge
    // number, which is why the next line tests for empty before indexing.
    const std::size_t index = std::min<std::size_t>(attempt - 1, policy.waits.size() - 1);
    const auto wait = policy.waits.empty() ? std::chrono::milliseconds(0) : policy.waits[index];
    if (!sleeper.sleepFor(wait, cancel)) {
      outcome.cancelled = true;
      outcome.error = "已取消";
      return outcome;
    }
  }
  return outcome;
}

}  // namespace veltora::assist
