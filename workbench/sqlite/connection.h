// The one way the programs open a SQLite database, and the one place where SQLite's failures become
// the text a user reads.
//
// A database file is opened read-only (never created), read-write, or read-write and created when
// missing; a database in memory is opened empty or from the bytes of a database file. Every
// connection refuses ATTACH (and so VACUUM INTO, which attaches its copy), the loading of
// extensions and the FTS3 tokenizers a statement would register by their functions' address, so
// SQL typed by a user reaches no other file and runs no library; it runs only the pragmas whose
// settings are the connection's own (those that set what every connection of the process shares,
// the temporary files' folder or the heap limits, and those that let the schema be written as raw
// text or renumbered are only read, and a pragma SQLite 3.40 does not know is refused); on a file, a
// double-quoted name that is no column is an error, never a text. These guards are set here and
// nowhere else can lift them (the built objects show that no other source calls sqlite3_limit,
// sqlite3_db_config or sqlite3_set_authorizer): a caller's own authorizer is added with
// setSqliteAuthorizer, behind the connection's. What else a caller adds (a busy time-out,
// page-cache sizes) it sets on the handle.
//
// A file that a program left with a change cut off (a hot rollback journal, or a write-ahead log
// that needs recovery) cannot be read through a read-only connection: SQLite would have to write
// the file to undo the change. A read-only open then opens the file read-write once, which undoes
// the change as any writer would, says so on the console, and reads the file read-only as asked.
//
// Every connection to a file goes through one file layer (sqliteFileLayer): SQLite's own, which
// also reaches a file being built under a hidden name beside its target through the folder the
// replacement holds open (platform::FileReplacement::shortPath), so that the hidden file, its
// journal and its write-ahead log have paths SQLite can hold wherever the target's path fits. A
// database in write-ahead-log mode whose log cannot have a name beside it (a name of 252 bytes or
// more) is read as a file nothing changes, which it is.
//
// A failure is a Chinese sentence made from SQLite's result code that names the file ("数据库文件
// a.db 已损坏", "文件 a.db 不是 SQLite 数据库", "数据库文件 a.db 正被其他程序或连接使用", …);
// SQLite's own message goes to the console. A file that cannot be opened, by SQLite or beside
// it, is named with the system's cause SQLite met; a missing table by its name; a path too long
// for SQLite's file layer with that layer's bound. A file written under a hidden name until it is
// complete (platform::FileReplacement) is named by the file the user chose.
//
// Thread-safe: a connection is used by one thread at a time; the functions have no other state.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "core/platform/error.h"

struct sqlite3;
struct sqlite3_vfs;

namespace veltora::platform {
class FileReplacement;
}  // namespace veltora::platform

namespace veltora::workbench {

// The sentence for SQLite's result `code` (an extended code is read by its primary code, but for a
// change that must be undone first) on the file `file` (empty: a database without a file); a code
// no sentence covers gives one with SQLite's code number.
std::string sqliteFailureSentence(int code, const std::string& file);

// The failure just reported: on connection `db` (nullptr when no connection was made) with result
// `code` (0: the connection's extended code). `message` is SQLite's text when the caller has it
// (sqlite3_exec's), otherwise the connection's message is taken; either goes to the console.
// Without `file`, the connection's file is named (the name it was opened under). `sql` is the
// statement's text, whose character position of the fault is named when SQLite found one in it.
std::string sqliteCause(sqlite3* db, int code, const std::string& file, std::string_view sql = {},
                        std::string_view message = {});

// A failure of a database. what() is the sentence of sqliteCause; callers put the action in front.
// The tools' own refusals, already Chinese, are made by refusal().
class SqliteError : public Error {
 public:
  // The last failure on `db` (its extended result code); `file` names the file when the
  // connection does not (a failed open).
  explicit SqliteError(sqlite3* db, const std::string& file = {});
  // A failure SQLite reported as `code`, with sqlite3_exec's `message` when there is one (empty:
  // the connection's own).
  SqliteError(sqlite3* db, int code, std::string_view message, const std::string& file = {});
  // A statement `sql` that SQLite could not prepare on `db`: the sentence names where in it.
  static SqliteError inStatement(sqlite3* db, std::string_view sql);
  // A database file `file` that SQLite could not open (`code`, on the connection `db` it may have
  // handed back): with the system's cause where SQLite met one.
  static SqliteError ofOpen(sqlite3* db, int code, const std::string& file);
  // A refusal of the tools themselves ("只能执行一条语句"), shown as it is.
  static SqliteError refusal(const std::string& text) { return SqliteError(text); }

