// Batch classification of the device report normaliser: each batch of reports goes to the model
// with the numbered term lists, and the term numbers of its answer become the texts of the columns
// 故障表现(规整), 伤害表现(规整) and 故障部位(规整). The settings are checked before any request; a
// batch whose answer cannot be read stays unwritten and is counted; a report the answer leaves
// out gets the last term of each list. Runs on the worker of a run; touches no widget.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table/table.h"
#include "workbench/assist/normaliser/model_request.h"
#include "workbench/assist/normaliser/terms.h"

namespace veltora::assist::normaliser {

inline constexpr std::string_view kFaultOut = "故障表现(规整)";
inline constexpr std::string_view kHarmOut = "伤害表现(规整)";
inline constexpr std::string_view kPartOut = "故障部位(规整)";
inline constexpr std::string_view kClassifySystemMessage = "你必须是严格的JSON格式生成器，只返回指定格式的JSON数据";
inline constexpr std::string_view kOneToMany = "一对多";

// The columns sent when the column dialog closes without a choice.
std::vector<std::string> defaultSendColumns();

struct RunSettings {
  long long batchSize = 10;
  long long intervalSeconds = 3;
};
// The batch size (a whole number ≥ 1) and the interval (a whole number ≥ 0) from the fields'
// texts, blanks around them allowed. Throws Error("处理参数无效：<label> <text>").
RunSettings checkRunSettings(std::string_view batchSize, std::string_view interval);
// The term maximum: empty gives 15, else a whole number ≥ 0; the same error form.
long long checkMaximum(std::string_view text);

// One report's line: "这是一份<产品名称>所发生的不良事件的报告[，其中可额外参考的信息为 <col>: '<text>'; …]。编码: <code>".
// Throws Error when a send column is missing.
std::string reportText(const table::Table& reports, std::size_t row, const std::vector<std::string>& sendColumns);

// The prompt of one batch: numbered terms, the report lines, and the answer format of the mode.
std::string batchPrompt(const TermLists& terms, const std::vector<std::string>& reportLines, bool oneToMany);

// Term positions (0-based, capped at the list's last entry) per report code, fault/harm/part.
using Classification = std::map<std::string, std::array<std::vector<long long>, 3>>;
struct BatchAnswer {
  bool readable = false;
  Classification byCode;
  std::string error;    // why it could not be read
  std::string trimmed;  // the answer as far as trimmed before parsing
  std::string note;     // what was made of unpaired surrogate escapes (parseAnswerJson); "" for none
};
BatchAnswer readBatchAnswer(std::string_view answer, bool oneToMany, const TermLists& terms);

// The cell text of one column for a position list: the terms at positions 0 ≤ p < L joined by
// ";", or the fallback (last) term for an empty list.
std::string cellText(const std::vector<std::string>& terms, const std::vector<long long>& positions);

struct ClassifyHooks {
  std::function<void(const std::string&)> log;
  std::function<void(const std::string&)> console;
  // The request; throws on failure.
  std::function<std::string(const std::string& prompt, const std::string& systemPrompt,
                            const nlohmann::ordered_json& format)>
      request;
  std::function<void(std::size_t rows, const table::Table& snapshot)> batchDone;
  // Waits the interval; false when the run was stopped meanwhile.
  std::function<bool(long long seconds)> pause;
};

struct ClassifyOutcome {
  std::size_t unclassified = 0;  // rows of batches whose answer could not be read
};

// Classifies every row of `reports` (its rows numbered 0, 1, … as the term step left them) in
// batches, writing the three columns. Throws the request's failure (rows written so far stay);
// the failure is logged first as "批量规整失败: …".
ClassifyOutcome classifyReports(table::Table& reports, const TermLists& terms, bool oneToMany,
                                const RunSettings& settings, const std::vector<std::string>& sendColumns,
                                const ClassifyHooks& hooks);

// Removes "level_0" and "index" where present, then numbers the rows 0, 1, … and puts the former
// labels (or positions) in front as the column "index".
table::Table renumberReports(const table::Table& reports);

}  // namespace veltora::assist::normaliser
