// The XLSX and XLS writers, read back without the project's readers: the same table of cases runs
// through both formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/table/dates.h"
#include "readback.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace workbook_writer_test {

using table::Cell;
using table::Column;
using table::Table;
using testing::readXlsBack;
using testing::readXlsxBack;
using testing::SheetGrid;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

enum class Format { Xlsx, Xls };

std::string formatName(const ::testing::TestParamInfo<Format>& info) {
  return info.param == Format::Xlsx ? "Xlsx" : "Xls";
}

int64_t ns(int64_t year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0, unsigned second = 0) {
  return table::makeDateTime(year, month, day, hour, minute, second).ns;
}

// Every kind of column and cell the writers meet.
Table typedTable() {
  Table table(3);
  table.append("报告编码", Column::texts({"110101199001011234567", "00123", "R3"}));
  table.append("整数", Column::int64s({1, -2, 1234567890123}));
  table.append("小数", Column::float64s({1.5, std::nan(""), std::numeric_limits<double>::infinity()}));
  table.append("是否", Column::bools({1, 0, 1}));
  table.append("报告日期", Column::datetimes({ns(2024, 3, 5), Column::kNaT, ns(1999, 12, 31)}));
  table.append("接收时间", Column::datetimes({ns(2024, 3, 5, 8, 30, 15), ns(2024, 1, 1), Column::kNaT}));
  table.append("伤害表现", Column::objects({Cell::text("皮疹;瘙痒"), Cell::missing(), Cell::text("")}));
  table.append("混合", Column::objects({Cell::integer(7), Cell::none(), Cell::list({Cell::text("a"), Cell::integer(1)})}));
  table.append("布尔和日期", Column::objects({Cell::boolean(false), Cell::datetime(table::DateTime{ns(2020, 2, 29)}),
                                               Cell::number(2.25)}));
  return table;
}

class WorkbookWriterTest : public ::testing::TestWithParam<Format> {
 protected:
  std::filesystem::path file(const std::string& stem) const {
    return folder_ / (stem + (GetParam() == Format::Xlsx ? ".xlsx" : ".xls"));
  }
  WriteReport write(const std::filesystem::path& path, std::span<const NamedTable> sheets,
                    const WorkbookOptions& options = {}) const {
    return GetParam() == Format::Xlsx ? writeXlsx(path, sheets, options) : writeXls(path, sheets, options);
  }
  std::vector<SheetGrid> read(const std::filesystem::path& path) const {
    return GetParam() == Format::Xlsx ? readXlsxBack(path) : readXlsBack(path);
  }
  // A date cell as the read-back gives it.
  std::string date(double serial, const std::string& text, bool withTime) const {
    if (GetParam() == Format::Xlsx) {
      return "n:" + testing::numberText(serial) + (withTime ? "|yyyy-mm-dd hh:mm:ss" : "|yyyy-mm-dd");
    }
    return (withTime ? "datetime:" : "date:") + text;
  }

  veltora::testing::TempFolder folder_;
};

TEST_P(WorkbookWriterTest, WritesEveryKindOfCell) {
  const std::vector<NamedTable> sheets{{"导出的数据", typedTable()}};
  const WriteReport report = write(file("types"), sheets);
  EXPECT_TRUE(report.warnings.empty());

  const std::vector<SheetGrid> grids = read(file("types"));
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0].name, "导出的数据");
  const auto& rows = grids[0].rows;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_THAT(rows[0], ElementsAre("t:报告编码", "t:整数", "t:小数", "t:是否", "t:报告日期", "t:接收时间",
                                   "t:伤害表现", "t:混合", "t:布尔和日期"));
  // FreeXL reads booleans as whole numbers.
  const std::string yes = GetParam() == Format::Xlsx ? "b:1" : "n:1";
  const std::string no = GetParam() == Format::Xlsx ? "b:0" : "n:0";
  EXPECT_THAT(rows[1], ElementsAre("t:110101199001011234567", "n:1", "n:1.5", yes, date(45356, "2024-03-05", false),
                                   date(45356.3543402778, "2024-03-05 08:30:15", true), "t:皮疹;瘙痒", "n:7", no));
  EXPECT_THAT(rows[2], ElementsAre("t:00123", "n:-2", "", no, "", date(45292, "2024-01-01 00:00:00", true), "", "",
                                   date(43890, "2020-02-29", false)));
  // An empty text gives an empty cell.
  EXPECT_THAT(rows[3], ElementsAre("t:R3", "n:1234567890123", "t:inf", yes, date(36525, "1999-12-31", false), "", "",
                                   "t:['a', 1]", "n:2.25"));
}

