#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "core/io/csv_chunks.h"
#include "core/io/read.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "tests/core/table/helpers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace csv_read_test {

using veltora::testing::readSheet;
using veltora::testing::sheetNames;
using veltora::testing::readAllSheets;


using ::testing::ElementsAre;
using ::testing::HasSubstr;
using table::ColumnType;
using table::testing::texts;
using veltora::testing::TempFolder;

std::string threwMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

std::filesystem::path writeBytes(const TempFolder& tmp, const char* name, const std::string& bytes) {
  std::ofstream(tmp / name, std::ios::binary) << bytes;
  return tmp / name;
}

TEST(CsvRead, ColumnsAreTypedAsTheTableLibraryTypesThem) {
  struct Case {
    const char* what;
    std::string values;  // the cells of column "c", one a line
    ColumnType type;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"whole numbers", "1\n-2\n+3", ColumnType::Int64, {"1", "-2", "3"}},
      {"whole numbers with a blank", "1\n\"\"\n3", ColumnType::Float64, {"1.0", "nan", "3.0"}},
      {"decimals stay decimals", "1.0\n2\n1e3", ColumnType::Float64, {"1.0", "2.0", "1000.0"}},
      {"not-available marks", "NA\n5\nnull", ColumnType::Float64, {"nan", "5.0", "nan"}},
      {"numbers and texts stay texts", "1\nx\n2.5", ColumnType::Text, {"1", "x", "2.5"}},
      {"booleans", "True\nfalse\nTRUE", ColumnType::Bool, {"True", "False", "True"}},
      {"booleans with a blank", "True\n\"\"\nFalse", ColumnType::Object, {"True", "nan", "False"}},
      {"long digit strings", "123456789012345678\n2", ColumnType::Int64, {"123456789012345678", "2"}},
      {"only blanks", "\"\"\n\"\"", ColumnType::Float64, {"nan", "nan"}},
      {"texts", "甲\n\"乙,丙\"\n\"他说\"\"好\"\"\"", ColumnType::Text, {"甲", "乙,丙", "他说\"好\""}},
      {"inf stays text", "inf\n1", ColumnType::Text, {"inf", "1"}},
      // Whole numbers are never given as a float that loses digits: codes beyond 64 bits (those
      // within unsigned 64 bits included: there is no unsigned column type) stay exact texts ...
      {"codes beyond 64 bits", "12345678901234567890\n12345678901234567891\n-99999999999999999999999",
       ColumnType::Text, {"12345678901234567890", "12345678901234567891", "-99999999999999999999999"}},
      {"codes within unsigned 64 bits", "18446744073709551615\n9223372036854775808\n7", ColumnType::Text,
       {"18446744073709551615", "9223372036854775808", "7"}},
      {"codes beyond 64 bits beside decimals", "12345678901234567890\n1.5", ColumnType::Text,
       {"12345678901234567890", "1.5"}},
      // ... and a column that would be float64 keeps whole numbers beyond 2^53 exact, as objects.
      {"codes beyond 2^53 with a blank", "9007199254740993\n\"\"\n9007199254740995", ColumnType::Object,
       {"9007199254740993", "nan", "9007199254740995"}},
      {"codes beyond 2^53 beside a decimal", "9007199254740993\n0.5", ColumnType::Object,
       {"9007199254740993", "0.5"}},
      {"2^53 itself with a blank", "9007199254740992\n\"\"", ColumnType::Float64, {"9007199254740992.0", "nan"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    auto path = writeBytes(tmp, "t.csv", "c\n" + c.values + "\n");
    table::Table t = readSheet(path);
    EXPECT_EQ(t.column("c").type(), c.type);
    EXPECT_EQ(texts(t, "c"), c.texts);
  }
}

// A generated device export's 20-digit report codes: as float64 distinct codes collapse into one
// value, so de-duplication and grouping would merge different reports.
TEST(CsvRead, DistinctLongCodesStayDistinct) {
  TempFolder tmp;
  std::string csv = "报告编码.1,合并报告编码\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string serial = std::to_string(100000 + i);
    csv += "31000020240" + serial.substr(0, 3) + "000" + serial.substr(3) + "," +
           (i % 7 == 0 ? std::string() : "3100002024" + std::to_string(1000000 + i)) + "\n";
  }
  table::Table t = readSheet(writeBytes(tmp, "device.csv", csv));
  for (const char* name : {"报告编码.1", "合并报告编码"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> values = texts(t, name);
    std::set<std::string> distinct(values.begin(), values.end());
    distinct.erase("nan");
    EXPECT_EQ(distinct.size(), std::string_view(name) == "报告编码.1" ? 2000u : 2000u - 286u);
  }
  EXPECT_EQ(t.at(1, "报告编码.1"), table::Cell::text("31000020240100000001"));
  EXPECT_EQ(t.at(1, "合并报告编码"), table::Cell::integer(31000020241000001));
}

TEST(CsvRead, QuotingHeaderAndLineEnds) {
  TempFolder tmp;
  // BOM, CRLF line ends, a quoted field with a line break and separators, an empty header, a
  // repeated header, a blank line (skipped) and a short row (missing cells).
  auto path = writeBytes(tmp, "q.csv",
                         "\xEF\xBB\xBF名称,,名称,报告编码\r\n"
                         "\"第一行\r\n第二行, 续\",1,a,00123\r\n"
                         "\r\n"
                         "x,2\r\n");
  table::Table t = readSheet(path, ReadOptions{{"报告编码"}});
  EXPECT_THAT(t.names(), ElementsAre("名称", "Unnamed: 1", "名称.1", "报告编码"));
  EXPECT_THAT(texts(t, "名称"), ElementsAre("第一行\r\n第二行, 续", "x"));
  EXPECT_THAT(texts(t, "Unnamed: 1"), ElementsAre("1", "2"));
  EXPECT_THAT(texts(t, "名称.1"), ElementsAre("a", "nan"));
  EXPECT_EQ(t.column("报告编码").type(), ColumnType::Text);
  EXPECT_THAT(texts(t, "报告编码"), ElementsAre("00123", "nan"));
  EXPECT_EQ(detectFormat(path), FileFormat::Text);
  EXPECT_THAT(sheetNames(path), ElementsAre("q"));
  EXPECT_EQ(readAllSheets(path).at(0).name, "q");
}

// Unquoted fields of every length (past two blocks of sixteen bytes), so that each separator and
// line end falls at every place of the blocks a field's end is looked for in; and the
// not-available marks beside texts that only look like them.
TEST(CsvRead, FieldsOfEveryLengthAndNotAvailableMarks) {
  TempFolder tmp;
  std::string csv = "f,g\n";
  std::vector<std::string> expected;
  for (size_t length = 0; length <= 40; ++length) {
    std::string field;
    for (size_t k = 0; k < length; ++k) field += k % 4 == 3 ? std::string("药") : std::string(1, static_cast<char>('a' + k % 26));
    expected.push_back(field.empty() ? "nan" : field);
    csv += field + "," + std::to_string(length) + (length == 40 ? "" : length % 2 ? "\r\n" : "\n");
  }
  table::Table t = readSheet(writeBytes(tmp, "lengths.csv", csv));
  EXPECT_EQ(texts(t, "f"), expected);
  EXPECT_EQ(t.column("g").int64s().size(), 41u);

  const std::vector<std::string> marks = {"#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND",
                                          "1.#QNAN", "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null"};
  const std::vector<std::string> lookAlikes = {"#N/A N/A!", "NAN", "nan1", "-", "1.#", "<NA", "Nonesuch", "na", "药"};
  std::string marked = "v\n";
  for (const std::string& m : marks) marked += m + "\n";
  for (const std::string& m : lookAlikes) marked += m + "\n";
  table::Table m = readSheet(writeBytes(tmp, "marks.csv", marked));
  std::vector<std::string> want(marks.size(), "nan");
  want.insert(want.end(), lookAlikes.begin(), lookAlikes.end());
  EXPECT_EQ(texts(m, "v"), want);
}

TEST(CsvRead, TextColumnsKeepNotAvailableMarksAsText) {
  TempFolder tmp;
  auto path = writeBytes(tmp, "n.csv", "报告编码,v\nNA,NA\n1.50,\n");
  table::Table t = readSheet(path, ReadOptions{{"报告编码"}});
  EXPECT_THAT(texts(t, "报告编码"), ElementsAre("NA", "1.50"));
  EXPECT_THAT(texts(t, "v"), ElementsAre("nan", "nan"));
}

TEST(CsvRead, Gb18030FallbackAndBadText) {
  TempFolder tmp;
  std::string gb = platform::fromUtf8("名称,数量\n器械,3\n", platform::Encoding::Gb18030);
  table::Table t = readSheet(writeBytes(tmp, "gb.csv", gb));
  EXPECT_THAT(t.names(), ElementsAre("名称", "数量"));
  EXPECT_THAT(texts(t, "名称"), ElementsAre("器械"));

  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"binary.csv", std::string("a,b\n\x80\xFF\x81,1\n"), "既不是 UTF-8 也不是 GB18030"},
      {"wide.csv", "a,b\n1,2,3\n", "第 2 行有 3 个字段"},
      {"open.csv", "a\n\"never closed\n", "引号未闭合"},
      // The line where the quote opens, not the last line read.
      {"open_late.csv", "a,b\n1,2\n3,\"open\nmore\nlines\n", "引号未闭合（从第 3 行起）"},
      // A record's line is where it starts, whatever its quoted fields span.
      {"wide_late.csv", "a,b\n\"x\ny\",1,2\n", "第 2 行有 3 个字段"},
      {"million.csv", [] {
         std::string header;
         for (size_t i = 0; i <= kMaxColumns; ++i) header += "c" + std::to_string(i) + ",";
         return header + "\n";
       }(),
       "第 1 行超过 16384 列的上限"},
      // Content that is no text at all, or a web page saved under a spreadsheet's name.
      {"image.png.xls", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "不是表格文件或文本文件"},
      {"nul.csv", std::string("a,b\n1,\0\n", 8), "不是表格文件或文本文件"},
      {"scan.pdf.xls", "%PDF-1.7\n%\xE2\xE3\n", "不是表格文件或文本文件"},
      {"page.xls", "\xEF\xBB\xBF\r\n  <!DOCTYPE html><html><body><table><tr><td>1</td></tr></table>",
       "不是表格文件（内容是 HTML 网页或 XML 文档）"},
      {"export.xls", "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><table></table></html>",
       "不是表格文件（内容是 HTML 网页或 XML 文档）"},
      {"sheet.xml.xls", "<?xml version=\"1.0\"?><Workbook/>", "不是表格文件（内容是 HTML 网页或 XML 文档）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = writeBytes(tmp, c.name, c.bytes);
    try {
      readSheet(path);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.expected));
      EXPECT_THAT(e.what(), HasSubstr(c.name));
    }
  }
  EXPECT_EQ(readSheet(writeBytes(tmp, "empty.csv", "")).columnCount(), 0u);
  // A sheet picker asks for the sheets first: the same answer there.
  EXPECT_THROW(sheetNames(tmp / "page.xls"), Error);
  // UTF-16 text holds NUL bytes too, but it is text: its encoding is what is reported.
  const std::string utf16("\xFF\xFE" "a\0,\0b\0\n\0", 10);
  EXPECT_THAT(threwMessage([&] { readSheet(writeBytes(tmp, "utf16.csv", utf16)); }), HasSubstr("UTF-8"));
}

