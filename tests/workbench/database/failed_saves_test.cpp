// Database files written whole (a batch import's new database, a backup) on a disk that fills up
// part-way or into a folder that takes no new file: the file they would replace stays byte for byte,
// nothing is left beside it, and the failure names the file the user chose, never the hidden file
// the new one is built in.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"
#include "tests/workbench/database/sqlite_full_disk.h"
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
  const fs::path target = folder / "out.db";
  std::ostringstream console;
  importFiles({folder / "input.csv"}, {"报告编码", "备注"}, target, console);
  platform::writeFileAtomically(folder / "out.db.backup", "an earlier backup");

  struct Save {
    std::string label;
    std::function<void()> save;
    std::string sentence;  // what the failure on a full disk says, after any opening of its own
  };
  const std::vector<Save> saves = {
      {"batch import", [&] { importFiles({folder / "input.csv"}, {"报告编码", "备注"}, target, console); },
       "磁盘已满，无法写入数据库文件 " + target.string()},
      {"backup", [&] { createBackup(target); },
       "备份数据库失败：" + (folder / "out.db.backup").string() + "：磁盘已满，无法写入数据库文件 " +
           (folder / "out.db.backup").string()},
  };
  for (const Save& save : saves) {
    SCOPED_TRACE(save.label);
    // SQLite writes the new file: its writes meet the full disk.
    const auto before = testing::folderContent(folder.path());
    try {
      const SqliteFullDisk disk(64 << 10);
      save.save();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), save.sentence);
      EXPECT_EQ(std::string(error.what()).find(".veltora-"), std::string::npos);
    }
    EXPECT_EQ(testing::folderContent(folder.path()), before);
    // A folder that takes no new file.
    try {
      const testing::ReadOnlyFolder readOnly(folder.path());
      save.save();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(platform::systemCause(EACCES)), std::string::npos) << error.what();
    }
    EXPECT_EQ(testing::folderContent(folder.path()), before);
  }
  // The file replacement's own full disk, met when the new database is flushed.
  const auto texts = testing::failedSaves(folder.path(), 4096, saves[0].save);
  EXPECT_NE(texts[0].find(platform::systemCause(ENOSPC)), std::string::npos) << texts[0];
}

}  // namespace failed_saves_test
}  // namespace veltora::workbench::database
