#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/io/read.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "tests/core/table/helpers.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using table::ColumnType;
using table::testing::texts;
using veltora::testing::TempFolder;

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
}

}  // namespace
}  // namespace veltora::io
