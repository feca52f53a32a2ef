// The count-list value filter: rewrites the count lists of one column ("头痛（5）、恶心（3）") keeping
// the items whose count is above a threshold N, or the K items with the highest counts (equal counts
// by name in code-point order). Rows are never removed; a cell without kept items becomes empty text.
//
// Counts keep their digits (leading zeros dropped, full-width digits written as ASCII) and compare
// at any length; N and K are 64-bit numbers (an entry beyond that saturates). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/table/table.h"

namespace veltora::workbench {

inline constexpr std::string_view kCountRuleThreshold = "按阈值筛选（N）";
inline constexpr std::string_view kCountRuleTopK = "按前K个筛选";

// The rewritten cell. With N given the threshold rule applies (K is then ignored); with only K the
// top-K rule; with neither every item stays. A cell that is not text gives empty text.
std::string process_column(const table::Cell& cell, std::optional<int64_t> threshold = std::nullopt,
                           std::optional<int64_t> top_k = std::nullopt);

// A copy of `df` whose column `column` (a Text column afterwards) is rewritten cell by cell; the
// other columns are unchanged.
table::Table process_df(const table::Table& df, const std::string& column, std::optional<int64_t> threshold = std::nullopt,
                        std::optional<int64_t> top_k = std::nullopt);

// The table with every missing cell replaced by empty text (the dialog's working table).
table::Table missingAsEmptyText(const table::Table& df);

// An entry's whole number: white space around, an optional sign, decimal digits; saturating at 64
// bits. Nothing when the text is no whole number.
std::optional<int64_t> readEntryNumber(std::string_view text);

}  // namespace veltora::workbench
