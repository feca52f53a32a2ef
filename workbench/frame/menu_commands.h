// The menu entries whose work is a computation on the bar's table and nothing else: the column
// summary of "描述性统计(依据原始数据)" and the dictionary text of "文件转字典". (The item view of
// "切换视图" is SMALL_lumoreadT, workbench/tables/helpers_dict.h.)
//
// Both read the table and never change it. Stateless; safe on any thread with tables no other
// thread writes.
#pragma once

#include <string>
#include <string_view>

#include "core/table/table.h"

namespace veltora::workbench {

// One row per column of `table`, in table order, labelled with the column's name, which the first
// column, 列名, shows too (the grid shows no row labels); then the columns count (non-missing cells), unique, top, freq (text, date and other non-numeric columns: distinct
// values, the most frequent one, the first seen among equals, and its count), then mean, std
// (divisor n − 1), min, 25%, 50%, 75%, max (numeric columns; quantiles by linear interpolation).
// A cell that does not apply is missing. Without non-numeric columns unique, top and freq are left
// out; without numeric columns mean to max. A table without columns gives an empty table.
table::Table describeColumns(const table::Table& table);
inline constexpr std::string_view kDescribeLabelColumn = "列名";

// The table as the text of a literal dictionary from each column name, in table order, to the
// list of its cells in row order: {'报告编码': ['A1', 'A2'], '年龄': [30, 45]}. Texts are quoted as
// the language's repr quotes them; whole numbers as digits, decimals in the language's float form,
// missing cells nan (a date column's NaT), None None, booleans True/False, date-times
// Timestamp('2024-03-05 00:00:00'), lists and mappings in literal notation.
std::string dictionaryText(const table::Table& table);

}  // namespace veltora::workbench
