// Reading a few columns of every row of a table straight from the database file, without SQLite's
// statement machinery: the table's B-tree pages are read in runs into one buffer and each row's
// record is decoded in place. It serves whole-table passes (the grouping's value lists) where
// SQLite's per-row work is most of the time.
//
// The direct read is only taken when it gives exactly what "SELECT columns FROM table" gives: a
// rollback-journal file (not WAL) in UTF-8, an ordinary rowid table, no column read that is part of
// a primary key or has REAL affinity (SQLite turns stored integers of such columns back into
// reals), and every row holding all of the table's columns. A read transaction of `db` is held for
// the whole pass, so no writer can change the file meanwhile. Whenever one of these does not hold,
// or a page does not look as the file format says, `scanColumns` returns false and the caller reads
// through SQLite instead (its rows callback may then have seen some rows already). Damage includes
// what SQLite itself refuses (an empty page below the root, a page past the header's page count,
// a record whose fields do not fill it) and a page reached a second time (a loop, or a page shared
// by two parents or two records): each page is read at most once, so a pass costs no more than
// reading the file.
//
// Engine only; one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

namespace veltora::workbench::database {

// One value as SQLite's value functions give it: `type` is SQLITE_NULL, SQLITE_INTEGER,
// SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB; `bytes` of a text or blob stay valid during the call.
struct RecordValue {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;
};

// Calls `row` with the values of `columns` (in that order) for every row of `table` in rowid
// order, reading the main database file of `db`. False when the file cannot be read directly (see
// above).
bool scanColumns(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                 const std::function<void(const RecordValue*)>& row);
// The same with each row's rowid.
bool scanRows(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
              const std::function<void(int64_t rowid, const RecordValue*)>& row);
// The same pass cut into parts read side by side on the process's worker threads: `parts` is called
// once, before any row, with the number of parts; then `row` with each row and its part. The rows
// of a part come in rowid order, and every row of a part comes before those of the next part in
// rowid order, so joining what each part gathered, part by part, gives the rows of scanRows. The
// parts depend on the file alone, not on the number of threads; `row` is called from several
// threads at once, for different parts. `db` must not be used meanwhile.
bool scanRowsInParts(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                     const std::function<void(size_t count)>& parts,
                     const std::function<void(size_t part, int64_t rowid, const RecordValue*)>& row);

// The same values through an SQLite statement's result column.
RecordValue recordValue(sqlite3_stmt* stmt, int index);

// How SQLite compares the texts of a column when it groups by it: the column's declared collation.
// A file can only name the built-in ones (a table naming another cannot be read at all).
enum class Collation { Binary, NoCase, RTrim };
std::vector<Collation> collationsOf(sqlite3* db, const std::string& table, const std::vector<std::string>& columns);

// Appends a form of the value under which equal values (as SQLite groups them, texts under
// `collation`) are equal bytes.
void appendKey(std::string& key, const RecordValue& value, Collation collation = Collation::Binary);

}  // namespace veltora::workbench::database
