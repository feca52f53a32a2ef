/*
 * Takes count lists apart into names and counts, drops or ranks the items, and writes the rest
 * back in the same notation. process_column does this for one cell; process_df runs it over a
 * column, once per distinct text. missingAsEmptyText and readEntryNumber prepare a table and a
 * typed number for such a run.
 */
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

// The count stays a digit string, so its length is not bounded by an integer type.
struct Item {
  std::string name;
  std::string count;
};

// Matches a name followed by digits in full-width brackets. An item without a count is not
// matched: "头痛、恶心（3）" yields only 恶心. The pattern is built on first use and then shared.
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
    // The name group also takes in white space before the bracket, hence the strip; a name of
    // white space alone is dropped.
    const std::string_view name = text::strip(*match.group(1));
    if (name.empty()) continue;
    items.push_back({std::string(name), text::asciiDecimal(*match.group(2))});
  }
  if (threshold) {
    std::vector<Item> kept;
    // Counts carry no sign, so all of them exceed a negative threshold. An empty limit stands for
    // that case and keeps every item.
    const std::string limit = *threshold < 0 ? std::string() : std::to_string(*threshold);
    for (Item& item : items) {
      // Strictly above: a threshold of 3 drops 恶心（3）.
      if (limit.empty() || text::compareDecimal(item.count, limit) > 0) kept.push_back(std::move(item));
    }
    items = std::move(kept);
  } else if (top_k) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      const int order = text::compareDecimal(a.count, b.count);
      if (order != 0) return order > 0;
      return a.name < b.name;  // UTF-8 bytes order as code points
    });
    const int64_t size = static_cast<int64_t>(items.size());
    // A negative K leaves off that many items at the end: of 5 items, -2 keeps 5 - 2 = 3, and -9
    // is clamped to -5 and keeps none.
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
    // A column without missing cells keeps its type and contents.
    if (!anyMissing) continue;
    if (column.type() == table::ColumnType::Text) {
      table::TextColumnBuilder builder;
      builder.reserve(column.size());
      for (std::size_t row = 0; row < column.size(); ++row) builder.append(column.isMissing(row) ? std::string_view() : column.textAt(row));
      out.replace(c, builder.finish());
      continue;
    }
    // Empty text cannot stand in a typed column, so a non-text column with gaps becomes one of
    // objects, its other cells kept as they were.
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
  // Maps a code of the source column to the code of its rewritten text in the builder. The two
  // differ, as the builder numbers its own texts.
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
  // The test comes before the multiplication, so nothing overflows. With 922337203685477580 read
  // and 8 next, (limit - 8) / 10 is 922337203685477579, which is smaller, so the value becomes the
  // limit and stays there.
  for (char c : text) value = value > (limit - static_cast<uint64_t>(c - '0')) / 10 ? limit : value * 10 + static_cast<uint64_t>(c - '0');
  // A negative entry saturates at minus the largest value, so the negation cannot overflow.
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

}  // namespace veltora::workbench
