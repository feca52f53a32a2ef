/*
 * Scores the reports of a prepared workbook through a chat model and writes the scores into its
 * table. scoreReports walks the reports in batches: it builds the prompts of a batch, asks for the
 * answers one after another through hooks.ask, then parses each answer and hands the details to
 * updateScores. callScoringModel performs one such request, from building it to returning the
 * answer text. A stop travels as ScoringStopped or through hooks.stopped(), apart from failures,
 * which are Error. The counts in the result feed the two message functions at the end.
 */
#include "quality/scoring/scoring_run.h"

#include <optional>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::quality::scoring {

using nlohmann::json;

namespace {

std::string asciiJson(const json& value) {
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + asciiJson(value[i]);
    return out + "]";
  }
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      out += (first ? "" : ", ") + json(key).dump(-1, ' ', true) + ": " + asciiJson(member);
      first = false;
    }
    return out + "}";
  }
  return value.dump(-1, ' ', true);
}

// Reads an optional sign and then digits, ASCII or full-width, after stripping the ends: "+12"
// gives 12 and "-３" gives -3. An empty text, a lone sign, a decimal point or an inner blank gives
// nullopt.
std::optional<long long> wholeNumber(std::string_view raw) {
  std::string_view s = text::strip(raw);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long long value = 0;
  while (!s.empty()) {
    int digit;
    if (s[0] >= '0' && s[0] <= '9') {
      digit = s[0] - '0';
      s.remove_prefix(1);
    } else if (s.size() >= 3 && s.substr(0, 2) == "\xEF\xBC" && static_cast<unsigned char>(s[2]) >= 0x90 &&
               static_cast<unsigned char>(s[2]) <= 0x99) {
      // The full-width digits U+FF10 to U+FF19 are EF BC 90 to EF BC 99 in UTF-8, so the third
      // byte minus 0x90 is the digit: EF BC 95 is 5. The cast is needed where char is signed,
      // since the byte would be negative there.
      digit = static_cast<unsigned char>(s[2]) - 0x90;
      s.remove_prefix(3);
    } else {
      return std::nullopt;
    }
    // Tested before the next digit goes in, so the multiplication cannot overflow long long
    // however many digits the text has.
    if (value > 1'000'000'000) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// Limits by characters, not bytes: decodeUtf8 moves offset on by one character per step, so the
// cut falls between characters. A shorter value comes back whole.
std::string cut(const std::string& value, std::size_t characters) {
  std::size_t offset = 0;
  for (std::size_t count = 0; count < characters && offset < value.size(); ++count) text::decodeUtf8(value, offset);
  return value.substr(0, offset);
}

}  // namespace

std::size_t asciiJsonLength(const json& value) { return asciiJson(value).size(); }

std::string callScoringModel(const ScoringCall& call, const std::string& prompt, const std::string& systemPrompt) {
  constexpr int kAttempts = 3;
  // The loop has no condition of its own: a pass returns, throws or continues, and a failed last
  // attempt throws below.
  for (int attempt = 1;; ++attempt) {
    platform::HttpRequest request;
    std::string modelId;
    json messages = json::array();
    // A failure while the request is prepared is not retried: the handler wraps it into Error and
    // the call ends on that pass.
    try {
      // The window writes the default list when it opens; a call only reads the file.
      const platform::XmlDocument document = assist::readTokAsIs(call.tokFile);
      const std::string selection = call.selection();
      const auto entry = assist::findModel(document, selection);
      // An entry with none of its three values counts as not found, one with some of them as
      // incomplete. Past both checks the dereferences below have a value.
      if (!entry || (!entry->url && !entry->apiKey && !entry->model)) throw Error("模型配置未找到: " + selection);
      if (!entry->url || !entry->apiKey || !entry->model) throw Error("模型配置不完整: " + selection);
      modelId = *entry->model;
      std::vector<assist::ChatMessage> chat;
      if (!systemPrompt.empty()) chat.push_back({"system", systemPrompt});
      chat.push_back({"user", prompt});
      // messages serves the length shown in the console summary; the request itself is built from
      // chat.
      for (const auto& m : chat) messages.push_back(json{{"role", m.role}, {"content", m.content}});
      request = assist::buildChatRequest(*entry->url, *entry->apiKey, modelId, chat,
                                         nlohmann::ordered_json{{"temperature", 1}, {"max_tokens", 8000}},
                                         assist::kJsonPlain);
    } catch (const std::exception& error) {
      throw Error("API调用失败: " + std::string(platform::describeFailure(error)));
    }
    request.connectTimeout = std::chrono::seconds(60);
    request.totalTimeout = std::chrono::seconds(60);
    call.console("\n=== 发送给API的请求数据 (摘要) ===\n模型: " + modelId + "\n消息长度: " +
                 std::to_string(asciiJsonLength(messages)) + "字符\n温度: 1\n\n");
    // A null cancel means the call cannot be stopped. ScoringStopped is thrown outside both try
    // blocks, because their handlers would turn a stop into an API failure.
    const auto stopped = [&] { return call.cancel && call.cancel->cancelled(); };
    if (stopped()) throw ScoringStopped();
    const platform::HttpResponse response = assist::sendModelRequest(*call.client, request, call.cancel);
    // Checked again after sending, so an answer that arrives after the stop is dropped.
    if (response.failure == platform::HttpFailure::Cancelled || stopped()) throw ScoringStopped();
    if (!response.answered() || response.errorStatus()) {
      // The network's failure, or the service's refusal with its status and the start of its body.
      call.log(assist::failedAttemptLine(response, attempt, kAttempts));
      // An answer beyond the bound would be as long again.
      if (attempt == kAttempts || assist::answerTooLong(response)) throw Error(assist::lastAttemptFailure(response));
      // A stop during the wait ends the call instead of starting the next attempt.
      if (!call.sleeper->sleepFor(std::chrono::seconds(5), call.cancel) || stopped()) throw ScoringStopped();
      continue;
    }
    // An answer that arrived but cannot be read is not asked for again; it throws at once, with
    // the same prefix as a failed preparation.
    try {
      const json reply = assist::parseAnswerJson(response.body, "模型服务的回答", [&](const std::string& line) {
        call.console("警告: " + line);
      });
      if (!reply.is_object()) throw Error("API返回无效响应: 不是JSON对象");
      std::string tokens = "未知";
      // operator[] on a const json requires the key to exist, so contains comes first each time.
      // An answer without a token count is still used and shows 未知.
      if (reply.contains("usage") && reply["usage"].is_object() && reply["usage"].contains("total_tokens")) {
        tokens = reply["usage"]["total_tokens"].dump();
      }
      call.console("\n=== API返回的原始响应 (摘要) ===\n状态码: " + std::to_string(response.status) +
                   "\n使用token数: " + tokens + "\n\n");
      if (!reply.contains("choices") || !reply["choices"].is_array() || reply["choices"].empty()) {
        throw Error("API返回无效响应: 无choices字段");
      }
      const json& content = assist::answerContentValue(reply);
      // A content that is not a string, such as null, becomes an empty text, which scoreReports
      // counts as unscored.
      return content.is_string() ? content.get<std::string>() : std::string();
    } catch (const std::exception& error) {
      throw Error("API调用失败: " + platform::describeFailure(error));
    }
  }
}

// The batch size is checked first, so it is the field named when both texts are bad. "0" is
// refused as a batch size but accepted as an interval, where it means no pause.
std::pair<int, int> parseRunSettings(const std::string& batchSize, const std::string& interval) {
  const auto batch = wholeNumber(batchSize);
  if (!batch || *batch < 1) throw Error("每批处理量: '" + batchSize + "' 不是不小于1的整数");
  const auto wait = wholeNumber(interval);
  if (!wait || *wait < 0) throw Error("请求间隔(秒): '" + interval + "' 不是不小于0的整数");
  return {static_cast<int>(*batch), static_cast<int>(*wait)};
}

// Each batch takes three passes over the same range: prompts, answers, scores. A failed request or
// an unreadable answer costs its own report and the run goes on; what reaches the outer handler
// ends the run, while scores already written stay in df.
RunResult scoreReports(table::Table& df, const PreparedWorkbook& prepared, int batchSize, int interval,
                       const RunHooks& hooks) {
  RunResult result;
  const std::size_t n = prepared.reports.size();
  result.reports = n;
  try {
    if (batchSize < 1) throw Error("每批处理量必须不小于1");
    if (interval < 0) throw Error("请求间隔必须不小于0");
    std::string ids;
    for (std::size_t i = 0; i < n; ++i) {
      const table::Cell& id = prepared.reports[i].reportId;
      // Text ids are quoted and others are not, so a text R1 and a number 7 list as ['R1', 7].
      ids += (i ? ", " : "") + (id.isText() ? "'" + id.asText() + "'" : table::textForm(id));
    }
    hooks.console("\n=== 开始评分流程 ===");
    hooks.console("总报告数: " + std::to_string(n));
    hooks.console("报告ID列表: [" + ids + "]");
    std::size_t handled = 0;  // reports whose batch has been sent and read
    for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(batchSize)) {
      if (hooks.stopped()) break;
      // With 5 reports in batches of 2 the ranges are 0-2, 2-4 and 4-5, logged as 1-2, 3-4 and
      // 5-5; n cuts the last one short.
      const std::size_t end = std::min(n, i + static_cast<std::size_t>(batchSize));
      std::vector<std::string> prompts;
      for (std::size_t r = i; r < end; ++r) {
        const auto& entry = prepared.reports[r];
        prompts.push_back(scoringPrompt(entry.reportId, entry.report, prepared.standards));
        hooks.console(promptPreview(entry.reportId, prompts.back()));
        hooks.console("\n=== 发送给大模型的提示词 (报告 " + table::textForm(entry.reportId) + ") ===\n" +
                      cut(prompts.back(), 1000) + "...\n");
      }
      hooks.log("\n处理报告 " + std::to_string(i + 1) + "-" + std::to_string(end) + " | 发送请求...");
      std::vector<std::optional<std::string>> answers;
      for (std::size_t r = i; r < end; ++r) {
        const std::string id = table::textForm(prepared.reports[r].reportId);
        // After a stop the remaining reports of the batch still get an empty slot, because the
        // next pass finds answers by position. Answers received before the stop are scored as
        // usual.
        if (hooks.stopped()) {
          answers.emplace_back();
          continue;
        }
        try {
          answers.emplace_back(hooks.ask(prompts[r - i]));
          hooks.console("\n=== 大模型返回的响应 (报告 " + id + ") ===\n" + cut(*answers.back(), 1000) + "...\n");
        } catch (const ScoringStopped&) {
          // Caught ahead of its base std::exception, so a stop is not logged as a failed report.
          answers.emplace_back();
        } catch (const std::exception& error) {
          hooks.log("报告 " + id + " 评分失败: " + platform::describeFailure(error));
          answers.emplace_back();
        }
      }
      for (std::size_t r = i; r < end; ++r) {
        const auto& entry = prepared.reports[r];
        const std::string id = table::textForm(entry.reportId);
        const auto& answer = answers[r - i];
        if (!answer || answer->empty()) {
          hooks.log("报告 " + id + " 未获得有效评分");
          ++result.unscored;
          continue;
        }
        try {
          const ScoreDetails details =
              parseScoringResponse(*answer, entry.reportId, entry.report, prepared.standards, hooks.console);
          std::string listing;
          for (const auto& [item, score] : details) {
            listing += (listing.empty() ? "" : ", ") + item + ": " + table::textForm(score.score) + " " + score.reason;
          }
          hooks.console("\n=== 解析后的评分结果 (报告 " + id + ") ===\n{" + listing + "}\n");
          updateScores(df, entry.reportId, entry.report, details, hooks.console);
          hooks.log("报告 " + id + " 评分完成");
        } catch (const std::exception& error) {
          const std::string cause = platform::describeFailure(error);
          hooks.log("报告 " + id + " 评分解析失败: " + cause);
          hooks.console("解析评分失败: " + cause + "\n响应内容: " + text::boundedExcerpt(*answer));
          ++result.unscored;
        }
      }
      // Reports up to here were counted in the pass above, the rest are counted after the loop.
      // With 5 reports in batches of 2 and a stop in the first pause, handled is 2 and 3 more
      // become unscored.
      handled = end;
      hooks.progress(static_cast<int>(end - i));
      if (hooks.stopped()) break;
      // The pause follows the last batch too, so a stop during it marks the run as stopped
      // although no report was left to send.
      if (interval > 0 && !hooks.pause(std::chrono::seconds(interval))) break;
    }
    // Reports of the batches never sent got no score either.
    result.unscored += n - handled;
    if (hooks.stopped()) {
      result.stopped = true;
      hooks.log("\n已停止处理。");
    }
  } catch (const std::exception& error) {
    result.failed = true;
    result.cause = platform::describeFailure(error);
    hooks.log("\n评分过程出错: " + result.cause);
  }
  return result;
}

std::optional<std::string> stoppedRunText(const RunResult& result) {
  if (!result.stopped) return std::nullopt;
  // 12 reports with 5 unscored read as 7 / 12.
  return "已停止：已评分 " + text::groupedDigits(static_cast<std::uint64_t>(result.reports - result.unscored)) + " / " +
         text::groupedDigits(static_cast<std::uint64_t>(result.reports)) + " 个报告";
}

std::string completionMessage(const std::string& path, const RunResult& result) {
  std::string message = "评分完成！结果已保存到:\n" + path;
  if (result.unscored > 0) {
    message += "\n\n" + std::to_string(result.reports) + " 个报告中 " + std::to_string(result.unscored) +
               " 个未获得有效评分，详见日志。";
  }
  return message;
}

}  // namespace veltora::quality::scoring
