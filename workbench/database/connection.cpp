/*
 * Builds SQL text and moves values between SQLite and the program's tables. A WritableDatabase
 * owns one open connection; a Statement only borrows its raw handle, so it has to go before that
 * connection is closed. Values enter through the bind calls, step() moves to the next row, and
 * reset() readies the same statement for another run. readResult drives step() to the end itself,
 * collecting cells by column and making Table columns of them only afterwards. The schema helpers
 * at the end are short uses of Statement over a bare handle.
 */
#include "workbench/database/connection.h"

#include <cstring>
#include <utility>

#include "core/platform/paths.h"
#include "workbench/database/writeback_vfs.h"
#include "workbench/library/resource_db.h"

namespace veltora::workbench::database {

using table::Cell;
using table::Column;
using table::Table;

std::string quoteDouble(std::string_view name) { return quoteIdentifier(name); }

std::string quoteBackquote(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + '`';
}

// it's becomes 'it''s', so an apostrophe in the value cannot end the literal early. Backslashes
// pass unchanged: SQLite gives them no special meaning.
std::string sqlLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + '\'';
}

// Compares whole names byte for byte: a name with a space or a table prefix added does not match,
// and its numbers stay numbers.
bool isReportCodeColumn(std::string_view name) { return name == "报告编码" || name == "报告表编码"; }

namespace {

SqliteFileOptions writing(bool create) {
  SqliteFileOptions options;
  options.mode = create ? SqliteMode::Create : SqliteMode::ReadWrite;
  options.vfs = writebackVfs();
  return options;
}

void prepareForWriting(sqlite3* db) {
  sqlite3_busy_timeout(db, 2000);
  sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);  // 64 MiB for bulk inserts
}

}  // namespace

WritableDatabase::WritableDatabase(const std::filesystem::path& path, bool create)
    : db_(openSqliteFile(path, writing(create))) {
  prepareForWriting(db_.handle());
}

WritableDatabase::WritableDatabase(platform::FileReplacement& file) : db_(openSqliteFile(file, writing(true))) {
  prepareForWriting(db_.handle());
}

std::unique_ptr<SignalDatabase> openReadOnly(const std::string& path, bool mapped) {
  return std::make_unique<SignalDatabase>(path, mapped);
}

void WritableDatabase::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.handle(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the free below, because the message belongs to SQLite; it can also be null.
    const std::string text = message != nullptr ? message : std::string();
    sqlite3_free(message);
    throw SqliteError(db_.handle(), sqlite3_extended_errcode(db_.handle()), text);
  }
}

Statement::Statement(sqlite3* db, const std::string& sql, bool single) : db_(db) {
  const char* tail = nullptr;
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &prepared, &tail);
  // Owned before the checks, so a throw further down still finalizes the statement.
  stmt_.reset(prepared);
  if (rc != SQLITE_OK) throw SqliteError::inStatement(db, sql);
  // Text that is empty or only a comment prepares without an error and yields no statement.
  if (prepared == nullptr) throw SqliteError::refusal("没有可执行的语句");
  if (single && tail != nullptr) {
    // "SELECT 1; " passes; "SELECT 1; SELECT 2" is refused, and so is a comment after the
    // semicolon, as only blanks and semicolons may follow.
    for (const char* p = tail; *p != '\0'; ++p) {
      if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';')
        throw SqliteError::refusal("只能执行一条语句");
    }
  }
}

void Statement::fail() const { throw SqliteError(db_); }

