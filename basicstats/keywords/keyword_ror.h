// The keyword ROR signal table: inside each group of like products, every target (a registration
// number, a product or any value of a chosen column) against the other reports of its group, once
// per keyword rule that applies to the group; ROR, PRR, their lower 95 % limits, the chi-square and
// a risk score per (target, rule) with at least one matching report of the target; tagged "ROR".
// Each row carries in 报表定位 the selection that re-finds its reports.
//
// Each rule is matched once over all reports; groups and targets count by row-index vectors.
// The caller's table is not changed. Throws Error with the cause for a missing workbook, sheet or
// column and for an invalid pattern. Engine only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "basicstats/keywords/keyword_library.h"
#include "core/table/table.h"

namespace veltora::basicstats {

struct RorRequest {
  std::vector<std::string> cols_list;      // at least two; the last is the target column
  std::optional<std::string> scope = std::nullopt;  // non-empty: the normalised grouping, rules whose
                                                   // 适用范围 holds this text
  std::optional<table::Cell> target = std::nullopt;  // only targets equal to it (text forms) are reported
  // 报表定位 in the literal form the viewer's drill-down reads (an empty cell the bare word nan);
  // false writes a missing operand as None.
  bool bareNan = true;
};

// `sheet`: the library sheet already read; else the sheet the table selects is read.
table::Table df_ror(const table::Table& df, const RorRequest& request, const KeywordContext& context,
                    const table::Table* sheet = nullptr);

// The literal of one cell as 报表定位 writes it: texts quoted, numbers as digits, a missing cell
// the bare word nan (or None).
std::string locatorLiteral(const table::Cell& cell, bool bareNan = true);

}  // namespace veltora::basicstats
