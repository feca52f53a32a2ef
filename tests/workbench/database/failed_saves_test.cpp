// Database files written whole (a batch import's new database, a backup, a table saved as a
// database) on a disk that fills up part-way or into a folder that takes no new file: the file they
// would replace stays byte for byte, nothing is left beside it, and the failure names the file the
// user chose, never the hidden file the new one is built in.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "tests/support/long_paths.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"
#include "workbench/database/batch_import.h"
#include "workbench/database/table_writer.h"

namespace veltora::workbench::database {
namespace failed_saves_test {

namespace fs = std::filesystem;

TEST(FailedDatabaseSaves, KeepTheFileTheyWouldReplaceAndNameIt) {
  testing::TempFolder folder;
  std::string csv = "报告编码,备注\n";
  for (int k = 0; k < 20000; ++k) csv += "R" + std::to_string(k) + ",备注文字\n";
  platform::writeFileAtomically(folder / "input.csv", csv);
  std::ostringstream console;
  importFiles({folder / "input.csv"}, {"报告编码", "备注"}, folder / "built.db", console);
  const std::string built = platform::readFile(folder / "built.db");

  const table::Table rows = [&] {
    std::vector<table::Cell> codes, notes;
    for (int k = 0; k < 20000; ++k) {
      codes.push_back(table::Cell::text("R" + std::to_string(k)));
      notes.push_back(table::Cell::text("另存的备注文字"));
    }
    table::Table out(0);
    out.append("报告编码", table::Column::fromCells(codes));
    out.append("备注", table::Column::fromCells(notes));
    return out;
  }();

  // The disk: a real one, with room for two databases and an earlier backup and little more.
  const fs::path disk = folder / "disk";
  fs::create_directory(disk);
  const fs::path target = disk / "out.db";
  const fs::path backup = disk / "out.db.backup";
  // A name that leaves no room for SQLite's journal beside it: the file is changed in a copy.
  const fs::path longTarget = disk / testing::nameOfBytes(252);
  const fs::path fresh = disk / "new.db";
  const auto prepare = [&] {
    platform::writeFileAtomically(target, built);
    platform::writeFileAtomically(longTarget, built);
    platform::writeFileAtomically(backup, "an earlier backup");
  };
  struct Save {
    std::string label;
    std::function<void()> save;
    std::string sentence;  // what the failure on a full disk says
    std::string readOnly;  // what the failure in a folder that takes no new file says
  };
  const std::string noNewFile = platform::systemCause(EACCES);
  const std::vector<Save> saves = {
      {"batch import", [&] { importFiles({folder / "input.csv"}, {"报告编码", "备注"}, target, console); },
       "磁盘已满，无法写入数据库文件 " + target.string(), noNewFile},
      {"backup", [&] { createBackup(target); },
       "备份数据库失败：" + backup.string() + "：磁盘已满，无法写入数据库文件 " + backup.string(), noNewFile},
      {"save as database into a new file", [&] { saveTableAsDatabase(fresh, rows, "table1", console); },
       "磁盘已满，无法写入数据库文件 " + fresh.string(), noNewFile},
      // Changed in place under SQLite's journal, which the folder must take.
      {"save as database over the file", [&] { saveTableAsDatabase(target, rows, "table1", console); },
       "磁盘已满，无法写入数据库文件 " + target.string(),
       "数据库文件 " + target.string() + " 所在的文件夹不可写，SQLite 无法在其中建立日志文件"},
      {"save as database over a file of a long name", [&] { saveTableAsDatabase(longTarget, rows, "table1", console); },
       "磁盘已满，无法写入数据库文件 " + longTarget.string(), noNewFile},
  };
  bool mounted = true;
  for (const Save& save : saves) {
    SCOPED_TRACE(save.label);
    const std::optional<std::string> report = testing::onSmallDisk(disk, 2 * built.size() + (256 << 10), [&] {
      prepare();
      const auto before = testing::folderContent(disk);
      std::string text = "no error";
      try {
        save.save();
      } catch (const Error& error) {
        text = error.what();
      }
      return text + (testing::folderContent(disk) == before ? "\nthe folder as it was" : "\nthe folder changed");
    });
    if (report) {
      EXPECT_EQ(*report, save.sentence + "\nthe folder as it was");
    } else {
      mounted = false;
    }

    // A folder that takes no new file.
    prepare();
    const auto before = testing::folderContent(disk);
    try {
      const testing::ReadOnlyFolder readOnly(disk);
      save.save();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(save.readOnly), std::string::npos) << error.what();
    }
    EXPECT_EQ(testing::folderContent(disk), before);
  }
  // The file replacement's own full disk, met when the new database is flushed.
  const auto texts = testing::failedSaves(disk, 4096, saves[0].save);
  EXPECT_NE(texts[0].find(platform::systemCause(ENOSPC)), std::string::npos) << texts[0];
  if (!mounted) GTEST_SKIP() << "no small file system can be mounted here: the full disks were not met";
}

}  // namespace failed_saves_test
}  // namespace veltora::workbench::database
