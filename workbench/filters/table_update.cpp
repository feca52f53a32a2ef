/*
 * Joins two tables on a key column through a hash index of the second table's keys. storedKey
 * turns a cell into a tagged string, the index lists the second table's rows under it, and a pass
 * over the first table sorts its rows into matched pairs and unmatched ones. The two groups are
 * built with the same column order and then stacked.
 */
#include "workbench/filters/table_update.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/table/ops.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;

namespace {

// The key of a cell as stored: numbers by value (1, 1.0 and True alike), texts by content, dates by
// instant; nothing for a missing value.
std::optional<std::string> storedKey(const Column& column, std::size_t row) {
  if (column.isNa(row)) return std::nullopt;
  const Cell cell = column.at(row);
  switch (cell.kind()) {
    // The leading letter keeps kinds apart: the number 1 becomes "n1" and the text "1" becomes
    // "t1", so they do not match.
    case Cell::Kind::Int: return "n" + std::to_string(cell.asInt());
    case Cell::Kind::Bool: return std::string(cell.asBool() ? "n1" : "n0");
    case Cell::Kind::Float: {
      const double value = cell.asFloat();
      if (value == static_cast<double>(static_cast<int64_t>(value)) && std::abs(value) < 9e18) {
        return "n" + std::to_string(static_cast<int64_t>(value));
      }
      return "f" + table::textForm(cell);
    }
    case Cell::Kind::DateTime: return "d" + std::to_string(cell.asDateTime().ns);
    case Cell::Kind::Text: return "t" + cell.asText();
    default: return "o" + table::textForm(cell);
  }
}

}  // namespace

std::vector<std::string> commonColumns(const Table& df1, const Table& df2) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& name : df1.names()) {
    // insert reports false for a name already taken, which drops repeats.
    if (df2.has(name) && seen.insert(name).second) out.push_back(name);
  }
  return out;
}

Table Small_update_df(const Table& df1, const Table& df2, const std::string& key_column) {
  if (!df1.has(key_column)) throw Error(table::missingColumnMessage(key_column));
  if (!df2.has(key_column)) throw Error(table::missingColumnMessage(key_column));
  const Column& key1 = df1.column(key_column);
  const Column& key2 = df2.column(key_column);
  std::unordered_map<std::string, std::vector<uint32_t>> rowsOfKey;
  for (std::size_t row = 0; row < key2.size(); ++row) {
    // Rows are added in ascending order, which later fixes the order of the joined rows for a
    // repeated key.
    if (auto key = storedKey(key2, row)) rowsOfKey[*key].push_back(static_cast<uint32_t>(row));
  }
  std::vector<std::string> update, base;
  for (const std::string& name : df1.names()) {
    if (name != key_column && df2.has(name)) update.push_back(name);
    else base.push_back(name);
  }
  std::vector<uint32_t> joinedLeft, joinedRight, unmatched;
  for (std::size_t row = 0; row < key1.size(); ++row) {
    const std::optional<std::string> key = storedKey(key1, row);
    // A missing key is sent straight to end(), so its row counts as unmatched.
    auto found = key ? rowsOfKey.find(*key) : rowsOfKey.end();
    if (found == rowsOfKey.end()) {
      unmatched.push_back(static_cast<uint32_t>(row));
      continue;
    }
    // One output row per match: a key found at rows 2 and 5 of `df2` yields two joined rows. The
    // two position lists grow together and must stay equal in length, since the columns taken from
    // them form one table.
    for (uint32_t match : found->second) {
      joinedLeft.push_back(static_cast<uint32_t>(row));
      joinedRight.push_back(match);
    }
  }
  std::vector<std::string> order = base;
  order.insert(order.end(), update.begin(), update.end());
  Table joined(joinedLeft.size());
  for (const std::string& name : base) joined.append(name, df1.column(name).take(joinedLeft));
  for (const std::string& name : update) joined.append(name, df2.column(name).take(joinedRight));
  // The same column order as `joined`, so both parts line up when stacked.
  const Table kept = df1.take(unmatched).select(order);
  // With no unmatched rows the joined part is the whole result; with no matches the first table's
  // rows come back, still with the shared columns moved last.
  if (kept.rowCount() == 0) return joined;
  if (joined.rowCount() == 0) return kept;
  return table::concat({joined, kept});
}

}  // namespace veltora::workbench
