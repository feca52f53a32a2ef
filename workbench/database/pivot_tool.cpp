/*
 * Builds the pivot table in two stages. A GROUP BY statement yields the groups and the SQL
 * aggregates, and a byte key is kept for each result row. For the value lists a WholeCounter then
 * reads the table's rows, numbers groups and values with small ids and counts the pairs;
 * valueLists turns the counts into texts, cutting cells into items when asked. The two stages meet
 * only in the group key, so both must build it with appendKey under the same collations.
 */
#include "workbench/database/pivot_tool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/pivot.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"
#include "core/text/unicode.h"
#include "workbench/database/connection.h"
#include "workbench/database/record_scan.h"

namespace veltora::workbench::database {

namespace {

using table::Cell;
using table::Column;
using table::Table;

constexpr std::string_view kReportType = "报表类型";
constexpr std::string_view kDatabaseFile = "数据库文件";

// Callers rely on the throw: catch blocks of functions with a result end in this call and return
// nothing themselves.
[[noreturn]] void fail(const std::string& cause) { throw Error("分组失败：" + cause); }

// `asText` turns numbers into text for a result column that is to hold text; NULL stays an empty
// cell either way. Texts and blobs share the default branch, their bytes unchanged.
Cell cellOf(const RecordValue& value, bool asText) {
  switch (value.type) {
    case SQLITE_NULL: return Cell();
    case SQLITE_INTEGER: return asText ? Cell::text(std::to_string(value.integer)) : Cell::integer(value.integer);
    case SQLITE_FLOAT: return asText ? Cell::text(text::floatRepr(value.real)) : Cell::number(value.real);
    default: return Cell::text(std::string(value.bytes));
  }
}

// The text of a value in a value list.
std::string valueText(const RecordValue& value) {
  switch (value.type) {
    case SQLITE_NULL: return "None";
    case SQLITE_INTEGER: return std::to_string(value.integer);
    case SQLITE_FLOAT: return text::floatRepr(value.real);
    default: return std::string(value.bytes);
  }
}

// Takes decoded code points, because the full-width marks are three bytes long in UTF-8. The plain
// dot cuts as well, so the text "1.5" gives the items "1" and "5".
bool isSeparator(uint32_t cp) {
  return cp == ',' || cp == 0xFF1B || cp == '.' || cp == 0x3001 || cp == 0xFF0C || cp == 0x3002;
}

// Byte strings numbered in the order first met: an open-addressing table of ids, the bytes kept
// in one arena, nothing allocated per lookup.
uint64_t hashBytes(std::string_view bytes) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  const char* p = bytes.data();
  size_t n = bytes.size();
  // The length goes into the seed because the tail below is padded with zero bytes: "a" and "a"
  // followed by a zero byte load the same word and differ only here.
  uint64_t h = kMul ^ (n * 0xFF51AFD7ED558CCDULL);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    // Copied, not cast, since the string may start at any address. The word depends on the
    // machine's byte order, which does not matter while the hashes stay in memory.
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  // intern takes the slot from the low bits and the tag from the high half, so both ends of the
  // result have to be well mixed.
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  return h ^ (h >> 32);
}

// Ids run from 0 without gaps and are never given back, so callers use them as indexes into their
// own vectors. At least half of the slots stay empty, which is what ends each probe.
class ByteIds {
 public:
  ByteIds() : slots_(64, 0) {}

  // The id of `bytes`; `added` tells whether it was new.
  uint32_t intern(std::string_view bytes, bool& added) {
    const uint64_t hash = hashBytes(bytes);
    const uint64_t tag = hash & kTagBits;
    size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const uint64_t slot = slots_[at];
      // Nothing is ever removed, so a string that is present is met before the first empty slot.
      if (slot == 0) break;
      const auto id = static_cast<uint32_t>(slot) - 1;
      // The tag is a cheap first test; the bytes decide, so two strings with the same hash still
      // get separate ids.
      if ((slot & kTagBits) == tag && view(id) == bytes) {
        added = false;
        return id;
      }
    }
    const auto id = static_cast<uint32_t>(hashes_.size());
    hashes_.push_back(hash);
    arena_.append(bytes);
    ends_.push_back(arena_.size());
    // The new hash is already in the count: the 33rd string makes 33 * 2 = 66 > 64 and the table
    // goes to 128 slots. The mask must then be taken again, or the id would be placed by the old
    // size and later lookups could miss it.
    if (hashes_.size() * 2 > slots_.size()) {
      grow();
      mask = slots_.size() - 1;
    }
    place(id, mask);
    added = true;
    return id;
  }