TEST_P(WorkbookWriterTest, DatesBeforeMarch1900AreWrittenAsText) {
  // The 1900 date system counts a day 1900-02-29 that never was; earlier dates are written as text.
  Table table(4);
  table.append("日期", Column::datetimes({ns(1899, 12, 31), ns(1900, 2, 28), ns(1900, 3, 1), ns(1900, 3, 1, 12)}));
  const std::vector<NamedTable> sheets{{"Sheet1", table}};
  write(file("old"), sheets);
  const auto rows = read(file("old"))[0].rows;
  EXPECT_EQ(rows[1][0], "t:1899-12-31 00:00:00");
  EXPECT_EQ(rows[2][0], "t:1900-02-28 00:00:00");
  EXPECT_EQ(rows[3][0], date(61, "1900-03-01 00:00:00", true));
  EXPECT_EQ(rows[4][0], date(61.5, "1900-03-01 12:00:00", true));
}

TEST_P(WorkbookWriterTest, KeepsTheFileValidForAnyText) {
  // Control characters are kept: an XLS string holds them, the sheet XML of an XLSX workbook holds
  // their "_xHHHH_" escapes (XML cannot carry them), and so does a "_" that would begin one. Invalid
  // UTF-8 becomes U+FFFD.
  Table table(3);
  table.append("列\x01", Column::texts({std::string("a\x01" "b\tc\nd"), std::string("bad \xFF\xFE end \xE4\xB8"),
                                        std::string("_x0041_\x1F\xEF\xBF\xBE")}));
  const std::vector<NamedTable> sheets{{"Sheet1", table}};
  write(file("odd"), sheets);
  const auto rows = read(file("odd"))[0].rows;
  const bool xlsx = GetParam() == Format::Xlsx;
  EXPECT_EQ(rows[0][0], xlsx ? "t:列_x0001_" : "t:列\x01");
  EXPECT_EQ(rows[1][0], xlsx ? "t:a_x0001_b\tc\nd" : "t:a\x01" "b\tc\nd");
  EXPECT_EQ(rows[2][0], "t:bad \uFFFD\uFFFD end \uFFFD\uFFFD");
  EXPECT_EQ(rows[3][0], xlsx ? "t:_x005F_x0041__x001F__xFFFE_" : "t:_x0041_\x1F\xEF\xBF\xBE");
}

TEST_P(WorkbookWriterTest, WritesSeveralSheetsInOrder) {
  Table empty;
  empty.append("只有表头", Column::texts({}));
  const std::vector<NamedTable> sheets{{"药品", typedTable()}, {"器械", empty}, {"Sheet 3", typedTable()}};
  write(file("sheets"), sheets);
  const std::vector<SheetGrid> grids = read(file("sheets"));
  ASSERT_EQ(grids.size(), 3u);
  EXPECT_EQ(grids[0].name, "药品");
  EXPECT_EQ(grids[1].name, "器械");
  EXPECT_EQ(grids[2].name, "Sheet 3");
  ASSERT_EQ(grids[1].rows.size(), 1u);
  EXPECT_THAT(grids[1].rows[0], ElementsAre("t:只有表头"));
  EXPECT_EQ(grids[2].rows, grids[0].rows);
}

TEST_P(WorkbookWriterTest, WritesChosenColumnsAsText) {
  Table table(3);
  table.append("报告编码", Column::float64s({20240001, std::nan(""), 3.5}));
  table.append("数量", Column::int64s({1, 2, 3}));
  const std::vector<NamedTable> sheets{{"Sheet1", table}};
  write(file("text"), sheets, WorkbookOptions{{"报告编码"}});
  const auto rows = read(file("text"))[0].rows;
  EXPECT_EQ(rows[1][0], "t:20240001.0");
  EXPECT_EQ(rows[2][0], "");
  EXPECT_EQ(rows[3][0], "t:3.5");
  EXPECT_EQ(rows[1][1], "n:1");
}

