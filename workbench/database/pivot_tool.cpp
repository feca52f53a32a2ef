#include "workbench/database/pivot_tool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/table/pivot.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"
#include "core/text/unicode.h"
#include "workbench/database/connection.h"

namespace veltora::workbench::database {

namespace {

using table::Cell;
using table::Column;
using table::Table;

constexpr std::string_view kReportType = "报表类型";
constexpr std::string_view kDatabaseFile = "数据库文件";

[[noreturn]] void fail(const std::string& cause) { throw Error("分组失败：" + cause); }

// Appends a form of the value under which equal values (as SQLite groups them) are equal bytes.
void appendKey(std::string& key, sqlite3_stmt* stmt, int index) {
  auto appendNumber = [&key](char tag, const void* bytes) {
    key += tag;
    key.append(static_cast<const char*>(bytes), 8);
  };
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL: key += 'N'; return;
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_column_int64(stmt, index);
      return appendNumber('I', &v);
    }
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(stmt, index);
      if (v == 0) v = 0;  // -0.0 groups with 0
      if (std::trunc(v) == v && std::fabs(v) < 9.2e18) {
        const auto whole = static_cast<int64_t>(v);
        return appendNumber('I', &whole);
      }
      return appendNumber('D', &v);
    }
    default: {
      const bool blob = sqlite3_column_type(stmt, index) == SQLITE_BLOB;
      const auto* bytes = static_cast<const char*>(blob ? sqlite3_column_blob(stmt, index)
                                                        : static_cast<const void*>(sqlite3_column_text(stmt, index)));
      const auto size = static_cast<uint32_t>(sqlite3_column_bytes(stmt, index));
      key += blob ? 'B' : 'T';
      key.append(reinterpret_cast<const char*>(&size), 4);
      if (size > 0) key.append(bytes, size);
    }
  }
}

Cell cellOf(sqlite3_stmt* stmt, int index, bool asText) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL: return Cell();
    case SQLITE_INTEGER:
      return asText ? Cell::text(std::to_string(sqlite3_column_int64(stmt, index)))
                    : Cell::integer(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT:
      return asText ? Cell::text(text::floatRepr(sqlite3_column_double(stmt, index)))
                    : Cell::number(sqlite3_column_double(stmt, index));
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_type(stmt, index) == SQLITE_BLOB
                                                            ? sqlite3_column_blob(stmt, index)
                                                            : sqlite3_column_text(stmt, index));
      return Cell::text(std::string(bytes == nullptr ? "" : bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, index))));
    }
  }
}

// The text of a value in a value list.
std::string valueText(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL: return "None";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT: return text::floatRepr(sqlite3_column_double(stmt, index));
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_type(stmt, index) == SQLITE_BLOB
                                                            ? sqlite3_column_blob(stmt, index)
                                                            : sqlite3_column_text(stmt, index));
      return std::string(bytes == nullptr ? "" : bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
    }
  }
}

bool isSeparator(uint32_t cp) {
  return cp == ',' || cp == 0xFF1B || cp == '.' || cp == 0x3001 || cp == 0xFF0C || cp == 0x3002;
}

// Entries counted in the order first met.
struct Counter {
  std::unordered_map<std::string, size_t> index;
  std::vector<std::pair<std::string, int64_t>> entries;  // text, count
  std::vector<bool> isText;                              // whole mode: the value was a text

  size_t add(const std::string& key, const std::string& shown, int64_t count) {
    auto [it, added] = index.try_emplace(key, entries.size());
    if (added) entries.emplace_back(shown, 0);
    entries[it->second].second += count;
    return it->second;
  }
};

std::string countList(std::vector<std::pair<std::string, int64_t>> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [item, count] : entries) {
    if (!out.empty()) out += "、";
    out += item + "（" + std::to_string(count) + "）";
  }
  return out;
}

const char* sqlFunction(const std::string& method, std::string& suffix) {
  if (method == "nunique") { suffix = "nunique"; return "COUNT(DISTINCT "; }
  if (method == "sum") { suffix = "sum"; return "SUM("; }
  if (method == "avg") { suffix = "avg"; return "AVG("; }
  if (method == "min") { suffix = "min"; return "MIN("; }
  if (method == "max") { suffix = "max"; return "MAX("; }
  suffix = "count";
  return "COUNT(";
}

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
  std::error_code ec;
  if (db_path.empty() || !std::filesystem::is_regular_file(db_path, ec)) fail("数据库文件不存在：" + db_path);
  db_ = openReadOnly(db_path);
  try {
    const std::vector<std::string> tables = userTables(db_->handle());
    if (tables.empty()) fail("数据库 " + db_path + " 中没有表");
    table_name_ = std::find(tables.begin(), tables.end(), "table1") != tables.end() ? "table1" : tables.front();
  } catch (const SqliteError& e) {
    fail(e.what());
  }
}

