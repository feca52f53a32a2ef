// The XLSX writer against libxlsxwriter: for the same tables every part of the package is the same,
// byte for byte (the time stamps of docProps/core.xml aside), and so are the cut-text warnings;
// but where the writer departs from libxlsxwriter so that what it writes reads back as it was
// (xlsx_reference.h): its numbers are compared in libxlsxwriter's "%.16G" form, and its "_xHHHH_"
// escapes are given to libxlsxwriter with the texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <thread>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/platform/zip.h"
#include "core/table/dates.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "xlsx_reference.h"

namespace veltora::io {
namespace xlsx_writer_test {

using table::Cell;
using table::Column;
using table::Table;

// Nanoseconds as the DateTime columns store them; without a time of day it is midnight, which
// counts as a plain date.
int64_t ns(int64_t year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0, unsigned second = 0) {
  return table::makeDateTime(year, month, day, hour, minute, second).ns;
}

// Member name -> content, in archive order.
std::vector<std::pair<std::string, std::string>> members(const std::filesystem::path& file) {
  platform::ZipReader zip(file);
  std::vector<std::pair<std::string, std::string>> out;
  for (const platform::ZipMember& member : zip.members()) {
    std::string content = zip.read(member.index);
    if (member.name == "docProps/core.xml") {
      // The two files are written at different moments, so the creation times are replaced by a
      // fixed word before the parts are compared.
      content = std::regex_replace(content, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"), "TIME");
    }
    out.emplace_back(member.name, std::move(content));
  }
  return out;
}

// One workbook to be written by both writers; the label names it in failure messages.
struct Case {
  std::string label;
  std::vector<NamedTable> sheets;
  WorkbookOptions options;
};

// A text somewhat longer than `units` UTF-16 units. Each Chinese character is 3 bytes in UTF-8 and
// one unit in UTF-16, and four are added at a time: for 32767 the loop stops at 98304 bytes, or
// 32768 units, and the emoji adds a surrogate pair, giving 32770.
std::string longText(std::size_t units) {
  std::string text;
  while (text.size() < units * 3) text += "不良事件";
  return text + "😀";
}

// Texts that need cleaning, escaping, white space kept, or give no cell at all.
Table textTable() {
  // The last long text is plain ASCII, where bytes, characters and UTF-16 units agree, while
  // longText has a different count for each. Both exceed the 32767 units a cell can hold, so both
  // also give cut-text warnings to compare.
  const std::vector<std::string> texts = {
      "",          " lead",        "trail ",       "a\rb\nc\td", "&<>\"'",        "\x01\x02",  "\ttab",
      "line\n",    "\r",           "_x0041_",      "bad \xFF utf8", "\xEF\xBF\xBEnon-char", "del\x7F", "😀 emoji",
      longText(32767), std::string(40000, 'x'), "普通文本"};
  Table table(texts.size());
  table.append("文本", Column::texts(texts));
  // The same texts again as object cells: in the reference they go through writeText cell by cell,
  // while the text column goes through the dictionary cache, and both must match the writer.
  std::vector<Cell> objects;
  for (const std::string& text : texts) objects.push_back(Cell::text(text));
  table.append("对象", Column::objects(objects));
  // An empty column name gives no header cell, though the column's own cells are still written.
  table.append("", Column::texts(std::vector<std::string>(texts.size(), "无列名")));
  table.append(" 空格列名 ", Column::texts(std::vector<std::string>(texts.size(), "")));
  return table;
}

Table numberTable() {
  const double inf = std::numeric_limits<double>::infinity();
  // Includes both zeros, the smallest and the largest double, and values around 1e16, where
  // "%.16G" changes from plain digits (1e15 is 1000000000000000) to an exponent (1E+16). NaN gives
  // no cell and the infinities give texts.
  const std::vector<double> numbers = {0.0, -0.0, 1.0, -42.5, 0.1, 1.0 / 3, 1e-5, 2.5e-300, 5e-324, 1e15,
                                       1e16, 123456789012345678.0, 1.7976931348623157e308, std::nan(""), inf, -inf,
                                       999999999999999.0, 1234567.125};
  Table table(numbers.size());
  table.append("小数", Column::float64s(numbers));
  std::vector<int64_t> ints;
  // Starts at -7 for k = 0 and passes the 32-bit range: the last, for k = 17, is 4913014732.
  for (std::size_t k = 0; k < numbers.size(); ++k) ints.push_back(static_cast<int64_t>(k * k * k * 1000003) - 7);
  // The limits of int64 can't all be kept by a double: the maximum rounds up to 2^63, which reads
  // 9.223372036854776E+18 in the compared form.
  ints[3] = std::numeric_limits<int64_t>::max();
  ints[4] = std::numeric_limits<int64_t>::min();
  table.append("整数", Column::int64s(ints));
  std::vector<uint8_t> flags;
  for (std::size_t k = 0; k < numbers.size(); ++k) flags.push_back(k % 3 == 0);
  table.append("是否", Column::bools(flags));
  return table;
}

// Date-times first in the sheet, then dates: the formats are numbered in the order of first use.
Table dateTable() {
  Table table(5);
  // The midnight of 1900-03-01 shares its column with times of day, so it gets the date-time
  // format. It is also the first day after the 29 February 1900 that the workbook calendar counts
  // although it never existed.
  table.append("时间", Column::datetimes({Column::kNaT, ns(2024, 3, 5, 8, 30, 15), ns(1899, 12, 31, 12), ns(1900, 3, 1),
                                         Column::kNaT}));
  // All midnights, so the column has the date format. 1800 lies before the workbook calendar
  // begins, and 2262-04-11 is the last day that 64-bit nanoseconds since 1970 reach.
  table.append("日期", Column::datetimes({ns(2024, 3, 5), Column::kNaT, ns(1800, 1, 1), ns(2262, 4, 11), ns(1970, 1, 1)}));
  // Each object cell chooses its own format: the same day appears once as a date and once with a
  // time. The list is written as text.
  table.append("混合", Column::objects({Cell::missing(), Cell::datetime(table::DateTime{ns(2020, 2, 29)}), Cell::none(),
                                         Cell::datetime(table::DateTime{ns(2020, 2, 29, 23, 59, 59)}),
                                         Cell::list({Cell::text("a"), Cell::integer(1)})}));
  return table;
}

// Rows that give no cell inside and at the end of the sheet, and a column that gives none.
Table sparseTable() {
  // Only the second and the fourth data row hold a cell, so there are gaps before, between and
  // after them.
  Table table(6);
  table.append("甲", Column::float64s({std::nan(""), 1, std::nan(""), std::nan(""), std::nan(""), std::nan("")}));
  table.append("乙", Column::texts({"", "", "", "b", "", ""}));
  table.append("丙", Column::float64s(std::vector<double>(6, std::nan(""))));
  return table;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"texts", {{"文本", textTable()}}, {}});
  all.push_back({"numbers", {{"数字", numberTable()}}, {}});
  all.push_back({"numbers as text", {{"数字", numberTable()}}, WorkbookOptions{{"小数", "整数", "是否"}}});
  all.push_back({"dates", {{"日期", dateTable()}}, {}});
  // With the first column turned into text, the date format is the first to be used, which
  // reverses the numbering of the case before.
  all.push_back({"dates as text", {{"日期", dateTable()}}, WorkbookOptions{{"时间"}}});
  all.push_back({"sparse", {{"稀疏", sparseTable()}}, {}});
  // Three kinds of empty: no rows and no columns, three rows without columns, and a header row
  // without data. The second name holds characters that XML must escape.
  all.push_back({"empty sheets", {{"Sheet1", Table(0)}, {"A&B<'\">", Table(3)}, {"仅标题", sparseTable().take({})}}, {}});
  all.push_back({"several sheets", {{"数字", numberTable()}, {"日期", dateTable()}, {"第三个", sparseTable()}}, {}});
  // Large enough for several blocks a sheet, on every processor.
  const Table device = veltora::testing::generateExport(veltora::testing::ExportKind::Device, 2500, 11, {.nationalWidth = true});
  const Table narratives = veltora::testing::generateExport(veltora::testing::ExportKind::Drug, 1500, 12, {.longTexts = true});
  all.push_back({"device export", {{"Sheet1", device}}, WorkbookOptions{{"报告编码"}}});
  all.push_back({"exports", {{"器械", device}, {"药品", narratives}}, {}});
  return all;
}

// The reference is written once per case, then the project's writer runs with two thread settings,
// so the bytes may not depend on how the work is shared out.
TEST(XlsxWriter, EveryPartIsWhatLibxlsxwriterWritesForTheSameTables) {
  veltora::testing::TempFolder folder;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    const auto reference = folder / "reference.xlsx";
    const WriteReport expectedReport = testing::writeXlsxWithLibxlsxwriter(reference, c.sheets, c.options);
    const auto expected = members(reference);
    for (std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
      platform::setThreadCount(threads);
      const auto file = folder / "ours.xlsx";
      const WriteReport report = writeXlsx(file, c.sheets, c.options);
      auto written = members(file);
      for (auto& [name, content] : written) {
        // Only the sheets hold cell numbers in <v>; the reference needs no rewriting, since it has
        // that form already.
        if (name.starts_with("xl/worksheets/")) content = testing::numbersAsLibxlsxwriter(content);
      }
      // An ASSERT, because the loop below indexes both lists by the reference's size.
      ASSERT_EQ(written.size(), expected.size());
      for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(written[k].first, expected[k].first);
        const std::string& ours = written[k].second;
        const std::string& theirs = expected[k].second;
        // With both ends given, std::mismatch stops at the shorter text. If one part is merely the
        // beginning of the other, `at` is the shorter length, so the substr calls below stay in
        // range.
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end()).first - ours.begin());
        // Compared as a bool so that a failure prints about 400 bytes around the difference and
        // not two whole parts.
        EXPECT_TRUE(ours == theirs) << expected[k].first << " differs at byte " << at << "\nours:      "
                                    << ours.substr(at < 200 ? 0 : at - 200, 400) << "\nreference: "
                                    << theirs.substr(at < 200 ? 0 : at - 200, 400);
      }
      EXPECT_EQ(report.warnings, expectedReport.warnings);
    }
    platform::setThreadCount(0);
  }
}

