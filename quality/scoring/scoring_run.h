// The model call of the scoring window (three attempts, 5 s apart, on every failed request; the
// model file and the selection read anew at each attempt) and the scoring run over the reports of a
// prepared workbook, in batches with a pause after each. The run is a plain function of its
// inputs: the window hands it callbacks for log lines, progress and the call.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/http.h"
#include "quality/scoring/workbook.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::quality::scoring {

inline constexpr std::string_view kScoringSystemPrompt =
    "你是一个专业的医疗器械不良事件报告评分专家，请严格按照评分标准为每个子项目打分";

// The number of characters of `value` written as ASCII-only JSON with ", " and ": " separators.
std::size_t asciiJsonLength(const nlohmann::json& value);

struct ScoringCall {
  std::filesystem::path tokFile;
  std::function<std::string()> selection;  // the selected model name, at each attempt
  platform::HttpClient* client = nullptr;
  assist::Sleeper* sleeper = nullptr;
  const platform::HttpCancel* cancel = nullptr;
  std::function<void(const std::string&)> log;      // the log pane
  std::function<void(const std::string&)> console;  // standard output
};

// Thrown by the call when "停止处理" cancelled it: a stop, not a failed request.
struct ScoringStopped : std::runtime_error {
  ScoringStopped() : std::runtime_error("已停止处理") {}
};

// The answer text; throws Error("API调用失败: …"), or ScoringStopped once `cancel` is set (without
// logging a failed attempt). The model list is read anew at each attempt and never written: a
// missing tok.xml ends the call at once ("API调用失败: 找不到文件 <path>").
std::string callScoringModel(const ScoringCall& call, const std::string& prompt, const std::string& systemPrompt);

struct RunHooks {
  std::function<void(const std::string&)> log;
  std::function<void(const std::string&)> console;
  std::function<void(int)> progress;                          // reports of the finished batch
  std::function<std::string(const std::string& prompt)> ask;  // throws Error on failure, ScoringStopped on a stop
  std::function<bool(std::chrono::seconds)> pause;            // false when cut short by a stop
  std::function<bool()> stopped;                              // "停止处理" pressed or window closed
};

struct RunResult {
  bool failed = false;
  std::string cause;         // when failed
  bool stopped = false;
  std::size_t reports = 0;   // N
  std::size_t unscored = 0;  // reports that got no valid score
};

// The scoring window's line after a stopped run: "已停止：已评分 <scored> / <reports> 个报告", the
// reports that got a valid score out of all; nullopt for a run that was not stopped.
std::optional<std::string> stoppedRunText(const RunResult& result);

// Parses the two setting texts (whole numbers, batch size ≥ 1, interval ≥ 0); throws Error naming
// the field.
std::pair<int, int> parseRunSettings(const std::string& batchSize, const std::string& interval);

// Scores every report of `prepared` into `df`. Never throws: a failure outside the per-report
// handling ends the run with `failed` and the "\n评分过程出错: …" log line.
RunResult scoreReports(table::Table& df, const PreparedWorkbook& prepared, int batchSize, int interval,
                       const RunHooks& hooks);

// The closing message of a saved run.
std::string completionMessage(const std::string& path, const RunResult& result);

}  // namespace veltora::quality::scoring
