/*
 * Counts distinct report codes per value of a column and picks the rows that belong to a choice,
 * all by the cells' text forms. A caller checks the columns first, then fills the gaps, so that
 * cells without a value form a group of their own instead of dropping out of the counts. Counting
 * turns report codes into small integer ids, places those ids group by group in one flat array and
 * counts each id once per group. Text columns take a shorter path that uses their dictionary codes
 * as the groups. The row pickers return new tables and leave their input as it was.
 */
#include "workbench/panel/panel_model.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/table/aggregate.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

std::vector<std::string> PanelColumns::required() const { return {kReportCodeColumn, pivot, time, group}; }
// The report code stands first here, and the panel's record lookup takes the front of this list as
// the code column.
std::vector<std::string> PanelColumns::display() const { return {kReportCodeColumn, group, pivot, time}; }

// Gathers the missing names before throwing, so one message covers them; an absent column that
// serves two roles is named twice. It belongs before fillUnfilled, which looks up the position of
// these same columns.
void checkPanelColumns(const Table& df, const PanelColumns& columns) {
  std::string missing;
  for (const std::string& name : columns.required()) {
    if (df.has(name)) continue;
    missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) throw Error("缺少必要列: " + missing);
}

void fillUnfilled(Table& df, const PanelColumns& columns) {
  // One column may serve several roles, for example group and pivot at once; names already handled
  // are remembered so that it is processed a single time.
  std::vector<std::string> done;
  for (const std::string& name : columns.required()) {
    if (std::find(done.begin(), done.end(), name) != done.end()) continue;
    done.push_back(name);
    const std::size_t position = df.position(name);
    const Column& column = df.column(position);
    bool gaps = false;
    // The scan stops at the first gap, and a column without gaps is not rebuilt at all.
    for (std::size_t row = 0; row < column.size() && !gaps; ++row) gaps = column.isNa(row);
    if (!gaps) continue;
    if (column.type() == ColumnType::Text) {
      table::TextColumnBuilder builder;
      builder.reserve(column.size());
      const auto& dict = column.dictionary();
      // Maps each old dictionary code to the builder's code for the same text. The rows are then
      // copied by number, with one text lookup per dictionary entry instead of one per row.
      std::vector<uint32_t> recoded(dict.size());
      for (uint32_t code = 0; code < dict.size(); ++code) recoded[code] = builder.code(dict.at(code));
      const uint32_t filled = builder.code(kPanelFill);
      for (uint32_t code : column.codes()) builder.appendCode(code == Column::kMissingCode ? filled : recoded[code]);
      df.replace(position, builder.finish());
    } else {
      std::vector<Cell> cells;
      cells.reserve(column.size());
      for (std::size_t row = 0; row < column.size(); ++row)
        cells.push_back(column.isNa(row) ? Cell::text(kPanelFill) : column.at(row));
      df.replace(position, Column::objects(std::move(cells)));
    }
  }
}

// For a text column the dictionary code itself is the id, and the dictionary size stands for a
// missing code: with 3 texts the ids are 0 to 2, missing is 3 and `count` is 4. That `count` holds
// even if no row is missing or some text is unused, so it is a bound for sizing arrays, not the
// number of codes present.
std::vector<uint32_t> reportCodeIds(const Column& column, uint32_t& count) {
  std::vector<uint32_t> ids(column.size());
  if (column.type() == ColumnType::Text) {
    const auto codes = column.codes();
    const auto missing = static_cast<uint32_t>(column.dictionary().size());
    for (std::size_t row = 0; row < ids.size(); ++row)
      ids[row] = codes[row] == Column::kMissingCode ? missing : codes[row];
    count = missing + 1;
    return ids;
  }
  std::unordered_map<std::string, uint32_t> seen;
  for (std::size_t row = 0; row < ids.size(); ++row) {
    // The size is read before the insertion takes place, so new texts get 0, 1, 2 and so on, while
    // a repeated text keeps the id of its first row.
    auto [it, added] = seen.emplace(column.text(row), static_cast<uint32_t>(seen.size()));
    ids[row] = it->second;
  }
  count = static_cast<uint32_t>(seen.size());
  return ids;
}

std::size_t reportCount(const Table& rows, const std::string& codeColumn) {
  uint32_t count = 0;
  const std::vector<uint32_t> ids = reportCodeIds(rows.column(codeColumn), count);
  // Counts the ids that really occur instead of returning `count`, which may include ids without a
  // row: ids 0, 2, 0 with a `count` of 4 give 2.
  std::vector<uint8_t> seen(count);
  std::size_t distinct = 0;
  for (uint32_t id : ids) {
    if (!seen[id]) ++distinct;
    seen[id] = 1;
  }
  return distinct;
}

