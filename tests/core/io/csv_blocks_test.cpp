// CSV text formatted in blocks of rows side by side: every line as the one-row rules give it, in
// row order, whatever the number of threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "core/platform/thread_pool.h"
#include "core/table/dates.h"
#include "tests/support/export_generator.h"

namespace veltora::io {
namespace csv_blocks_test {

using table::Cell;
using table::Column;
using table::Table;

std::string quotedField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csvOf(const Table& table, WriteReport* report = nullptr) {
  WriteReport own;
  return csvText(table, report ? *report : own);
}

class CsvBlocksTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::setThreadCount(0); }
};

TEST_F(CsvBlocksTest, LinesFollowTheRowRulesAcrossBlockAndBatchBounds) {
  // More rows than one batch of blocks, with dates from 1682 to 2257, texts that need quotes,
  // decimals, None and missing cells.
  const size_t rows = 140'000;
  std::vector<int64_t> dates(rows), stamps(rows), ints(rows);
  std::vector<double> floats(rows);
  std::vector<std::string> words(rows);
  std::vector<Cell> objects(rows);
  const int64_t day = table::kNsPerDay;
  for (size_t r = 0; r < rows; ++r) {
    const int64_t k = static_cast<int64_t>(r);
    dates[r] = r % 97 == 5 ? Column::kNaT : (k * 7919 % 210'000 - 105'000) * day;
    stamps[r] = k * 1'000'000'123 + (r % 5 == 0 ? 0 : 1);
    ints[r] = k * (r % 2 ? -31 : 17);
    floats[r] = r % 13 == 0 ? std::nan("") : static_cast<double>(k) / 8.0 + 1e-7 * static_cast<double>(r % 3);
    words[r] = r % 7 == 0 ? "带,逗号" : r % 7 == 1 ? "say \"hi\"" : r % 7 == 2 ? "two\nlines" : "词" + std::to_string(r % 50);
    objects[r] = r % 3 == 0 ? Cell::none() : r % 3 == 1 ? Cell() : Cell::integer(k);
  }
  Table t(0);
  t.append("日期", Column::datetimes(dates));
  t.append("时刻", Column::datetimes(stamps));
  t.append("整数", Column::int64s(ints));
  t.append("小数", Column::float64s(floats));
  t.append("文本", Column::texts(words));
  t.append("其他", Column::objects(objects));

  std::string expected = "日期,时刻,整数,小数,文本,其他\n";
  for (size_t r = 0; r < rows; ++r) {
    expected += dates[r] == Column::kNaT ? "" : table::formatDateTime(table::DateTime{dates[r]}, "%Y-%m-%d");
    expected += ',' + t.column(1).text(r) + ',' + std::to_string(ints[r]) + ',';
    expected += std::isnan(floats[r]) ? "" : t.column(3).text(r);
    expected += ',' + quotedField(words[r]) + ',' + (objects[r].isNa() ? "" : t.column(5).text(r)) + '\n';
  }
  for (size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    const std::string text = csvOf(t);
    ASSERT_EQ(text.size(), expected.size()) << threads;
    EXPECT_TRUE(text == expected) << threads;
  }
}

// NULs left out in blocks far apart (the first batch, a later batch, the last row) are counted in
// one line per column, with the line of the first, however many threads format the blocks.
TEST_F(CsvBlocksTest, LeftOutNulsAreCountedAcrossBlocksAndBatches) {
  const size_t rows = 140'000;
  std::vector<std::string> words(rows, "词");
  for (size_t r : {size_t{5}, size_t{40'000}, rows - 1}) words[r] = std::string("前\0后", 7);
  Table t(0);
  t.append("整数", Column::int64s(std::vector<int64_t>(rows, 1)));
  t.append(std::string("文\0本", 7), Column::texts(words));
  for (size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    WriteReport report;
    const std::string text = csvOf(t, &report);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_THAT(report.warnings, ::testing::ElementsAre("“文本”列：4 个文本含有 NUL 字符，CSV 无法容纳，已删去这些字符（首个在第 1 行）"))
        << threads;
  }
}

TEST_F(CsvBlocksTest, GeneratedExportIsTheSameUnderOneAndEightThreads) {
  const Table t = testing::generateExport(testing::ExportKind::Device, 20'000, 5);
  platform::setThreadCount(1);
  const std::string one = csvOf(t);
  platform::setThreadCount(8);
  const std::string eight = csvOf(t);
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n') >= 20'001, true);
  EXPECT_TRUE(one == eight);
}

}  // namespace csv_blocks_test
}  // namespace veltora::io
