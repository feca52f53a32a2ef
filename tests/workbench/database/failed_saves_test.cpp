// Database files written whole (a batch import's new database, a backup) on a disk that fills up
// part-way or into a folder that takes no new file: the file they would replace stays byte for byte
// and nothing is left beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"
#include "workbench/database/batch_import.h"
#include "workbench/database/table_writer.h"

namespace veltora::workbench::database {
namespace failed_saves_test {

namespace fs = std::filesystem;

TEST(FailedDatabaseSaves, KeepTheFileTheyWouldReplace) {
  testing::TempFolder folder;
  std::string csv = "报告编码,备注\n";
  for (int k = 0; k < 20000; ++k) csv += "R" + std::to_string(k) + ",备注文字\n";
  platform::writeFileAtomically(folder / "input.csv", csv);
  const fs::path target = folder / "out.db";
  std::ostringstream console;
  importFiles({folder / "input.csv"}, {"报告编码", "备注"}, target, console);
  platform::writeFileAtomically(folder / "out.db.backup", "an earlier backup");

  const std::vector<std::pair<std::string, std::function<void()>>> saves = {
      {"batch import", [&] { importFiles({folder / "input.csv"}, {"报告编码", "备注"}, target, console); }},
      {"backup", [&] { createBackup(target); }},
  };
  for (const auto& [label, save] : saves) {
    SCOPED_TRACE(label);
    const auto texts = testing::failedSaves(folder.path(), 4096, save);
    EXPECT_NE(texts[0].find(platform::systemCause(ENOSPC)), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(platform::systemCause(EACCES)), std::string::npos) << texts[1];
  }
}

}  // namespace failed_saves_test
}  // namespace veltora::workbench::database
