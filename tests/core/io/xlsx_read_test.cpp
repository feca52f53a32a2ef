#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/core/io/xlsx_fixture.h"
#include "tests/core/table/helpers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace xlsx_read_test {

using veltora::testing::readSheet;
using veltora::testing::sheetNames;
using veltora::testing::readAllSheets;


using ::testing::ElementsAre;
using ::testing::HasSubstr;
using table::ColumnType;
using table::testing::texts;
using namespace veltora::io::testing;
using veltora::testing::TempFolder;

std::string threwMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(XlsxRead, HeaderNamesFollowTheTableLibrary) {
  TempFolder tmp;
  // Empty header cells, repeats (one colliding with an existing "a.1"), a numeric header and a
  // data column whose header cell is missing altogether.
  writeSheet(tmp / "h.xlsx",
             row(1, {str("A1", "a"), str("C1", "a"), str("D1", "a.1"), str("E1", "a"), num("F1", "2024"),
                     str("G1", "伤害"), str("H1", "伤害")}) +
                 row(2, {num("A2", "1"), num("B2", "2"), num("I2", "3")}));
  table::Table t = readSheet(tmp / "h.xlsx");
  EXPECT_THAT(t.names(), ElementsAre("a", "Unnamed: 1", "a.2", "a.1", "a.3", "2024", "伤害", "伤害.1",
                                     "Unnamed: 8"));
  EXPECT_EQ(t.rowCount(), 1u);
  EXPECT_EQ(t.column("Unnamed: 8").type(), ColumnType::Int64);
  EXPECT_EQ(t.column("a.2").type(), ColumnType::Float64);  // header only: all missing
}

TEST(XlsxRead, ColumnTypesAreInferredFromTheCells) {
  struct Case {
    const char* what;
    std::vector<std::string> cells;  // rows 2.. of column A, "" for no cell
    ColumnType type;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"whole numbers", {"1", "2.0", "-3"}, ColumnType::Int64, {"1", "2", "-3"}},
      {"whole numbers with a blank", {"1", "", "3"}, ColumnType::Float64, {"1.0", "nan", "3.0"}},
      {"decimals", {"1.5", "2", "1E-3"}, ColumnType::Float64, {"1.5", "2.0", "0.001"}},
      {"texts with a blank", {"t:甲", "", "t:乙"}, ColumnType::Text, {"甲", "nan", "乙"}},
      {"numbers and texts", {"1", "t:x", "2.5"}, ColumnType::Object, {"1", "x", "2.5"}},
      {"booleans", {"b:1", "b:0"}, ColumnType::Bool, {"True", "False"}},
      {"booleans with a blank", {"b:1", ""}, ColumnType::Object, {"True", "nan"}},
      {"error cells are missing", {"e:#N/A", "4"}, ColumnType::Float64, {"nan", "4.0"}},
      {"empty text is empty", {"t:", "t:a"}, ColumnType::Text, {"nan", "a"}},
      {"nothing but blanks", {"", "", "e:#DIV/0!"}, ColumnType::Float64, {"nan", "nan", "nan"}},
      {"ISO dates", {"d:2024-03-05", "d:2024-03-05T08:30:00"}, ColumnType::DateTime,
       {"2024-03-05 00:00:00", "2024-03-05 08:30:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    std::string data = row(1, {str("A1", "col"), str("B1", "k")});
    for (size_t i = 0; i < c.cells.size(); ++i) {
      std::string ref = "A" + std::to_string(i + 2);
      const std::string& v = c.cells[i];
      std::string cell;
      if (v.empty()) {
        cell = "";
      } else if (v.starts_with("t:")) {
        cell = str(ref, v.substr(2));
      } else if (v.starts_with("b:")) {
        cell = typed(ref, "b", v.substr(2));
      } else if (v.starts_with("e:")) {
        cell = typed(ref, "e", v.substr(2));
      } else if (v.starts_with("d:")) {
        cell = typed(ref, "d", v.substr(2));
      } else {
        cell = num(ref, v);
      }
      // Column B keeps every row present so trailing blanks of A stay rows.
      data += row(static_cast<int>(i + 2), {cell, num("B" + std::to_string(i + 2), "0")});
    }
    writeSheet(tmp / "t.xlsx", data);
    table::Table t = readSheet(tmp / "t.xlsx");
    EXPECT_EQ(t.column("col").type(), c.type);
    EXPECT_EQ(texts(t, "col"), c.texts);
  }
}

TEST(XlsxRead, SharedInlineAndRichStrings) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.sharedStrings = {
      "<t>报告编码</t>",
      "<r><rPr><b/></rPr><t>富</t></r><r><t xml:space=\"preserve\">文本 </t></r>",
      "<t>医院</t><rPh sb=\"0\" eb=\"1\"><t>いいん</t></rPh>",
      "<t>第一行_x000D_\n第二行</t>",
      "<t>a &amp; b &lt;c&gt;</t>",
  };
  writeSheet(tmp / "s.xlsx",
             row(1, {shared("A1", 0), str("B1", "内联")}) +
                 row(2, {shared("A2", 1),
                         "<c r=\"B2\" t=\"inlineStr\"><is><r><t>甲</t></r><r><t>乙</t></r></is></c>"}) +
                 row(3, {shared("A3", 2), typed("B3", "str", "公式结果")}) +
                 row(4, {shared("A4", 3), str("B4", "x")}) + row(5, {shared("A5", 4), str("B5", "y")}),
             book);
  table::Table t = readSheet(tmp / "s.xlsx");
  EXPECT_THAT(t.names(), ElementsAre("报告编码", "内联"));
  EXPECT_THAT(texts(t, "报告编码"), ElementsAre("富文本 ", "医院", "第一行\r\n第二行", "a & b <c>"));
  EXPECT_THAT(texts(t, "内联"), ElementsAre("甲乙", "公式结果", "x", "y"));
}

