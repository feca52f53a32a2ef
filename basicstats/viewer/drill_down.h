// The drill-down of a statistics row (`trefun_1`): the row's tag in 报表类型, tested by substring in
// a fixed order, says which reports of the source table (or which rows of the shown table) lie
// behind the row. Equality filters compare one text form with another, and a missing cell equals
// nothing; keyword filters search the tool's search text of the listed columns. Pure functions
// over immutable tables; the caller opens the result.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

// The dispatch order: each rule's tag words (any of them), whether it needs a single registration
// number (1), several (0) or either (-1), and the tag written on its result ("" none; "+1": the
// clicked tag followed by "1"; "ori_+": "ori_" followed by the clicked tag).
struct DrillRule {
  int number;
  std::vector<std::string> words;
  int singleRegistration;
  std::string column;  // the equality column of rules 3 and 6 to 10
  std::string tagWritten;
};
const std::vector<DrillRule>& drillRules();
// The first rule that `tagText` and `zte` select, or nothing.
std::optional<DrillRule> drillRuleOf(const std::string& tagText, int zte);

// `namex`, the second key column read from the tag (later words override earlier ones); nothing
// when no word is found. `keyword` picks the word list of the keyword-risk rows.
std::optional<std::string> namex(const std::string& tagText, bool keyword = false);

struct DrillRequest {
  const table::Table& shown;
  std::size_t row;             // the selected row of the shown table
  const table::Table& source;  // `ori`
  int zte;
  std::string dataMode;        // 模式
};

// A new viewer: the table, its mode and whether it is its own source table (else the clicked
// viewer's source).
struct DrillResult {
  table::Table table;
  int methon = 0;
  bool ownSource = true;
};
// The pie chart of an item-by-item row.
struct DrillPie {
  table::Table data;  // "index", "content", largest first
  std::string title;
};
using DrillOutcome = std::variant<std::monostate, DrillResult, DrillPie>;

// What a double-click on `request.row` opens; nothing (monostate) when no rule applies. Throws
// Error when a needed column is missing, a literal does not parse or a pattern is invalid.
DrillOutcome trefun_1(const DrillRequest& request);

// The reports a PSUR row (关键字标记, 排除值) selects from `source` (rule 12); also the selection of
// the keyword menu's "表现具体细项".
table::Table psurReports(const table::Table& source, const std::string& dataMode, const std::string& keywordMark,
                         const std::string& exclusion);

}  // namespace veltora::basicstats