  // A string starts where the one before it ends. The view points into the arena, which may move
  // when a new string is added, so it must be used before the next intern.
  std::string_view view(uint32_t id) const {
    const size_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(arena_).substr(begin, ends_[id] - begin);
  }
  size_t size() const { return hashes_.size(); }

 private:
  static constexpr uint64_t kTagBits = 0xFFFFFFFF00000000ULL;

  void place(uint32_t id, size_t mask) {
    size_t at = hashes_[id] & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    // Id 0 is stored as 1, so a filled slot differs from 0 even when the high half of the hash is
    // zero.
    slots_[at] = (hashes_[id] & kTagBits) | (static_cast<uint64_t>(id) + 1);
  }
  void grow() {
    // Empties the table while doubling it; the ids go back in from hashes_, without reading the
    // strings again.
    slots_.assign(slots_.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (uint32_t id = 0; id + 1 < hashes_.size(); ++id) place(id, mask);  // the new id is placed by the caller
  }

  std::vector<uint64_t> slots_;  // the hash's high half | id + 1; 0 = empty
  std::vector<uint64_t> hashes_;
  std::vector<size_t> ends_;
  std::string arena_;
};

// Rows per (group id, value id) pair, the count kept in the pair's slot so that a row touches one
// place of the table.
class PairCounts {
 public:
  PairCounts() : slots_(1024, Slot{kEmpty, 0}) {}

  // The group takes the high half: group 2 with value 5 is 0x0000000200000005.
  // WholeCounter::countBatch takes the pair apart the same way.
  static uint64_t pair(uint32_t group, uint32_t value) { return static_cast<uint64_t>(group) << 32 | value; }

  // Asks for the slot of a pair soon to be counted.
  void prefetch(uint64_t key) const { __builtin_prefetch(&slots_[mix(key) & (slots_.size() - 1)]); }

  // Counts one row of the pair; true when the pair was new.
  bool add(uint64_t key) {
    const size_t mask = slots_.size() - 1;
    size_t at = mix(key) & mask;
    for (; slots_[at].key != kEmpty; at = (at + 1) & mask)
      if (slots_[at].key == key) {
        ++slots_[at].rows;
        return false;
      }
    slots_[at] = Slot{key, 1};
    // Keeps the table at most half full, so probes end: with 1024 slots the 513th pair doubles it.
    // The pair is already stored, so grow moves it along with the rest.
    if (++size_ * 2 > slots_.size()) grow();
    return true;
  }

  int64_t rows(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = mix(key) & mask; slots_[at].key != kEmpty; at = (at + 1) & mask)
      if (slots_[at].key == key) return slots_[at].rows;
    return 0;
  }

 private:
  struct Slot {
    uint64_t key;
    int64_t rows;
  };
  // Zero cannot mark an empty slot, being the pair of group 0 and value 0. All bits set would take
  // the highest 32-bit id on both sides, far beyond what ids counted up from 0 reach.
  static constexpr uint64_t kEmpty = ~0ULL;
  // The low bits of a key hold just the value id; folding in the high half keeps one value from
  // starting at the same slot in every group.
  static uint64_t mix(uint64_t key) {
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ULL;
    return key ^ (key >> 32);
  }
  void grow() {
    std::vector<Slot> slots(slots_.size() * 2, Slot{kEmpty, 0});
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.key == kEmpty) continue;
      size_t at = mix(slot.key) & mask;
      while (slots[at].key != kEmpty) at = (at + 1) & mask;
      slots[at] = slot;
    }
    slots_.swap(slots);
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