TEST(XlsxWriter, ReportsProgressByRowsOnTheCallingThreadUpToAllRows) {
  veltora::testing::TempFolder folder;
  const Table device = veltora::testing::generateExport(veltora::testing::ExportKind::Device, 3000, 5, {.nationalWidth = true});
  // Row numbers 0 to 699, which take() uses to make the second sheet from the first one's rows.
  std::vector<uint32_t> first(700);
  for (uint32_t k = 0; k < 700; ++k) first[k] = k;
  const std::vector<NamedTable> sheets{{"一", device}, {"二", device.take(first)}};
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  const std::thread::id caller = std::this_thread::get_id();
  WorkbookOptions options;
  // Runs during writeXlsx and only records the calls, apart from checking the thread; the order is
  // checked once the write is done.
  options.progress = [&](std::size_t done, std::size_t all) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    calls.emplace_back(done, all);
  };
  writeXlsx(folder / "progress.xlsx", sheets, options);
  // Must stop the test here, since calls.back() needs at least one entry.
  ASSERT_FALSE(calls.empty());
  for (std::size_t k = 0; k < calls.size(); ++k) {
    // The total covers the data rows of both sheets from the first call on, 3000 + 700, without
    // the header rows.
    EXPECT_EQ(calls[k].second, 3700u);
    if (k > 0) {
      // Strictly rising, so no call may repeat a count.
      EXPECT_GT(calls[k].first, calls[k - 1].first);
    }
  }
  EXPECT_EQ(calls.back().first, 3700u);
}

