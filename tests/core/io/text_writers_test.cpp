// CSV and record-text writers.
#include <gtest/gtest.h>

#include <cmath>

#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/table/dates.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace text_writers_test {

using table::Cell;
using table::Column;
using table::Table;

// The text of a table that the writer writes as it is.
std::string csvOf(const Table& table) {
  WriteReport report;
  std::string text = csvText(table, report);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(report.warnings.empty());
  return text;
}

TEST(CsvText, QuotesOnlyWhereNeeded) {
  // A comma, quote, line feed or carriage return brings quotes, and inner quotes are doubled. A
  // semicolon or outer spaces do not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"中文;多值", "中文;多值"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" spaced ", " spaced "},
  };
  for (const auto& [value, field] : cases) {
    Table table(1);
    table.append("值", Column::texts({value}));
    table.append("n", Column::int64s({1}));
    EXPECT_EQ(csvOf(table), "值,n\n" + field + ",1\n") << value;
  }
}

TEST(CsvText, WritesEachTypeInItsTextForm) {
  Table table(3);
  // As text, the code keeps its leading zeros and all 22 digits.
  table.append("报告编码", Column::texts({"0012345678901234567890", "R2", "R3"}));
  table.append("整数", Column::int64s({1, -2, 3}));
  table.append("小数", Column::float64s({1.0, std::nan(""), 1e-05}));
  table.append("是否", Column::bools({1, 0, 1}));
  // Every time here is midnight, so the column is written as dates alone; NaT gives an empty
  // field.
  table.append("日期", Column::datetimes({table::makeDateTime(2024, 3, 5).ns, Column::kNaT, table::makeDateTime(1999, 1, 2).ns}));
  // One value with a time of day makes the whole column show times, so midnight of 2024-03-06 is
  // written with 00:00:00.
  table.append("时间", Column::datetimes({table::makeDateTime(2024, 3, 5, 8, 0, 1).ns, table::makeDateTime(2024, 3, 6).ns,
                                         Column::kNaT}));
  // None and missing both become empty fields, while a list is written in brackets.
  table.append("混合", Column::objects({Cell::none(), Cell::list({Cell::integer(1)}), Cell::missing()}));
  EXPECT_EQ(csvOf(table),
            "报告编码,整数,小数,是否,日期,时间,混合\n"
            "0012345678901234567890,1,1.0,True,2024-03-05,2024-03-05 08:00:01,\n"
            "R2,-2,,False,,2024-03-06 00:00:00,[1]\n"
            "R3,3,1e-05,True,1999-01-02,,\n");
}

TEST(CsvText, EdgeShapes) {
  // A table without columns still gives its header line, which is empty.
  EXPECT_EQ(csvOf(Table()), "\n");
  Table headerOnly;
  headerOnly.append("a,b", Column::texts({}));
  headerOnly.append("c", Column::texts({}));
  EXPECT_EQ(csvOf(headerOnly), "\"a,b\",c\n");
  // A line holding one empty field is quoted so it is not a blank line.
  Table single(2);
  single.append("x", Column::objects({Cell::missing(), Cell::text("v")}));
  EXPECT_EQ(csvOf(single), "x\n\"\"\nv\n");
}

TEST(CsvFile, WritesUtf8WithoutByteOrderMark) {
  Table table(1);
  table.append("名称", Column::texts({"值"}));
  veltora::testing::TempFolder folder;
  writeCsv(folder / "t.csv", table);
  // Compares the whole file, so a byte order mark before the header would fail here.
  EXPECT_EQ(platform::readFile(folder / "t.csv"), "名称\n值\n");
}

TEST(RecordText, OneLinePerColumn) {
  Table table(2);
  table.append("报告编码", Column::texts({"R1", "R2"}));
  table.append("年龄", Column::float64s({35, std::nan("")}));
  table.append("日期", Column::datetimes({table::makeDateTime(2024, 3, 5).ns, Column::kNaT}));
  table.append("备注", Column::objects({Cell::none(), Cell::text("a：b")}));
  // Unlike the CSV form, midnight keeps its time even in a column of plain dates, and None, nan
  // and NaT are spelled out.
  EXPECT_EQ(recordText(table, 0), "报告编码：R1\n年龄：35.0\n日期：2024-03-05 00:00:00\n备注：None\n");
  // The third argument replaces the line ending. A value holding the separator "：" is written
  // unchanged, with no quoting.
  EXPECT_EQ(recordText(table, 1, "\r\n"), "报告编码：R2\r\n年龄：nan\r\n日期：NaT\r\n备注：a：b\r\n");
  veltora::testing::TempFolder folder;
  writeRecordText(folder / "r.txt", table, 1);
  // The file is to hold just what recordText gives with its default line ending.
  EXPECT_EQ(platform::readFile(folder / "r.txt"), recordText(table, 1));
}

}  // namespace text_writers_test
}  // namespace veltora::io