// Entries (id, rows) of one list in the order first met.
using Entries = std::vector<std::pair<uint32_t, int64_t>>;

// "text（n）、…" by count, descending; equal counts keep the order first met.
template <typename TextOf>
std::string countList(Entries entries, const TextOf& textOf) {
  // The sort must be stable to keep ties in order: A 2, B 5, C 2 becomes "B（5）、A（2）、C（2）". It
  // works on the function's own copy of the entries.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [id, count] : entries) {
    if (!out.empty()) out += "、";
    out += textOf(id);
    out += "（";
    out += std::to_string(count);
    out += "）";
  }
  return out;
}

// The text returned leaves its parenthesis open; the caller adds the column and closes it. An
// unknown name falls through to the end, so "median" on `dose` gives COUNT(`dose`) AS
// `dose_count`.
const char* sqlFunction(const std::string& method, std::string& suffix) {
  if (method == "nunique") { suffix = "nunique"; return "COUNT(DISTINCT "; }
  if (method == "sum") { suffix = "sum"; return "SUM("; }
  if (method == "avg") { suffix = "avg"; return "AVG("; }
  if (method == "min") { suffix = "min"; return "MIN("; }
  if (method == "max") { suffix = "max"; return "MAX("; }
  suffix = "count";
  return "COUNT(";
}

// Both loops over the requested values in create_pivot_tool use this test, one skipping what the
// other takes, so a method gets exactly one column.
bool isMultiValue(const std::string& method) { return method == "ValueCounts" || method == "count_all"; }

}  // namespace

std::string sqlTag(const std::vector<std::string>& groupColumns) {
  text::PyValue list = text::PyValue::list();
  for (const std::string& name : groupColumns) list.append(text::PyValue::str(name));
  text::PyValue tag = text::PyValue::dict();
  tag.setItem(text::PyValue::str("SQL"), std::move(list));
  return text::pyRepr(tag, {.dictColon = ":"});
}

SQL_PivotTool::SQL_PivotTool(const std::string& db_path) : db_path_(db_path) {
  // With an error_code a path that cannot be examined counts as no file, instead of throwing the
  // filesystem library's own exception.
  std::error_code ec;
  if (db_path.empty() || !std::filesystem::is_regular_file(db_path, ec)) fail("数据库文件不存在：" + db_path);
  // Whole-table passes read the file in runs of pages (see record_scan.h) or through SQLite's small
  // page cache: a mapping of the file would keep every page of it resident for the tool's lifetime.
  db_ = openReadOnly(db_path, /*mapped=*/false);
  try {
    const std::vector<std::string> tables = userTables(db_->handle());
    if (tables.empty()) fail("数据库 " + db_path + " 中没有表");
    // The comparison is exact, so a table spelled "Table1" gets no preference.
    table_name_ = std::find(tables.begin(), tables.end(), "table1") != tables.end() ? "table1" : tables.front();
  } catch (const SqliteError& e) {
    fail(platform::describeFailure(e));
  }
}

std::vector<std::string> SQL_PivotTool::columns() const { return tableColumns(db_->handle(), table_name_); }

namespace {

// The whole values of a column per group, counted once; both value lists are made from it.
struct WholeCounts {
  // `groups` and `lists` are indexed by group id, `valueTexts` and `valueIsText` by value id. Each
  // pair of vectors must grow together.
  std::vector<GroupCounts> groups;  // key and rawKey set, text empty
  std::vector<Entries> lists;       // per group: (value id, rows)
  std::vector<std::string> valueTexts;
  std::vector<bool> valueIsText;
};

// Counts the rows one by one: each row's group and value are numbered by their bytes, and the
// pair's entry found in one flat table.
class WholeCounter {
 public:
  // keys_ is declared before collations_ and therefore set first, while the argument still has its
  // size; in the other order the move would have emptied it.
  explicit WholeCounter(std::vector<Collation> collations)
      : keys_(static_cast<int>(collations.size())), collations_(std::move(collations)) {
    batch_.reserve(kBatch);
  }

