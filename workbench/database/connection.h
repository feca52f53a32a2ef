// SQLite files of the database tools: quoting in one place, the connection that writes, one
// prepared statement at a time, and the reading of a result into a table.
//
// Two kinds of connection. Tools that only read (the query builder, the grouping, the signal
// dialog) use SignalDatabase (workbench/signals/signal_database.h): opened read-only and never
// created, no ATTACH, no extensions, and an authorizer that lets statements only read. Tools that
// write use WritableDatabase: read-write (created only when asked), ATTACH and extensions off.
//
// Identifiers are always quoted; values are bound, except in the query builder's clause, which
// the user reads and edits and which holds SQL string literals (sqlLiteral). Report codes
// (报告编码, 报告表编码) read back from a file are always text.
//
// Engine only (no Tk); a connection is used by one thread at a time. Failures throw SqliteError,
// whose message is a Chinese sentence naming the file (callers put the action in front). Every
// connection is opened through workbench/sqlite/connection.h.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/error.h"
#include "core/table/table.h"
#include "workbench/signals/signal_database.h"
#include "workbench/sqlite/connection.h"

namespace veltora::workbench::database {

// A failure of a database file (workbench/sqlite/connection.h): what() is a Chinese sentence made
// from SQLite's code that names the file.
using workbench::SqliteError;

// "name" with every " doubled.
std::string quoteDouble(std::string_view name);
// `name` with every ` doubled (the grouping tool's identifiers).
std::string quoteBackquote(std::string_view name);
// 'text' with every ' doubled.
std::string sqlLiteral(std::string_view text);

// True for 报告编码 and 报告表编码, whose values are never numbers.
bool isReportCodeColumn(std::string_view name);

// The read-only connection of the tools that only read (SignalDatabase's guards), the file read
// through a mapping when `mapped` (SignalDatabase).
std::unique_ptr<SignalDatabase> openReadOnly(const std::string& path, bool mapped = true);

// A read-write connection. `create` allows a new file; otherwise a missing file is an error. Its
// rollback journals go out to the disk while they are written (writeback_vfs.h). Failures name
// the file: `path`, or for the new file of a FileReplacement (a database built beside its target,
// opened through its short path) the target.
class WritableDatabase {
 public:
  WritableDatabase(const std::filesystem::path& path, bool create);
  explicit WritableDatabase(platform::FileReplacement& file);
  WritableDatabase(const WritableDatabase&) = delete;
  WritableDatabase& operator=(const WritableDatabase&) = delete;

  sqlite3* handle() const { return db_.handle(); }
  // Runs statements without results ("BEGIN", "COMMIT", a CREATE TABLE …).
  void exec(const std::string& sql);
  // Closes now, reporting a failure (the destructor closes quietly).
  void close() { db_.close(); }

 private:
  SqliteConnection db_;
};

// One prepared statement. `single` refuses text after the first statement (the user's own SQL).
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql, bool single = true);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bindText(int index, std::string_view text);
  void bindInt(int index, int64_t value);
  void bindDouble(int index, double value);
  void bindNull(int index);
  void reset();  // for the next row of values; bindings are replaced one by one
  bool step();   // true while a row is there
  sqlite3_stmt* get() const { return stmt_.get(); }
  [[noreturn]] void fail() const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// A result that would hold more cells, or take more memory, than the reader allows; what() names
// the limit.
class ResultTooLarge : public Error {
 public:
  using Error::Error;
};

// The columns of a statement's result: their names, and for each whether its values are kept as
// text (report codes).
struct ResultColumns {
  std::vector<std::string> names;
  std::vector<bool> asText;
};
ResultColumns resultColumns(sqlite3_stmt* stmt);

// Every row of the statement as a table, columns named as the result names them and typed as their
// values come (whole numbers, decimals, texts, mixed); report-code columns keep their values as
// text. `keepColumnsWhenEmpty` false gives a table without columns when no row comes. Throws
// ResultTooLarge, before the row is read, as soon as rows × columns would pass `maxCells`, and
// before memory is taken for it as soon as the cells read would take more than `maxBytes` (the
// cells' storage as allocated, texts included; the table made from them takes at most as much
// again, column by column).
table::Table readResult(Statement& statement, bool keepColumnsWhenEmpty = true,
                        size_t maxCells = SIZE_MAX, size_t maxBytes = SIZE_MAX);

// "1024 MB", "512 KB" or "100 字节": a memory bound as the messages name it.
std::string memoryText(size_t bytes);

// The user's tables (SQLite's own sqlite_… tables left out): in the schema's order, or the first
// in name order (byte order) — nullopt when there is none.
std::vector<std::string> userTables(sqlite3* db);
std::optional<std::string> firstTableByName(sqlite3* db);
// The column names of `table` in declared order; SqliteError when there is no such table.
std::vector<std::string> tableColumns(sqlite3* db, const std::string& table);
int64_t countRows(sqlite3* db, const std::string& table);

}  // namespace veltora::workbench::database
