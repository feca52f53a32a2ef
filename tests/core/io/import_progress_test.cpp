// The import door tells how far a read has come, within a large file too (a box shows it during a
// long read): the files read so far, the one being read counted by its share, rising to their
// number, on generated exports of each format.
#include <gtest/gtest.h>

#include <vector>

#include "core/io/import.h"
#include "core/platform/thread_pool.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace import_progress_test {

using veltora::testing::ExportFormat;

TEST(ImportProgress, ALargeFileOfEachFormatIsToldAsItIsRead) {
  veltora::testing::TempFolder folder;
  // One thread: a CSV file is then read a quarter of a megabyte at a time.
  platform::setThreadCount(1);
  const table::Table exported = veltora::testing::generateExport(veltora::testing::ExportKind::Device, 6000);
  const struct {
    const char* name;
    ExportFormat format;
  } formats[] = {{"导出.csv", ExportFormat::Csv}, {"导出.xlsx", ExportFormat::Xlsx}, {"导出.xls", ExportFormat::Xls}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const std::filesystem::path file = folder / format.name;
    veltora::testing::writeExport(file, exported, format.format);
    const std::vector<std::filesystem::path> twice = {file, file};
    std::vector<double> told;
    const std::vector<table::Table> read = TableImport::tables(
        twice, std::size_t{0}, {}, [&told](double files, std::size_t all) {
          EXPECT_EQ(all, 2u);
          told.push_back(files);
        });
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].rowCount(), exported.rowCount());
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 2.0);
    std::size_t within = 0;
    for (std::size_t i = 0; i < told.size(); ++i) {
      if (i > 0) {
        EXPECT_LT(told[i - 1], told[i]);
      }
      within += told[i] > 0 && told[i] < 1;
    }
    EXPECT_GE(within, 3u) << "told " << told.size() << " times";
  }
  platform::setThreadCount(0);
}

}  // namespace import_progress_test
}  // namespace veltora::io