  // `values`: the row's group values, then the counted value.
  void add(const RecordValue* values) {
    const RecordValue& cell = values[keys_];
    // Left before the group is numbered, so a group whose cells are all NULL gets no id and no
    // list.
    if (cell.type == SQLITE_NULL) return;
    key_.clear();
    for (int i = 0; i < keys_; ++i) appendKey(key_, values[i], collations_[static_cast<size_t>(i)]);
    bool added = false;
    const uint32_t group = groupIds_.intern(key_, added);
    // The group's first row supplies the key cells; later rows, perhaps in another case under
    // NOCASE, only add to the counts.
    if (added) {
      GroupCounts entry;
      entry.rawKey = key_;
      for (int i = 0; i < keys_; ++i) entry.key.push_back(cellOf(values[i], false));
      out_.groups.push_back(std::move(entry));
      out_.lists.emplace_back();
    }
    value_.clear();
    appendKey(value_, cell);
    const uint32_t id = valueIds_.intern(value_, added);
    // A new id equals the next index of both vectors, so they grow only when intern reports a new
    // value. The text shown is that of the first cell met.
    if (added) {
      out_.valueTexts.push_back(valueText(cell));
      out_.valueIsText.push_back(cell.type == SQLITE_TEXT);
    }
    batch_.push_back(PairCounts::pair(group, id));
    if (batch_.size() == kBatch) countBatch();
  }

  WholeCounts finish() {
    // The last batch is seldom full: of 1300 counted rows, add has handled two batches of 512 and
    // 276 still wait here.
    countBatch();
    // The lists have held 0 as every count so far; the real counts are fetched from pairs_ once,
    // at the end.
    for (size_t g = 0; g < out_.lists.size(); ++g)
      for (auto& [id, rows] : out_.lists[g]) rows = pairs_.rows(PairCounts::pair(static_cast<uint32_t>(g), id));
    // The result is moved out, so finish is to be called once, after the last add.
    return std::move(out_);
  }

 private:
  // The pairs of a batch of rows are counted together, each slot asked for a few rows ahead.
  static constexpr size_t kBatch = 512, kAhead = 16;
  void countBatch() {
    for (size_t i = 0; i < batch_.size(); ++i) {
      // Only a hint: if the table grows in between, the wrong address was asked for, but the count
      // stays right.
      if (i + kAhead < batch_.size()) pairs_.prefetch(batch_[i + kAhead]);
      // add is true once per pair, so a value enters its group's list once, in the order first
      // met.
      if (pairs_.add(batch_[i])) out_.lists[batch_[i] >> 32].emplace_back(static_cast<uint32_t>(batch_[i]), 0);
    }
    batch_.clear();
  }

