// The row selector's rules: the first N rows, listed row numbers and ranges ("2-5", "1,3,5",
// "3-9,11-15"), or N rows drawn at random without replacement. Each returns row positions counted
// from 0; counts and row numbers of any length are accepted and capped at the table (no overflow).
// Failures throw veltora::Error with the message the window shows after "输入错误: ".
//
// The random draw uses a generator seeded from the system once per run; tests inject their own.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace veltora::workbench {

using RowPositions = std::vector<uint32_t>;

// Modes of the selector, in the order of its menu.
inline constexpr std::string_view kRowModeTop = "前N行";
inline constexpr std::string_view kRowModeRange = "按条件选择";
inline constexpr std::string_view kRowModeRandom = "随机抽取";

// The program's generator for row draws: seeded from the system at its first use.
std::mt19937_64& rowSelectionRandom();

// `input_str` is the trimmed entry text; `max_rows` the table's row count.
RowPositions parse_top_n(std::string_view input_str, std::size_t max_rows);
RowPositions parse_range_selection(std::string_view input_str, std::size_t max_rows);
RowPositions parse_random_selection(std::string_view input_str, std::size_t max_rows, std::mt19937_64& random);
inline RowPositions parse_random_selection(std::string_view input_str, std::size_t max_rows) {
  return parse_random_selection(input_str, max_rows, rowSelectionRandom());
}

// The explanation text of a mode.
std::string_view rowModeExample(std::string_view mode);

}  // namespace veltora::workbench