// What "_xHHHH_" escapes stand for, in shared strings, inline strings and headers alike.
TEST(XlsxRead, OfficeEscapesAreTheCharactersTheyStandFor) {
  struct Case {
    std::string written, read;
  };
  const std::vector<Case> cases = {
      {"_x0041_", "A"},
      {"a_x000D_b_x0001_", "a\rb\x01"},
      {"_x005F_x0041_", "_x0041_"},           // the "_" of a literal "_x0041_"
      {"_x005f_x005F_", "_x005F_"},           // either case of hex digits
      {"_x0041", "_x0041"},                   // no closing "_": as it stands
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // the two halves of one character
      {"_xD83D_x_xDE00_", "\uFFFDx\uFFFD"},     // halves alone
      {"_xFFFE_", "\xEF\xBF\xBE"},
  };
  TempFolder tmp;
  FixtureWorkbook book;
  std::string rows = row(1, {str("A1", "列_x005F_x0031_"), str("B1", "共享")});
  for (size_t k = 0; k < cases.size(); ++k) {
    book.sharedStrings.push_back("<t>" + cases[k].written + "</t>");
    const std::string r = std::to_string(k + 2);
    rows += row(static_cast<int>(k) + 2, {str("A" + r, cases[k].written), shared("B" + r, static_cast<int>(k))});
  }
  writeSheet(tmp / "escapes.xlsx", rows, book);
  const table::Table t = readSheet(tmp / "escapes.xlsx");
  ASSERT_THAT(t.names(), ElementsAre("列_x0031_", "共享"));
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].written);
    EXPECT_EQ(t.column(0).text(k), cases[k].read);
    EXPECT_EQ(t.column(1).text(k), cases[k].read);
  }
}