namespace {

// countReports for a text column: its dictionary codes are the groups, ordered by their texts
// (byte order, which is code-point order) only among equal counts.
Table countReportsOfText(const Column& keys, const std::string& column, const std::vector<uint32_t>& ids,
                         uint32_t codeCount) {
  const auto codes = keys.codes();
  const std::size_t groupCount = keys.dictionary().size();
  // Counting sort of the rows by group. Each group's size is tallied one slot to the right, so
  // after the running sum group g owns the places from start[g] up to, not including, start[g +
  // 1]. Codes 1, 0, 1 with report ids 5, 6, 5 give start 0, 1, 3 and ordered 6, 5, 5.
  std::vector<uint32_t> start(groupCount + 1, 0);
  for (uint32_t code : codes)
    if (code != Column::kMissingCode) ++start[code + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<uint32_t> ordered(start.back());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (std::size_t row = 0; row < codes.size(); ++row)
    if (codes[row] != Column::kMissingCode) ordered[next[codes[row]]++] = ids[row];
  // Holds the last group in which each report id was met, so nothing needs clearing between
  // groups. The initial value equals no group number, which makes the first meeting count. In the
  // example above, id 5 occurs twice in group 1 and counts once.
  std::vector<uint32_t> stamp(codeCount, UINT32_MAX);
  std::vector<int64_t> counts(groupCount, 0);
  std::vector<uint32_t> used;
  for (uint32_t group = 0; group < groupCount; ++group) {
    // A dictionary can hold texts that no row uses; they must not show up as groups with a count
    // of 0.
    if (start[group] == start[group + 1]) continue;
    used.push_back(group);
    for (uint32_t k = start[group]; k < start[group + 1]; ++k) {
      if (stamp[ordered[k]] != group) ++counts[group];
      stamp[ordered[k]] = group;
    }
  }
  // Groups by count, largest first (a counting sort); within a count, by text, on keys held
  // inline (16 bytes of the text after the prefix that the texts of the count share, big-endian)
  // so that most comparisons touch no text; texts equal in those bytes compare in full.
  const table::TextDictionary& dict = keys.dictionary();
  struct Item {
    uint64_t prefix[2];
    uint32_t code;
  };
  int64_t largest = 0;
  for (uint32_t group : used) largest = std::max(largest, counts[group]);
  // Bucket 0 takes the largest count, bucket 1 the count one lower, and so on. Counts 5, 3, 5 go
  // to buckets 0, 2, 0. The two extra slots hold the shifted tally and the end of the last bucket,
  // and keep the array valid when no group is used.
  std::vector<uint32_t> bucketStart(static_cast<std::size_t>(largest) + 2, 0);
  for (uint32_t group : used) ++bucketStart[static_cast<std::size_t>(largest - counts[group]) + 1];
  std::partial_sum(bucketStart.begin(), bucketStart.end(), bucketStart.begin());
  std::vector<Item> items(used.size());
  std::vector<uint32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
  for (uint32_t group : used) items[fill[static_cast<std::size_t>(largest - counts[group])]++].code = group;
  for (std::size_t bucket = 0; bucket + 1 < bucketStart.size(); ++bucket) {
    const auto first = items.begin() + bucketStart[bucket], last = items.begin() + bucketStart[bucket + 1];
    if (first == last) continue;
    const std::string_view head = dict.at(first->code);
    // Starts from the whole first text and shrinks to what all texts of the bucket have in common.
    // Without this, long texts with the same beginning would tie on their inline bytes and fall
    // back to the full comparison.
    std::size_t shared = head.size();
    for (auto it = first; it != last && shared > 0; ++it) {
      const std::string_view text = dict.at(it->code);
      std::size_t same = 0;
      while (same < shared && same < text.size() && text[same] == head[same]) ++same;
      shared = same;
    }
    for (auto it = first; it != last; ++it) {
      const std::string_view text = dict.at(it->code).substr(shared);
      // Zero padding lets a shorter text sort before its own extensions. A tie between padding and
      // real zero bytes is settled by the full comparison in the sort.
      char bytes[16] = {};
      std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), sizeof bytes));
      for (int word = 0; word < 2; ++word) {
        uint64_t value;
        std::memcpy(&value, bytes + word * 8, sizeof value);
        // The swap puts the first byte of the text into the highest place, so comparing two
        // integers gives the same order as comparing the bytes: "ab" becomes 0x6162 followed by
        // six zero bytes.
        it->prefix[word] = __builtin_bswap64(value);
      }
    }
    std::sort(first, last, [&](const Item& a, const Item& b) {
      if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
      if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
      return dict.at(a.code) < dict.at(b.code);
    });
  }
  std::vector<int64_t> sorted(used.size());
  for (std::size_t k = 0; k < used.size(); ++k) {
    // The items already hold the used codes, so `used` can be overwritten with them in final order
    // and then handed to the result column.
    used[k] = items[k].code;
    sorted[k] = counts[items[k].code];
  }
  Table out;
  // The codes still refer to the dictionary of `keys`, so the result shares that dictionary and no
  // text is copied.
  out.append(column, Column::textCodes(std::move(used), keys.sharedDictionary()));
  out.append(kReportCountColumn, Column::int64s(std::move(sorted)));
  return out;
}

}  // namespace

