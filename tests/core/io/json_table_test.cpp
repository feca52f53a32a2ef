/*
 * Checks the JSON table reader and writer against each other and against hand-written text. Tables
 * are written in four orientations and parsed back, then literal JSON shows how column names,
 * types, missing cells and row labels are worked out. The last test feeds malformed, non-tabular
 * and oversized text and matches the error messages, then covers failures that involve files on
 * disk. Most parsing happens in memory; the temporary folder serves the file cases and supplies a
 * path for messages to name.
 */
#include "core/io/json_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/core/table/helpers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace json_table_test {

using veltora::testing::readJsonTable;
using veltora::testing::parseJsonTable;


using ::testing::ElementsAre;
using ::testing::HasSubstr;
using table::ColumnType;
using namespace table::testing;
using veltora::testing::TempFolder;

// Text, float and date columns each hold a missing cell, while the integer and boolean ones are
// full, so those two can be expected back as Int64 and Bool.
table::Table sample() {
  table::Table t = makeTable({{"报告编码", {T("A01"), T("A02"), M()}},
                              {"数量", {I(1), I(2), I(3)}},
                              {"比例", {F(0.5), M(), F(2)}},
                              {"标志", {B(true), B(false), B(true)}}});
  // Values are nanoseconds since 1970: 86400000000000 is 86400 seconds, one day, which reads back
  // as 1970-01-02 00:00:00.
  t.append("日期", table::Column::datetimes({86400000000000, table::Column::kNaT, 0}));
  return t;
}

TEST(JsonTable, EveryOrientationReadsBack) {
  const table::Table t = sample();
  EXPECT_EQ(jsonTableText(t.select({"报告编码", "数量"})),
            R"([{"报告编码":"A01","数量":1},{"报告编码":"A02","数量":2},{"报告编码":null,"数量":3}])");
  for (JsonOrient orient : {JsonOrient::Records, JsonOrient::Columns, JsonOrient::Index, JsonOrient::Split}) {
    SCOPED_TRACE(static_cast<int>(orient));
    std::string text = jsonTableText(t, orient, 4);
    table::Table back = parseJsonTable(text);
    if (orient == JsonOrient::Index) {
      // The index orientation's outer keys are rows: read back, they come as columns.
      EXPECT_THAT(back.names(), ElementsAre("0", "1", "2"));
      continue;
    }
    EXPECT_EQ(back.names(), t.names());
    EXPECT_EQ(back.rowCount(), 3u);
    EXPECT_EQ(back.column("数量").type(), ColumnType::Int64);
    EXPECT_EQ(back.column("比例").type(), ColumnType::Float64);
    EXPECT_EQ(back.column("标志").type(), ColumnType::Bool);
    EXPECT_THAT(texts(back, "报告编码"), ElementsAre("A01", "A02", "nan"));
    EXPECT_THAT(texts(back, "日期"), ElementsAre("1970-01-02 00:00:00", "nan", "1970-01-01 00:00:00"));
    // Row keys that merely count 0, 1, 2 must not come back as labels.
    EXPECT_FALSE(back.hasRowLabels());
  }
}

TEST(JsonTable, ShapesValuesAndTextColumns) {
  // Records with differing keys, nested values and a code read as text.
  table::Table r = parseJsonTable(
      R"([{"a": 1, "报告编码": 123456789012345678}, {"b": [1, "x"], "a": 2.5, "报告编码": "0012"}])",
      ReadOptions{{"报告编码"}});
  // Columns stand in order of first appearance, so "b", first seen in the second record, comes
  // last.
  EXPECT_THAT(r.names(), ElementsAre("a", "报告编码", "b"));
  // The 2.5 makes the whole column floating point, hence "1.0" for the integer 1.
  EXPECT_THAT(texts(r, "a"), ElementsAre("1.0", "2.5"));
  // Read as numbers, the 18-digit code would exceed what a double holds exactly and "0012" would
  // lose its zeros.
  EXPECT_THAT(texts(r, "报告编码"), ElementsAre("123456789012345678", "0012"));
  EXPECT_EQ(r.column("b").type(), ColumnType::Object);
  EXPECT_EQ(r.at(1, "b"), table::Cell::list({I(1), T("x")}));

  // Columns keyed by labels that are not 0..n-1 keep them as row labels.
  table::Table c = parseJsonTable(R"({"x": {"10": "甲", "20": "乙"}, "y": {"20": true}})");
  EXPECT_THAT(texts(c, "x"), ElementsAre("甲", "乙"));
  EXPECT_THAT(texts(c, "y"), ElementsAre("nan", "True"));
  ASSERT_TRUE(c.hasRowLabels());
  // The key "20" is text in the JSON but becomes an integer label.
  EXPECT_EQ(c.rowLabel(1), I(20));

  // Rows given as bare arrays get positional names; the short second row is padded with a missing
  // cell, which turns the 2 into 2.0.
  table::Table v = parseJsonTable("[[1, 2], [3]]");
  EXPECT_THAT(v.names(), ElementsAre("0", "1"));
  EXPECT_THAT(texts(v, "1"), ElementsAre("2.0", "nan"));
}

