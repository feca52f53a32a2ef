// Database files in the states other programs leave them in, for the tests of everything that reads
// or copies a database file: a change cut off by the death of its program (a hot journal), and
// rows still in the write-ahead log of a connection that stays open.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltora::testing {

// Leaves `file` as a program killed in the middle of a change leaves it: a child process runs
// `change` in a transaction through a page cache of a few pages, so that SQLite has flushed its
// journal and written changed pages into the file, and is killed there. The hot journal stands
// beside the file afterwards. The child runs SQLite only, so forking a test program is safe.
inline void killInsideAChange(const std::filesystem::path& file, const std::string& change) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);  // never outlives a parent that stopped waiting
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, ("PRAGMA cache_size=16; BEGIN; " + change).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
      (void)!::write(ready[1], "c", 1);
    }
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char changed = 0;
  const bool inside = ::read(ready[0], &changed, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(inside) << "the change did not run: " << change;
  ASSERT_TRUE(std::filesystem::exists(file.string() + "-journal"));
}

// A connection that keeps committed rows in the write-ahead log of `file` (never copied into the
// file itself) while it is open, as another program working on the file does.
class OpenLogWriter {
 public:
  // Puts `file` in WAL mode and runs `sql` (committed) through the connection.
  OpenLogWriter(const std::filesystem::path& file, const std::string& sql) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    const std::string all = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + sql;
    EXPECT_EQ(sqlite3_exec(db_, all.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
  }
  ~OpenLogWriter() { sqlite3_close(db_); }
  OpenLogWriter(const OpenLogWriter&) = delete;
  OpenLogWriter& operator=(const OpenLogWriter&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// The states another program may have left a database file in: rows in the write-ahead log of a
// connection that stays open (`logged` runs through it, held in `writer` until the test resets it)
// and a change cut off by a killed program (`change`; undone when the file is next read).
struct LeftByAnother {
  std::string label;
  std::function<void(const std::filesystem::path&)> leave;
  bool cutOff;
};
inline std::vector<LeftByAnother> leftByAnother(std::optional<OpenLogWriter>& writer, const std::string& logged,
                                                const std::string& change) {
  return {
      {"rows in the write-ahead log of an open connection",
       [&writer, logged](const std::filesystem::path& file) { writer.emplace(file, logged); }, false},
      {"a change cut off by a killed program",
       [change](const std::filesystem::path& file) { killInsideAChange(file, change); }, true},
  };
}

}  // namespace veltora::testing