TEST(XlsxRead, DatesFromBuiltInAndCustomFormats) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.numFmts =
      "<numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;d&quot;\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"[Red]0.0\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy\"/>";
  // Styles: 0 general, 1 built-in date, 2 built-in date-time, 3 custom date, 4 a number with a
  // quoted "d", 5 colour only, 6 Chinese-locale built-in date, 7 a locale-tagged long date.
  book.cellXfs = {0, 14, 22, 164, 165, 166, 31, 167};
  writeSheet(tmp / "d.xlsx",
             row(1, {str("A1", "v"), str("B1", "s")}) +
                 row(2, {num("A2", "45356", 1), num("B2", "45356", 0)}) +
                 row(3, {num("A3", "45356.5", 2), num("B3", "1.5", 4)}) +
                 row(4, {num("A4", "45356.25", 3), num("B4", "2", 5)}) +
                 row(5, {num("A5", "1", 6), num("B5", "3", 0)}) +
                 row(6, {num("A6", "61.75", 7), num("B6", "4", 0)}),
             book);
  table::Table t = readSheet(tmp / "d.xlsx");
  EXPECT_EQ(t.column("v").type(), ColumnType::DateTime);
  EXPECT_THAT(texts(t, "v"), ElementsAre("2024-03-05 00:00:00", "2024-03-05 12:00:00",
                                         "2024-03-05 06:00:00", "1900-01-01 00:00:00",
                                         "1900-03-01 18:00:00"));
  EXPECT_EQ(t.column("s").type(), ColumnType::Float64);
  EXPECT_THAT(texts(t, "s"), ElementsAre("45356.0", "1.5", "2.0", "3.0", "4.0"));
}

TEST(XlsxRead, TimesAndTheNineteenOhFourCalendar) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.cellXfs = {0, 14, 21};
  book.date1904 = true;
  writeSheet(tmp / "t.xlsx", row(1, {str("A1", "date"), str("B1", "time")}) +
                                 row(2, {num("A2", "1", 1), num("B2", "0.354166666666667", 2)}),
             book);
  table::Table t = readSheet(tmp / "t.xlsx");
  EXPECT_THAT(texts(t, "date"), ElementsAre("1904-01-02 00:00:00"));
  EXPECT_THAT(texts(t, "time"), ElementsAre("08:30:00"));
}

// A column takes the kind its cells' number formats give (dates alone, times alone) only when every
// cell agrees and no value would lose a time of day; its values and texts stay as they are.
TEST(XlsxRead, DateAndTimeColumnsTakeTheirKindFromTheNumberFormats) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.numFmts =
      "<numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"hh:mm\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm:ss\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
      "<numFmt numFmtId=\"168\" formatCode=\"mm:ss\"/>"
      "<numFmt numFmtId=\"169\" formatCode=\"上午/下午h&quot;时&quot;mm&quot;分&quot;\"/>";
  // Styles: 1 built-in date, 2 built-in date-time, 3 custom date, 4 custom time, 5 elapsed time,
  // 6 custom date-time, 7 Chinese built-in date, 8 built-in time, 9 minutes and seconds, 10 a
  // Chinese AM/PM time.
  book.cellXfs = {0, 14, 22, 164, 165, 166, 167, 31, 21, 168, 169};
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int>> cells;  // value, style; "" an empty cell
    table::DateKind kind;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"built-in date", {{"45356", 1}, {"", 0}, {"45357", 1}}, table::DateKind::Date,
       {"2024-03-05 00:00:00", "NaT", "2024-03-06 00:00:00"}},
      {"custom date", {{"45356", 3}, {"45357", 3}, {"45358", 3}}, table::DateKind::Date,
       {"2024-03-05 00:00:00", "2024-03-06 00:00:00", "2024-03-07 00:00:00"}},
      {"Chinese date", {{"45356", 7}, {"45356", 1}, {"45356", 3}}, table::DateKind::Date,
       {"2024-03-05 00:00:00", "2024-03-05 00:00:00", "2024-03-05 00:00:00"}},
      // Date-times stay date-times even when every time is 00:00.
      {"date-time at midnight", {{"45356", 2}, {"45357", 6}, {"45358", 2}}, table::DateKind::None,
       {"2024-03-05 00:00:00", "2024-03-06 00:00:00", "2024-03-07 00:00:00"}},
      {"dates and a date-time", {{"45356", 1}, {"45357", 1}, {"45358", 2}}, table::DateKind::None,
       {"2024-03-05 00:00:00", "2024-03-06 00:00:00", "2024-03-07 00:00:00"}},
      // A date format over a value with a time of day keeps the time: no date mark.
      {"date format with a time", {{"45356", 1}, {"45356.5", 1}, {"45357", 1}}, table::DateKind::None,
       {"2024-03-05 00:00:00", "2024-03-05 12:00:00", "2024-03-06 00:00:00"}},
      {"built-in time", {{"0.354166666666667", 8}, {"0.5", 4}, {"", 0}}, table::DateKind::TimeOfDay,
       {"08:30:00", "12:00:00", "nan"}},
      {"minutes and AM/PM", {{"0.25", 9}, {"0.75", 10}, {"0.5", 8}}, table::DateKind::TimeOfDay,
       {"06:00:00", "18:00:00", "12:00:00"}},
      {"a time and a text", {{"0.5", 8}, {"text", -1}, {"0.25", 8}}, table::DateKind::None,
       {"12:00:00", "text", "06:00:00"}},
      // An elapsed time, and a time of day shown with a date, are no times of day.
      {"elapsed", {{"0.5", 5}, {"0.25", 5}, {"0.75", 5}}, table::DateKind::None, {"12:00:00", "06:00:00", "18:00:00"}},
      {"time under a date-time format", {{"0.5", 2}, {"0.25", 2}, {"0.75", 2}}, table::DateKind::None,
       {"12:00:00", "06:00:00", "18:00:00"}},
  };
  std::vector<std::string> header, rows(3);
  for (size_t c = 0; c < cases.size(); ++c) {
    const std::string column(1, static_cast<char>('A' + c));
    header.push_back(str(column + "1", cases[c].name));
    for (size_t r = 0; r < 3; ++r) {
      const auto& [value, style] = cases[c].cells[r];
      const std::string ref = column + std::to_string(r + 2);
      if (value.empty()) continue;
      rows[r] += style < 0 ? str(ref, value) : num(ref, value, style);
    }
  }
  std::string data = row(1, header);
  for (size_t r = 0; r < 3; ++r) data += "<row r=\"" + std::to_string(r + 2) + "\">" + rows[r] + "</row>";
  writeSheet(tmp / "kinds.xlsx", data, book);
  const table::Table t = readSheet(tmp / "kinds.xlsx");
  for (const Case& one : cases) {
    EXPECT_EQ(t.column(one.name).dateKind(), one.kind) << one.name;
    EXPECT_EQ(texts(t, one.name), one.texts) << one.name;
  }
}

