#include "basicstats/primitives/search_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/thread_pool.h"

namespace veltora::basicstats {

namespace {

// Dense ids for 64-bit keys, in order of first appearance (open addressing).
class PairIds {
 public:
  explicit PairIds(size_t expected) {
    size_t size = 1024;
    while (size < expected * 2) size *= 2;
    keys_.assign(size, kFree);
    ids_.assign(size, 0);
  }
  uint32_t idOf(uint64_t key) {
    uint64_t h = key * 0x9e3779b97f4a7c15ull;
    size_t i = static_cast<size_t>(h >> 20) & (keys_.size() - 1);
    while (keys_[i] != kFree) {
      if (keys_[i] == key) return ids_[i];
      i = (i + 1) & (keys_.size() - 1);
    }
    keys_[i] = key;
    ids_[i] = count_;
    return count_++;
  }

 private:
  static constexpr uint64_t kFree = UINT64_MAX;
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> ids_;
  uint32_t count_ = 0;
};

}  // namespace

table::Column searchText(const table::Table& table, const std::vector<std::string>& columns) {
  std::vector<const table::Column*> sources;
  sources.reserve(columns.size());
  for (const std::string& name : columns) sources.push_back(&table.column(name));
  bool allText = true;
  for (const table::Column* column : sources) allText = allText && column->type() == table::ColumnType::Text;
  // One text column is its own search text.
  if (allText && sources.size() == 1) return *sources[0];
  if (allText && !sources.empty()) {
    // Rows with the same cells share one search text, joined once: the cells' codes are folded
    // column by column into one id per distinct combination.
    const size_t rows = table.rowCount();
    // A missing cell is 0, a text its code + 1.
    const auto slot = [](uint32_t code) { return code == table::Column::kMissingCode ? 0u : code + 1; };
    std::vector<uint32_t> id(rows);
    for (size_t row = 0; row < rows; ++row) id[row] = slot(sources[0]->codes()[row]);
    for (size_t i = 1; i < sources.size(); ++i) {
      PairIds pairs(rows);
      const auto codes = sources[i]->codes();
      for (size_t row = 0; row < rows; ++row) id[row] = pairs.idOf(uint64_t{id[row]} << 32 | slot(codes[row]));
    }
    // The ids count up in order of first appearance: each one's text is joined from its first row,
    // block by block on the worker threads, and entered in id order, so the codes come out as a
    // row-by-row pass gives them.
    std::vector<uint32_t> firstRow;
    // The combination of missing cells only has no text, as its rows have none.
    const auto anyCell = [&sources](size_t row) {
      for (const table::Column* column : sources)
        if (!column->isMissing(row)) return true;
      return false;
    };
    for (size_t row = 0; row < rows; ++row)
      if (id[row] == firstRow.size()) firstRow.push_back(static_cast<uint32_t>(row));
    const auto join = [&sources](size_t row, std::string& joined) {
      joined.clear();
      for (size_t i = 0; i < sources.size(); ++i) {
        if (i > 0) joined += '\n';
        if (!sources[i]->isMissing(row)) joined += sources[i]->textAt(row);
      }
    };
    table::TextColumnBuilder builder;
    builder.reserve(rows);
    std::vector<uint32_t> joinedCode(firstRow.size());
    constexpr size_t kBlock = 8192;
    std::vector<std::string> joined(std::min(kBlock, firstRow.size()));
    std::vector<uint32_t> tags(joined.size());
    for (size_t begin = 0; begin < firstRow.size(); begin += kBlock) {
      const size_t end = std::min(firstRow.size(), begin + kBlock);
      platform::parallelFor(end - begin, 512, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
          join(firstRow[begin + i], joined[i]);
          tags[i] = table::TextColumnBuilder::tagOf(joined[i]);
        }
      });
      for (size_t i = begin; i < end; ++i)
        joinedCode[i] = anyCell(firstRow[i]) ? builder.codeTagged(joined[i - begin], tags[i - begin]) : table::Column::kMissingCode;
    }
    for (size_t row = 0; row < rows; ++row) builder.appendCode(joinedCode[id[row]]);
    return builder.finish();
  }
  table::TextColumnBuilder builder;
  builder.reserve(table.rowCount());
  std::string joined;
  for (size_t row = 0; row < table.rowCount(); ++row) {
    joined.clear();
    bool any = false;
    for (size_t i = 0; i < sources.size(); ++i) {
      if (i > 0) joined += '\n';
      const table::Column& column = *sources[i];
      if (column.isNa(row)) continue;
      any = true;
      if (column.type() == table::ColumnType::Text) {
        joined += column.textAt(row);
      } else {
        joined += column.text(row);
      }
    }
    if (any) {
      builder.append(joined);
    } else {
      builder.appendMissing();
    }
  }
  return builder.finish();
}

}  // namespace veltora::basicstats
