/*
 * Loads a table once into an in-memory SQLite table named `data` and answers SQL statements from
 * it. The constructor creates the table, inserts the rows in one transaction with the row labels
 * as first column, and installs the authorizer last. Each query then compiles a single statement
 * on that shared connection, collects its rows column by column and builds a new table from them.
 * SQLite failures become one of two fixed messages, depending on whether loading or querying
 * failed.
 */
#include "basicstats/toolbox/sql_query.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/platform/error.h"
#include "core/table/cell.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

constexpr const char* kUnsupported = "不支持该表格。";
constexpr const char* kBadStatement = "SQL语句有误。";
constexpr size_t kBatchRows = 10000;

// Inner quotes are doubled, as SQL requires: a"b becomes "a""b". Without this, such a heading
// would end the identifier early.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The declared type of a column: whole numbers INTEGER, decimals REAL, the rest TEXT.
const char* declaredType(const Column& column) {
  switch (column.type()) {
    case ColumnType::Int64:
    case ColumnType::Bool: return "INTEGER";
    case ColumnType::Float64: return "REAL";
    default: return "TEXT";
  }
}

// Refuses what could reach beyond the window's own database.
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
  // A denied action makes SQLite fail the compilation, so the user sees kBadStatement and nothing
  // runs.
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  return SQLITE_OK;
}