TEST(XlsxRead, TextColumnsKeepEveryDigit) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.cellXfs = {0, 14};
  book.sharedStrings = {"<t>123456789012345678</t>"};
  // 报告编码 as a number Excel rounded to 15 digits, as an exact whole number, as text, as a
  // decimal, a small number, a date and a blank; the same numbers elsewhere are inferred.
  writeSheet(tmp / "c.xlsx",
             row(1, {str("A1", "报告编码"), str("B1", "报告表编码"), str("C1", "其他")}) +
                 row(2, {num("A2", "1.23456789012346E+17"), num("B2", "123456789012345678"),
                         num("C2", "123456789012345678")}) +
                 row(3, {shared("A3", 0), num("B3", "2.5E-7"), num("C3", "7")}) +
                 row(4, {num("A4", "1.5"), num("B4", "45356", 1), num("C4", "8")}) +
                 row(5, {num("A5", "42.0"), typed("B5", "b", "1"), num("C5", "9")}) +
                 row(6, {"", num("B6", "1E+20"), num("C6", "10")}),
             book);
  table::Table t = readSheet(tmp / "c.xlsx", ReadOptions{{"报告编码", "报告表编码"}});
  EXPECT_EQ(t.column("报告编码").type(), ColumnType::Text);
  EXPECT_THAT(texts(t, "报告编码"),
              ElementsAre("123456789012346000", "123456789012345678", "1.5", "42", "nan"));
  EXPECT_THAT(texts(t, "报告表编码"), ElementsAre("123456789012345678", "0.00000025",
                                                  "2024-03-05 00:00:00", "True", "100000000000000000000"));
  EXPECT_EQ(t.column("其他").type(), ColumnType::Int64);
  EXPECT_EQ(t.at(0, "其他").asInt(), 123456789012345678);

  // Without the option the same cells are typed.
  table::Table plain = readSheet(tmp / "c.xlsx");
  EXPECT_EQ(plain.column("报告编码").type(), ColumnType::Object);
  EXPECT_EQ(plain.at(1, "报告编码"), table::Cell::text("123456789012345678"));
}

