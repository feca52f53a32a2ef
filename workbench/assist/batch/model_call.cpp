#include "workbench/assist/batch/model_call.h"

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/excerpt.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist {

using nlohmann::json;

const std::string kRowFixedPrompt =
    "\n        请根据以下要求分析输入数据并返回结果：\n"
    "        1. **输入数据说明**：\n"
    "           - 输入数据中包含用户选择的列。\n"
    "           - 每行数据都有一个唯一的 `数据链接代码`，格式为 `R + 数字`（例如：R1, R2, R3）。\n"
    "        2. **返回结果格式**：\n"
    "           - 返回结果必须为 JSON 格式。以```json开头。\n"
    "           - JSON 的键为 `数据链接代码`，值为分析结果。\n"
    "        3. **注意事项**：\n"
    "           - 确保每个 `数据链接代码` 对应的结果与输入数据一致。\n"
    "           - 不要遗漏任何 `数据链接代码`。\n"
    "        ";

const std::string kFormFixedPrompt =
    "\n        你是一名医学和药学背景的监测人员，熟悉药品不良反应监测和医疗器械不良事件监测，"
    "请根据以下要求分析输入数据并返回结果。\n        ";

namespace {

void say(const ModelCallContext& context, const std::string& line) {
  if (context.console) context.console(line);
}

// The entry's URL and model identifier; `prefix` heads the failures other than a malformed file.
std::pair<std::string, std::string> lookUp(const ModelCallContext& context, const std::string& model,
                                           const std::string& prefix) {
  platform::XmlDocument document;
  try {
    document = readTok(context.tokFile, TokDefault::Batch);
  } catch (const TokError& error) {
    const std::string cause = platform::describeFailure(error);
    if (error.malformed) throw Error(std::string("解析配置文件时出错: ") + cause);
    throw Error(prefix + cause);
  }
  const std::optional<ModelEntry> entry = findModel(document, model);
  const std::string shown = text::boundedExcerpt(model);
  if (!entry) throw Error(prefix + "模型 " + shown + " 未配置");
  if (!entry->url) throw Error(prefix + "模型 " + shown + " 缺少 url 元素");
  if (!entry->model) throw Error(prefix + "模型 " + shown + " 缺少 model 元素");
  return {*entry->url, *entry->model};
}

}  // namespace

json callRowModel(const ModelCallContext& context, const std::string& key, const std::string& prompt,
                  const std::string& content, const std::string& model,
                  const platform::HttpCancel* cancel) {
  if (key.empty()) throw Error("API Key 不能为空");
  const std::string prefix = "API调用过程中发生错误: ";
  const auto [url, modelId] = lookUp(context, model, prefix);
  const std::vector<ChatMessage> messages{{"system", kRowFixedPrompt + prompt}, {"user", content}};
  const std::string body = chatBody(modelId, messages, batchOptions());
  platform::HttpRequest request = buildChatRequest(url, key, modelId, messages, batchOptions(), kJsonUtf8);
  CallHooks hooks;
  hooks.beforeAttempt = [&](int) { say(context, "发送给大模型的数据： " + body); };
  hooks.onRetry = [&](int failed, int limit, const std::string& error) {
    say(context, "请求失败，正在重试 (" + std::to_string(failed) + "/" + std::to_string(limit) + ")... 错误: " + error);
  };
  hooks.note = [&](const std::string& line) { say(context, line); };
  RetryPolicy policy = context.policy;
  const CallOutcome outcome = sendWithRetry(*context.client, std::move(request), policy,
                                            context.sleeper ? *context.sleeper : realSleeper(), cancel,
                                            hooks);
  if (outcome.ok) return outcome.answer;
  if (outcome.cancelled) throw CallCancelled();
  if (outcome.attempts >= policy.attempts) {
    throw Error(prefix + "达到最大重试次数 " + std::to_string(policy.attempts) + " 后仍失败。最后错误: " +
                outcome.error);
  }
  throw Error(prefix + outcome.error);
}

std::string wholeTableMessage(const std::string& prompt, const std::string& tableText) {
  return kFormFixedPrompt + prompt + "\n\n" + "以下是需要分析的数据表：\n" + tableText;
}

json callWholeTableModel(const ModelCallContext& context, const std::string& key,
                         const std::string& content, const std::string& model,
                         const platform::HttpCancel* cancel) {
  if (key.empty()) throw Error("API Key 不能为空");
  const std::string prefix = "API 调用过程中发生错误: ";
  const auto [url, modelId] = lookUp(context, model, prefix);
  const std::vector<ChatMessage> messages{{"system", std::string(kFormSystemMessage)}, {"user", content}};
  platform::HttpRequest request = buildChatRequest(url, key, modelId, messages, batchOptions(), kJsonUtf8);
  say(context, "发送的信息： " + request.body);
  request.connectTimeout = context.policy.connectTimeout;
  request.totalTimeout = context.policy.totalTimeout;
  const platform::HttpResponse response = sendModelRequest(*context.client, request, cancel);
  if (response.failure == platform::HttpFailure::Cancelled) throw CallCancelled();
  if (answerTooLong(response)) throw Error(prefix + response.description);
  if (!response.answered()) throw Error("网络请求失败: " + response.description);
  if (response.status != 200) {
    throw Error(prefix + failedCallText(response));
  }
  try {
    return parseAnswerJson(response.body, "模型服务的回答", [&](const std::string& line) { say(context, line); });
  } catch (const io::JsonError& error) {
    throw Error(prefix + platform::describeFailure(error));
  }
}

}  // namespace veltora::assist
