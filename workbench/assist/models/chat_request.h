// The chat-completion request every model-assisted tool sends to a model of tok.xml, the path of
// its answer text, the helpers that cut a fenced JSON part out of an answer, and a bounded retry
// policy with an injectable sleep. Thread-safe (no shared state).
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/http.h"

namespace veltora::assist {

inline constexpr std::string_view kJsonUtf8 = "application/json; charset=utf-8";
inline constexpr std::string_view kJsonPlain = "application/json";

struct ChatMessage {
  std::string role;  // "system" or "user"
  std::string content;
};

// The most bytes a model's answer may have: a chat answer of the longest the tools ask for (8000
// tokens, the whole-table answers included) is well below a megabyte, even with every character
// escaped; an answer that goes on beyond this is stopped there.
inline constexpr std::uint64_t kModelAnswerLimit = std::uint64_t{8} << 20;

// POST to `url` with "Content-Type" and "Authorization: Bearer <key>" and the body
// {"model", "messages", then each of `options` in its order}, taking an answer of up to
// kModelAnswerLimit bytes. The key goes into that header only.
platform::HttpRequest buildChatRequest(const std::string& url, std::string_view apiKey,
                                       const std::string& model,
                                       const std::vector<ChatMessage>& messages,
                                       const nlohmann::ordered_json& options,
                                       std::string_view contentType);
// The body alone (what the request carries and what the console lines echo).
std::string chatBody(const std::string& model, const std::vector<ChatMessage>& messages,
                     const nlohmann::ordered_json& options);

// The text of the line a window shows while it waits for a model's answer (the seconds follow).
inline constexpr const char* kModelWaitingText = "正在等待模型回答…";

// What that line says once a stop ended the wait: the request alone gives the waiting line's own
// "已停止。" (ui::kWaitStoppedText). A run of rows that was stopped says how far it got:
// "已停止：已处理 1,560 / 20,000 行", both numbers with thousands separators. A stop that ended the
// request and the window's own run of what an earlier answer gave (`run`: "代码运行", "SQL 查询")
// says both: "已停止：模型请求和代码运行".
std::string stoppedRowsText(std::size_t handled, std::size_t rows);
std::string stoppedRequestAndRunText(std::string_view run);

// Sends one model request: every model request of the tools goes through here. It is refused on a
// window's thread (core/platform/window_thread.h), since a model may take minutes to answer: a
// window hands its requests to a worker (core/ui/waiting.h). The refusal is a failed transfer that
// says so; nothing is sent.
platform::HttpResponse sendModelRequest(platform::HttpClient& client, const platform::HttpRequest& request,
                                        const platform::HttpCancel* cancel);

// The model manager's test call options: temperature 0.3, max_tokens 8000, top_p 0.9,
// frequency_penalty 1.0, presence_penalty 1.0.
nlohmann::ordered_json testCallOptions();
// The batch tools' options: stream false.
nlohmann::ordered_json batchOptions();

// Reads a model service's answer body, or the JSON a model wrote in its answer, as JSON
// (io::parseJsonWithin, nesting bounded): an unpaired surrogate escape ("\ud800" alone) is read as
// U+FFFD, and `say`, when given, gets the sentence that tells how many there were
// (io::loneSurrogateNote of `what`) before the document is returned. Throws io::JsonError. Every
// reading of a model's answer as JSON goes through here.
using AnswerNote = std::function<void(const std::string&)>;
nlohmann::json parseAnswerJson(std::string_view text, std::string_view what, const AnswerNote& say);

// The value at choices[0].message.content, of any type. Throws Error naming, in Chinese, the first
// step the answer lacks ("模型服务的回答里没有任何选项", "…第一个选项里没有回答内容").
const nlohmann::json& answerContentValue(const nlohmann::json& answer);
// The answer text at choices[0].message.content: as answerContentValue, and Error
// "模型服务的回答内容不是文字（是空值）" (or 是一个对象, …) when the content is no text.
std::string answerContent(const nlohmann::json& answer);

// The first fenced block of a model's answer: the text after the first place where one of
// `openers` begins (the first of them listed wins where two begin at the same place) up to the
// first `closer` after it; nullopt when no opener is there or no closer follows it. It is what the
// first match of "OPENER(.*?)CLOSER" (dot matching line breaks) finds, by a scan for the fences:
// time linear in the answer, whatever its length and form, and never a failure. Every answer
// extraction (SQL, code, row batches) finds its block through here.
std::optional<std::string_view> firstFencedBlock(std::string_view answer,
                                                 std::initializer_list<std::string_view> openers,
                                                 std::string_view closer);

// The text after the first "```json" up to the next "```", with trailing white space removed;
// nullopt when either fence is missing.
std::optional<std::string> extractJsonPart(std::string_view answer);
// Strips backticks and the letters j, s, o, n from both ends, then white space.
std::string stripFenceCharacters(std::string_view part);

// Waits between attempts; tests put a recording sleep in its place.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits `duration`, or less when `cancel` is set meanwhile; false when cut short by it.
  virtual bool sleepFor(std::chrono::milliseconds duration, const platform::HttpCancel* cancel) = 0;
};
// Sleeps on the steady clock, waking every few milliseconds to look at the cancel flag.
Sleeper& realSleeper();

