#include "workbench/sqlite/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/failure_text.h"
#include "tests/support/cut_off_change.h"
#include "tests/support/long_paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"

namespace veltora::workbench {
namespace connection_test {

using ::testing::HasSubstr;

// Runs `sql` on the connection; the error's text, or "ok".
std::string run(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  std::string text = rc == SQLITE_OK ? "ok" : message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return text;
}

// The first column of every row of `sql`, as text.
std::vector<std::string> column(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    out.emplace_back(text != nullptr ? text : "NULL");
  }
  sqlite3_finalize(statement);
  return out;
}

void fill(const std::filesystem::path& file) {
  SqliteFileOptions options;
  options.mode = SqliteMode::Create;
  SqliteConnection db = openSqliteFile(file, options);
  ASSERT_EQ(run(db.handle(),
                "CREATE TABLE table1 (n INTEGER, v TEXT);"
                "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) "
                "INSERT INTO table1 SELECT i, hex(randomblob(200)) FROM c;"),
            "ok");
}

// A read-only open of a file left with a change cut off by a killed program undoes the change
// through one read-write connection, says so, and then reads the file as it was before the change.
TEST(SqliteConnection, AReadOnlyOpenUndoesAChangeCutOffByAKilledProgramFirst) {
  testing::TempFolder folder;
  const auto file = folder / "reports.db";
  fill(file);
  std::vector<std::string> before;
  {
    SqliteConnection db = openSqliteFile(file);
    before = column(db.handle(), "SELECT n || v FROM table1 ORDER BY rowid");
  }
  testing::killInsideAChange(file, "UPDATE table1 SET n = -n, v = 'cut off'");
  std::ostringstream console;
  SqliteFileOptions options;
  options.console = &console;
  SqliteConnection db = openSqliteFile(file, options);
  EXPECT_EQ(console.str(), "数据库文件 " + file.string() + " 中有一次中断的修改，已以读写方式打开该文件将其撤销，现按只读方式读取\n");
  EXPECT_EQ(column(db.handle(), "SELECT n || v FROM table1 ORDER BY rowid"), before);
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
  // Still read-only.
  EXPECT_THAT(run(db.handle(), "DELETE FROM table1"), HasSubstr("readonly"));
}

// When the file cannot be written, or its journal not removed from a folder the user may not
// write, the change cannot be undone: the open fails and says why; the file and its journal stay
// for a program that can write them.
TEST(SqliteConnection, AChangeThatCannotBeUndoneIsAFailureNamingTheFile) {
  // Root writes whatever the permissions say: the read-only file is then read as the user nobody.
  struct AsNobody {
    bool dropped = ::geteuid() == 0 && ::seteuid(65534) == 0;
    ~AsNobody() {
      if (dropped) (void)!::seteuid(0);
    }
  };
  struct Place {
    std::string label;
    std::function<std::shared_ptr<void>(const std::filesystem::path& file)> lock;
  };
  const std::vector<Place> places = {
      {"a read-only file",
       [](const std::filesystem::path& file) {
         std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
         return std::make_shared<AsNobody>();
       }},
      {"a writable file in a read-only folder",
       [](const std::filesystem::path& file) { return std::make_shared<testing::ReadOnlyFolder>(file.parent_path()); }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.label);
    testing::TempFolder folder;
    std::filesystem::create_directory(folder / "reports");
    const auto file = folder / "reports" / "reports.db";
    fill(file);
    testing::killInsideAChange(file, "UPDATE table1 SET n = -n");
    std::ostringstream console;
    {
      const std::shared_ptr<void> locked = place.lock(file);
      if (::geteuid() == 0) GTEST_SKIP() << "cannot test permissions as root without the user nobody";
      SqliteFileOptions options;
      options.console = &console;
      try {
        openSqliteFile(file, options);
        ADD_FAILURE() << "no error";
      } catch (const SqliteError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "数据库文件 " + file.string() + " 中有一次中断的修改须先撤销，但无法写入该文件（文件或所在文件夹只读？）");
      }
    }
    EXPECT_EQ(console.str(), "");
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-journal"));
  }
}

// An authorizer a caller adds that lets everything through.
int allowAll(void* asked, int, const char*, const char*, const char*, const char*) {
  ++*static_cast<int*>(asked);
  return SQLITE_OK;
}

