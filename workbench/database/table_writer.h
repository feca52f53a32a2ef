// Writing tables into SQLite database files: saving a table as a database table (replacing it),
// appending a table by column name, the backup copy made before a file is changed in place, and the
// removal of duplicate rows.
//
// Column types of a table that is saved: whole numbers INTEGER, decimals REAL, booleans INTEGER
// (1/0), date-times TIMESTAMP ("YYYY-MM-DD HH:MM:SS" text, even when every time is 00:00), columns
// of calendar dates (table::DateKind::Date) DATE ("YYYY-MM-DD"), columns of times of day
// (DateKind::TimeOfDay) TIME ("HH:MM:SS"), texts and every other column TEXT; report-code columns
// are always TEXT. Missing values (and None) are stored as NULL. Values are bound through one
// prepared INSERT; identifiers are double-quoted.
//
// Engine only; one thread at a time per file. Failures reported by SQLite throw SqliteError with
// SQLite's text; others (a backup that cannot be copied, a file without a table) throw Error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/table/table.h"
#include "workbench/database/connection.h"

namespace veltora::workbench::database {

// The declared SQL type of a column when a table is saved.
std::string sqlType(const table::Column& column, std::string_view name);

// True for a declared type that gives its column SQLite's TEXT affinity (no "INT", and "CHAR",
// "CLOB" or "TEXT"): such a column turns a decimal bound to it into a text of 15 significant
// digits, so insertRows binds decimals there as their shortest round-trip text ("0.30000000000000004",
// "1e-300") instead, as the other writers write them.
bool textAffinity(std::string_view declared);

// Inserts every row of `df` into `tableName` under the table's column names (in `df`'s order),
// reusing one prepared statement. No transaction of its own. `declared`, when given, holds the
// declared type of the database column of each of `df`'s columns: a date at midnight then goes in as
// "YYYY-MM-DD" into a DATE column and as "YYYY-MM-DD HH:MM:SS" into any other; without it a column of
// calendar dates (DateKind::Date) gives "YYYY-MM-DD". A decimal bound to a column of TEXT affinity (by
// `declared`, else by sqlType) goes in as its shortest round-trip text (textAffinity).
// `progress` (optional) gets the rows inserted so far, now and then.
void insertRows(sqlite3* db, const std::string& tableName, const table::Table& df,
                const std::vector<std::string>& declared = {}, const std::function<void(size_t)>& progress = {});

// Drops `tableName` when it exists, creates it with the columns and types of `df` and fills it, in
// one transaction: after a failure the file is as it was. Other tables stay.
void writeTable(WritableDatabase& db, const table::Table& df, const std::string& tableName,
                const std::function<void(size_t)>& progress = {});

// Saving a table as a database file (created when missing): prints "Saving DataFrame to <path> as
// table <name>..." once the file is open, writes the table and closes the file.
//
// Every change here leaves the file as it was when it fails, and nothing beside it: a file not there
// yet is built under a hidden name beside its target and takes the target's name once complete; an
// existing file is changed in place under SQLite's journal, or, when its name leaves no room for the
// journal's name beside it ("-journal" after a name of 248 bytes or more), in a copy beside it that
// replaces it once changed (the file is held read meanwhile, so no other connection changes it in
// between). A target whose path SQLite cannot hold is refused (requireSqlitePath).
void saveTableAsDatabase(const std::filesystem::path& path, const table::Table& df, const std::string& tableName,
                         std::ostream& console, const std::function<void(size_t)>& progress = {});
// The text of the success box.
std::string savedMessage(const std::filesystem::path& path, const std::string& tableName);

// Copies `path` byte for byte to the first free name of `path` + ".backup", `path` + ".backup.1",
// ".backup.2", … and returns it: an earlier backup is never replaced. Where such a name would be
// longer than the folder takes a name (255 bytes), the file's name before its extension is cut at a
// character's boundary and marked with "~" and a hash of the whole name ("<cut>~1a2b3c4d.db.backup"),
// so that files whose names differ only beyond the cut keep apart. The copy takes its name only
// once it is whole; a failure leaves no backup file behind.
std::filesystem::path createBackup(const std::filesystem::path& path);
// Puts the backup (and its name) on the disk. Called just before the file it copies is changed, so
// that a backup is flushed while its box is read rather than before the box shows.
void flushBackup(const std::filesystem::path& backup);
// "数据库已备份到: " + the backup path.
std::string backupMessage(const std::filesystem::path& backupPath);

// Appending a table: the column sets of the table and of the file's first table (in name order,
// SQLite's own tables left out) must be equal.
struct AppendResult {
  std::string tableName;
  std::vector<std::string> columnsInDfNotInDb;  // in the table's order
  std::vector<std::string> columnsInDbNotInDf;  // in the file's order
  bool appended = false;
};
// Checks the columns and, when they agree, inserts every row by column name in one transaction.
// The mismatch lines go to `console` before returning with appended false. Error when the file has
// no table; SqliteError for SQLite's failures (nothing is then kept of the rows).
AppendResult appendTable(const std::filesystem::path& path, const table::Table& df, std::ostream& console,
                         const std::function<void(size_t)>& progress = {});
// The notice printed when the append tool starts, and its success text.
std::string appendNotice();
std::string appendedMessage(const std::string& tableName, const std::filesystem::path& path);

// Removes from `table1` every row that is not the first (smallest rowid) or, with `keepFirst`
// false, the last (largest rowid) of its group of rows equal on `columns` as SQLite's GROUP BY
// holds them (NULLs equal), in one transaction: all of them or none. The groups are found from the
// file's records where duplicate_rows.h can read them, else by SQLite. Returns the row counts
// before and after. `progress` (optional) gets the share done, 0 to 1.
std::pair<int64_t, int64_t> remove_duplicates(const std::filesystem::path& path, const std::vector<std::string>& columns,
                                              bool keepFirst = true, const std::function<void(double)>& progress = {});
// The banner of the de-duplication tool.
std::string dedupeBanner();

}  // namespace veltora::workbench::database
