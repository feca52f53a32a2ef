// The XLS sheet limits, and a workbook large enough to need more than 109 FAT sectors (DIFAT
// sectors in the compound file).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "readback.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace xls_limits_test {

using table::Column;
using table::Table;
using ::testing::HasSubstr;

Table numbers(std::size_t rows, std::size_t columns) {
  Table table(rows);
  std::vector<int64_t> values(rows);
  std::iota(values.begin(), values.end(), 0);
  for (std::size_t column = 0; column < columns; ++column) {
    table.append("列" + std::to_string(column), Column::int64s(values));
  }
  return table;
}

TEST(XlsLimits, RefusesOversizedSheetsBeforeWriting) {
  struct Case {
    std::size_t rows, columns;
    std::string message;
  };
  const std::vector<Case> cases = {
      {65536, 1, "工作表“大表”有 65536 行数据（另有标题行 1 行），XLS 工作表最多 65536 行（含标题行，即 65535 行数据），请改存为 XLSX"},
      {1, 257, "工作表“大表”有 257 列，XLS 工作表最多 256 列，请改存为 XLSX"},
  };
  veltora::testing::TempFolder folder;
  for (const Case& oversized : cases) {
    // The oversized sheet comes second: nothing is written for the first one either.
    const std::vector<NamedTable> sheets{{"小表", numbers(3, 2)}, {"大表", numbers(oversized.rows, oversized.columns)}};
    try {
      writeXls(folder / "big.xls", sheets);
      ADD_FAILURE() << "no error for " << oversized.rows << " x " << oversized.columns;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr(oversized.message));
      EXPECT_THAT(error.what(), HasSubstr("工作表“大表”"));
      EXPECT_THAT(error.what(), HasSubstr((folder / "big.xls").string()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
}

TEST(XlsLimits, WritesTheLargestSheetAndReadsItBack) {
  // 65,535 rows of ten columns is a stream of about 9 MB: more FAT sectors than the header lists.
  const std::vector<NamedTable> sheets{{"Sheet1", numbers(65535, 10)}, {"宽表", numbers(2, 256)}};
  veltora::testing::TempFolder folder;
  writeXls(folder / "largest.xls", sheets);
  EXPECT_GT(std::filesystem::file_size(folder / "largest.xls"), std::size_t{109} * 128 * 512);
  const auto grids = testing::readXlsBack(folder / "largest.xls");
  ASSERT_EQ(grids.size(), 2u);
  ASSERT_EQ(grids[0].rows.size(), 65536u);
  EXPECT_EQ(grids[0].rows[0][9], "t:列9");
  EXPECT_EQ(grids[0].rows[65535][0], "n:65534");
  EXPECT_EQ(grids[0].rows[32768][9], "n:32767");
  ASSERT_EQ(grids[1].rows[0].size(), 256u);
  EXPECT_EQ(grids[1].rows[2][255], "n:1");
}

}  // namespace xls_limits_test
}  // namespace veltora::io