struct RetryPolicy {
  int attempts = 3;
  // The wait after failed attempt i (the last entry repeats); none after the last attempt.
  std::vector<std::chrono::milliseconds> waits{std::chrono::seconds(5), std::chrono::seconds(10)};
  std::chrono::milliseconds connectTimeout{30'000};
  std::chrono::milliseconds totalTimeout{300'000};
};

// Whether a failed outcome is worth another attempt: a transport failure (no connection, time-out,
// a broken transfer), 408, 429 and 5xx. An unusable URL, a cancel, an answer beyond
// kModelAnswerLimit (the next would be as long) and other statuses are not.
bool retryable(const platform::HttpResponse& response);

// The service's refusal, an answer with a status other than 200: the status as a user reads it
// ("服务器回答状态 400（请求有误）") and, when the answer has a body, "，回答内容：" with the body's start
// in quotes, bounded (text::boundedExcerpt): the server's words are shown as the server's, however
// long or in whatever language.
std::string refusalText(const platform::HttpResponse& response);
// The same as a call's failure: "API 调用失败: " followed by refusalText.
std::string failedCallText(const platform::HttpResponse& response);
// Whether a request brought no answer to use: it failed on the way (no connection, a time-out, a
// broken transfer: the network's fault), or the answer went beyond kModelAnswerLimit
// (answerTooLong), rather than being refused by a service that answered.
inline bool failedOnTheWay(const platform::HttpResponse& response) { return !response.answered(); }
inline bool answerTooLong(const platform::HttpResponse& response) {
  return response.failure == platform::HttpFailure::TooLarge;
}
// What such a request tells, in every tool alike: the transport's description when no answer came
// ("网络请求 POST <url> 失败：…", "回答超过 8,388,608 字节的上限（POST <url>）"), failedCallText when
// the service answered with a failure status (the network worked; the service refused).
std::string requestFailureText(const platform::HttpResponse& response);
// For the tools that tell each attempt: the line of a failed attempt, "网络请求失败(尝试 1/3): " with
// the network's description, "模型服务的回答过长(尝试 1/3): " with the cap's, or "模型服务拒绝了请求(尝试
// 1/3): " with failedCallText; and the failure after the last attempt, "API调用失败: 网络问题(…)",
// "API调用失败: " with the cap's description, or failedCallText.
std::string failedAttemptLine(const platform::HttpResponse& response, int attempt, int limit);
std::string lastAttemptFailure(const platform::HttpResponse& response);

struct CallOutcome {
  bool ok = false;
  bool cancelled = false;
  nlohmann::json answer;   // the parsed body when ok
  std::string error;       // why it failed: failedCallText, or the transport cause
  int attempts = 0;
};

// Hooks of one call, for console lines: before each attempt, and after each failed attempt that
// will be retried (attempt number, the limit, the failure as its own words say it: the network's
// description, the service's refusal or the answer that could not be read).
struct CallHooks {
  std::function<void(int attempt)> beforeAttempt;
  std::function<void(int failed, int limit, const std::string& error)> onRetry;
  AnswerNote note;  // what the body read said of itself (parseAnswerJson)
};

// Sends `request` (its time-outs replaced by the policy's) until a status-200 answer whose body is
// JSON arrives, a failure that is not retryable occurs, the attempts are used up or `cancel` is set.
// A status-200 body that is not JSON counts as a retryable failure.
CallOutcome sendWithRetry(platform::HttpClient& client, platform::HttpRequest request,
                          const RetryPolicy& policy, Sleeper& sleeper,
                          const platform::HttpCancel* cancel, const CallHooks& hooks = {});

}  // namespace veltora::assist
