/*
 * Turns the selector's entry text into row positions. The text goes through readCount or
 * readWhole, which both rest on readDigits, and the number that comes back is held to the table's
 * row count before it sizes a vector or bounds a loop. Numbers saturate instead of wrapping, so an
 * absurdly long entry acts like a very large one, while text that is not a number throws Error.
 * The random draw also advances the generator it is given.
 */
#include "workbench/filters/row_selection.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "core/platform/error.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The value of a decimal digit, ASCII or full-width; nothing for any other character.
std::optional<unsigned> digitValue(uint32_t codePoint) {
  if (codePoint >= '0' && codePoint <= '9') return codePoint - '0';
  if (codePoint >= 0xFF10 && codePoint <= 0xFF19) return codePoint - 0xFF10;
  return std::nullopt;
}

// Digits only (at least one); the value saturates at 2^64 - 1.
std::optional<uint64_t> readDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    // decodeUtf8 moves `offset` past the character it read; nothing else advances the loop.
    const std::optional<unsigned> digit = digitValue(text::decodeUtf8(text, offset));
    if (!digit) return std::nullopt;
    // The test runs before the multiplication, so the product cannot wrap. Once at kMax the value
    // stays there, yet the loop goes on, so a later non-digit still rejects the text.
    value = value > (kMax - *digit) / 10 ? kMax : value * 10 + *digit;
  }
  return value;
}

uint64_t readCount(std::string_view text) {
  const std::optional<uint64_t> count = readDigits(text);
  if (!count) throw Error("请输入有效数字");
  return *count;
}

// A whole number with an optional sign and white space around it; saturates at ±(2^63 - 1).
int64_t readWhole(std::string_view part) {
  std::string_view text = text::strip(part);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::optional<uint64_t> value = readDigits(text);
  if (!value) throw Error("无法转换为整数: '" + std::string(part) + "'");
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Clamped before the sign is applied: the magnitude is at most 2^63 - 1, so both the cast and
  // the negation fit.
  const int64_t magnitude = static_cast<int64_t>(std::min(*value, limit));
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::mt19937_64& rowSelectionRandom() {
  // Built once, at the first call; later calls share this one state, so successive draws differ.
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return generator;
}

RowPositions parse_top_n(std::string_view input_str, std::size_t max_rows) {
  const uint64_t n = std::min<uint64_t>(readCount(input_str), max_rows);
  RowPositions out(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint32_t>(i);
  return out;
}

RowPositions parse_range_selection(std::string_view input_str, std::size_t max_rows) {
  // The set sorts and removes duplicates: "3-5,4,1" gives the positions 0, 2, 3, 4, whatever the
  // order typed.
  std::set<int64_t> numbers;
  const int64_t rows = static_cast<int64_t>(max_rows);
  std::string_view rest = input_str;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = text::strip(rest.substr(0, comma));
    // Empty parts are skipped, so "1,,3" reads as "1,3" and an empty entry selects no rows.
    if (!part.empty()) {
      // The first dash splits the part. "-5" therefore has an empty left side, which readWhole
      // rejects.
      const std::size_t dash = part.find('-');
      if (dash != std::string_view::npos) {
        const int64_t a = readWhole(part.substr(0, dash));
        const int64_t b = readWhole(part.substr(dash + 1));
        // The ends may come in either order and are cut to the table before the loop: with 10
        // rows, "12-8" gives 8 to 10, and "20-30" gives lo 20 above hi 10, so nothing is added.
        const int64_t lo = std::max<int64_t>(std::min(a, b), 1);
        const int64_t hi = std::min(std::max(a, b), rows);
        for (int64_t k = lo; k <= hi; ++k) numbers.insert(k);
      } else {
        const int64_t k = readWhole(part);
        if (k >= 1 && k <= rows) numbers.insert(k);
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  RowPositions out;
  out.reserve(numbers.size());
  for (int64_t k : numbers) out.push_back(static_cast<uint32_t>(k - 1));
  return out;
}

RowPositions parse_random_selection(std::string_view input_str, std::size_t max_rows, std::mt19937_64& random) {
  const uint64_t n = readCount(input_str);
  const std::size_t samples = static_cast<std::size_t>(std::min<uint64_t>(n, max_rows));
  // A partial Fisher-Yates shuffle: the first `samples` places are a uniform draw without
  // replacement, in draw order.
  RowPositions pool(max_rows);
  for (std::size_t i = 0; i < max_rows; ++i) pool[i] = static_cast<uint32_t>(i);
  for (std::size_t i = 0; i < samples; ++i) {
    // Places before `i` are settled, so the pick starts at `i`. With no rows the loop is not
    // entered and max_rows - 1 is not evaluated.
    std::uniform_int_distribution<std::size_t> pick(i, max_rows - 1);
    std::swap(pool[i], pool[pick(random)]);
  }
  pool.resize(samples);
  return pool;
}

std::string_view rowModeExample(std::string_view mode) {
  if (mode == kRowModeRange) return "格式说明：\n• 2-5：返回2到5行\n• 1,3,5：返回指定行\n• 3-9,11-15：多范围选择";
  if (mode == kRowModeRandom) return "格式说明：\n• 输入数字（如50）：随机抽取50行\n• 自动去重且不重复抽样";
  return "格式说明：\n• 输入数字（如100）：返回前100行\n• 自动处理超出行数情况";
}

}  // namespace veltora::workbench