TEST(JsonTable, BadInputAndWriteErrors) {
  TempFolder tmp;
  // Each pair is an input and a fragment its error must contain. The truncated records text has 18
  // characters, so it ends unexpectedly at column 19, and that syntax error wins over the stray 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"a\": [1, 2", "不是有效的 JSON"},
      {"42", "不是表格"},
      {"[1, 2]", "不是表格"},
      {"{\"a\": 1}", "不是表格"},
      {std::string(200, '[') + std::string(200, ']'), "嵌套超过 100 层"},
      {"[{\"a\": 1}, " + std::string(100'000, '[') + std::string(100'000, ']') + "]", "文件内容的嵌套超过 100 层"},
      // Records are taken as they are parsed; text that is not JSON further on still says so.
      {"[{\"a\": 1}, 2, {\"a\"", "文件内容不是有效的 JSON：文本在第 1 行第 19 列处意外结束"},
      {"[{\"a\": 1}, 2, {\"a\": 3}]", "不是表格"},
      // A table wider or larger than any reader takes, however few cells the text holds.
      {[] {
         std::string records = "[";
         // One new key per record, 0 to 16384, makes 16385 columns, one over the limit.
         for (int k = 0; k <= 16384; ++k) records += (k ? ",{\"列" : "{\"列") + std::to_string(k) + "\":1}";
         return records + "]";
       }(),
       "表格超过 16384 列的上限"},
      {[] {
         std::string columns;
         for (int k = 0; k <= 16384; ++k) columns += (k ? ",\"" : "\"") + std::to_string(k) + "\"";
         return "{\"columns\":[" + columns + "],\"data\":[]}";
       }(),
       "表格超过 16384 列的上限"},
      {[] {
         std::string wide = "{";
         for (int k = 0; k < 16384; ++k) wide += (k ? ",\"" : "\"") + std::to_string(k) + "\":1";
         std::string records = "[" + wide + "}";
         // The width is exactly at its limit here; the first record plus 16384 empty ones makes
         // 16385 rows, and 16385 × 16384 = 268451840 cells.
         for (int k = 0; k < 16384; ++k) records += ",{}";
         return records + "]";
       }(),
       "数据有 16385 行 × 16384 列，超过 268435456 个单元格的上限"},
  };
  for (const auto& [text, expected] : cases) {
    try {
      parseJsonTable(text, {}, tmp / "t.json");
      // Inputs run to 200,000 characters, so only the start is printed.
      ADD_FAILURE() << text.substr(0, 100) << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(expected)) << text.substr(0, 100);
      EXPECT_THAT(e.what(), HasSubstr("t.json"));
    }
  }
  table::Table dup = makeTable({{"a", {I(1)}}, {"a", {I(2)}}});
  EXPECT_THAT([&] { writeJsonTable(dup, tmp / "d.json"); },
              ::testing::ThrowsMessage<Error>(HasSubstr("重复的列名 'a'")));
  // Split lists names apart from the data, so a repeated name survives; keyed records could not
  // hold both values.
  writeJsonTable(dup, tmp / "s.json", JsonOrient::Split);
  table::Table back = readJsonTable(tmp / "s.json");
  EXPECT_THAT(back.names(), ElementsAre("a", "a"));
  EXPECT_EQ(back.at(0, 1), I(2));
  EXPECT_THROW(writeJsonTable(sample(), tmp / "no" / "such" / "x.json"), Error);
  EXPECT_THROW(readJsonTable(tmp / "absent.json"), Error);
}

}  // namespace json_table_test
}  // namespace veltora::io