 private:
  explicit SqliteError(const std::string& text) : Error(text) {}
};

// An open connection, closed with the object.
class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* handle() const { return db_; }
  // Closes now. Throws SqliteError when SQLite cannot close (the connection is closed anyway once
  // its last statement is finalized); the destructor closes quietly.
  void close();

  // How the opening functions below make a connection (defined where they are, so only they can).
  struct Access;

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

enum class SqliteMode {
  ReadOnly,   // an existing file, only read
  ReadWrite,  // an existing file, read and changed
  Create,     // read and changed, created when missing
};

struct SqliteFileOptions {
  SqliteMode mode = SqliteMode::ReadOnly;
  // A VFS registered with SQLite, over sqliteFileLayer (nullptr: sqliteFileLayer itself).
  const char* vfs = nullptr;
  // The name failures give the file (empty: the path as given, or the target of a file built
  // under a hidden name).
  std::string shownName;
  // Where a read-only open says that it undid a cut-off change first (nullptr: standard output).
  std::ostream* console = nullptr;
};

// SQLite's file layer holds at most 512 bytes of a path (its mxPathname), the 8 bytes that the name
// of a database's journal adds included: a database file whose path (absolute, links resolved) is
// longer than 504 bytes cannot be opened by any program. Throws SqliteError saying so, naming
// `shown` (empty: the path), for such a path; openSqliteFile refuses them alike.
void requireSqlitePath(const std::filesystem::path& path, const std::string& shown = {});

// The database file at `path`. Throws SqliteError naming the file when it cannot be opened; a
// read-only open of a file whose cut-off change cannot be undone (a read-only file or folder) is
// such a failure too. A file that is no database opens, and fails at its first statement. A file
// in write-ahead-log mode whose log cannot stand beside it (walCannotStandBeside) is opened
// read-only as unchanging (SQLite's "immutable"): asked to write it, the open fails.
SqliteConnection openSqliteFile(const std::filesystem::path& path, const SqliteFileOptions& options = {});
// The new file of `file`, a database built beside its target, through its short path: its own and
// its journal's paths fit SQLite whatever the target's path (which the caller checks with
// requireSqlitePath where the result must be a file SQLite can open). Failures name
// options.shownName, or else the target.
SqliteConnection openSqliteFile(platform::FileReplacement& file, const SqliteFileOptions& options);

// True when a file SQLite names after the database file `path` by adding `ending` ("-journal",
// "-wal") to the name of the file it opens (links resolved) is a name its folder takes.
bool sqliteNameFitsBeside(const std::filesystem::path& path, std::string_view ending);
// True when `path` is a database in write-ahead-log mode (its header says so) whose log cannot have
// a name beside it (!sqliteNameFitsBeside(path, "-wal")). No program can then write the file or
// hold a change of it in a log, so its bytes are the whole database as SQLite reads it.
bool walCannotStandBeside(const std::filesystem::path& path);

// The file layer of every connection to a file, registered on first use (never the default): a
// layer over it (workbench/database/writeback_vfs.h) hands its names on to this one.
sqlite3_vfs* sqliteFileLayer();

// Adds `callback` (nullptr: none) as the authorizer of connection `db`, asked with `data` about every
// action as sqlite3_set_authorizer's callback is; ATTACH, DETACH and the pragmas the connection
// refuses stay refused whatever it answers.
using SqliteAuthorizer = int (*)(void* data, int action, const char*, const char*, const char*, const char*);
void setSqliteAuthorizer(sqlite3* db, SqliteAuthorizer callback, void* data);

// The most parameters one statement on `db` may bind.
int sqliteParameterLimit(sqlite3* db);

// A new, empty database in memory, read and changed.
SqliteConnection openSqliteMemory();
// A database in memory holding a copy of `image`, the bytes of a database file; `readOnly` refuses
// every change. Throws SqliteError when the bytes cannot be taken; bytes that are no database fail
// at the first statement.
SqliteConnection openSqliteImage(std::span<const unsigned char> image, bool readOnly);

}  // namespace veltora::workbench