// A sheet beyond the format's rows is refused before anything is written, its data rows and its
// header row counted apart; a sheet that fits to the last row is written.
TEST(XlsxWriter, RefusesASheetBeyondItsRowsCountingTheHeaderApart) {
  veltora::testing::TempFolder folder;
  const auto file = folder / "大.xlsx";
  try {
    // The first sheet fits and the second is one row over: 1048576 data rows and the header make
    // 1048577. Tables without columns keep such a row count cheap.
    writeXlsx(file, std::vector<NamedTable>{{"小表", Table(3)}, {"大表", Table(kMaxXlsxRows)}});
    ADD_FAILURE() << "written";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "写入 XLSX 工作簿 " + file.string() +
                                             " 失败：工作表“大表”有 1048576 行数据（另有标题行 1 行），XLSX 工作表最多 "
                                             "1048576 行（含标题行，即 1048575 行数据）");
  }
  // The sheet that fits comes first, so an empty folder shows that all sheets are checked before
  // any output, a temporary file included, is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  try {
    Table wide(1);
    // The `<=` makes one column too many, 16385.
    for (std::size_t k = 0; k <= kMaxXlsxColumns; ++k) wide.append("列" + std::to_string(k), Column::int64s({1}));
    writeXlsx(file, std::vector<NamedTable>{{"宽表", wide}});
    ADD_FAILURE() << "written";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "写入 XLSX 工作簿 " + file.string() + " 失败：工作表“宽表”有 16385 列，XLSX 工作表最多 16384 列");
  }
  // 1048575 data rows and the header fill the sheet exactly.
  writeXlsx(file, std::vector<NamedTable>{{"满表", Table(kMaxXlsxRows - 1)}});
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace xlsx_writer_test
}  // namespace veltora::io