// What a writer cannot write as it was is reported once per sheet, column and kind, with the count
// of such cells and the first of them: texts over the cell limit in both formats, whole numbers that
// become another double in XLS alone (2^53 itself and 2^60 are doubles and come back as they were).
TEST_P(WorkbookWriterTest, ReportsWhatItCannotWriteAsItWas) {
  const std::string longText = std::string(32766, 'x') + "中文";  // 32768 characters
  Table table(4);
  table.append("详细描述", Column::texts({"短", longText, "短", std::string(40000, 'z')}));
  table.append("另一列", Column::objects({Cell::text("ok"), Cell::text(std::string(40000, 'y')), Cell(), Cell()}));
  table.append("整数", Column::int64s({9007199254740993, 9007199254740992, int64_t{1} << 60, -1234567890123456789}));
  table.append("混合", Column::objects({Cell::text("七"), Cell(), Cell::integer(1234567890123456789), Cell::number(0.5)}));
  Table second(1);
  second.append("备注", Column::texts({std::string(32768, 'w')}));
  const std::vector<NamedTable> sheets{{"数据", table}, {"第二页", second}};
  const WriteReport report = write(file("long"), sheets);
  std::vector<std::string> expected = {
      "工作表“数据”的“详细描述”列：2 个文本超过单元格能容纳的 32767 个字符，已截断（首个在第 3 行，有 32768 个字符）",
      "工作表“数据”的“另一列”列：1 个文本超过单元格能容纳的 32767 个字符，已截断（首个在第 3 行，有 40000 个字符）"};
  if (GetParam() == Format::Xls) {
    expected.push_back("工作表“数据”的“整数”列：2 个整数的绝对值超过 2^53（9007199254740992），XLS 只能存为最接近的数"
                       "（首个在第 2 行：9007199254740993 存为 9007199254740992）；存为 XLSX 可保留原数");
    expected.push_back("工作表“数据”的“混合”列：1 个整数的绝对值超过 2^53（9007199254740992），XLS 只能存为最接近的数"
                       "（首个在第 4 行：1234567890123456789 存为 1234567890123456768）；存为 XLSX 可保留原数");
  }
  expected.push_back("工作表“第二页”的“备注”列：1 个文本超过单元格能容纳的 32767 个字符，已截断（首个在第 2 行，有 32768 个字符）");
  EXPECT_EQ(report.warnings, expected);
  // FreeXL misreads a shared string spread over more than two records (longer than about 16,000
  // one-byte or 8,000 two-byte characters), so only the XLSX file is read back here; the XLS file is
  // read whole by xlrd in xls_other_readers_test.
  if (GetParam() == Format::Xls) return;
  const auto rows = read(file("long"))[0].rows;
  EXPECT_TRUE(rows[2][0] == "t:" + std::string(32766, 'x') + "中");
  EXPECT_TRUE(rows[2][1] == "t:" + std::string(32767, 'y'));
  EXPECT_EQ(rows[1][0], "t:短");
}

// Texts split over CONTINUE records: one-byte and two-byte texts split inside, a width flag
// repeated after the split, long texts moved to a record of their own so that none spreads over
// more than two records, and many short texts so the table spans several records.
TEST(XlsSharedStrings, LongAndManyTextsReadBack) {
  std::string wide;
  for (int k = 0; k < 5000; ++k) wide += "中";
  std::vector<std::string> texts = {std::string(9000, 'a'), wide, std::string(8000, 'b') + "文",
                                    std::string(16000, 'c'), "短"};
  for (int k = 0; k < 3000; ++k) texts.push_back((k % 2 ? "event " : "不良事件") + std::to_string(k));
  Table table(texts.size());
  table.append("文本", Column::texts(texts));
  veltora::testing::TempFolder folder;
  const std::vector<NamedTable> sheets{{"Sheet1", table}};
  writeXls(folder / "sst.xls", sheets);
  const std::vector<SheetGrid> grids = readXlsBack(folder / "sst.xls");
  ASSERT_EQ(grids.size(), 1u);
  const auto& rows = grids[0].rows;
  ASSERT_EQ(rows.size(), texts.size() + 1);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    EXPECT_TRUE(rows[k + 1][0] == "t:" + texts[k]) << "row " << k + 1;
  }
}

TEST_P(WorkbookWriterTest, RefusesBadSheetNamesWithoutWritingAFile) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{""}, "工作表名为空"},
      {{std::string(32, 'a')}, "超过 31 个字符"},
      {{"a/b"}, "之一"},
      {{"[x]"}, "之一"},
      {{"'quoted'"}, "撇号"},
      {{"Data", "data"}, "有两个工作表都名为"},
      {{}, "至少要有一个工作表"},
  };
  for (const auto& [names, message] : cases) {
    std::vector<NamedTable> sheets;
    for (const std::string& name : names) sheets.push_back({name, typedTable()});
    try {
      write(file("bad"), sheets);
      ADD_FAILURE() << "no error for " << ::testing::PrintToString(names);
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr(message));
      EXPECT_THAT(error.what(), HasSubstr(file("bad").string()));
    }
    EXPECT_FALSE(std::filesystem::exists(file("bad")));
  }
  // 31 characters, Chinese included, is a valid name.
  const std::vector<NamedTable> longest{{std::string(28, 'a') + "药品器", typedTable()}};
  EXPECT_NO_THROW(write(file("longest"), longest));
}

TEST_P(WorkbookWriterTest, FailedWriteLeavesTheOldFile) {
  const std::filesystem::path path = file("old");
  platform::writeFileAtomically(path, "old content");
  const std::vector<NamedTable> sheets{{"Sheet1", typedTable()}};
  {
    const veltora::testing::FailingRenames diskFull(ENOSPC);
    EXPECT_THROW(write(path, sheets), Error);
  }
  EXPECT_EQ(platform::readFile(path), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);

  try {
    write(folder_ / "missing folder" / "x.xlsx", sheets);
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("missing folder"));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WorkbookWriterTest, ::testing::Values(Format::Xlsx, Format::Xls), formatName);

}  // namespace workbook_writer_test
}  // namespace veltora::io