  int keys_;
  std::vector<Collation> collations_;  // of the group columns
  ByteIds groupIds_, valueIds_;
  PairCounts pairs_;
  WholeCounts out_;
  std::vector<uint64_t> batch_;
  std::string key_, value_;
};

WholeCounts countWholeValues(const SignalDatabase& db, const std::string& table_name, const std::string& column_name,
                             const std::vector<std::string>& group_by_columns) {
  const int keys = static_cast<int>(group_by_columns.size());
  const std::vector<Collation> collations = collationsOf(db.handle(), table_name, group_by_columns);
  std::vector<std::string> columns = group_by_columns;
  // The counted column goes last, where WholeCounter::add looks for it, at index keys_.
  columns.push_back(column_name);
  {
    // Straight from the file when its layout allows, else through a statement.
    WholeCounter counter(collations);
    if (scanColumns(db.handle(), table_name, columns, [&counter](const RecordValue* values) { counter.add(values); }))
      return counter.finish();
  }
  std::string select;
  for (const std::string& name : group_by_columns) select += quoteBackquote(name) + ", ";
  Statement statement(db.handle(), "SELECT " + select + quoteBackquote(column_name) + " FROM " + quoteBackquote(table_name));
  sqlite3_stmt* stmt = statement.get();
  // A fresh counter: whatever the scan counted before giving up went with its own, so no row is
  // counted twice.
  WholeCounter counter(collations);
  std::vector<RecordValue> values(columns.size());
  while (statement.step()) {
    for (int i = 0; i <= keys; ++i) values[static_cast<size_t>(i)] = recordValue(stmt, i);
    counter.add(values.data());
  }
  return counter.finish();
}

std::vector<GroupCounts> valueLists(const WholeCounts& counts, const std::string& column_name, bool split) {
  std::vector<GroupCounts> groups = counts.groups;
  if (!split) {
    auto textOf = [&](uint32_t id) -> const std::string& { return counts.valueTexts[id]; };
    for (size_t g = 0; g < groups.size(); ++g) groups[g].text = countList(counts.lists[g], textOf);
    return groups;
  }
  // Each distinct value is cut once into its items; the groups add up item ids.
  ByteIds itemIds;
  // Sized in full beforehand, because `items` hands out references into it.
  std::vector<std::vector<uint32_t>> itemsOf(counts.valueTexts.size());
  std::vector<bool> cut(counts.valueTexts.size(), false);
  auto items = [&](uint32_t id) -> const std::vector<uint32_t>& {
    if (cut[id]) return itemsOf[id];
    cut[id] = true;
    const std::string& cellText = counts.valueTexts[id];
    // Raised only for values that are really cut, at their first use; a cell holding the number 5
    // ends the whole split count.
    if (!counts.valueIsText[id]) fail("列 '" + column_name + "' 含有不是文本的值 " + cellText + "，不能拆分计数");
    size_t offset = 0, start = 0;
    auto piece = [&](size_t end) {
      const std::string_view item = text::strip(std::string_view(cellText).substr(start, end - start));
      bool added = false;
      // Empty pieces are dropped after stripping, so "A、、B" has two items.
      if (!item.empty()) itemsOf[id].push_back(itemIds.intern(item, added));
    };
    while (offset < cellText.size()) {
      const size_t here = offset;
      const uint32_t cp = text::decodeUtf8(cellText, offset);
      if (isSeparator(cp)) {
        // `here` is where the separator begins and `offset` where it ends. In "A、B" the piece is
        // byte 0 and the next one starts at byte 4.
        piece(here);
        start = offset;
      }
    }
    // What follows the last separator, or the whole text when there is none.
    piece(cellText.size());
    return itemsOf[id];
  };
  auto textOf = [&](uint32_t id) { return itemIds.view(id); };
  std::vector<int64_t> position;  // per item id: its place in the current group's list, -1 when absent
  for (size_t g = 0; g < groups.size(); ++g) {
    Entries list;
    for (const auto& [id, count] : counts.lists[g])
      for (const uint32_t item : items(id)) {
        // Cutting a value may have added items, so the vector is stretched to cover them, before
        // the reference below is taken.
        if (item >= position.size()) position.resize(itemIds.size(), -1);
        int64_t& at = position[item];
        if (at < 0) {
          at = static_cast<int64_t>(list.size());
          list.emplace_back(item, 0);
        }
        // Every occurrence adds the cell's full row count: "A、B、A" in 2 rows gives A 4 and B 2.
        list[static_cast<size_t>(at)].second += count;
      }
    // Clears only the places this group used, so a small group does not pay for all items of the
    // column.
    for (const auto& entry : list) position[entry.first] = -1;
    groups[g].text = countList(std::move(list), textOf);
  }
  return groups;
}

}  // namespace

std::vector<GroupCounts> SQL_PivotTool::ValueCounts(const std::string& table_name, const std::string& column_name,
                                                    bool split, const std::vector<std::string>& group_by_columns) const {
  return valueLists(countWholeValues(*db_, table_name, column_name, group_by_columns), column_name, split);
}