void Statement::bindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may die before step() runs. Indexes
  // count from 1.
  if (sqlite3_bind_text(get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail();
}
void Statement::bindInt(int index, int64_t value) {
  if (sqlite3_bind_int64(get(), index, value) != SQLITE_OK) fail();
}
void Statement::bindDouble(int index, double value) {
  if (sqlite3_bind_double(get(), index, value) != SQLITE_OK) fail();
}
void Statement::bindNull(int index) {
  if (sqlite3_bind_null(get(), index) != SQLITE_OK) fail();
}
// The return value is dropped because it only repeats an error of the last step(), which has
// already thrown it.
void Statement::reset() { sqlite3_reset(get()); }

bool Statement::step() {
  const int rc = sqlite3_step(get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail();
}

// Takes the largest unit that divides the size exactly and never rounds: 1,572,864 bytes is "1536
// KB", 1,000 bytes is "1000 字节".
std::string memoryText(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= (size_t{1} << 10) && bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " 字节";
}

namespace {

// What a text of `size` bytes takes beside its cell: nothing within the string's own buffer, else
// its heap block (the bytes, the terminating NUL and the allocator's header, in 16-byte steps).
size_t textBytes(size_t size) {
  constexpr size_t kInline = 15;
  // 15 bytes cost nothing, 16 cost 32 and 24 cost 48.
  return size <= kInline ? 0 : ((size + 1 + 8 + 15) / 16) * 16;
}

}  // namespace

ResultColumns resultColumns(sqlite3_stmt* stmt) {
  ResultColumns columns;
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    columns.names.emplace_back(name == nullptr ? "" : name);
    columns.asText.push_back(isReportCodeColumn(columns.names.back()));
  }
  return columns;
}

Table readResult(Statement& statement, bool keepColumnsWhenEmpty, size_t maxCells, size_t maxBytes) {
  sqlite3_stmt* stmt = statement.get();
  const int count = sqlite3_column_count(stmt);
  // Rounds down to whole rows: 100 cells over 3 columns allow 33 rows. Dividing once avoids a rows
  // × columns product that could overflow, and a statement without columns has no row limit.
  const size_t mostRows = count == 0 ? SIZE_MAX : maxCells / static_cast<size_t>(count);
  const auto [names, asText] = resultColumns(stmt);
  std::vector<std::vector<Cell>> cells(static_cast<size_t>(count));
  size_t rows = 0;
  // The memory the cells take, counted before it is taken: each column's storage as allocated (it
  // grows by doubling, and while it moves the old and the new block are both held) and every text
  // longer than a cell holds itself.
  size_t held = 0;
  const auto take = [&](size_t bytes) {
    // Written as a subtraction because held + bytes could wrap around; the first test keeps
    // maxBytes - bytes from going below zero.
    if (bytes > maxBytes || held > maxBytes - bytes) {
      throw ResultTooLarge("查询结果超过 " + memoryText(maxBytes) + " 的内存上限（" + std::to_string(count) +
                           " 列，已读 " + std::to_string(rows) + " 行）");
    }
    held += bytes;
  };
  while (statement.step()) {
    // Tested after step() has found one more row, so a result of exactly mostRows rows passes.
    if (rows == mostRows) {
      throw ResultTooLarge("查询结果超过 " + std::to_string(maxCells) + " 个单元格的上限（" +
                           std::to_string(count) + " 列，已读 " + std::to_string(rows) + " 行）");
    }
    for (auto& column : cells) {
      if (column.size() < column.capacity()) continue;
      const size_t old = column.capacity();
      // Capacities run 64, 128, 256 and so on. Moving from 64 to 128 counts 192 cells for a
      // moment, then 128. Reserving here also means that push_back below never grows a column
      // uncounted.
      const size_t capacity = old == 0 ? 64 : old * 2;
      take(capacity * sizeof(Cell));  // the new block, while the old one is still held
      column.reserve(capacity);
      held -= old * sizeof(Cell);
    }
    for (int i = 0; i < count; ++i) {
      Cell cell;
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER:
          cell = asText[i] ? Cell::text(std::to_string(sqlite3_column_int64(stmt, i)))
                           : Cell::integer(sqlite3_column_int64(stmt, i));
          break;
        case SQLITE_FLOAT:
          if (asText[i]) {
            // SQLite itself writes the decimal as text, and that text is what the cell keeps.
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            take(textBytes(bytes == nullptr ? 0 : std::strlen(bytes)));
            cell = Cell::text(bytes == nullptr ? "" : bytes);
          } else {
            cell = Cell::number(sqlite3_column_double(stmt, i));
          }
          break;
        default: {
          const auto* bytes = static_cast<const char*>(sqlite3_column_type(stmt, i) == SQLITE_BLOB
                                                           ? sqlite3_column_blob(stmt, i)
                                                           : static_cast<const void*>(sqlite3_column_text(stmt, i)));
          // Asked after the text or blob call, which may convert the value and so change its
          // length. The explicit size keeps NUL bytes inside a value; an empty blob comes as a
          // null pointer with size 0.
          const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
          take(textBytes(size));
          cell = Cell::text(std::string(bytes == nullptr ? "" : bytes, size));
        }
      }
      cells[static_cast<size_t>(i)].push_back(std::move(cell));
    }
    ++rows;
  }
  Table out(rows);
  if (rows == 0 && !keepColumnsWhenEmpty) return out;
  for (int i = 0; i < count; ++i) {
    auto& columnCells = cells[static_cast<size_t>(i)];
    // Without rows there are no values to take a type from, so the type is set by whether the
    // column holds report codes.
    Column column = rows == 0 ? Column::missing(asText[i] ? table::ColumnType::Text : table::ColumnType::Object, 0)
                              : Column::fromCells(columnCells);
    std::vector<Cell>().swap(columnCells);  // each column's cells go as soon as its column is made
    out.append(names[static_cast<size_t>(i)], std::move(column));
  }
  return out;
}

std::vector<std::string> userTables(sqlite3* db) {
  Statement statement(db, "SELECT name FROM sqlite_master WHERE type='table'");
  std::vector<std::string> out;
  while (statement.step()) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    std::string text = name == nullptr ? "" : name;
    if (text.rfind("sqlite_", 0) != 0) out.push_back(std::move(text));
  }
  return out;
}

std::optional<std::string> firstTableByName(sqlite3* db) {
  std::optional<std::string> first;
  for (std::string& name : userTables(db))
    if (!first || name < *first) first = std::move(name);
  return first;
}

std::vector<std::string> tableColumns(sqlite3* db, const std::string& tableName) {
  // The result's column names, not PRAGMA table_info: a read-only connection refuses pragmas.
  Statement statement(db, "SELECT * FROM " + quoteDouble(tableName) + " LIMIT 0");
  // The names are known once the statement is prepared, so it is never stepped. A missing table
  // already fails in the Statement constructor.
  return resultColumns(statement.get()).names;
}

int64_t countRows(sqlite3* db, const std::string& tableName) {
  Statement statement(db, "SELECT COUNT(*) FROM " + quoteDouble(tableName));
  // COUNT(*) without GROUP BY gives one row even for an empty table, so the result of step() needs
  // no test.
  statement.step();
  return sqlite3_column_int64(statement.get(), 0);
}

}  // namespace veltora::workbench::database
