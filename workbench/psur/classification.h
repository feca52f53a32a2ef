// Smart import's recognition of an imported report list, and the device manifestation
// classification behind the dialog "表现归类": reports sorted into classes by the keyword rules of one
// scope and counted by harm.
//
// Engine only; runs on the caller's thread and never changes the tables it is given. Failures
// throw veltora::Error with the user-facing cause.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench::psur {

enum class ReportListKind { Drug, Device, Other };

// By column names alone: 报告表编码 and 不良反应过程描述 make a drug list, 报告编码 and 器械故障表现 a
// device list (drug first); the marker -持有人-品名-证号列 makes neither.
ReportListKind recognizeReportList(const table::Table& table);

// The console line of a recognised kind (empty for Other).
std::string recognitionLine(ReportListKind kind);

// The scope list of the dialog: the distinct 适用范围 texts of the rule table in rule order.
std::vector<std::string> ruleScopes(const table::Table& rules);

struct ClassificationResult {
  table::Table counts;  // class × "报告编码<harm>", tagged group_sep
  table::Table marked;  // the scoped copy with its result column, the counts' drill-down source
};

// One classification run. The rules are those whose 适用范围 contains `scope` as literal text; the
// first of them names the result column and decides the scoped rows (its 适用范围 searched as a
// pattern in its 适用范围列). With `selectedColumns` every rule searches those columns, otherwise
// its own 查找位置 (console line "未选择任何列！…"). Prints "原始报告数量： <n>". Throws when no rule has
// the scope, and for a missing or non-text column.
ClassificationResult classifyManifestations(const table::Table& source, const table::Table& rules,
                                            const std::string& scope,
                                            const std::vector<std::string>& selectedColumns, std::ostream& console);

}  // namespace veltora::workbench::psur
