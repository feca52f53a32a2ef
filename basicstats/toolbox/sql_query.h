// SQL over a table: a private in-memory SQLite database per window holding a copy of the table as
// `data` (the row index first, as "index", or "level_0" when the table has a column "index"),
// written in one transaction, in batches of 10,000 rows, with declared column types INTEGER, REAL
// or TEXT (a column of mixed kinds is TEXT). The user's statement runs on a connection that cannot
// attach other files or load extensions (workbench/sqlite/connection.h), one statement at a time. Not synchronised: one thread per object.
#pragma once

#include <memory>
#include <string>

#include "core/table/table.h"
#include "workbench/sqlite/connection.h"

namespace veltora::basicstats {

class SqlTable {
 public:
  // Throws Error "不支持该表格。" when the table cannot be stored.
  explicit SqlTable(const table::Table& data);
  ~SqlTable();
  SqlTable(const SqlTable&) = delete;
  SqlTable& operator=(const SqlTable&) = delete;

  // Runs one statement and reads its rows; a column "level_0" is dropped from the result. Throws
  // Error "SQL语句有误。" for an invalid statement, more than one statement (only blanks, comments
  // and ";" may follow), no result set, or a refused operation (ATTACH, extensions). A statement
  // that changed the copy keeps its change even when it is refused for having no result.
  table::Table query(const std::string& sql);

 private:
  workbench::SqliteConnection connection_;
  sqlite3* db_ = nullptr;  // connection_'s
};

}  // namespace veltora::basicstats
