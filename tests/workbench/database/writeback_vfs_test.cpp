// The file layer of the connections that change database files (writeback_vfs.h): a change it
// journals is undone after a crash and after a full disk exactly as through SQLite's own layer.
#include "workbench/database/writeback_vfs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/database/sqlite_exec.h"
#include "workbench/database/connection.h"
#include "workbench/database/table_writer.h"

namespace veltora::workbench::database {
namespace writeback_vfs_test {

// About 10 MB in 12,000 rows whose keys repeat: journals of several megabytes, and a
// de-duplication that changes most pages.
constexpr const char* kFill =
    "CREATE TABLE table1 (k INTEGER, v TEXT);"
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 12000) "
    "INSERT INTO table1 SELECT i % 700, hex(randomblob(400)) FROM c;";

// A change cut off by the death of the program is undone from its journal when the file is next
// opened, row for row, also after the journal went out to the disk early and SQLite had already
// written changed pages into the file (a page cache of a few pages makes it spill), with and
// without flushes; and so is a de-duplication killed while it deletes.
TEST(WritebackVfs, AChangeCutOffByTheDeathOfTheProgramIsRolledBack) {
  // The dying program is this test run again from its start (threadsafe death tests: no fork of a
  // program with threads). That copy makes no files of its own: it reaches the death test of its
  // case and works on the file named in its environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kDyingFile = "VELTORA_TEST_DYING_DATABASE";
  const char* const inherited = std::getenv(kDyingFile);
  const bool dyingCopy = inherited != nullptr;
  std::optional<testing::TempFolder> folder;
  std::filesystem::path original, path = dyingCopy ? inherited : "";
  std::vector<std::string> before;
  if (!dyingCopy) {
    folder.emplace();
    original = *folder / "original.db";
    path = *folder / "work.db";
    // A de-duplication long enough to be cut off while it deletes.
    exec(original, kFill);
    before = rows(original, "SELECT rowid, k, v FROM table1 ORDER BY rowid");
    ASSERT_EQ(before.size(), 12000u);
    ::setenv(kDyingFile, path.c_str(), 1);
  }
  struct Case {
    const char* name;
    bool pagesWritten;  // the file was changed before the program died
    std::function<void(const std::filesystem::path&)> dying;
  };
  // Every row changed through a page cache of a few pages, which makes SQLite write changed pages
  // into the file while it works; then the program dies.
  const auto dieUpdating = [](const std::filesystem::path& file, bool flushes, bool secondConnection) {
    WritableDatabase db(file, false);
    std::optional<WritableDatabase> other;
    if (secondConnection) other.emplace(file, false);
    db.exec("PRAGMA cache_size=16");
    if (!flushes) db.exec("PRAGMA synchronous=OFF");
    db.exec("BEGIN");
    db.exec("UPDATE table1 SET k = k + 1");
    ::raise(SIGKILL);
  };
  const std::vector<Case> cases = {
      {"update with a spilling cache", true, [&](const auto& file) { dieUpdating(file, true, false); }},
      // Without flushes nothing but the order of the writes keeps the file sound: every journal
      // record is in the journal before its page goes into the file.
      {"update with a spilling cache, no flushes", true, [&](const auto& file) { dieUpdating(file, false, false); }},
      // Another connection to the file, opened after the one that writes, does not take its
      // journal for its own.
      {"update beside a second connection, no flushes", true,
       [&](const auto& file) { dieUpdating(file, false, true); }},
      {"de-duplication", false,
       [](const std::filesystem::path& file) {
         // Past the reading (up to 80 %) and some thousands of rows deleted.
         remove_duplicates(file, {"k"}, true, [](double share) {
           if (share > 0.85) ::raise(SIGKILL);
         });
       }},
  };
  for (const Case& c : cases) {
    if (!dyingCopy) std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EXIT(c.dying(path), ::testing::KilledBySignal(SIGKILL), "") << c.name;
    if (dyingCopy) continue;
    // The program died inside its transaction: the journal is there, the file changed or not.
    EXPECT_TRUE(std::filesystem::exists(path.string() + "-journal")) << c.name;
    EXPECT_EQ(fileBytes(path) != fileBytes(original), c.pagesWritten) << c.name;
    EXPECT_EQ(rows(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok:text"}) << c.name;
    EXPECT_EQ(rows(path, "SELECT rowid, k, v FROM table1 ORDER BY rowid"), before) << c.name;
    // A journal that had been flushed (before pages went into the file) was played back and
    // removed; one never flushed is no journal to SQLite and stays until the next change.
    if (c.pagesWritten) {
      EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal")) << c.name;
    }
  }
  ::unsetenv(kDyingFile);
}


// A change that meets a full disk part-way fails, and leaves the file as it was and no journal
// beside it, through this layer as through SQLite's own: the disk fills up at a journal record, not
// when a page of a small cache is written out (which would leave the change to the next connection
// to undo, and the journal meanwhile). The changes rewrite pages in place (a file that had to grow
// would meet the full disk at its own pages, through either layer); the disk is a real one of a
// megabyte more than the file.
TEST(WritebackVfs, AChangeThatMeetsAFullDiskLeavesTheFileAsItWasAndNoJournal) {
  testing::TempFolder folder;
  const auto original = folder / "original.db";
  exec(original, kFill);
  const std::string before = fileBytes(original);
  const auto disk = folder / "disk";
  std::filesystem::create_directory(disk);
  const auto path = disk / "work.db";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"de-duplication", [&] { remove_duplicates(path, {"k"}); }},
      {"an update through a page cache of a few pages",
       [&] {
         WritableDatabase db(path, false);
         db.exec("PRAGMA cache_size=16");
         db.exec("UPDATE table1 SET v = lower(v)");
       }},
      {"the same through SQLite's own file layer",
       [&] {
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         const int rc = sqlite3_exec(db, "PRAGMA cache_size=16; UPDATE table1 SET v = lower(v)", nullptr, nullptr, nullptr);
         const SqliteError failure(db, rc, {}, path.string());
         sqlite3_close(db);
         if (rc != SQLITE_OK) throw failure;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> report = testing::onSmallDisk(disk, before.size() + (1 << 20), [&] {
      std::ofstream(path, std::ios::binary) << before;
      std::string text;
      try {
        c.change();
        text = "no error";
      } catch (const Error& error) {
        text = error.what();
      }
      return text + "\njournal: " + (std::filesystem::exists(path.string() + "-journal") ? "left" : "none") +
             "\nfile: " + (fileBytes(path) == before ? "as it was" : "changed");
    });
    if (!report) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(*report, "磁盘已满，无法写入数据库文件 " + path.string() + "\njournal: none\nfile: as it was");
  }
}

}  // namespace writeback_vfs_test
}  // namespace veltora::workbench::database