Table SQL_PivotTool::create_pivot_tool(const std::string& table_name, const PivotRequest& request) const {
  if (request.groupColumns.empty()) fail("请至少选择一个行标签。");
  try {
    std::string groupList, selectList;
    for (const std::string& name : request.groupColumns)
      groupList += (groupList.empty() ? "" : ", ") + quoteBackquote(name);
    // Group columns come first, so result columns 0 to keys - 1 are the group values that the row
    // keys are made from.
    selectList = groupList;
    for (const auto& [column, method] : request.values) {
      if (isMultiValue(method)) continue;
      std::string suffix;
      const char* function = sqlFunction(method, suffix);
      selectList += ", " + std::string(function) + quoteBackquote(column) + ") AS " + quoteBackquote(column + "_" + suffix);
    }
    Statement statement(db_->handle(), "SELECT " + selectList + " FROM " + quoteBackquote(table_name) + " GROUP BY " +
                                           groupList);
    sqlite3_stmt* stmt = statement.get();
    const int count = sqlite3_column_count(stmt);
    const int keys = static_cast<int>(request.groupColumns.size());
    const auto [names, asText] = resultColumns(stmt);
    std::vector<std::vector<Cell>> cells(static_cast<size_t>(count));
    std::vector<std::string> rowKeys;
    // countWholeValues asks for the same collations; with others the keys would differ and the
    // lists would not find their rows.
    const std::vector<Collation> collations = collationsOf(db_->handle(), table_name, request.groupColumns);
    while (statement.step()) {
      std::string key;
      for (int i = 0; i < keys; ++i) appendKey(key, recordValue(stmt, i), collations[static_cast<size_t>(i)]);
      rowKeys.push_back(std::move(key));
      for (int i = 0; i < count; ++i)
        cells[static_cast<size_t>(i)].push_back(cellOf(recordValue(stmt, i), asText[static_cast<size_t>(i)]));
    }
    const size_t rows = rowKeys.size();
    Table out(rows);
    for (int i = 0; i < count; ++i)
      out.append(names[static_cast<size_t>(i)],
                 rows == 0 ? Column::missing(table::ColumnType::Object, 0) : Column::fromCells(cells[static_cast<size_t>(i)]));

    std::unordered_map<std::string, WholeCounts> wholeCounts;
    for (const auto& [column, method] : request.values) {
      if (!isMultiValue(method)) continue;
      // A column with both value lists is read once.
      auto cached = wholeCounts.find(column);
      if (cached == wholeCounts.end())
        cached = wholeCounts.emplace(column, countWholeValues(*db_, table_name, column, request.groupColumns)).first;
      const std::vector<GroupCounts> lists = valueLists(cached->second, column, method == "count_all");
      // The lists by the group values themselves, in the same key form as the grouped rows.
      std::unordered_map<std::string, const std::string*> byKey;
      // The pointers lead into `lists` and are good for this turn of the loop only.
      for (const GroupCounts& group : lists) byKey[group.rawKey] = &group.text;
      std::vector<Cell> texts;
      texts.reserve(rows);
      // Follows the order of the grouped rows, so the texts line up with the columns already in
      // `out`. A key without a list is no error: the group's cells were all NULL.
      for (const std::string& key : rowKeys) {
        auto it = byKey.find(key);
        texts.push_back(it == byKey.end() ? Cell() : Cell::text(*it->second));
      }
      out.append(column + "_" + method, rows == 0 ? Column::missing(table::ColumnType::Text, 0) : Column::fromCells(texts));
    }
    // Each row carries the same tag and path, so a single row is enough to find its group again.
    const std::string tag = sqlTag(request.groupColumns);
    out.append(std::string(kReportType), Column::texts(std::vector<std::string>(rows, tag)));
    out.append(std::string(kDatabaseFile), Column::texts(std::vector<std::string>(rows, db_path_)));
    return out;
  } catch (const SqliteError& e) {
    fail(platform::describeFailure(e));
  }
}

}  // namespace veltora::workbench::database