// Only blanks, comments and ";" after the statement.
bool onlyTrailing(const char* rest) {
  for (const char* at = rest; *at;) {
    if (std::isspace(static_cast<unsigned char>(*at)) || *at == ';') {
      ++at;
    } else if (at[0] == '-' && at[1] == '-') {
      while (*at && *at != '\n') ++at;
    } else if (at[0] == '/' && at[1] == '*') {
      const char* end = std::strstr(at + 2, "*/");
      if (!end) return true;  // an open comment runs to the end
      at = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Releases the compiled statement on every way out, including a throw. Finalizing a null handle
// does nothing, so an unused one needs no test. It must not be copied, or the handle would be
// finalized twice.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

}  // namespace

SqlTable::SqlTable(const Table& data) {
  try {
    connection_ = workbench::openSqliteMemory();
  } catch (const Error&) {
    throw Error(kUnsupported);
  }
  db_ = connection_.handle();
  // The label column avoids a clash with a data column "index", since SQLite rejects a table with
  // two columns of the same name.
  const std::string indexName = data.has("index") ? "level_0" : "index";
  std::string create = "CREATE TABLE data (" + quoted(indexName) + " INTEGER";
  std::string tuple = "(?";
  for (size_t position = 0; position < data.columnCount(); ++position) {
    create += ", " + quoted(data.name(position)) + " " + declaredType(data.column(position));
    tuple += ", ?";
  }
  create += ")";
  tuple += ")";
  // The rows go in as batches of kBatchRows, each through multi-row inserts of as many rows as the
  // connection's limit on parameters allows.
  const size_t width = data.columnCount() + 1;
  const size_t parameterLimit = static_cast<size_t>(std::max(1, workbench::sqliteParameterLimit(db_)));
  // With a limit of 32766 parameters and a width of 10, one insert takes 3276 rows, and a full
  // batch of 10000 is three such inserts plus one of 172. A table wider than the limit is tried
  // one row at a time and fails when compiled.
  const size_t rowsPerInsert = std::clamp<size_t>(parameterLimit / width, 1, kBatchRows);
  const auto prepare = [&](size_t rows, Statement& statement) {
    std::string insert = "INSERT INTO data VALUES " + tuple;
    for (size_t row = 1; row < rows; ++row) insert += ", " + tuple;
    // The old handle is released before reuse, and cleared so that it cannot be finalized again.
    sqlite3_finalize(statement.handle);
    statement.handle = nullptr;
    if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK) throw Error(kUnsupported);
  };
  if (sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw Error(kUnsupported);
  sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  // `full` serves the regular inserts and `shorter` the remainder at a batch's end. The latter is
  // compiled again only when its row count changes: in the example above, 25000 rows need it for
  // 172 rows, reused in the second batch, and then for 1724.
  Statement full, shorter;
  size_t shorterRows = 0;
  prepare(rowsPerInsert, full);
  const Column labels = data.rowLabels();
  std::vector<const Column*> columns;
  std::vector<bool> inText;
  for (size_t position = 0; position < data.columnCount(); ++position) {
    columns.push_back(&data.column(position));
    // The view compares the characters; comparing the two pointers would not be reliable.
    inText.push_back(std::string_view(declaredType(data.column(position))) == "TEXT");
  }
  // `toText`: the cell goes to a TEXT column, which would turn a decimal into a text of 15
  // significant digits; it gets the decimal's shortest round-trip text (textForm) instead.
  const auto bind = [&](sqlite3_stmt* statement, int slot, const Cell& cell, bool toText) {
    switch (cell.kind()) {
      case Cell::Kind::Missing:
      case Cell::Kind::None: sqlite3_bind_null(statement, slot); break;
      case Cell::Kind::Bool: sqlite3_bind_int64(statement, slot, cell.asBool() ? 1 : 0); break;
      case Cell::Kind::Int: sqlite3_bind_int64(statement, slot, cell.asInt()); break;
      case Cell::Kind::Float:
        if (toText) {
          const std::string text = table::textForm(cell);
          // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the local string
          // is gone before the statement is stepped.
          sqlite3_bind_text(statement, slot, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_double(statement, slot, cell.asFloat());
        }
        break;
      case Cell::Kind::DateTime: {
        std::string text = table::dateTimeText(cell.asDateTime());
        // Whole seconds get a zero fraction, so they have the same form as times with one when
        // compared as text.
        if (text.find('.') == std::string::npos) text += ".000000";
        sqlite3_bind_text(statement, slot, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
      }
      default: {
        const std::string text = table::textForm(cell);
        sqlite3_bind_text(statement, slot, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
  };
  for (size_t batch = 0; batch < data.rowCount(); batch += kBatchRows) {
    const size_t batchEnd = std::min(data.rowCount(), batch + kBatchRows);
    for (size_t first = batch; first < batchEnd; first += rowsPerInsert) {
      const size_t rows = std::min(rowsPerInsert, batchEnd - first);
      if (rows != rowsPerInsert && rows != shorterRows) {
        prepare(rows, shorter);
        shorterRows = rows;
      }
      sqlite3_stmt* statement = rows == rowsPerInsert ? full.handle : shorter.handle;
      // A statement that has been stepped must be reset before it accepts new values. Old bindings
      // survive the reset, but each slot is bound again below.
      sqlite3_reset(statement);
      for (size_t row = 0; row < rows; ++row) {
        // Parameters are numbered from 1 through the whole insert. With a width of 4, row 2 has
        // base 8: its label goes to slot 9 and its three cells to slots 10 to 12.
        const int base = static_cast<int>(row * width);
        bind(statement, base + 1, labels.at(first + row), false);
        for (size_t position = 0; position < columns.size(); ++position)
          bind(statement, base + static_cast<int>(position) + 2, columns[position]->at(first + row), inText[position]);
      }
      if (sqlite3_step(statement) != SQLITE_DONE) throw Error(kUnsupported);
    }
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw Error(kUnsupported);
  // From here on, statements compiled on this connection pass through `authorize`; the loading
  // above is finished by then.
  workbench::setSqliteAuthorizer(db_, authorize, nullptr);
}

SqlTable::~SqlTable() = default;

Table SqlTable::query(const std::string& sql) {
  Statement statement;
  const char* rest = nullptr;
  // SQLite compiles only the first statement and points `rest` behind it. Blank or comment-only
  // input succeeds without a handle, hence the second test.
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement.handle, &rest) != SQLITE_OK ||
      !statement.handle)
    throw Error(kBadStatement);
  // Checked before the first step, so "SELECT 1; DROP TABLE data" is refused without running
  // either part.
  if (rest && !onlyTrailing(rest)) throw Error(kBadStatement);
  const int columns = sqlite3_column_count(statement.handle);
  std::vector<std::string> names;
  for (int column = 0; column < columns; ++column) names.emplace_back(sqlite3_column_name(statement.handle, column));
  std::vector<std::vector<Cell>> cells(static_cast<size_t>(columns));
  for (;;) {
    const int step = sqlite3_step(statement.handle);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) throw Error(kBadStatement);
    for (int column = 0; column < columns; ++column) {
      Cell cell;
      // The type is asked per value, not per column, because SQLite lets one result column mix
      // types. NULL leaves the cell as constructed.
      switch (sqlite3_column_type(statement.handle, column)) {
        case SQLITE_INTEGER: cell = Cell::integer(sqlite3_column_int64(statement.handle, column)); break;
        case SQLITE_FLOAT: cell = Cell::number(sqlite3_column_double(statement.handle, column)); break;
        case SQLITE_NULL: break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, column));
          // The length is read after the text, as SQLite advises, and passed on so that a zero
          // byte does not cut the value short.
          cell = Cell::text(std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement.handle, column))));
        }
      }
      cells[static_cast<size_t>(column)].push_back(std::move(cell));
    }
  }
  // Statements that return no columns, such as an UPDATE, end in an error instead of an empty
  // table.
  if (columns == 0) throw Error(kBadStatement);
  const size_t rows = cells.empty() ? 0 : cells.front().size();
  Table result(rows);
  for (int column = 0; column < columns; ++column) {
    // Drops the row labels if they were stored under this name; stored as "index", they come back
    // as a normal column when selected.
    if (names[static_cast<size_t>(column)] == "level_0") continue;
    result.append(names[static_cast<size_t>(column)], Column::fromCells(cells[static_cast<size_t>(column)]));
  }
  return result;
}

}  // namespace veltora::basicstats