// Text columns go to countReportsOfText; other column types are grouped by groupRows and then
// counted with the same sort and stamp scheme.
Table countReports(const Table& rows, const std::string& column, const std::string& codeColumn) {
  if (rows.column(column).type() == ColumnType::Text) {
    uint32_t codeCount = 0;
    const std::vector<uint32_t> ids = reportCodeIds(rows.column(codeColumn), codeCount);
    return countReportsOfText(rows.column(column), column, ids, codeCount);
  }
  const table::GroupIndex groups = table::groupRows(rows, {column});
  uint32_t codeCount = 0;
  const std::vector<uint32_t> ids = reportCodeIds(rows.column(codeColumn), codeCount);
  // Rows ordered by group (a counting sort), then distinct codes per group by stamping.
  std::vector<uint32_t> start(groups.groupCount + 1, 0);
  // Rows without a group are skipped here and again when the ids are placed; the two conditions
  // must agree, or the ranges would not match their contents.
  for (uint32_t group : groups.groupOfRow)
    if (group != table::GroupIndex::kNoGroup) ++start[group + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<uint32_t> ordered(start.back());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (std::size_t row = 0; row < groups.groupOfRow.size(); ++row) {
    const uint32_t group = groups.groupOfRow[row];
    if (group != table::GroupIndex::kNoGroup) ordered[next[group]++] = ids[row];
  }
  std::vector<uint32_t> stamp(codeCount, UINT32_MAX);
  std::vector<int64_t> counts(groups.groupCount, 0);
  for (uint32_t group = 0; group < groups.groupCount; ++group) {
    for (uint32_t k = start[group]; k < start[group + 1]; ++k) {
      if (stamp[ordered[k]] != group) ++counts[group];
      stamp[ordered[k]] = group;
    }
  }
  std::vector<uint32_t> order(groups.groupCount);
  std::iota(order.begin(), order.end(), 0u);
  // Stability matters: groups with equal counts keep the order of their group numbers.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return counts[a] > counts[b]; });
  std::vector<int64_t> sorted(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = counts[order[k]];
  Table out;
  out.append(column, groups.keys.column(0).take(order));
  out.append(kReportCountColumn, Column::int64s(std::move(sorted)));
  return out;
}

Table rowsReading(const Table& df, const std::string& name, const std::string& text) {
  const Column& column = df.column(name);
  if (column.type() == ColumnType::Text) {
    // The positions straight from the codes: one pass, no flag per row.
    const auto& dict = column.dictionary();
    // Keeps the missing code when no dictionary text matches. That cannot select missing rows by
    // accident, because the row test below handles a missing code before it compares with
    // `wanted`.
    uint32_t wanted = Column::kMissingCode;
    for (uint32_t code = 0; code < dict.size() && wanted == Column::kMissingCode; ++code)
      if (dict.at(code) == text) wanted = code;  // dictionary texts are distinct
    // A missing cell reads "nan", so asking for "nan" returns missing cells together with cells
    // that hold that very text.
    const bool missingText = text == "nan";
    const auto codes = column.codes();
    std::vector<uint32_t> rows;
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const uint32_t code = codes[row];
      if (code == Column::kMissingCode ? missingText : code == wanted) rows.push_back(static_cast<uint32_t>(row));
    }
    return df.take(rows);
  }
  std::vector<uint8_t> keep(column.size(), 0);
  {
    for (std::size_t row = 0; row < keep.size(); ++row) keep[row] = column.text(row) == text;
  }
  return df.filter(keep);
}

Table rowsOfGroup(const Table& df, const PanelColumns& columns, const std::string& group) {
  if (group == kAllGroups) return df;
  return rowsReading(df, columns.group, group);
}

Cell reportRecord(const Table& df, const std::string& code) {
  // Several rows may carry the same code and all of them go into the record. With no match, each
  // column name maps to an empty mapping.
  const Table rows = rowsReading(df, kReportCodeColumn, code);
  table::CellMap record;
  for (std::size_t position = 0; position < rows.columnCount(); ++position) {
    table::CellMap byLabel;
    for (std::size_t row = 0; row < rows.rowCount(); ++row) byLabel.emplace_back(rows.rowLabel(row), rows.at(row, position));
    record.emplace_back(Cell::text(rows.name(position)), Cell::map(std::move(byLabel)));
  }
  return Cell::map(std::move(record));
}

Table rowsWithCodes(const Table& df, const std::vector<std::string>& codes) {
  // Only the presence of a key matters, so repeated codes in the request do not repeat rows.
  std::unordered_map<std::string, bool> wanted;
  for (const std::string& code : codes) wanted[code] = true;
  const std::size_t position = df.position(kReportCodeColumn);
  std::vector<uint8_t> keep(df.rowCount());
  for (std::size_t row = 0; row < keep.size(); ++row) keep[row] = wanted.count(df.text(row, position)) > 0;
  return df.filter(keep);
}

Table textTable(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows) {
  Table out(rows.size());
  for (std::size_t position = 0; position < columns.size(); ++position) {
    table::TextColumnBuilder builder;
    builder.reserve(rows.size());
    // A row shorter than the column list is padded with empty texts; cells beyond the last column
    // are ignored.
    for (const auto& row : rows) builder.append(position < row.size() ? row[position] : std::string());
    out.append(columns[position], builder.finish());
  }
  return out;
}

}  // namespace veltora::workbench
