// What the table writers write reads back through the project's readers as it was, on seeded random
// tables: texts with "_xHHHH_"-like sequences, control characters and Chinese (in cells and column
// names), whole numbers beyond 2^53, and doubles bit for bit. Where a format cannot hold a value the
// test states what comes back instead: an XLS number is a double, so a whole number beyond 2^53
// comes back as the nearest one; a CSV file holds no NUL character.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/table/table.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace writers_read_back_test {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

enum class Format { Xlsx, Xls, Csv };

std::string formatName(const ::testing::TestParamInfo<Format>& info) {
  switch (info.param) {
    case Format::Xlsx: return "Xlsx";
    case Format::Xls: return "Xls";
    case Format::Csv: return "Csv";
  }
  return "";
}

// Pieces a random text is made of: the escapes a reader decodes and near misses of them, control
// characters, the non-characters XML cannot carry, quotes, separators and line breaks, Chinese and
// a character beyond the first plane.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = {
      "_x0041_", "_x000D_", "_x005F_", "_x005f_", "_xD83D__xDE00_", "_xd800_", "_x", "x", "_", "__", "_x00",
      "_x004G_", "_x0041", "a", "Z", "0", "7", " ", "\t", "\n", "\r", "\r\n", "\x01", "\x1F", "\x0B",
      std::string(1, '\0'), "\x7F", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\"", ",", "'", "&", "<", ">", "报告",
      "器械", "伤害", "（准）", "😀", "é",
  };
  return all;
}

// A text that always holds a Chinese character, so that no reader takes it for a number, a date or
// a not-available mark.
std::string randomText(std::mt19937_64& random) {
  std::uniform_int_distribution<std::size_t> count(1, 8), pick(0, pieces().size() - 1), chinese(0, 2);
  std::string text;
  const std::size_t n = count(random);
  const std::size_t at = std::uniform_int_distribution<std::size_t>(0, n)(random);
  for (std::size_t k = 0; k <= n; ++k) text += k == at ? std::vector<std::string>{"药", "甲", "备注"}[chinese(random)] : pieces()[pick(random)];
  return text;
}

class WritersReadBackTest : public ::testing::TestWithParam<Format> {
 protected:
  Table writeAndRead(const Table& table) {
    const std::filesystem::path file = folder_ / (GetParam() == Format::Xlsx ? "t.xlsx" : GetParam() == Format::Xls ? "t.xls" : "t.csv");
    const std::vector<NamedTable> sheets{{"Sheet1", table}};
    switch (GetParam()) {
      case Format::Xlsx: writeXlsx(file, sheets); break;
      case Format::Xls: writeXls(file, sheets); break;
      case Format::Csv: writeCsv(file, table); break;
    }
    return readSheet(file);
  }
  // The text `text` comes back as.
  std::string afterReading(std::string_view text) const {
    if (GetParam() != Format::Csv) return std::string(text);
    std::string kept;
    for (char c : text) {
      if (c != '\0') kept += c;
    }
    return kept;
  }

  veltora::testing::TempFolder folder_;
};

TEST_P(WritersReadBackTest, RandomTextsComeBackAsWritten) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    constexpr std::size_t kRows = 60;
    Table table(kRows);
    std::vector<std::string> names;
    for (std::size_t c = 0; c < 4; ++c) {
      std::string name;
      do {
        name = randomText(random);
      } while (std::find(names.begin(), names.end(), afterReading(name)) != names.end());
      names.push_back(afterReading(name));
      std::vector<std::string> texts;
      for (std::size_t r = 0; r < kRows; ++r) texts.push_back(randomText(random));
      table.append(name, Column::texts(texts));
    }
    const Table back = writeAndRead(table);
    ASSERT_EQ(back.names(), names);
    ASSERT_EQ(back.rowCount(), kRows);
    for (std::size_t c = 0; c < table.columnCount(); ++c) {
      ASSERT_EQ(back.column(c).type(), ColumnType::Text) << names[c];
      for (std::size_t r = 0; r < kRows; ++r) {
        const std::string expected = afterReading(table.column(c).textAt(r));
        if (back.column(c).text(r) != expected) {
          ADD_FAILURE() << names[c] << " row " << r << ": «" << back.column(c).text(r) << "» for «" << expected << "»";
          break;
        }
      }
    }
  }
}

