// The two batch tools' chat-completion calls to a model of tok.xml: the row mode's (system message
// = fixed instruction + prompt, at most three attempts) and the whole-table window's (one attempt,
// 30 s to connect, 300 s in all). Both read tok.xml afresh, write the batch default when it is
// missing, and send the key only in the "Authorization" header. Console lines go to `console`
// (any thread; never given the key). Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/platform/http.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist {

// The row mode's fixed instruction, which opens its system message.
extern const std::string kRowFixedPrompt;
// The whole-table window's preamble of the user message.
extern const std::string kFormFixedPrompt;
inline constexpr std::string_view kFormSystemMessage = "你是一个数据分析助手，请根据提供的数据表进行分析。";
inline constexpr std::string_view kDefaultEditablePrompt =
    "你是一个专业的助手，负责对数据进行规整。请根据输入数据生成结构化结果。";

struct ModelCallContext {
  std::filesystem::path tokFile;
  platform::HttpClient* client = nullptr;
  Sleeper* sleeper = nullptr;  // realSleeper() when null
  RetryPolicy policy{};        // row mode: attempts and waits; the whole table: its time-outs only
  std::function<void(const std::string&)> console;
};

// Row mode: returns the answer document; throws Error with the message the console shows, or
// CallCancelled when `cancel` was set.
struct CallCancelled : std::exception {
  const char* what() const noexcept override { return "已取消"; }
};
nlohmann::json callRowModel(const ModelCallContext& context, const std::string& key,
                            const std::string& prompt, const std::string& content,
                            const std::string& model, const platform::HttpCancel* cancel);

// The whole-table window's user message: preamble, prompt, "\n\n", heading, table text.
std::string wholeTableMessage(const std::string& prompt, const std::string& tableText);
// Whole table: one attempt; returns the answer document or throws Error with the message that
// follows "处理数据时出错: ".
nlohmann::json callWholeTableModel(const ModelCallContext& context, const std::string& key,
                                   const std::string& content, const std::string& model,
                                   const platform::HttpCancel* cancel);

}  // namespace veltora::assist