TEST(XlsxRead, TrailingEmptyRowsAndColumnsAreDropped) {
  TempFolder tmp;
  // Row 3 is empty between data rows and stays; rows 5 and 6 hold only empty texts and styled
  // blanks and go; column D holds only an empty text and goes.
  writeSheet(tmp / "e.xlsx",
             row(1, {str("A1", "x"), str("B1", "y")}) + row(2, {num("A2", "1"), str("D2", "")}) +
                 row(4, {num("A4", "2"), num("B4", "3")}) + row(5, {str("A5", ""), "<c r=\"B5\" s=\"0\"/>"}) +
                 "<row r=\"6\"/>");
  table::Table t = readSheet(tmp / "e.xlsx");
  EXPECT_THAT(t.names(), ElementsAre("x", "y"));
  EXPECT_THAT(texts(t, "x"), ElementsAre("1.0", "nan", "2.0"));
  EXPECT_THAT(texts(t, "y"), ElementsAre("nan", "nan", "3.0"));

  // A sheet with a header only, and an empty sheet.
  writeSheet(tmp / "h.xlsx", row(1, {str("A1", "x")}));
  table::Table header = readSheet(tmp / "h.xlsx");
  EXPECT_THAT(header.names(), ElementsAre("x"));
  EXPECT_EQ(header.rowCount(), 0u);
  writeSheet(tmp / "n.xlsx", "");
  EXPECT_EQ(readSheet(tmp / "n.xlsx").columnCount(), 0u);
}

TEST(XlsxRead, CellsWithoutReferencesFollowEachOther) {
  TempFolder tmp;
  writeSheet(tmp / "o.xlsx", "<c r=\"A1\"><v>5</v></c>" + row(1, {str("A1", "a")}) + row(2, {num("A2", "1")}));
  EXPECT_THAT(texts(readSheet(tmp / "o.xlsx"), "a"), ElementsAre("1"));  // the stray cell is ignored
  writeSheet(tmp / "r.xlsx", "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is></c></row>"
                             "<row><c><v>1</v></c><c><v>2</v></c></row>");
  table::Table t = readSheet(tmp / "r.xlsx");
  EXPECT_THAT(t.names(), ElementsAre("a", "b"));
  EXPECT_THAT(texts(t, "b"), ElementsAre("2"));
}

TEST(XlsxRead, SheetsByNamePositionAndAll) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.sheets = {{"报告信息", row(1, {str("A1", "a")}) + row(2, {num("A2", "1")})},
                 {"字典数据", row(1, {str("A1", "b")}) + row(2, {num("A2", "2")})},
                 {"空", ""}};
  writeWorkbook(tmp / "m.xlsx", book);
  EXPECT_THAT(sheetNames(tmp / "m.xlsx"), ElementsAre("报告信息", "字典数据", "空"));
  EXPECT_THAT(readSheet(tmp / "m.xlsx").names(), ElementsAre("a"));
  EXPECT_THAT(readSheet(tmp / "m.xlsx", "字典数据").names(), ElementsAre("b"));
  EXPECT_THAT(readSheet(tmp / "m.xlsx", size_t{1}).names(), ElementsAre("b"));
  std::vector<NamedTable> all = readAllSheets(tmp / "m.xlsx");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].name, "字典数据");
  EXPECT_THAT(texts(all[1].table, "b"), ElementsAre("2"));
  EXPECT_EQ(all[2].table.columnCount(), 0u);
  EXPECT_EQ(detectFormat(tmp / "m.xlsx"), FileFormat::Xlsx);

  std::string missing = threwMessage([&] { readSheet(tmp / "m.xlsx", "报告"); });
  EXPECT_THAT(missing, HasSubstr("m.xlsx"));
  EXPECT_THAT(missing, HasSubstr("工作表 '报告' 不存在"));
  EXPECT_THAT(threwMessage([&] { readSheet(tmp / "m.xlsx", size_t{3}); }), HasSubstr("只有 3 个工作表"));
}

