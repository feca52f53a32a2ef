// Table saves that fail (a disk that fills up part-way, a folder that takes no new file) keep the file
// they would replace byte for byte and leave nothing beside it, for every table writer.
#include <gtest/gtest.h>

#include <functional>

#include "core/io/json_table.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"

namespace veltora::io {
namespace failed_writes_test {

namespace fs = std::filesystem;
using veltora::testing::folderContent;

struct Writer {
  std::string file;
  std::string sentence;  // what the failure text opens with, before the cause
  std::function<void(const fs::path&, const table::Table&)> write;
};

TEST(FailedTableWrites, KeepTheOldFileByteForByte) {
  const table::Table small = veltora::testing::asRead(veltora::testing::generateExport(veltora::testing::ExportKind::Device, 20, 3));
  const table::Table large = veltora::testing::asRead(veltora::testing::generateExport(veltora::testing::ExportKind::Device, 3000, 4));
  const std::vector<Writer> writers = {
      {"表.xlsx", "写入 XLSX 工作簿 ",
       [](const fs::path& file, const table::Table& table) { writeXlsx(file, {{NamedTable{"Sheet1", table}}}); }},
      {"表.xls", "写入文件 ",
       [](const fs::path& file, const table::Table& table) { writeXls(file, {{NamedTable{"Sheet1", table}}}); }},
      {"表.csv", "写入文件 ", [](const fs::path& file, const table::Table& table) { writeCsv(file, table); }},
      {"表.json", "写入文件 ",
       [](const fs::path& file, const table::Table& table) { writeJsonTable(table, file, JsonOrient::Records, 0); }},
      {"报告.txt", "写入文件 ",
       [](const fs::path& file, const table::Table& table) { writeRecordText(file, table, table.rowCount() - 1); }},
  };
  veltora::testing::TempFolder folder;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.file);
    const fs::path file = folder / writer.file;
    writer.write(file, small);
    const auto before = folderContent(folder.path());
    const std::size_t room = before.at(writer.file).size() / 2;
    const auto texts =
        veltora::testing::failedSaves(folder.path(), room, [&] { writer.write(file, large); });
    for (std::size_t k = 0; k < texts.size(); ++k) {
      EXPECT_EQ(texts[k].rfind(writer.sentence + file.string(), 0), 0u) << texts[k];
      EXPECT_NE(texts[k].find(platform::systemCause(k == 0 ? ENOSPC : EACCES)), std::string::npos) << texts[k];
    }
  }
}

}  // namespace failed_writes_test
}  // namespace veltora::io