struct Opened {
  std::string label;
  std::function<SqliteConnection()> open;
  bool onFile;
};

// Every kind of connection the opener makes: on the database `file`, and in memory (empty, or the
// file's bytes).
std::vector<Opened> everyKindOfConnection(const std::filesystem::path& file) {
  auto image = std::make_shared<std::vector<unsigned char>>();
  {
    SqliteConnection db = openSqliteFile(file);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db.handle(), "main", &size, 0);
    EXPECT_NE(bytes, nullptr);
    if (bytes != nullptr) image->assign(bytes, bytes + size);
    sqlite3_free(bytes);
  }
  return {
      {"read-only file", [file] { return openSqliteFile(file); }, true},
      {"read-write file",
       [file] {
         SqliteFileOptions options;
         options.mode = SqliteMode::ReadWrite;
         return openSqliteFile(file, options);
       },
       true},
      {"memory", [] { return openSqliteMemory(); }, false},
      {"image", [image] { return openSqliteImage(*image, false); }, false},
  };
}

// What every connection refuses, and how it reads double-quoted names.
TEST(SqliteConnection, EveryConnectionRefusesOtherFilesAndExtensions) {
  testing::TempFolder folder;
  const auto file = folder / "reports.db";
  fill(file);
  const std::vector<Opened> connections = everyKindOfConnection(file);
  // Ways of writing another file from SQL: an attached database, and the copy VACUUM INTO makes,
  // however the statement is spelt or built.
  const std::vector<std::string> otherFiles = {
      "ATTACH DATABASE '" + (folder / "other.db").string() + "' AS other",
      "VACUUM INTO '" + (folder / "other.db").string() + "'",
      "vacuum main\n  into '" + (folder / "other.db").string() + "'",
      std::string("VACUUM ") + "INTO 'file:" + (folder / "other.db").string() + "?mode=rwc'",
      "VACUUM INTO (SELECT '" + (folder / "other.db").string() + "')",
  };
  for (const Opened& opened : connections) {
    SCOPED_TRACE(opened.label);
    SqliteConnection db = opened.open();
    for (const bool withCallersAuthorizer : {false, true}) {
      SCOPED_TRACE(withCallersAuthorizer ? "with the caller's authorizer" : "alone");
      int asked = 0;
      if (withCallersAuthorizer) setSqliteAuthorizer(db.handle(), allowAll, &asked);
      for (const std::string& sql : otherFiles) {
        SCOPED_TRACE(sql);
        EXPECT_NE(run(db.handle(), sql), "ok");
        EXPECT_FALSE(std::filesystem::exists(folder / "other.db"));
      }
      // The caller's authorizer is asked, and decides what the connection's guards leave.
      EXPECT_EQ(run(db.handle(), "SELECT count(*) FROM sqlite_master"), "ok");
      EXPECT_EQ(asked > 0, withCallersAuthorizer);
    }
    setSqliteAuthorizer(db.handle(), nullptr, nullptr);
    EXPECT_THAT(run(db.handle(), "SELECT load_extension('libm.so.6')"), HasSubstr("not authorized"));
    // On a file, a double-quoted name that is no column is an error, never a text; the SQL typed
    // over a table in memory keeps SQLite's habit.
    EXPECT_EQ(run(db.handle(), "SELECT \"no such column\""), opened.onFile ? "no such column: no such column" : "ok");
  }
}