TEST(XlsxRead, SharedStringIndexesNeverReachPastTheStrings) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.sharedStrings = {"<t>甲</t>", "<t>乙</t>"};
  // A shared-string cell without an index is an empty cell, not a damaged sheet.
  writeSheet(tmp / "empty.xlsx",
             row(1, {str("A1", "k"), str("B1", "n")}) + row(2, {shared("A2", 0), num("B2", "1")}) +
                 row(3, {"<c r=\"A3\" t=\"s\"/>", num("B3", "2")}) +
                 row(4, {"<c r=\"A4\" t=\"s\"><v></v></c>", num("B4", "3")}) + row(5, {shared("A5", 1)}),
             book);
  table::Table t = readSheet(tmp / "empty.xlsx");
  EXPECT_EQ(t.column("k").type(), ColumnType::Text);
  EXPECT_THAT(texts(t, "k"), ElementsAre("甲", "nan", "nan", "乙"));

  // Indexes one past the last string, and near 2^64 where "index + 1" would wrap round to 0.
  for (const char* index : {"2", "18446744073709551615", "18446744073709551614", "99999999999999999999", "-1"}) {
    SCOPED_TRACE(index);
    writeSheet(tmp / "bad.xlsx",
               row(1, {str("A1", "k")}) + row(2, {"<c r=\"A2\" t=\"s\"><v>" + std::string(index) + "</v></c>"}),
               book);
    std::string message = threwMessage([&] { readSheet(tmp / "bad.xlsx"); });
    EXPECT_THAT(message, HasSubstr("不存在的共享字符串"));
    EXPECT_THAT(message, HasSubstr("bad.xlsx"));
  }
}

