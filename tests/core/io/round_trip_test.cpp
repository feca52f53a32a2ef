// Tables written by core/io and read back by core/io, in each format: every value comes back, types
// come back as the table library's readers infer them, and a table read from a file writes the same
// file again. On seeded random tables: texts with "_xHHHH_"-like sequences, control characters and
// Chinese (in cells and column names), whole numbers beyond 2^53, and doubles bit for bit; where a
// format cannot hold a value the test states what comes back instead (an XLS number is a double,
// so a whole number beyond 2^53 comes back as the nearest one; a CSV file holds no NUL character).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/table/dates.h"
#include "readback.h"
#include "tests/core/table/helpers.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace round_trip_test {

using veltora::testing::readSheet;
using veltora::testing::sheetNames;
using veltora::testing::readAllSheets;


using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;
using table::testing::texts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltora::testing::ExportFormat;
using veltora::testing::ExportKind;

enum class Format { Xlsx, Xls, Csv };

std::string formatName(const ::testing::TestParamInfo<Format>& info) {
  switch (info.param) {
    case Format::Xlsx: return "Xlsx";
    case Format::Xls: return "Xls";
    case Format::Csv: return "Csv";
  }
  return "";
}

int64_t ns(int64_t year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0, unsigned second = 0) {
  return table::makeDateTime(year, month, day, hour, minute, second).ns;
}

// True for a decimal column of whole numbers only, which a workbook gives back as whole numbers
// (a CSV file writes them as "1.0" and gives back decimals).
bool wholeWithoutBlanks(const Column& column) {
  if (column.type() != ColumnType::Float64) return false;
  for (double value : column.float64s()) {
    if (!std::isfinite(value) || value != std::trunc(value)) return false;
  }
  return true;
}

// True for a text column with no text but empty ones, which reads as a column of missing cells.
bool onlyEmpty(const Column& column) {
  for (size_t row = 0; row < column.size(); ++row) {
    if (!column.isMissing(row) && !column.textAt(row).empty()) return false;
  }
  return true;
}

// The type a column of `type` comes back as from a file of `format`. A CSV file carries no
// dates and no mixed columns: they come back as text, as the table library's CSV reader gives
// them.
ColumnType typeAfterReading(const Column& column, Format format) {
  const ColumnType type = column.type();
  if (type == ColumnType::Text && onlyEmpty(column)) return ColumnType::Float64;
  if (format != Format::Csv && wholeWithoutBlanks(column)) return ColumnType::Int64;
  if (format == Format::Csv && (type == ColumnType::DateTime || type == ColumnType::Object)) return ColumnType::Text;
  return type;
}

// The text form of a cell after reading, when it differs from the written one only in the way
// the file stores it (a CSV date column whose dates all fall at midnight is written as dates
// alone).
std::string textAfterReading(const Column& column, size_t row, Format format, bool midnightDates) {
  if (column.type() == ColumnType::Text && !column.isMissing(row) && column.textAt(row).empty()) {
    return "nan";  // an empty text is an empty cell, read as missing
  }
  if (column.isMissing(row)) {
    return (format == Format::Csv && column.type() == ColumnType::DateTime) ? "nan" : column.text(row);
  }
  if (format != Format::Csv && wholeWithoutBlanks(column)) return std::to_string(static_cast<int64_t>(column.float64s()[row]));
  if (format == Format::Csv && column.type() == ColumnType::DateTime && midnightDates) {
    return column.text(row).substr(0, 10);
  }
  return column.text(row);
}

