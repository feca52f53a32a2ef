// Group counts with composition ratios, their drill-down tags, and the share and ratio columns of
// pivot results.
//
// Shares and ratios are percentages rounded to two decimals, halves to the even neighbour
// (table::roundHalfEven). Division never fails: x/0 is ±infinity, 0/0 and anything with a missing
// value is missing. Stateless; safe on any thread with tables no other thread writes. Failures
// throw veltora::Error; the caller reports them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// The tag of a count table: "{'<key>':['name1', 'name2']}" (names quoted as literal texts, no
// blank after the colon).
std::string countTag(std::string_view key, const std::vector<std::string>& names);

// Groups `df` by the key columns `a` (rows with a missing key are left out; keys ascending) and
// counts each group: its rows, or with `agg_col` and `methon` the "count", "sum" or "nunique" of
// that column. Result columns: the keys, `计数`, `构成比` (share of the total in percent), `报表类型`
// ({'grouped':[...]}), sorted by 构成比 largest first (missing last, labels not renumbered). `df` is
// not changed. Throws for an unknown column, another method, or a sum over text.
table::Table SMALL_add_count_and_ratio(const table::Table& df, const std::vector<std::string>& a,
                                       const std::optional<std::string>& agg_col = std::nullopt,
                                       const std::optional<std::string>& methon = std::nullopt);

// Splits the column `a` into rows at `sep` (CLEAN_expand_rows) and counts the parts: each
// occurrence of a value counts once. Same columns as above, tag {'group_sep':['a']}.
table::Table SMALL_add_count_and_ratio_exp(const table::Table& df, const std::string& a, std::string_view sep);

// Replaces "grouped" by "group_sep" in every cell of `报表类型`, in place; returns `result`. Throws
// when the table has no `报表类型`.
table::Table& SMALL_add_sep(table::Table& result);

// Writes into `df` the column `new_column_name` (in its place, or appended): each row's value of
// `column_name` as a percentage of the value in the last row (the totals row), then returns a copy
// sorted by it, largest first, missing last. Throws "列 '<name>' 不存在",
// and for a table without rows or a column holding text.
table::Table SMALL_add_composition_ratio(table::Table& df, const std::string& column_name,
                                         const std::string& new_column_name = "构成比");

// For each pair (list1[i], list2[i]) writes the column "<a>_<b>_ratio" = a / b × 100 into `df` (in
// its place, or appended) and returns `df`. Throws "两个列表的长度必须相等" or
// "列名 <a> 或 <b> 不在DataFrame中"; on failure `df` is left as it was.
table::Table& SMALL_calculate_ratios(table::Table& df, const std::vector<std::string>& list1,
                                     const std::vector<std::string>& list2);

}  // namespace veltora::workbench