std::vector<std::string> SQL_PivotTool::columns() const { return tableColumns(db_->handle(), table_name_); }

namespace {

// The whole values of a column per group, counted once; both value lists are made from it.
struct WholeCounts {
  std::vector<GroupCounts> groups;  // key and rawKey set, text empty
  std::vector<Counter> counters;
};

WholeCounts countWholeValues(const SignalDatabase& db, const std::string& table_name, const std::string& column_name,
                             const std::vector<std::string>& group_by_columns) {
  std::string select;
  for (const std::string& name : group_by_columns) select += quoteBackquote(name) + ", ";
  Statement statement(db.handle(), "SELECT " + select + quoteBackquote(column_name) + " FROM " + quoteBackquote(table_name));
  sqlite3_stmt* stmt = statement.get();
  const int keys = static_cast<int>(group_by_columns.size());
  std::unordered_map<std::string, size_t> groupIndex;
  WholeCounts out;
  std::string key, value;
  while (statement.step()) {
    if (sqlite3_column_type(stmt, keys) == SQLITE_NULL) continue;
    key.clear();
    for (int i = 0; i < keys; ++i) appendKey(key, stmt, i);
    auto [it, added] = groupIndex.try_emplace(key, out.groups.size());
    if (added) {
      GroupCounts group;
      group.rawKey = key;
      for (int i = 0; i < keys; ++i) group.key.push_back(cellOf(stmt, i, false));
      out.groups.push_back(std::move(group));
      out.counters.emplace_back();
    }
    Counter& counter = out.counters[it->second];
    value.clear();
    appendKey(value, stmt, keys);
    auto [at, fresh] = counter.index.try_emplace(value, counter.entries.size());
    if (fresh) {
      counter.entries.emplace_back(valueText(stmt, keys), 0);
      counter.isText.push_back(sqlite3_column_type(stmt, keys) == SQLITE_TEXT);
    }
    ++counter.entries[at->second].second;
  }
  return out;
}

std::vector<GroupCounts> valueLists(const WholeCounts& counts, const std::string& column_name, bool split) {
  std::vector<GroupCounts> groups = counts.groups;
  for (size_t g = 0; g < groups.size(); ++g) {
    const Counter& counter = counts.counters[g];
    if (!split) {
      groups[g].text = countList(counter.entries);
      continue;
    }
    Counter items;
    for (size_t e = 0; e < counter.entries.size(); ++e) {
      const auto& [cellText, count] = counter.entries[e];
      if (!counter.isText[e]) fail("列 '" + column_name + "' 含有不是文本的值 " + cellText + "，不能拆分计数");
      size_t offset = 0, start = 0;
      auto piece = [&](size_t end) {
        const std::string_view item = text::strip(std::string_view(cellText).substr(start, end - start));
        if (!item.empty()) items.add(std::string(item), std::string(item), count);
      };
      while (offset < cellText.size()) {
        const size_t here = offset;
        const uint32_t cp = text::decodeUtf8(cellText, offset);
        if (isSeparator(cp)) {
          piece(here);
          start = offset;
        }
      }
      piece(cellText.size());
    }
    groups[g].text = countList(items.entries);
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
    std::vector<std::string> names;
    std::vector<bool> asText;
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      names.emplace_back(name == nullptr ? "" : name);
      asText.push_back(isReportCodeColumn(names.back()));
    }
    std::vector<std::vector<Cell>> cells(static_cast<size_t>(count));
    std::vector<std::string> rowKeys;
    while (statement.step()) {
      std::string key;
      for (int i = 0; i < keys; ++i) appendKey(key, stmt, i);
      rowKeys.push_back(std::move(key));
      for (int i = 0; i < count; ++i) cells[static_cast<size_t>(i)].push_back(cellOf(stmt, i, asText[static_cast<size_t>(i)]));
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
      for (const GroupCounts& group : lists) byKey[group.rawKey] = &group.text;
      std::vector<Cell> texts;
      texts.reserve(rows);
      for (const std::string& key : rowKeys) {
        auto it = byKey.find(key);
        texts.push_back(it == byKey.end() ? Cell() : Cell::text(*it->second));
      }
      out.append(column + "_" + method, rows == 0 ? Column::missing(table::ColumnType::Text, 0) : Column::fromCells(texts));
    }
    const std::string tag = sqlTag(request.groupColumns);
    out.append(std::string(kReportType), Column::texts(std::vector<std::string>(rows, tag)));
    out.append(std::string(kDatabaseFile), Column::texts(std::vector<std::string>(rows, db_path_)));
    return out;
  } catch (const SqliteError& e) {
    fail(e.what());
  }
}

}  // namespace veltora::workbench::database
