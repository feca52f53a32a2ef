// The synthetic export generator that the reader tests and benchmarks use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "readback.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"

namespace veltora::testing {
namespace {

using table::ColumnType;

TEST(ExportGenerator, HeadersCarryTheMarkerAndCodeColumns) {
  struct Case {
    ExportKind kind;
    std::string code, marker;
  };
  for (const Case& kind : {Case{ExportKind::Device, "报告编码", "UDI"}, Case{ExportKind::Drug, "报告表编码", "报告类型-新的"},
                           Case{ExportKind::Cosmetic, "报告表编号", "光斑贴试验"}}) {
    const std::vector<std::string> header = exportHeader(kind.kind);
    EXPECT_EQ(header.front(), kind.code);
    EXPECT_NE(std::find(header.begin(), header.end(), kind.marker), header.end());
  }
  const std::vector<std::string> device = exportHeader(ExportKind::Device);
  for (const char* repeated : {"伤害", "报告编码", "事件原因分析"}) {
    EXPECT_EQ(std::count(device.begin(), device.end(), repeated), 2) << repeated;
  }
}

TEST(ExportGenerator, IsDeterministicAndRealistic) {
  for (ExportKind kind : {ExportKind::Device, ExportKind::Drug, ExportKind::Cosmetic}) {
    const table::Table first = generateExport(kind, 600, 7);
    const table::Table again = generateExport(kind, 600, 7);
    const table::Table other = generateExport(kind, 600, 8);
    ASSERT_EQ(first.rowCount(), 600u);
    bool sameAsOther = true;
    bool anyMissing = false;
    for (std::size_t column = 0; column < first.columnCount(); ++column) {
      for (std::size_t row = 0; row < first.rowCount(); ++row) {
        ASSERT_EQ(first.text(row, column), again.text(row, column));
        sameAsOther = sameAsOther && first.text(row, column) == other.text(row, column);
        anyMissing = anyMissing || first.column(column).isMissing(row);
      }
    }
    EXPECT_FALSE(sameAsOther);
    EXPECT_TRUE(anyMissing);

    const table::Column& codes = first.column(std::size_t{0});
    ASSERT_EQ(codes.type(), ColumnType::Text);
    std::set<std::string> distinct;
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const std::string code(codes.textAt(row));
      EXPECT_GE(code.size(), 16u);
      EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
      distinct.insert(code);
    }
    EXPECT_LT(distinct.size(), codes.size()) << "some report codes repeat";

    bool multiValue = false;
    for (std::size_t column = 0; column < first.columnCount() && !multiValue; ++column) {
      if (first.column(column).type() != ColumnType::Text) continue;
      for (std::size_t row = 0; row < first.rowCount() && !multiValue; ++row) {
        multiValue = !first.column(column).isMissing(row) && first.column(column).textAt(row).find(';') != std::string::npos;
      }
    }
    EXPECT_TRUE(multiValue);
  }
}

TEST(ExportGenerator, WritesEachFormat) {
  const table::Table table = generateExport(ExportKind::Device, 50, 3);
  TempFolder folder;
  writeExport(folder / "d.xls", table, ExportFormat::Xls);
  writeExport(folder / "d.xlsx", table, ExportFormat::Xlsx);
  writeExport(folder / "d.csv", table, ExportFormat::Csv);
  const auto xls = io::testing::readXlsBack(folder / "d.xls");
  const auto xlsx = io::testing::readXlsxBack(folder / "d.xlsx");
  ASSERT_EQ(xls[0].rows.size(), 51u);
  ASSERT_EQ(xlsx[0].rows.size(), 51u);
  EXPECT_EQ(xls[0].rows[1][0], "t:" + table.text(0, 0));
  EXPECT_EQ(xlsx[0].rows[1][0], "t:" + table.text(0, 0));
  EXPECT_GT(std::filesystem::file_size(folder / "d.csv"), 1000u);
}

}  // namespace
}  // namespace veltora::testing
