// The database grouping's direct record reader against SQLite's own reading: the input is a
// database file. For each of its first tables the reader is asked for every column and for a few
// subsets; whenever it takes the file (returns true) SQLite must read the same table without a
// complaint and give the same rows, value for value (type, bits of a real, bytes). Anything else
// is a finding: the reader must leave to SQLite every file it cannot read exactly as SQLite does.
// Read in parts side by side, it must take and refuse the same files and give the same rows.
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "workbench/database/record_scan.h"

namespace {

using veltora::workbench::database::RecordValue;

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// A value in a form that tells every difference.
void describe(std::string& out, const RecordValue& value) {
  out += static_cast<char>('0' + value.type);
  switch (value.type) {
    case SQLITE_INTEGER: out.append(reinterpret_cast<const char*>(&value.integer), 8); break;
    case SQLITE_FLOAT: out.append(reinterpret_cast<const char*>(&value.real), 8); break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const auto size = static_cast<uint32_t>(value.bytes.size());
      out.append(reinterpret_cast<const char*>(&size), 4);
      out.append(value.bytes);
      break;
    }
    default: break;
  }
}

void compare(sqlite3* db, const std::string& table, const std::vector<std::string>& columns) {
  std::vector<std::string> direct;
  const bool read = veltora::workbench::database::scanColumns(db, table, columns, [&](const RecordValue* values) {
    std::string row;
    for (size_t i = 0; i < columns.size(); ++i) describe(row, values[i]);
    direct.push_back(std::move(row));
  });
  // Read in parts side by side, the file gives the same rows, or is refused as well.
  std::vector<std::vector<std::string>> parts;
  const bool readInParts = veltora::workbench::database::scanRowsInParts(
      db, table, columns, [&parts](size_t count) { parts.resize(count); },
      [&](size_t part, int64_t, const RecordValue* values) {
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) describe(row, values[i]);
        parts[part].push_back(std::move(row));
      });
  veltora::fuzz::check(readInParts == read, "the reader takes a file in parts that it refuses whole, or the other way");
  if (!read) return;
  std::vector<std::string> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  veltora::fuzz::check(joined == direct, "the parts give other rows than the whole pass");
  // The table's own rows in rowid order, whatever index the file may hold.
  std::string select;
  for (const std::string& column : columns) select += (select.empty() ? "" : ", ") + quoted(column);
  Statement statement = prepare(db, "SELECT " + select + " FROM " + quoted(table) + " NOT INDEXED");
  veltora::fuzz::check(statement != nullptr, "the reader read a table SQLite cannot select from");
  size_t row = 0;
  int rc;
  // SQLite may find more rows in a damaged file than the reader did (pages reached twice): one row
  // past the reader's count already tells.
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW && row <= direct.size()) {
    std::string values;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
      describe(values, veltora::workbench::database::recordValue(statement.get(), i));
    veltora::fuzz::check(row < direct.size(), "SQLite reads more rows than the reader");
    veltora::fuzz::check(values == direct[row], "a value differs from SQLite's");
    ++row;
  }
  veltora::fuzz::check(rc == SQLITE_DONE, "SQLite refuses a table the reader read");
  veltora::fuzz::check(row == direct.size(), "SQLite reads fewer rows than the reader");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora::fuzz;
  const auto file = writeInput("input.db", bytes(data, size));
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  if (opened != SQLITE_OK) return 0;
  // As the grouping reads: no mapping of the file.
  sqlite3_int64 noMapping = 0;
  sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_MMAP_SIZE, &noMapping);
  std::vector<std::string> tables;
  if (Statement list = prepare(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table' LIMIT 4")) {
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(list.get(), 0);
      if (name != nullptr) tables.emplace_back(reinterpret_cast<const char*>(name));
    }
  }
  for (const std::string& table : tables) {
    Statement all = prepare(db.get(), "SELECT * FROM " + quoted(table) + " LIMIT 0");
    if (!all) continue;
    std::vector<std::string> columns;
    for (int i = 0; i < sqlite3_column_count(all.get()) && i < 8; ++i) {
      const char* name = sqlite3_column_name(all.get(), i);
      columns.emplace_back(name == nullptr ? "" : name);
    }
    all.reset();
    if (columns.empty()) continue;
    compare(db.get(), table, columns);
    compare(db.get(), table, {columns.back()});
    compare(db.get(), table, {columns.back(), columns.front(), columns.back()});
  }
  return 0;
}
