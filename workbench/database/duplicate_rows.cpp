#include "workbench/database/duplicate_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/table/column.h"
#include "workbench/database/connection.h"
#include "workbench/database/record_scan.h"

namespace veltora::workbench::database {

namespace {

// A field as GROUP BY compares it: a real that is a whole number within the range of 64-bit
// integers is that integer (SQLite holds 2 and 2.0 equal; -0.0 is 0).
RecordValue grouped(const RecordValue& value) {
  if (value.type != SQLITE_FLOAT) return value;
  const double real = value.real;
  if (real >= -9223372036854775808.0 && real < 9223372036854775808.0 && real == std::trunc(real)) {
    RecordValue whole;
    whole.type = SQLITE_INTEGER;
    whole.integer = static_cast<int64_t>(real);
    return whole;
  }
  return value;
}

uint64_t mixHash(uint64_t hash, uint64_t value) {
  hash = (hash ^ value) * 0x9e3779b97f4a7c15ull;
  return hash ^ (hash >> 32);
}

uint64_t groupedFieldHash(const RecordValue& value) {
  switch (value.type) {
    case SQLITE_NULL: return 0x4e554c4cull;
    case SQLITE_INTEGER: return mixHash(1, static_cast<uint64_t>(value.integer));
    case SQLITE_FLOAT: {
      uint64_t bits;
      std::memcpy(&bits, &value.real, sizeof bits);
      return mixHash(2, bits);
    }
    case SQLITE_TEXT: return mixHash(3, table::hashBytes(value.bytes));
    default: return mixHash(4, table::hashBytes(value.bytes));
  }
}

// The fields one after the other, each as its class and its value, so that two keys are equal
// exactly when GROUP BY holds the rows equal.
void appendGroupedKey(std::string& key, const RecordValue& value) {
  key.push_back(static_cast<char>(value.type));
  switch (value.type) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER: key.append(reinterpret_cast<const char*>(&value.integer), sizeof value.integer); return;
    case SQLITE_FLOAT: key.append(reinterpret_cast<const char*>(&value.real), sizeof value.real); return;
    default: {
      const uint64_t length = value.bytes.size();
      key.append(reinterpret_cast<const char*>(&length), sizeof length);
      key.append(value.bytes);
    }
  }
}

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
  // Pass 1, in parts side by side: a hash of every row, and its key while the keys of all parts
  // together fit in kKeptKeyBytes. Each part keeps to cache lines of its own and adds its keys'
  // growth to the shared count only now and then, so that the threads do not contend over every row.
  struct alignas(64) Part {
    std::vector<int64_t> rowids;
    std::vector<uint64_t> hashes;
    std::string keys;
    std::vector<size_t> keyEnds;
    size_t counted = 0;  // the bytes of `keys` already added to keptBytes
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
            uint64_t hash = 0x243f6a8885a308d3ull;
            for (size_t c = 0; c < width; ++c) hash = mixHash(hash, groupedFieldHash(grouped(values[c])));
            part.rowids.push_back(rowid);
            part.hashes.push_back(hash);
            if (!keysKept.load(std::memory_order_relaxed)) {
              if (!part.keyEnds.empty()) part.keys = std::string(), part.keyEnds = std::vector<size_t>();
              return;
            }
            for (size_t c = 0; c < width; ++c) appendGroupedKey(part.keys, grouped(values[c]));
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
      for (size_t c = 0; c < width; ++c) appendGroupedKey(key, grouped(values[c]));
      place(at, key);
    });
    if (!scanned || !same || row != n) return std::nullopt;
  }
  std::sort(doomed.begin(), doomed.end());
  if (progress) progress(1);
  return doomed;
}

}  // namespace veltora::workbench::database
