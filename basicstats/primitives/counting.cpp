/*
 * Counts the cells of a column by value equality and tests texts for keywords; the highest count
 * is read off the count dictionary, and the keyword test given one text cuts it into characters
 * and hands them to the list form.
 */
#include "basicstats/primitives/counting.h"

#include "core/table/aggregate.h"
#include "core/text/unicode.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;

int64_t STAT_countpx(const Column& x, const Cell& y) { return static_cast<int64_t>(table::countEqual(x, y)); }

int64_t STAT_countnpx(const Column& x, const std::vector<Cell>& y) {
  int64_t count = 0;
  for (size_t row = 0; row < x.size(); ++row) {
    const Cell value = x.at(row);
    bool among = false;
    // A missing cell skips the search and so counts as outside the set: the cells 1, 2 and missing
    // against the set {1} give 2.
    if (!value.isNa()) {
      for (const Cell& member : y) {
        if (!member.isNa() && table::sameValue(value, member)) {
          among = true;
          break;
        }
      }
    }
    count += !among;
  }
  return count;
}

Cell STAT_countx(const Column& x) {
  const auto aggregator = table::makeAggregator(table::AggSpec("x", table::Agg::ValueCounts), x);
  const auto state = aggregator->newState();
  for (uint32_t row = 0; row < x.size(); ++row) state->consume(row);
  return state->finish();
}

Cell STAT_get_max(const Column& x) {
  const Cell counts = STAT_countx(x);
  if (counts.asMap().empty()) return Cell::missing();
  // The most frequent value comes first in the dictionary, so its entry holds the maximum, also
  // when several values tie.
  return counts.asMap().front().second;
}

std::optional<int64_t> STAT_judge_x(const std::string& a, const std::vector<std::string>& b) {
  for (const std::string& item : b)
    if (a.find(item) != std::string::npos) return 1;
  return std::nullopt;
}

std::optional<int64_t> STAT_judge_x(const std::string& a, const std::string& b) {
  std::vector<std::string> items;
  std::size_t offset = 0;
  while (offset < b.size()) {
    const std::size_t start = offset;
    // Decoding moves `offset` past one whole character, so a multi-byte character stays one item
    // instead of several stray bytes.
    text::decodeUtf8(b, offset);
    items.push_back(b.substr(start, offset - start));
  }
  return STAT_judge_x(a, items);
}

}  // namespace veltora::basicstats