// A date a DateTime cannot hold ("9999-12-31", a common "no expiry") is never wrapped round to
// another date: the cell keeps the date-time's own text, as the table library keeps a datetime it
// cannot hold as a timestamp. A value that is no date at all stays a number.
TEST(XlsxRead, DatesOutsideTheTimestampSpanKeepTheirText) {
  TempFolder tmp;
  FixtureWorkbook book;
  book.cellXfs = {0, 14, 22};
  struct Case {
    std::string cell;  // row 2 of column A
    table::Cell expected;
  };
  const std::vector<Case> cases = {
      {num("A2", "2958465", 1), table::Cell::text("9999-12-31 00:00:00")},
      {num("A2", "2958465.5", 2), table::Cell::text("9999-12-31 12:00:00")},
      {num("A2", "-100000", 1), table::Cell::text("1626-03-16 00:00:00")},
      {typed("A2", "d", "9999-12-31"), table::Cell::text("9999-12-31 00:00:00")},
      {typed("A2", "d", "1600-01-01T08:00:00.25"), table::Cell::text("1600-01-01 08:00:00.250000")},
      {num("A2", "1E+300", 1), table::Cell::number(1e300)},
      {num("A2", "45356", 1), table::Cell::datetime(table::makeDateTime(2024, 3, 5))},
      {typed("A2", "d", "2262-04-11T23:47:16"), table::Cell::datetime(table::makeDateTime(2262, 4, 11, 23, 47, 16))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    writeSheet(tmp / "d.xlsx", row(1, {str("A1", "有效期")}) + row(2, {c.cell}), book);
    table::Table t = readSheet(tmp / "d.xlsx");
    EXPECT_EQ(t.at(0, "有效期"), c.expected);
  }
  // Beside dates that fit, the column holds both kinds.
  writeSheet(tmp / "mixed.xlsx",
             row(1, {str("A1", "有效期")}) + row(2, {num("A2", "45356", 1)}) + row(3, {num("A3", "2958465", 1)}),
             book);
  table::Table t = readSheet(tmp / "mixed.xlsx");
  EXPECT_EQ(t.column("有效期").type(), ColumnType::Object);
  EXPECT_THAT(texts(t, "有效期"), ElementsAre("2024-03-05 00:00:00", "9999-12-31 00:00:00"));
}

// Long codes written as number cells by other tools: a double would merge distinct codes.
TEST(XlsxRead, LongWholeNumbersKeepEveryDigit) {
  TempFolder tmp;
  writeSheet(tmp / "codes.xlsx",
             row(1, {str("A1", "报告编码"), str("B1", "合并报告编码"), str("C1", "n")}) +
                 row(2, {num("A2", "12345678901234567890"), num("B2", "9007199254740993"), num("C2", "1")}) +
                 row(3, {num("A3", "12345678901234567891"), num("C3", "2")}) +
                 row(4, {num("A4", "-98765432109876543210"), num("B4", "9007199254740995"), num("C4", "3")}));
  table::Table t = readSheet(tmp / "codes.xlsx");
  EXPECT_EQ(t.column("报告编码").type(), ColumnType::Text);
  EXPECT_THAT(texts(t, "报告编码"), ElementsAre("12345678901234567890", "12345678901234567891", "-98765432109876543210"));
  // Whole numbers beyond 2^53 with a blank: float64 would round them, so each keeps its value.
  EXPECT_EQ(t.column("合并报告编码").type(), ColumnType::Object);
  EXPECT_EQ(t.at(0, "合并报告编码"), table::Cell::integer(9007199254740993));
  EXPECT_TRUE(t.at(1, "合并报告编码").isMissing());
  EXPECT_EQ(t.at(2, "合并报告编码"), table::Cell::integer(9007199254740995));
  EXPECT_EQ(t.column("n").type(), ColumnType::Int64);
}

TEST(XlsxRead, WholeDecimalsUpToTheIntegerLimitsAreWholeNumbers) {
  TempFolder tmp;
  writeSheet(tmp / "limits.xlsx", row(1, {str("A1", "n")}) + row(2, {num("A2", "9.2E+18")}) +
                                      row(3, {num("A3", "9.2233720368547748E+18")}) +
                                      row(4, {num("A4", "-9.2233720368547758E+18")}));
  table::Table t = readSheet(tmp / "limits.xlsx");
  EXPECT_EQ(t.column("n").type(), ColumnType::Int64);
  EXPECT_EQ(t.at(0, "n"), table::Cell::integer(9200000000000000000));
  EXPECT_EQ(t.at(1, "n"), table::Cell::integer(9223372036854774784));
  EXPECT_EQ(t.at(2, "n"), table::Cell::integer(INT64_MIN));
}

// The work a sheet causes is bounded by the cells it holds: a lone cell far away, a row wider than
// the format allows, or a size announcement that lies never fills or reserves gigabytes.
TEST(XlsxRead, SheetsBeyondTheSizeLimitsAreRefusedBeforeAnyFilling) {
  TempFolder tmp;
  std::string wide = "<row r=\"2\">";
  for (size_t i = 0; i <= kMaxColumns; ++i) wide += "<c><v>1</v></c>";
  wide += "</row>";
  struct Case {
    const char* name;
    std::string sheetData;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"corner.xlsx", row(1048576, {num("XFD1048576", "1")}), "个单元格的上限"},
      {"far.xlsx", row(1, {str("A1", "a")}) + row(1048576, {num("JA1048576", "1")}), "个单元格的上限"},
      {"beyond.xlsx", row(1, {str("A1", "a"), num("XFE1", "1")}), "超过 16384 列的上限"},
      {"wide.xlsx", row(1, {str("A1", "a")}) + wide, "超过 16384 列的上限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeSheet(tmp / c.name, c.sheetData);
    std::string message = threwMessage([&] { readSheet(tmp / c.name); });
    EXPECT_THAT(message, HasSubstr(c.expected));
    EXPECT_THAT(message, HasSubstr(c.name));
    EXPECT_THAT(message, HasSubstr("Sheet1"));
  }
  // A sheet announcing the whole grid while holding two rows of 16,384 cells reads as it is.
  std::string header = "<row r=\"1\">", data = "<row r=\"2\">";
  for (size_t i = 0; i < kMaxColumns; ++i) {
    header += "<c t=\"inlineStr\"><is><t>c" + std::to_string(i) + "</t></is></c>";
    data += "<c><v>" + std::to_string(i) + "</v></c>";
  }
  writeSheet(tmp / "lying.xlsx", "<dimension ref=\"A1:XFD1048576\"/>" + header + "</row>" + data + "</row>");
  table::Table t = readSheet(tmp / "lying.xlsx");
  EXPECT_EQ(t.rowCount(), 1u);
  EXPECT_EQ(t.columnCount(), kMaxColumns);
  EXPECT_EQ(t.at(0, "c16383"), table::Cell::integer(16383));
}

TEST(XlsxRead, BadWorkbooksGiveClearErrors) {
  TempFolder tmp;
  writeSheet(tmp / "good.xlsx", row(1, {str("A1", "a")}) + row(2, {num("A2", "1")}));
  std::ifstream in(tmp / "good.xlsx", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto write = [&](const char* name, const std::string& content) {
    std::ofstream(tmp / name, std::ios::binary) << content;
    return tmp / name;
  };
  std::string encrypted(8, '\0');
  const unsigned char ole[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(ole, ole + 8, encrypted.begin());
  encrypted += std::string(500, '\0');
  for (char c : std::string("EncryptedPackage")) encrypted += std::string{c, '\0'};
  encrypted += std::string(100, '\0');
  std::string notXls(ole, ole + 8);
  notXls += std::string(600, 'x');

  FixtureWorkbook noSheets;
  writeWorkbook(tmp / "nosheets.xlsx", noSheets);
  {
    platform::ZipWriter zip(tmp / "other.zip");
    zip.addBytes("readme.txt", "hello");
    zip.close();
  }
  {
    // A sheet that declares entities (the "billion laughs" form) is refused unexpanded.
    platform::ZipWriter zip(tmp / "entities.xlsx");
    zip.addBytes("xl/workbook.xml",
                 "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
    zip.addBytes("xl/_rels/workbook.xml.rels",
                 "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.addBytes("xl/worksheets/sheet1.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                 "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
                 "</sheetData></worksheet>");
    zip.close();
  }
  {
    // The archive's directory is sound but the sheet's compressed data is damaged: found when the
    // sheet is read (the archive is opened without the strict consistency check).
    std::string sheet = row(1, {str("A1", "a")});
    for (int r = 2; r < 400; ++r) sheet += row(r, {num("A" + std::to_string(r), std::to_string(r * 7919 % 10007))});
    writeSheet(tmp / "damaged.xlsx", sheet);
    std::ifstream source(tmp / "damaged.xlsx", std::ios::binary);
    std::string damaged((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    source.close();
    const std::string member = "xl/worksheets/s1.xml";
    const size_t name = damaged.find(member);  // in the member's local header
    ASSERT_NE(name, std::string::npos);
    const size_t extra = static_cast<unsigned char>(damaged[name - 2]) | static_cast<unsigned char>(damaged[name - 1]) << 8;
    const size_t data = name + member.size() + extra;
    ASSERT_LT(data + 80, damaged.size());
    for (size_t i = data + 40; i < data + 80; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    std::ofstream(tmp / "damaged.xlsx", std::ios::binary | std::ios::trunc) << damaged;
  }
  writeSheet(tmp / "broken.xlsx", row(1, {str("A1", "a")}) + "<row r=\"2\"><c r=\"A2\"><v>1</v></row>");
  writeSheet(tmp / "badindex.xlsx", row(1, {shared("A1", 7)}));
  writeSheet(tmp / "farrow.xlsx", row(1, {str("A1", "a")}) + row(99999999, {num("A99999999", "1")}));

  struct Case {
    std::filesystem::path file;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {write("truncated.xlsx", bytes.substr(0, bytes.size() / 2)), "压缩包已损坏或不完整"},
      {write("garbage.xlsx", "PK\x03\x04 not really a zip archive"), "压缩包已损坏或不完整"},
      {write("encrypted.xlsx", encrypted), "已加密"},
      {write("notxls.xls", notXls), "XLS"},
      {tmp / "nosheets.xlsx", "没有工作表"},
      {tmp / "other.zip", "缺少 xl/workbook.xml"},
      {tmp / "entities.xlsx", "含有文档类型声明，这样的文档不予读取"},
      {tmp / "broken.xlsx", "不是有效的 XML"},
      {tmp / "damaged.xlsx", "已损坏"},
      {tmp / "badindex.xlsx", "共享字符串"},
      {tmp / "farrow.xlsx", "行号超过 1048576"},
      {tmp / "absent.xlsx", "无法打开"},
      {tmp.path(), "文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    std::string message = threwMessage([&] { readSheet(c.file); });
    EXPECT_THAT(message, HasSubstr(c.expected));
    EXPECT_THAT(message, HasSubstr(c.file.filename().string()));
  }
}

}  // namespace xlsx_read_test
}  // namespace veltora::io