// No statement sets what every connection of the process shares (the temporary files' folder, the
// heap limits), writes the schema as raw text or renumbers it, or registers code by its address
// (an FTS3 tokenizer); a connection's own settings and the questions stay, on every connection.
TEST(SqliteConnection, NoStatementReachesWhatTheProcessSharesOrTheRawSchema) {
  testing::TempFolder folder;
  const auto file = folder / "reports.db";
  fill(file);
  const auto schema = [](sqlite3* db) { return column(db, "SELECT sql FROM sqlite_schema WHERE name = 'table1'"); };
  const std::string dir = folder.path().string();
  const std::vector<std::pair<std::string, std::string>> refused = {  // the statement, SQLite's words
      {"PRAGMA temp_store_directory = '" + dir + "'", "not authorized"},
      {"pragma Temp_Store_Directory='" + dir + "'", "not authorized"},
      {"PRAGMA soft_heap_limit = 1", "not authorized"},
      {"PRAGMA hard_heap_limit = 1048576", "not authorized"},
      {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE table1 (x)' WHERE name = 'table1'",
       "not authorized"},
      {"PRAGMA main.writable_schema = 1", "not authorized"},
      {"PRAGMA schema_version = 99", "not authorized"},
      {"PRAGMA a_pragma_of_a_later_version = 1", "not authorized"},
      {"SELECT fts3_tokenizer('mine', fts3_tokenizer('simple'))", "fts3tokenize disabled"},
  };
  const std::vector<std::string> allowed = {
      "PRAGMA journal_mode", "PRAGMA cache_size = -4000", "PRAGMA mmap_size = 0", "PRAGMA secure_delete = FAST",
      "PRAGMA quick_check", "PRAGMA schema_version", "PRAGMA writable_schema", "PRAGMA temp_store_directory",
      "PRAGMA table_info(table1)", "SELECT * FROM pragma_table_info('table1')",
  };
  const sqlite3_int64 softLimit = sqlite3_soft_heap_limit64(-1);
  const sqlite3_int64 hardLimit = sqlite3_hard_heap_limit64(-1);
  for (const Opened& opened : everyKindOfConnection(file)) {
    SCOPED_TRACE(opened.label);
    SqliteConnection db = opened.open();
    const std::vector<std::string> before = schema(db.handle());
    for (const auto& [sql, words] : refused) {
      SCOPED_TRACE(sql);
      EXPECT_THAT(run(db.handle(), sql), HasSubstr(words));
      EXPECT_EQ(sqlite3_temp_directory, nullptr);
      EXPECT_EQ(sqlite3_soft_heap_limit64(-1), softLimit);
      EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hardLimit);
      EXPECT_EQ(schema(db.handle()), before);
    }
    for (const std::string& sql : allowed) EXPECT_EQ(run(db.handle(), sql), "ok") << sql;
  }
  SqliteConnection reopened = openSqliteFile(file);
  EXPECT_EQ(column(reopened.handle(), "SELECT count(*) FROM table1"), std::vector<std::string>{"2000"});
}