TEST_P(WritersReadBackTest, WholeNumbersComeBackDigitForDigit) {
  std::mt19937_64 random(53);
  std::vector<int64_t> wholes = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() + 1,
                                 (int64_t{1} << 53) + 1, -((int64_t{1} << 53) + 1), 1234567890123456789, 0, -7, 999999999999999};
  for (int k = 0; k < 200; ++k) {
    wholes.push_back(static_cast<int64_t>(random() >> std::uniform_int_distribution<int>(1, 10)(random)) *
                     (k % 2 ? 1 : -1));
  }
  Table table(wholes.size());
  table.append("整数", Column::int64s(wholes));
  // Beside decimals, whole numbers beyond 2^53 are cells of a mixed column, each keeping its value.
  std::vector<Cell> mixed;
  for (std::size_t k = 0; k < wholes.size(); ++k) mixed.push_back(k % 3 == 0 ? Cell::number(0.5 + static_cast<double>(k)) : Cell::integer(wholes[k]));
  table.append("混合", Column::objects(mixed));
  const Table back = writeAndRead(table);
  for (std::size_t r = 0; r < wholes.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const Cell whole = back.column("整数").at(r);
    const Cell inMixed = back.column("混合").at(r);
    if (GetParam() == Format::Xls) {
      // The nearest double: an XLS number holds no more.
      EXPECT_EQ(whole.asFloat(), static_cast<double>(wholes[r]));
      if (r % 3 != 0) {
        EXPECT_EQ(inMixed.asFloat(), static_cast<double>(wholes[r]));
      }
      continue;
    }
    ASSERT_EQ(whole.kind(), Cell::Kind::Int);
    EXPECT_EQ(whole.asInt(), wholes[r]);
    if (r % 3 != 0) {
      ASSERT_EQ(inMixed.kind(), Cell::Kind::Int);
      EXPECT_EQ(inMixed.asInt(), wholes[r]);
    }
  }
  if (GetParam() != Format::Xls) {
    EXPECT_EQ(back.column("整数").type(), ColumnType::Int64);
    EXPECT_EQ(back.column("混合").type(), ColumnType::Object);
  }
}

// Every finite double but zero (a workbook gives -0.0 back as the whole number 0; infinity is
// written as the text "inf" there, a workbook having no number for it).
TEST_P(WritersReadBackTest, DoublesComeBackBitForBit) {
  std::mt19937_64 random(2024);
  std::vector<double> doubles = {0.1 + 0.2, 1.0 / 3, 0.1, -1.5, 1e15 + 0.5, 1e16, 123456789012345678.0,
                                 std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                 2.5e-300, 1e21, 4.35, 45356.354340277774};
  while (doubles.size() < 500) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value) && value != 0) doubles.push_back(value);
  }
  Table table(doubles.size());
  table.append("小数", Column::float64s(doubles));
  const Table back = writeAndRead(table);
  ASSERT_EQ(back.column("小数").type(), ColumnType::Float64);
  const auto read = back.column("小数").float64s();
  for (std::size_t r = 0; r < doubles.size(); ++r) {
    if (std::bit_cast<std::uint64_t>(read[r]) != std::bit_cast<std::uint64_t>(doubles[r])) {
      ADD_FAILURE() << "row " << r << ": " << read[r] << " for " << doubles[r];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WritersReadBackTest, ::testing::Values(Format::Xlsx, Format::Xls, Format::Csv),
                         formatName);

}  // namespace writers_read_back_test
}  // namespace veltora::io