// Both readers of a CSV file, the whole-file one and the reader of chunks, refuse `path` with
// "读取文件 <path> 失败：<cause>".
void expectBothReadersRefuse(const std::filesystem::path& path, const std::string& cause) {
  const std::string expected = "读取文件 " + path.string() + " 失败：" + cause;
  EXPECT_EQ(threwMessage([&] { readSheet(path); }), expected);
  EXPECT_EQ(threwMessage([&] {
              CsvChunkReader reader(veltora::testing::ReadTestPass::pass(), path);
              while (reader.next(1000).rowCount() > 0) {
              }
            }),
            expected);
}

// UTF-8 that is cut inside its last character, or holds a sequence no writer makes, is UTF-8 with
// a fault: refused saying so, never read as GB18030 even where its bytes are GB18030 (the header
// 编号,名称 would come out as 缂栧彿,鍚嶇О). The whole-file reader, in order and in batches of a
// large file, and the reader of chunks agree.
TEST(CsvRead, Utf8WithAFaultIsNeverReadAsGb18030) {
  TempFolder tmp;
  std::string rows = "编号,名称\n";
  while (rows.size() < 600000) rows += std::to_string(rows.size()) + ",探头\n";
  const size_t rowLines = static_cast<size_t>(std::count(rows.begin(), rows.end(), '\n'));
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"cut.csv", "编号,名称\n1,\xE7\x94", "末尾被截断：UTF-8 文本的最后一个字符不完整（第 2 行，第 17 字节）"},
      {"marked_cut.csv", "\xEF\xBB\xBF编号,名称\n1,\xE7\x94", "末尾被截断：UTF-8 文本的最后一个字符不完整（第 2 行，第 20 字节）"},
      {"large_cut.csv", rows + "1,\xE7\x94",
       "末尾被截断：UTF-8 文本的最后一个字符不完整（第 " + std::to_string(rowLines + 1) + " 行，第 " +
           std::to_string(rows.size() + 3) + " 字节）"},
      {"overlong.csv", "a,b\n1,\xC0\xAF\n", "不是有效的 UTF-8 文本（第 2 行，第 7 字节起的字节不是任何字符的编码）"},
      {"large_surrogate.csv", rows + "1,\xED\xA0\x80\n",
       "不是有效的 UTF-8 文本（第 " + std::to_string(rowLines + 1) + " 行，第 " + std::to_string(rows.size() + 3) +
           " 字节起的字节不是任何字符的编码）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectBothReadersRefuse(writeBytes(tmp, c.name, c.bytes), c.cause);
  }
  // GB18030 that is no UTF-8 at all still reads, whole and in chunks, with a byte-order mark too.
  for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
    const auto path = writeBytes(tmp, "gb.csv", mark + platform::fromUtf8("编号,名称\n1,甲\n", platform::Encoding::Gb18030));
    EXPECT_THAT(readSheet(path).names(), ElementsAre("编号", "名称"));
    CsvChunkReader reader(veltora::testing::ReadTestPass::pass(), path);
    EXPECT_THAT(reader.header(), ElementsAre("编号", "名称"));
    EXPECT_THAT(texts(reader.next(10), "名称"), ElementsAre("甲"));
  }
}