// Failures are Chinese sentences naming the file: the name a file built under a hidden name was
// given, the path otherwise.
TEST(SqliteConnection, FailuresNameTheFileAsTheUserKnowsIt) {
  testing::TempFolder folder;
  const auto missing = folder / "missing.db";
  struct Failure {
    std::string label;
    std::function<void()> fail;
    std::string sentence;
  };
  const auto hidden = folder / ".veltora-0123456789abcdef.tmp";
  // The name and "-journal" are longer than the 255 bytes a name may have.
  const std::string longName = testing::nameOfBytes(252);
  // Opens `path` as `mode` and runs `sql` there; failures name `shown` when given.
  const auto runOn = [](const std::filesystem::path& path, SqliteMode mode, const std::string& sql,
                        const std::string& shown = {}) {
    SqliteFileOptions options;
    options.mode = mode;
    options.shownName = shown;
    SqliteConnection db = openSqliteFile(path, options);
    if (sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw SqliteError(db.handle());
  };
  const std::vector<Failure> failures = {
      {"a missing file read", [&] { openSqliteFile(missing); },
       "无法打开数据库文件 " + missing.string() + "：文件或文件夹不存在"},
      {"a missing file written",
       [&] {
         SqliteFileOptions options;
         options.mode = SqliteMode::ReadWrite;
         openSqliteFile(missing, options);
       },
       "无法打开数据库文件 " + missing.string() + "：文件或文件夹不存在"},
      {"a statement on a file under a hidden name",
       [&] { runOn(hidden, SqliteMode::Create, "SELECT nothing FROM sqlite_master", (folder / "target.db").string()); },
       "数据库文件 " + (folder / "target.db").string() + " 无法执行该语句：语句有误，或其中的表或列不存在"},
      {"a table that is not there, in a file of 0 bytes",
       [&] {
         std::ofstream(folder / "empty.db").flush();
         runOn(folder / "empty.db", SqliteMode::ReadOnly, "SELECT * FROM table1");
       },
       "数据库文件 " + (folder / "empty.db").string() + " 中没有表 table1"},
      {"a change in a folder the user may not write",
       [&] {
         std::filesystem::create_directory(folder / "locked");
         fill(folder / "locked" / "reports.db");
         const testing::ReadOnlyFolder readOnly(folder / "locked");
         runOn(folder / "locked" / "reports.db", SqliteMode::ReadWrite, "DELETE FROM table1");
       },
       "数据库文件 " + (folder / "locked" / "reports.db").string() + " 所在的文件夹不可写，SQLite 无法在其中建立日志文件"},
      {"a change whose journal's name is longer than the folder takes",
       [&] { runOn(folder / longName, SqliteMode::Create, "CREATE TABLE t (a)"); },
       "无法打开 SQLite 为数据库文件 " + (folder / longName).string() + " 建立的日志文件或临时文件：" +
           platform::systemCause(ENAMETOOLONG)},
      {"a file that is no database",
       [&] {
         std::ofstream(folder / "text.db") << "plain text, not a database file; long enough to have a header";
         SqliteConnection db = openSqliteFile(folder / "text.db");
         if (sqlite3_exec(db.handle(), "SELECT * FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
           throw SqliteError(db.handle());
       },
       "文件 " + (folder / "text.db").string() + " 不是 SQLite 数据库"},
      {"a change to an image opened read-only",
       [] {
         std::vector<unsigned char> image;
         {
           SqliteConnection db = openSqliteMemory();
           sqlite3_exec(db.handle(), "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
           sqlite3_int64 size = 0;
           unsigned char* bytes = sqlite3_serialize(db.handle(), "main", &size, 0);
           image.assign(bytes, bytes + size);
           sqlite3_free(bytes);
         }
         SqliteConnection db = openSqliteImage(image, true);
         EXPECT_EQ(column(db.handle(), "SELECT name FROM sqlite_master"), std::vector<std::string>{"t"});
         if (sqlite3_exec(db.handle(), "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr) != SQLITE_OK)
           throw SqliteError(db.handle());
       },
       "数据库是只读的，无法写入"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.label);
    try {
      failure.fail();
      ADD_FAILURE() << "no error";
    } catch (const SqliteError& error) {
      EXPECT_EQ(std::string(error.what()), failure.sentence);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// SQLite's file layer holds 512 bytes of a path, the 8 of a journal's name included: a database
// file of a path up to 504 bytes is read and changed in every mode, a longer one is refused in
// every mode before SQLite is asked, with that bound, and nothing is made.
TEST(SqliteConnection, PathsBeyondTheFileLayersBoundAreRefusedSayingSo) {
  testing::TempFolder folder;
  for (const std::size_t bytes : {504, 505, 600}) {
    const auto path = testing::pathOfBytes(folder.path(), bytes, "reports.db");
    ASSERT_EQ(path.native().size(), bytes);
    for (const SqliteMode mode : {SqliteMode::Create, SqliteMode::ReadWrite, SqliteMode::ReadOnly}) {
      SCOPED_TRACE(std::to_string(bytes) + " bytes, mode " + std::to_string(static_cast<int>(mode)));
      SqliteFileOptions options;
      options.mode = mode;
      try {
        SqliteConnection db = openSqliteFile(path, options);
        EXPECT_EQ(bytes, 504u);
        if (mode != SqliteMode::ReadOnly) {
          EXPECT_EQ(run(db.handle(), "CREATE TABLE IF NOT EXISTS t (a); INSERT INTO t VALUES (1)"), "ok");
        }
        EXPECT_EQ(column(db.handle(), "SELECT count(*) FROM t"), std::vector<std::string>{mode == SqliteMode::Create ? "1" : "2"});
      } catch (const SqliteError& error) {
        EXPECT_GT(bytes, 504u);
        EXPECT_EQ(std::string(error.what()), "SQLite 无法使用数据库文件 " + path.string() + "：其路径有 " +
                                                 std::to_string(bytes) +
                                                 " 字节，而 SQLite 的文件层最多容纳 512 字节的路径（连同日志文件名多出的 8 "
                                                 "字节），数据库文件的路径最多 504 字节");
        EXPECT_FALSE(std::filesystem::exists(path));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  }
}

}  // namespace connection_test
}  // namespace veltora::workbench
