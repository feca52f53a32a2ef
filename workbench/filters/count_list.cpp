#include "workbench/filters/count_list.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;

namespace {

// Zeros of the Unicode decimal-digit blocks the counts are likely to use.
constexpr uint32_t kDigitZeros[] = {0x30,   0x660,  0x6F0,  0x7C0,  0x966,  0x9E6,  0xA66,  0xAE6,  0xB66,  0xBE6,
                                    0xC66,  0xCE6,  0xD66,  0xE50,  0xED0,  0xF20,  0x1040, 0x17E0, 0x1810, 0xFF10};

char asciiDigit(uint32_t codePoint) {
  for (uint32_t zero : kDigitZeros) {
    if (codePoint >= zero && codePoint <= zero + 9) return static_cast<char>('0' + (codePoint - zero));
  }
  return '0';
}

// The count's digits as ASCII without leading zeros ("0" for zero).
std::string countDigits(std::string_view digits) {
  std::string out;
  std::size_t offset = 0;
  while (offset < digits.size()) {
    const char digit = asciiDigit(text::decodeUtf8(digits, offset));
    if (out.empty() && digit == '0') continue;
    out += digit;
  }
  return out.empty() ? "0" : out;
}

// Compares two digit strings without leading zeros by value.
int compareCounts(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

struct Item {
  std::string name;
  std::string count;
};

const text::Regex& itemPattern() {
  static const text::Regex pattern(R"(\s*([^、（）]+)\s*（\s*(\d+)\s*）\s*)");
  return pattern;
}

}  // namespace

std::string process_column(const Cell& cell, std::optional<int64_t> threshold, std::optional<int64_t> top_k) {
  if (!cell.isText()) return {};
  const std::string& source = cell.asText();
  std::vector<Item> items;
  for (const text::Match& match : itemPattern().findAll(source)) {
    const std::string_view name = text::strip(*match.group(1));
    if (name.empty()) continue;
    items.push_back({std::string(name), countDigits(*match.group(2))});
  }
  if (threshold) {
    std::vector<Item> kept;
    const std::string limit = *threshold < 0 ? std::string() : std::to_string(*threshold);
    for (Item& item : items) {
      if (limit.empty() || compareCounts(item.count, limit) > 0) kept.push_back(std::move(item));
    }
    items = std::move(kept);
  } else if (top_k) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      const int order = compareCounts(a.count, b.count);
      if (order != 0) return order > 0;
      return a.name < b.name;  // UTF-8 bytes order as code points
    });
    const int64_t size = static_cast<int64_t>(items.size());
    const int64_t keep = *top_k >= 0 ? std::min(*top_k, size) : std::max<int64_t>(size + std::max(*top_k, -size), 0);
    items.resize(static_cast<std::size_t>(keep));
  }
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += "、";
    out += items[i].name + "（" + items[i].count + "）";
  }
  return out;
}

Table missingAsEmptyText(const Table& df) {
  Table out = df;
  for (std::size_t c = 0; c < df.columnCount(); ++c) {
    const Column& column = df.column(c);
    bool anyMissing = false;
    for (std::size_t row = 0; row < column.size() && !anyMissing; ++row) anyMissing = column.isMissing(row);
    if (!anyMissing) continue;
    if (column.type() == table::ColumnType::Text) {
      table::TextColumnBuilder builder;
      builder.reserve(column.size());
      for (std::size_t row = 0; row < column.size(); ++row) builder.append(column.isMissing(row) ? std::string_view() : column.textAt(row));
      out.replace(c, builder.finish());
      continue;
    }
    std::vector<Cell> cells(column.size());
    for (std::size_t row = 0; row < column.size(); ++row) cells[row] = column.isMissing(row) ? Cell::text("") : column.at(row);
    out.replace(c, Column::objects(std::move(cells)));
  }
  return out;
}

Table process_df(const Table& df, const std::string& column, std::optional<int64_t> threshold, std::optional<int64_t> top_k) {
  const Column& source = df.column(column);
  table::TextColumnBuilder builder;
  builder.reserve(source.size());
  std::unordered_map<uint32_t, uint32_t> byCode;
  for (std::size_t row = 0; row < source.size(); ++row) {
    if (source.type() == table::ColumnType::Text && !source.isMissing(row)) {
      const uint32_t code = source.codes()[row];
      auto found = byCode.find(code);
      if (found == byCode.end()) {
        found = byCode.emplace(code, builder.code(process_column(Cell::text(std::string(source.textAt(row))), threshold, top_k))).first;
      }
      builder.appendCode(found->second);
      continue;
    }
    builder.append(process_column(source.at(row), threshold, top_k));
  }
  Table out = df;
  out.assign(column, builder.finish());
  return out;
}

std::optional<int64_t> readEntryNumber(std::string_view text) {
  text = text::strip(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (char c : text) value = value > (limit - static_cast<uint64_t>(c - '0')) / 10 ? limit : value * 10 + static_cast<uint64_t>(c - '0');
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

}  // namespace veltora::workbench