// A file cut off by a crash is often padded with NUL bytes after what was written: no text, wherever
// they begin, for the whole-file reader (read side by side or in order, UTF-8 or GB18030) and the
// reader of chunks alike, and the line named is where the first of them stands.
TEST(CsvRead, NulBytesAnywhereAreNoText) {
  TempFolder tmp;
  std::string rows = "报告编码,产品名称\n";
  while (rows.size() < 5000) rows += "R" + std::to_string(rows.size()) + ",探头\n";
  const size_t rowLines = static_cast<size_t>(std::count(rows.begin(), rows.end(), '\n'));
  std::string many = rows;
  while (many.size() < (size_t{5} << 20)) many += rows.substr(rows.find('\n') + 1);
  const size_t manyLines = static_cast<size_t>(std::count(many.begin(), many.end(), '\n'));
  const std::string nuls(4096, '\0');
  const auto atLine = [](size_t line) { return "不是表格文件或文本文件（第 " + std::to_string(line) + " 行有 NUL 字节）"; };
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;
  };
  const std::vector<Case> cases = {
      // Within the first look at the file.
      {"head.csv", "报告编码,产品名称\n" + nuls, "不是表格文件或文本文件"},
      {"past_the_first_look.csv", rows + nuls, atLine(rowLines + 1)},
      {"inside_a_field.csv", rows + "R9,探" + std::string(1, '\0') + "头\n", atLine(rowLines + 1)},
      {"large.csv", many + nuls, atLine(manyLines + 1)},
      {"gb18030.csv", platform::fromUtf8(rows, platform::Encoding::Gb18030) + nuls, atLine(rowLines + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectBothReadersRefuse(writeBytes(tmp, c.name, c.bytes), c.cause);
  }
}

}  // namespace csv_read_test
}  // namespace veltora::io
