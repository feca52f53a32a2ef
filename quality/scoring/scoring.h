// Model scoring of one report of an expert score workbook: the user message that lists the
// report's items with their criteria, and the reader that turns the model's answer into checked
// scores (unknown items left out, scores above 满分 lowered to it) and writes them into the score table.
// Pure functions of their arguments; thread-safe.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/table/cell.h"
#include "core/table/table.h"

namespace veltora::quality::scoring {

struct ScoreItem {
  std::string itemId;                                        // 8 lowercase hex digits
  table::Cell number;                                        // 序号
  table::Cell name;                                          // 条目
  table::Cell description;                                   // 详细描述 (may be missing)
  std::vector<std::pair<std::string, table::Cell>> content;  // the row's present cells, in column order
  std::optional<std::string> standardId;
};
struct Standard {
  table::Cell maximum;  // 满分
  std::string text;     // 打分标准
  table::Cell number;       // 序号
  table::Cell name;         // 条目
  table::Cell description;  // 详细描述 (empty text when the sheet has no such column)
};
struct Report {
  std::vector<ScoreItem> items;
};
using Standards = std::map<std::string, Standard>;

// The user message for one report; its id in its text form goes into the answer format.
std::string scoringPrompt(const table::Cell& reportId, const Report& report, const Standards& standards);
// "\n=== 构建的提示词 (报告 <id>) ===\n" + the first 2000 characters + "...".
std::string promptPreview(const table::Cell& reportId, const std::string& prompt);

struct ItemScore {
  // A whole number (an integer, or beyond 64 bits a whole double), or the maximum when lowered to it.
  table::Cell score;
  std::string reason;
  bool operator==(const ItemScore&) const = default;
};
using ScoreDetails = std::map<std::string, ItemScore>;

// Reads an answer (fences, one JSON object that may hold NaN, Infinity and -Infinity). A score of
// any size is cut toward zero; one above the item's maximum becomes that maximum, and nothing bounds
// it from below. Warnings go to `console`. Throws Error("解析评分响应失败: <cause>\n响应内容: <trimmed
// answer>"), among others for a score that is no whole number, an infinity or NaN.
ScoreDetails parseScoringResponse(const std::string& response, const table::Cell& reportId, const Report& report,
                                  const Standards& standards, const std::function<void(const std::string&)>& console);

}  // namespace veltora::quality::scoring

namespace veltora::quality::scoring {

// Writes each scored item into 评分 and 扣分原因 (added as empty text when missing) of the rows of
// `df` whose 序号 and 条目 equal the item's (a missing value matches nothing); items without an
// entry keep their cells. Console lines per item and a closing count. Returns the items written.
std::size_t updateScores(table::Table& df, const table::Cell& reportId, const Report& report, const ScoreDetails& scores,
                         const std::function<void(const std::string&)>& console);

}  // namespace veltora::quality::scoring