bool allMidnight(const Column& column) {
  constexpr int64_t kDay = table::kNsPerDay;
  if (column.type() != ColumnType::DateTime) return false;
  for (size_t row = 0; row < column.size(); ++row) {
    if (!column.isMissing(row) && column.int64s()[row] % kDay != 0) return false;
  }
  return true;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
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

class RoundTripTest : public ::testing::TestWithParam<Format> {
 protected:
  std::filesystem::path file(const std::string& stem) const {
    switch (GetParam()) {
      case Format::Xlsx: return folder_ / (stem + ".xlsx");
      case Format::Xls: return folder_ / (stem + ".xls");
      case Format::Csv: return folder_ / (stem + ".csv");
    }
    return {};
  }
  WriteReport write(const std::filesystem::path& path, const Table& table) const {
    const std::vector<NamedTable> sheets{{"Sheet1", table}};
    switch (GetParam()) {
      case Format::Xlsx: return writeXlsx(path, sheets);
      case Format::Xls: return writeXls(path, sheets);
      case Format::Csv: return writeCsv(path, table);
    }
    return {};
  }
  // What the file holds, cell by cell, read without the project's readers (the CSV text itself).
  std::string content(const std::filesystem::path& path) const {
    std::vector<testing::SheetGrid> grids;
    switch (GetParam()) {
      case Format::Xlsx: grids = testing::readXlsxBack(path); break;
      case Format::Xls: grids = testing::readXlsBack(path); break;
      case Format::Csv: return platform::readFile(path);
    }
    std::string out;
    for (const auto& grid : grids) {
      out += "[" + grid.name + "]\n";
      for (const auto& row : grid.rows) {
        for (const auto& cell : row) out += cell + "\t";
        out += "\n";
      }
    }
    return out;
  }
  // Writes `table`, reads it back, and checks every column name, type and value against the
  // written table (`names` are the names expected after reading; empty: the written ones).
  Table roundTrip(const std::string& stem, const Table& table, const ReadOptions& options,
                  std::vector<std::string> names = {}) const {
    const Format format = GetParam();
    write(file(stem), table);
    Table back = readSheet(file(stem), options);
    if (names.empty()) names = table.names();
    EXPECT_EQ(back.names(), names);
    EXPECT_EQ(back.rowCount(), table.rowCount());
    if (back.names() != names || back.rowCount() != table.rowCount()) return back;
    for (size_t c = 0; c < table.columnCount(); ++c) {
      const Column& written = table.column(c);
      const Column& read = back.column(c);
      const bool asText = std::find(options.textColumns.begin(), options.textColumns.end(), names[c]) !=
                          options.textColumns.end();
      ColumnType expected = typeAfterReading(written, format);
      if (asText) expected = ColumnType::Text;
      EXPECT_EQ(read.type(), expected) << names[c];
      const bool midnight = allMidnight(written);
      for (size_t r = 0; r < table.rowCount(); ++r) {
        const std::string expectedText = textAfterReading(written, r, format, midnight);
        if (read.text(r) != expectedText) {
          ADD_FAILURE() << names[c] << " row " << r << ": " << read.text(r) << " != " << expectedText;
          break;  // one line per column
        }
      }
    }
    // The table read from the file writes the same file again.
    write(file(stem + "-again"), back);
    const std::vector<std::string> first = lines(content(file(stem)));
    const std::vector<std::string> again = lines(content(file(stem + "-again")));
    EXPECT_EQ(again.size(), first.size());
    // Renamed headers ("X.1") are written under their new names; every other line is the same.
    const size_t headerLine = GetParam() == Format::Csv ? 0 : 1;
    for (size_t i = 0; i < std::min(first.size(), again.size()); ++i) {
      if (i == headerLine && names != table.names()) continue;
      if (first[i] != again[i]) {
        ADD_FAILURE() << "rewritten file differs on line " << i << ":\n" << first[i] << "\n" << again[i];
        break;
      }
    }
    return back;
  }

  Table writeAndRead(const Table& table, WriteReport* report = nullptr) const {
    const WriteReport written = write(file("random"), table);
    if (report) *report = written;
    return readSheet(file("random"));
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

// Every kind of value an export holds: long digit strings as text, Chinese texts with the
// characters CSV must quote, whole and decimal numbers, booleans, dates with and without a time
// of day, missing cells of every type.
Table typedTable() {
  Table table(4);
  table.append("报告编码", Column::texts({"320100202400000012345", "00123", "123456789012345678", "9007199254740993"}));
  table.append("报告表编码", Column::fromCells({Cell::text("110101199001011234"), Cell(), Cell::text("0"),
                                               Cell::text("1e5")}));
  table.append("数量", Column::int64s({1, -2, 1234567890123, 0}));
  table.append("金额", Column::float64s({1.5, std::nan(""), -0.125, 1e-7}));
  table.append("是否严重", Column::bools({1, 0, 1, 0}));
  table.append("报告日期", Column::datetimes({ns(2024, 3, 5), Column::kNaT, ns(1999, 12, 31), ns(2024, 2, 29)}));
  table.append("接收时间", Column::datetimes({ns(2024, 3, 5, 8, 30, 15), ns(2024, 1, 1), Column::kNaT, ns(2023, 12, 31, 23, 59, 59)}));
  table.append("伤害表现", Column::fromCells({Cell::text("皮疹;瘙痒"), Cell(), Cell::text("说明，含\"引号\"\n和换行"),
                                             Cell::text("输液器 破裂 ")}));
  return table;
}

TEST_P(RoundTripTest, KeepsEveryValueAndType) {
  roundTrip("typed", typedTable(), ReadOptions{{"报告编码", "报告表编码"}});
}

TEST_P(RoundTripTest, CodesStoredAsNumbersReadBackAsTheirDigits) {
  // Report codes a tool stored as whole numbers come back through the text columns as their
  // digits: no ".0", no exponent form. (A workbook number holds 15 to 16 significant digits, so
  // longer codes survive only as texts, as in the test above.)
  Table table(3);
  table.append("报告编码", Column::int64s({2201202310000000, 3201002024100001, 7}));
  table.append("报告表编码", Column::float64s({4404202300000123.0, std::nan(""), 1e15}));
  write(file("codes"), table);
  const Table back = readSheet(file("codes"), ReadOptions{{"报告编码", "报告表编码"}});
  EXPECT_EQ(back.column(0).type(), ColumnType::Text);
  EXPECT_THAT(texts(back.column(0)), ElementsAre("2201202310000000", "3201002024100001", "7"));
  EXPECT_EQ(back.column(1).type(), ColumnType::Text);
  if (GetParam() == Format::Csv) {
    // A CSV file holds the decimal's text form, and a text column keeps a field as it stands.
    EXPECT_THAT(texts(back.column(1)), ElementsAre("4404202300000123.0", "nan", "1000000000000000.0"));
  } else {
    EXPECT_THAT(texts(back.column(1)), ElementsAre("4404202300000123", "nan", "1000000000000000"));
  }
}

TEST_P(RoundTripTest, HeaderRenamingAndTypeInference) {
  // Whole numbers stored as decimals come back whole (int64) unless a cell is blank; a column
  // mixing numbers and texts is of mixed type (text in CSV); an empty header gives "Unnamed: N"
  // and a repeated one "X.1".
  Table table(3);
  table.append("", Column::texts({"a", "b", "c"}));
  table.append("X", Column::float64s({1.0, 2.0, 3.0}));
  table.append("X", Column::float64s({1.0, std::nan(""), 3.0}));
  table.append("", Column::datetimes({ns(2024, 1, 2), ns(2024, 1, 3), Column::kNaT}));
  table.append("混合", Column::objects({Cell::integer(7), Cell::text("七"), Cell::number(7.5)}));
  const Format format = GetParam();
  write(file("names"), table);
  const Table back = readSheet(file("names"));
  EXPECT_THAT(back.names(), ElementsAre("Unnamed: 0", "X", "X.1", "Unnamed: 3", "混合"));
  // A CSV file writes them as "1.0", which reads as a decimal.
  EXPECT_EQ(back.column(1).type(), format == Format::Csv ? ColumnType::Float64 : ColumnType::Int64);
  EXPECT_EQ(back.column(2).type(), ColumnType::Float64);
  EXPECT_THAT(texts(back.column(2)), ElementsAre("1.0", "nan", "3.0"));
  EXPECT_EQ(back.column(3).type(), format == Format::Csv ? ColumnType::Text : ColumnType::DateTime);
  EXPECT_EQ(back.column(4).type(), format == Format::Csv ? ColumnType::Text : ColumnType::Object);
  EXPECT_THAT(texts(back.column(4)), ElementsAre("7", "七", "7.5"));
}

TEST_P(RoundTripTest, GeneratedExportsOfEachKind) {
  for (ExportKind kind : {ExportKind::Device, ExportKind::Drug, ExportKind::Cosmetic}) {
    const Table table = veltora::testing::generateExport(kind, 300, 11);
    SCOPED_TRACE(table.name(1));
    // Repeated headers come back numbered; the report codes are read as text wherever they are.
    std::vector<std::string> names;
    ReadOptions options;
    for (const std::string& name : table.names()) {
      const auto seen = std::count(names.begin(), names.end(), name) +
                        std::count_if(names.begin(), names.end(), [&](const std::string& n) {
                          return n.starts_with(name + ".");
                        });
      names.push_back(seen == 0 ? name : name + "." + std::to_string(seen));
      if (name.starts_with("报告编码") || name.starts_with("报告表编")) options.textColumns.push_back(names.back());
    }
    if (GetParam() == Format::Csv) {
      // A CSV file does not say which columns are texts: batch numbers, UDI and MedDRA codes
      // would read as numbers (UDI losing its leading zero), so every text column is named.
      options.textColumns.clear();
      for (size_t c = 0; c < table.columnCount(); ++c) {
        if (table.column(c).type() == ColumnType::Text && !onlyEmpty(table.column(c))) {
          options.textColumns.push_back(names[c]);
        }
      }
    }
    roundTrip("export", table, options, names);
  }
}

TEST_P(RoundTripTest, SeveralSheetsComeBackInOrder) {
  if (GetParam() == Format::Csv) GTEST_SKIP() << "a CSV file holds one table";
  Table first = typedTable();
  Table second(2);
  second.append("关键字", Column::texts({"破裂", "渗漏"}));
  const std::vector<NamedTable> sheets{{"报告信息", first}, {"字典数据", second}};
  if (GetParam() == Format::Xlsx) writeXlsx(file("two"), sheets);
  else writeXls(file("two"), sheets);
  EXPECT_THAT(sheetNames(file("two")), ElementsAre("报告信息", "字典数据"));
  const std::vector<NamedTable> back = readAllSheets(file("two"), ReadOptions{{"报告编码"}});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_THAT(texts(back[0].table, "报告编码"), ElementsAre("320100202400000012345", "00123", "123456789012345678",
                                                         "9007199254740993"));
  EXPECT_THAT(texts(readSheet(file("two"), "字典数据"), "关键字"), ElementsAre("破裂", "渗漏"));
  EXPECT_THAT(texts(readSheet(file("two"), size_t{1}), "关键字"), ElementsAre("破裂", "渗漏"));
  try {
    readSheet(file("two"), "报告");
    ADD_FAILURE() << "no error for a missing sheet";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("工作表 '报告' 不存在"));
    EXPECT_THAT(e.what(), HasSubstr(file("two").filename().string()));
  }
}

TEST_P(RoundTripTest, RandomTextsComeBackAsWritten) {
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
    WriteReport report;
    const Table back = writeAndRead(table, &report);
    // What a CSV file leaves out is reported per column: the cells (the header among them) that held
    // a NUL, counted, and the line of the first.
    std::vector<std::string> reported;
    for (std::size_t c = 0; GetParam() == Format::Csv && c < table.columnCount(); ++c) {
      std::size_t count = 0, first = 0;
      for (std::size_t line = 1; line <= kRows + 1; ++line) {
        const std::string_view text = line == 1 ? std::string_view(table.name(c)) : table.column(c).textAt(line - 2);
        if (text.find('\0') == std::string_view::npos) continue;
        if (count++ == 0) first = line;
      }
      if (count > 0) {
        reported.push_back("“" + names[c] + "”列：" + std::to_string(count) + " 个文本含有 NUL 字符，CSV 无法容纳，已删去这些字符（首个在第 " +
                           std::to_string(first) + " 行）");
      }
    }
    EXPECT_EQ(report.warnings, reported);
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

TEST_P(RoundTripTest, WholeNumbersComeBackDigitForDigit) {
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
  WriteReport report;
  const Table back = writeAndRead(table, &report);
  // Each column of the XLS file says how many of its numbers are others now.
  std::size_t changed[2] = {0, 0};
  for (std::size_t r = 0; r < wholes.size(); ++r) {
    const bool other = static_cast<long double>(static_cast<double>(wholes[r])) != static_cast<long double>(wholes[r]);
    changed[0] += other;
    changed[1] += other && r % 3 != 0;
  }
  if (GetParam() == Format::Xls) {
    ASSERT_EQ(report.warnings.size(), 2u);
    EXPECT_THAT(report.warnings[0], HasSubstr("“整数”列：" + std::to_string(changed[0]) + " 个整数的绝对值超过 2^53"));
    EXPECT_THAT(report.warnings[1], HasSubstr("“混合”列：" + std::to_string(changed[1]) + " 个整数的绝对值超过 2^53"));
  } else {
    EXPECT_THAT(report.warnings, ::testing::IsEmpty());
  }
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
TEST_P(RoundTripTest, DoublesComeBackBitForBit) {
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

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, ::testing::Values(Format::Xlsx, Format::Xls, Format::Csv),
                         formatName);

}  // namespace round_trip_test
}  // namespace veltora::io
