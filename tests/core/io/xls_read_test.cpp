/*
 * Writes small workbooks with the fixture's writer and reads them back through the public reading
 * functions, checking names, column types, date kinds and texts. The fixture's cells give row,
 * column and value, then optionally a date flag and a cell format index, so a test controls
 * exactly what the reader meets. Each test works in its own temporary folder and shares no state
 * with the others. The last test expects errors instead of tables.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "tests/core/io/xls_fixture.h"
#include "tests/core/table/helpers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace xls_read_test {

using veltora::testing::readSheet;
using veltora::testing::sheetNames;
using veltora::testing::readAllSheets;


using ::testing::ElementsAre;
using ::testing::HasSubstr;
using table::ColumnType;
using table::testing::texts;
using namespace veltora::io::testing;
using veltora::testing::TempFolder;

TEST(XlsRead, SheetsCellsAndTypes) {
  TempFolder tmp;
  // Column 4 has no cell at all and column 5 repeats the header of column 1; they must come back
  // as "Unnamed: 4" and "数量.1". Row 2 has no cell in column 3, which reads as missing.
  writeXls(tmp / "b.xls",
           {{"报告信息",
             {{0, 0, std::string("报告编码")}, {0, 1, std::string("数量")}, {0, 2, std::string("日期")},
              {0, 3, std::string("名称")}, {0, 5, std::string("数量")},
              {1, 0, 123456789012345678.0}, {1, 1, 3.0}, {1, 2, 45356.0, true}, {1, 3, std::string("输液器")},
              {2, 0, std::string("A01")}, {2, 1, 4.0}, {2, 2, 45357.5, true}, {2, 5, 1.5}}},
            {"字典数据", {{0, 0, std::string("x")}, {1, 0, std::string("甲")}}}});
  EXPECT_EQ(detectFormat(tmp / "b.xls"), FileFormat::Xls);
  EXPECT_THAT(sheetNames(tmp / "b.xls"), ElementsAre("报告信息", "字典数据"));
  // Without a sheet name the first sheet is read. The option names a column to keep as text, here
  // one that mixes a number with "A01".
  table::Table t = readSheet(tmp / "b.xls", ReadOptions{{"报告编码"}});
  EXPECT_THAT(t.names(), ElementsAre("报告编码", "数量", "日期", "名称", "Unnamed: 4", "数量.1"));
  // The cell stores a double, and near this size doubles lie 16 apart: 123456789012345678 is held
  // as 123456789012345680.
  EXPECT_THAT(texts(t, "报告编码"), ElementsAre("123456789012345680", "A01"));
  // The cells hold the doubles 3.0 and 4.0; whole values make an integer column.
  EXPECT_EQ(t.column("数量").type(), ColumnType::Int64);
  EXPECT_EQ(t.column("日期").type(), ColumnType::DateTime);
  // A cell with a date-only format keeps its time of day.
  EXPECT_THAT(texts(t, "日期"), ElementsAre("2024-03-05 00:00:00", "2024-03-06 12:00:00"));
  EXPECT_THAT(texts(t, "名称"), ElementsAre("输液器", "nan"));
  EXPECT_THAT(texts(t, "数量.1"), ElementsAre("nan", "1.5"));
  EXPECT_THAT(texts(readSheet(tmp / "b.xls", "字典数据"), "x"), ElementsAre("甲"));
  EXPECT_EQ(readAllSheets(tmp / "b.xls").size(), 2u);
}

// The kinds of date columns follow the cells' formats as in workbooks of the newer format.
TEST(XlsRead, DateAndTimeColumnsTakeTheirKindFromTheCellFormats) {
  TempFolder tmp;
  // Columns: dates (built-in, custom 年月日 and Chinese built-in formats), date-times at midnight,
  // times of day, and dates with one date-time among them.
  std::vector<XlsCell> cells = {{0, 0, std::string("日期")}, {0, 1, std::string("时间戳")},
                                {0, 2, std::string("时刻")}, {0, 3, std::string("混合")}};
  for (uint16_t r = 1; r <= 3; ++r) {
    // Three different date-only formats, one per row, must still give a single Date column.
    const uint16_t dateXf = r == 1 ? 16 : r == 2 ? 17 : 18;
    cells.push_back({r, 0, 45355.0 + r, false, dateXf});
    // The same serials as in column 0, so only the cell format can tell the two columns apart.
    cells.push_back({r, 1, 45355.0 + r, false, 21});
    // Fractions of a day: 0.25, 0.5 and 0.75 are 06:00, 12:00 and 18:00.
    cells.push_back({r, 2, 0.25 * r, false, 20});
    // Only the last row has the date-time format, and that one cell is enough to take the Date
    // kind from the column.
    cells.push_back({r, 3, 45355.0 + r, false, static_cast<uint16_t>(r == 3 ? 21 : 16)});
  }
  writeXls(tmp / "kinds.xls", {{"S", cells}});
  const table::Table t = readSheet(tmp / "kinds.xls");
  EXPECT_EQ(t.column("日期").dateKind(), table::DateKind::Date);
  EXPECT_THAT(texts(t, "日期"), ElementsAre("2024-03-05 00:00:00", "2024-03-06 00:00:00", "2024-03-07 00:00:00"));
  EXPECT_EQ(t.column("时间戳").dateKind(), table::DateKind::None);
  EXPECT_EQ(t.column("时间戳").type(), ColumnType::DateTime);
  EXPECT_EQ(t.column("时刻").dateKind(), table::DateKind::TimeOfDay);
  EXPECT_THAT(texts(t, "时刻"), ElementsAre("06:00:00", "12:00:00", "18:00:00"));
  EXPECT_EQ(t.column("混合").dateKind(), table::DateKind::None);
}

TEST(XlsRead, ProtectedAndDamagedWorkbooks) {
  TempFolder tmp;
  writeXls(tmp / "p.xls", {{"S", {{0, 0, std::string("a")}, {1, 0, 1.0}}}}, true);
  writeXls(tmp / "ok.xls", {{"S", {{0, 0, std::string("a")}, {1, 0, 1.0}}}});
  {
    std::ifstream in(tmp / "ok.xls", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The compound file header takes 512 bytes, so 700 leaves only 188 bytes of the first sector
    // after it.
    std::ofstream(tmp / "cut.xls", std::ios::binary) << bytes.substr(0, 700);
  }
  for (const char* name : {"p.xls", "cut.xls"}) {
    try {
      readSheet(tmp / name);
      // Reached only if nothing was thrown; the failure is recorded and the loop goes on to the
      // next file.
      ADD_FAILURE() << name << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(name));
      // Both errors must name the file, but only the protected workbook must also give the
      // password as the cause.
      if (std::string(name) == "p.xls") {
        EXPECT_THAT(e.what(), HasSubstr("密码"));
      }
    }
  }
}

}  // namespace xls_read_test
}  // namespace veltora::io
