#include "workbench/database/duplicate_rows.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "core/table/column.h"
#include "workbench/database/connection.h"
#include "workbench/database/record_scan.h"

namespace veltora::workbench::database {

namespace {

// Every chosen column is a column of the table whose values group byte for byte.
bool groupsByBytes(sqlite3* db, const std::string& table, const std::vector<std::string>& columns) {
  for (const std::string& column : columns) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), nullptr, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK)
      return false;
    if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) return false;
  }
  return true;
}

// The keys the first pass keeps so that no second pass is needed (a few columns of a big table).
constexpr size_t kKeptKeyBytes = size_t{64} << 20;

}  // namespace

std::optional<std::vector<int64_t>> duplicateRowids(sqlite3* db, const std::string& table,
                                                   const std::vector<std::string>& columns, bool keepFirst,
                                                   const std::function<void(double)>& progress,
                                                   int64_t* rowCount) {
  if (columns.empty() || !groupsByBytes(db, table, columns)) return std::nullopt;
  const size_t width = columns.size();
  // Pass 1, in parts side by side: a hash of every row's key (appendKey: equal bytes exactly when
  // GROUP BY holds the rows equal), and the key itself while the keys of all parts together fit in
  // kKeptKeyBytes. Each part keeps to cache lines of its own and adds its keys'
  // growth to the shared count only now and then, so that the threads do not contend over every row.
  struct alignas(64) Part {
    std::vector<int64_t> rowids;
    std::vector<uint64_t> hashes;
    std::string keys;
    std::vector<size_t> keyEnds;
    size_t counted = 0;  // the bytes of `keys` already added to keptBytes
    std::string rowKey;  // the row being read
  };
  constexpr size_t kCountStep = size_t{1} << 16;
  std::vector<Part> parts;
  std::atomic<size_t> keptBytes{0};
  std::atomic<bool> keysKept{true};
  const auto addToCount = [&](Part& part) {
    const size_t grown = part.keys.size() - part.counted;
    if (keptBytes.fetch_add(grown, std::memory_order_relaxed) + grown > kKeptKeyBytes) keysKept = false;
    part.counted = part.keys.size();
  };
  if (!scanRowsInParts(
          db, table, columns, [&parts](size_t count) { parts.resize(count); },
          [&](size_t index, int64_t rowid, const RecordValue* values) {
            Part& part = parts[index];
            part.rowKey.clear();
            for (size_t c = 0; c < width; ++c) appendKey(part.rowKey, values[c]);
            part.rowids.push_back(rowid);
            part.hashes.push_back(table::hashBytes(part.rowKey));
            if (!keysKept.load(std::memory_order_relaxed)) {
              if (!part.keyEnds.empty()) part.keys = std::string(), part.keyEnds = std::vector<size_t>();
              return;
            }
            part.keys += part.rowKey;
            part.keyEnds.push_back(part.keys.size());
            if (part.keys.size() - part.counted >= kCountStep) addToCount(part);
          }))
    return std::nullopt;
  for (Part& part : parts)
    if (!part.keyEnds.empty()) addToCount(part);
  std::vector<int64_t> rowids;
  std::vector<uint64_t> hashes;
  std::string keys, key;
  std::vector<size_t> keyEnds;
  {
    size_t total = 0;
    for (const Part& part : parts) total += part.rowids.size();
    rowids.reserve(total);
    hashes.reserve(total);
    if (keysKept) {
      keys.reserve(keptBytes);
      keyEnds.reserve(total);
    }
    for (Part& part : parts) {
      rowids.insert(rowids.end(), part.rowids.begin(), part.rowids.end());
      hashes.insert(hashes.end(), part.hashes.begin(), part.hashes.end());
      if (keysKept) {
        for (size_t end : part.keyEnds) keyEnds.push_back(keys.size() + end);
        keys += part.keys;
      }
      part = Part();
    }
  }
  const size_t n = rowids.size();
  if (rowCount != nullptr) *rowCount = static_cast<int64_t>(n);
  if (progress) progress(0.5);

  // The rows whose hash another row shares: only they can have duplicates.
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return hashes[a] < hashes[b]; });
  std::vector<uint8_t> candidate(n, 0);
  size_t candidates = 0;
  for (size_t i = 1; i < n; ++i) {
    if (hashes[order[i]] != hashes[order[i - 1]]) continue;
    candidates += !candidate[order[i - 1]] + !candidate[order[i]];
    candidate[order[i - 1]] = candidate[order[i]] = 1;
  }
  std::vector<int64_t> doomed;
  if (candidates == 0) return doomed;

  // The candidates grouped by their values, in rowid order. A group keeps the key of its first
  // row and the rowid that survives so far; the others go.
  struct Group {
    size_t keyStart, keyLength;
    int64_t survivor;
    uint32_t next;  // the next group of the same hash, or kEnd
  };
  constexpr uint32_t kEnd = UINT32_MAX;
  std::vector<Group> groups;
  std::string groupKeys;
  std::unordered_map<uint64_t, uint32_t> firstGroup;
  firstGroup.reserve(candidates);
  const auto place = [&](size_t at, std::string_view rowKey) {
    uint32_t* link = &firstGroup.try_emplace(hashes[at], kEnd).first->second;
    while (*link != kEnd) {
      Group& group = groups[*link];
      if (std::string_view(groupKeys).substr(group.keyStart, group.keyLength) == rowKey) {
        if (keepFirst) {
          doomed.push_back(rowids[at]);
        } else {
          doomed.push_back(group.survivor);
          group.survivor = rowids[at];
        }
        return;
      }
      link = &group.next;
    }
    *link = static_cast<uint32_t>(groups.size());
    groups.push_back({groupKeys.size(), rowKey.size(), rowids[at], kEnd});
    groupKeys += rowKey;
  };
  if (keysKept) {
    for (size_t at = 0; at < n; ++at) {
      if (!candidate[at]) continue;
      const size_t begin = at == 0 ? 0 : keyEnds[at - 1];
      place(at, std::string_view(keys).substr(begin, keyEnds[at] - begin));
    }
  } else {
    // Pass 2: the keys of the candidates read again.
    size_t row = 0;
    bool same = true;  // the file gives the rows of the first pass again
    const bool scanned = scanRows(db, table, columns, [&](int64_t rowid, const RecordValue* values) {
      const size_t at = row++;
      if (at >= n || rowids[at] != rowid) {
        same = false;
        return;
      }
      if (!candidate[at]) return;
      key.clear();
      for (size_t c = 0; c < width; ++c) appendKey(key, values[c]);
      place(at, key);
    });
    if (!scanned || !same || row != n) return std::nullopt;
  }
  std::sort(doomed.begin(), doomed.end());
  if (progress) progress(1);
  return doomed;
}

}  // namespace veltora::workbench::database
