// Reading in stretches on several threads gives exactly what reading in order on one thread gives:
// the generated exports, and small files whose stretches are cut where they are hardest to cut
// (inside quoted line breaks, rows straddling stretches, "<row" in comments and CDATA).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include "core/io/csv_reader.h"
#include "core/io/xlsx_reader.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "tests/core/io/xlsx_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace parallel_read_test {

using veltora::testing::readCsv;
using veltora::testing::parseCsv;


using table::Column;
using table::ColumnType;
using table::Table;
using veltora::testing::ExportFormat;
using veltora::testing::ExportKind;
using veltora::testing::TempFolder;

class ParallelRead : public ::testing::Test {
 protected:
  void TearDown() override { platform::setThreadCount(0); }
};

// Same names, types, cells, and for texts the same dictionary in the same order.
void expectSame(const Table& expected, const Table& got, const std::string& what) {
  ASSERT_EQ(expected.names(), got.names()) << what;
  ASSERT_EQ(expected.rowCount(), got.rowCount()) << what;
  for (size_t c = 0; c < expected.columnCount(); ++c) {
    const Column& a = expected.column(c);
    const Column& b = got.column(c);
    ASSERT_EQ(a.type(), b.type()) << what << " column " << expected.name(c);
    ASSERT_EQ(a.dateKind(), b.dateKind()) << what << " column " << expected.name(c);
    if (a.type() == ColumnType::Text) {
      ASSERT_EQ(a.dictionary().size(), b.dictionary().size()) << what << " column " << expected.name(c);
      for (uint32_t code = 0; code < a.dictionary().size(); ++code) {
        ASSERT_EQ(a.dictionary().at(code), b.dictionary().at(code)) << what << " column " << expected.name(c);
      }
    }
    for (size_t r = 0; r < expected.rowCount(); ++r) {
      ASSERT_EQ(a.at(r), b.at(r)) << what << " column " << expected.name(c) << " row " << r;
    }
  }
}

std::string threwMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

Table readXlsx(const std::filesystem::path& path, size_t chunkBytes, const std::vector<std::string>& textColumns = {}) {
  XlsxWorkbook book(veltora::testing::ReadTestPass::pass(), path);
  book.setChunkBytes(chunkBytes);
  return book.readSheet(0, textColumns);
}

// The device export, and the national one whose narratives hold quotes, commas and line breaks.
TEST_F(ParallelRead, GeneratedExportsReadTheSameInStretchesOnOneAndEightThreads) {
  for (const veltora::testing::ExportOptions options : {veltora::testing::ExportOptions{},
                                                          {.nationalWidth = true, .longTexts = true}}) {
    TempFolder folder;
    const Table generated = veltora::testing::generateExport(ExportKind::Device, 3000, 7, options);
    const std::vector<std::string> codes = {"报告编码", "报告编码.1"};
    const auto xlsx = folder / "device.xlsx", csv = folder / "device.csv";
    veltora::testing::writeExport(xlsx, generated, ExportFormat::Xlsx);
    veltora::testing::writeExport(csv, generated, ExportFormat::Csv);
    platform::setThreadCount(1);
    const Table xlsxInOrder = readXlsx(xlsx, 0, codes);
    const Table csvInOrder = readCsv(csv, codes, 0);
    ASSERT_EQ(xlsxInOrder.rowCount(), 3000u);
    ASSERT_EQ(csvInOrder.rowCount(), 3000u);
    ASSERT_EQ(csvInOrder.column("使用过程").textAt(0), generated.column("使用过程").textAt(0));
    for (size_t threads : {1, 8}) {
      platform::setThreadCount(threads);
      for (size_t chunk : {size_t{4096}, size_t{65536}, XlsxWorkbook::kDefaultChunkBytes}) {
        const std::string what = std::to_string(threads) + " threads, stretches of " + std::to_string(chunk) +
                                 (options.longTexts ? ", long texts" : "");
        expectSame(xlsxInOrder, readXlsx(xlsx, chunk, codes), "XLSX " + what);
        expectSame(csvInOrder, readCsv(csv, codes, chunk), "CSV " + what);
      }
    }
  }
}

// Sheets read from inside the pool's own work (several workbooks opened side by side): the inner
// reads get no threads of their own and must still finish, each with the same table.
TEST_F(ParallelRead, SheetsReadSideBySideFromThePoolsThreads) {
  TempFolder folder;
  const Table generated = veltora::testing::generateExport(ExportKind::Device, 800, 11);
  const auto xlsx = folder / "device.xlsx";
  veltora::testing::writeExport(xlsx, generated, ExportFormat::Xlsx);
  platform::setThreadCount(1);
  const Table inOrder = readXlsx(xlsx, 0);
  platform::setThreadCount(8);
  std::vector<Table> tables(6);
  platform::parallelTasks(tables.size(), [&](size_t i) { tables[i] = readXlsx(xlsx, 2048 << i); });
  for (size_t i = 0; i < tables.size(); ++i) expectSame(inOrder, tables[i], "read " + std::to_string(i));
}

// Rows of mixed kinds cut into stretches of a few bytes, so that every row straddles a cut and
// every column changes kind from one stretch to the next.
TEST_F(ParallelRead, SheetRowsStraddlingStretches) {
  using namespace testing;
  TempFolder folder;
  FixtureWorkbook book;
  book.sharedStrings = {"<t>甲</t>", "<t>乙</t>", "<t>丙</t>"};
  book.cellXfs = {0, 14, 22};
  std::string data = row(1, {str("A1", "n"), str("B1", "t"), str("C1", "code"), str("D1", "s"), str("E1", "mix"),
                             str("G1", "day"), str("H1", "late")});
  for (int r = 2; r <= 400; ++r) {
    const std::string n = std::to_string(r);
    std::vector<std::string> cells;
    cells.push_back(r % 7 == 0 ? num("A" + n, "1.5") : num("A" + n, n));
    if (r % 5 != 0) cells.push_back(str("B" + n, "t" + std::to_string(r % 13)));
    cells.push_back(num("C" + n, "1234567890123" + n));
    cells.push_back(shared("D" + n, r % 3));
    if (r > 300) cells.push_back(r % 2 ? num("E" + n, n) : str("E" + n, "x"));
    else if (r > 200) cells.push_back(num("E" + n, "45000", 1));
    else if (r % 4 == 0) cells.push_back(typed("E" + n, "b", "1"));
    // Dates shown as dates alone; in "late" one row near the end is shown with its time of day.
    cells.push_back(num("G" + n, std::to_string(45000 + r), 1));
    cells.push_back(num("H" + n, std::to_string(45000 + r), r == 390 ? 2 : 1));
    data += row(r + (r > 350 ? 20 : 0), cells);
    // "<row" where no row starts: in a comment and in CDATA.
    if (r % 50 == 0) data += "<!-- <row r=\"9999\"><c r=\"A9999\"><v>1</v></c></row> -->";
    if (r % 60 == 0) data += "<row r=\"" + std::to_string(r + 1000) + "\"><c r=\"F1\" t=\"inlineStr\"><is><t><![CDATA[<row r=\"1\">]]></t></is></c></row>";
  }
  // Rows without numbers follow the row before.
  data += "<row><c r=\"A1\"><v>-1</v></c></row><row><c><v>-2</v></c></row>";
  const auto path = folder / "mixed.xlsx";
  writeSheet(path, data, book);
  platform::setThreadCount(1);
  const Table inOrder = readXlsx(path, 0, {"code"});
  ASSERT_EQ(inOrder.column("mix").type(), ColumnType::Object);
  ASSERT_EQ(inOrder.column("n").type(), ColumnType::Float64);
  ASSERT_EQ(inOrder.column("day").dateKind(), table::DateKind::Date);
  ASSERT_EQ(inOrder.column("late").dateKind(), table::DateKind::None);
  for (size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    for (size_t chunk : {1, 7, 64, 300, 5000}) {
      expectSame(inOrder, readXlsx(path, chunk, {"code"}), std::to_string(threads) + " threads, " + std::to_string(chunk));
    }
  }
}

Table readXlsxWith(const std::filesystem::path& path, size_t chunkBytes, bool shortcut) {
  XlsxWorkbook book(veltora::testing::ReadTestPass::pass(), path);
  book.setChunkBytes(chunkBytes);
  book.setCellShortcut(shortcut);
  return book.readSheet(0, {"code"});
}

// The shortcut for the common cell forms reads every cell as the general way reads it, next to
// the forms it must leave alone (each "@" is the cell's reference), on one and on eight threads.
TEST_F(ParallelRead, CellShortcutReadsAsTheGeneralWay) {
  using namespace testing;
  const std::vector<std::string> forms = {
      R"(<c r="@"><v>12</v></c>)",
      R"(<c r="@" s="1"><v>45000.25</v></c>)",                         // a date style
      R"(<c r="@" t="s"><v>1</v></c>)",
      R"(<c t="s" s="0" r="@"><v>2</v></c>)",                          // attributes in another order
      R"(<c r="@" t="inlineStr"><is><t>  two  spaces  </t></is></c>)",  // white space kept
      R"(<c r="@" t="inlineStr"><is><t xml:space="preserve"> kept </t></is></c>)",
      R"(<c r="@" t="inlineStr"><is><t>a &amp; b &#20013;</t></is></c>)",
      R"(<c r="@" t="inlineStr"><is><t><![CDATA[x<y & z]]></t></is></c>)",
      R"(<c r="@" t="inlineStr"><is><t>line_x000D_break</t></is></c>)",
      R"(<c r="@" t="inlineStr"><is><r><rPr><b/></rPr><t>bold</t></r><r><t> tail</t></r></is></c>)",
      R"(<c r="@" t="inlineStr"><is><t>漢</t><rPh><t>かん</t></rPh></is></c>)",
      R"(<c r="@" t="inlineStr"><is><t></t></is></c>)",
      R"(<c t="inlineStr"><is><t>no reference</t></is></c>)",
      R"(<c><v>7</v></c>)",
      R"(<c r="@"><v/></c>)",
      R"(<c r="@"><v></v></c>)",
      R"(<c r="@" s="1"/>)",
      R"(<c r="@"></c>)",
      R"(<c r="@" t="str"><v>a formula's text</v></c>)",
      R"(<c r="@" t="str"><f>A1&amp;"x"</f><v>with formula</v></c>)",
      R"(<c r="@"><f>1+1</f><v>2</v></c>)",
      R"(<c r="@" t="b"><v>1</v></c>)",
      R"(<c r="@" t="b"><v>0</v></c>)",
      R"(<c r="@" t="e"><v>#N/A</v></c>)",
      R"(<c r="@" t="d"><v>2024-03-05T08:30:00</v></c>)",
      R"(<c r='@' t='s'><v>0</v></c>)",                                // single quotes
      R"(<c  r="@"  ><v>3</v></c>)",                                   // other spacing
      R"(<c r="@"><v> 4 </v></c>)",
      R"(<c r="@" t="n" cm="1" x="a>b"><v>1.5</v></c>)",               // other attributes
      R"(<x:c r="@"><x:v>5</x:v></x:c>)",                              // a prefix
      R"(<c r="@"><v>123456789012345678901234</v></c>)",
      R"(<c r="@" t="s"><v>1</v></c ><c r="A1"><v>99</v></c>)",        // then a cell out of order
      // Runs of cells without a value and without a reference: each moves the column of the next.
      R"(<c/>)",
      R"(<c s="1"/>)",
      R"(<c s="12"/><c/><c/><c/><c/><c/><c/><c/><c/><c><v>8</v></c>)",
      R"(<c/><c s="0"/><c r="@"><v>9</v></c>)",
      R"(<c s=""/>)",                                                    // no style number
      R"(<c s="1" />)",                                                  // other spacing
      R"(<c t="e"/>)",                                                   // an error cell is data
      // Cells without a value in other spellings, and what lies between them.
      "<c r=\"@\" s=\"1\"/>\n<c/>\n<c s=\"2\"/>\r\n",                   // one a line
      R"(<!-- 注释 --><c/><!----><c r="@"/><?pi x?><c/>)",              // comments, an instruction
      R"(<c r="@"><v/></c><c></c><c> <v></v> </c>)",
      "<c\n  r='@'\n  s = \"1\"\n/>",
      R"(<c r="@" t="s"/><c t="b"></c><c t="d"/><c t="n"/>)",            // types that give nothing empty
      R"(<c r="@" t="str"/><c t="inlineStr"></c>)",                      // types that give an empty text
      R"(<c r="@"><v> </v></c>)",                                        // a value of a blank
      R"(<c r="A1"/><c r="@"/>)",                                        // a reference behind the column
      R"(<c r="7" s="1"/><c/>)",                                         // a reference without its column
  };
  const size_t width = 8;
  std::string data = "<row r=\"1\">";
  for (size_t k = 0; k < width; ++k) data += str(std::string(1, static_cast<char>('A' + k)) + "1", k == 2 ? "code" : "h" + std::to_string(k));
  data += "</row>";
  for (size_t r = 2; r < 2 + 3 * forms.size(); ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (size_t k = 0; k < width; ++k) {
      std::string cell = forms[(r * 5 + k * 3) % forms.size()];
      const std::string ref = std::string(1, static_cast<char>('A' + k)) + std::to_string(r);
      for (size_t at = cell.find('@'); at != std::string::npos; at = cell.find('@', at)) cell.replace(at, 1, ref);
      data += cell;
    }
    data += "</row>";
  }
  FixtureWorkbook book;
  book.sharedStrings = {"<t>甲</t>", "<t xml:space=\"preserve\"> 乙 </t>", "<t>1.5</t>"};
  book.cellXfs = {0, 14};
  TempFolder folder;
  const auto path = folder / "forms.xlsx";
  writeSheet(path, data, book);
  platform::setThreadCount(1);
  const Table general = readXlsxWith(path, 0, false);
  ASSERT_EQ(general.rowCount(), 3 * forms.size());
  for (size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{200}, XlsxWorkbook::kDefaultChunkBytes}) {
      const std::string what = std::to_string(threads) + " threads, stretches of " + std::to_string(chunk);
      expectSame(general, readXlsxWith(path, chunk, true), "shortcut, " + what);
      expectSame(general, readXlsxWith(path, chunk, false), "general, " + what);
    }
  }
  // Rows of nothing but cells without a value: they give no row and no column, unless an error
  // cell among them (data without a value) keeps its row and widens the table to its column.
  const std::string bare = row(1, {str("A1", "code")}) +
                           "<row r=\"2\"><c r=\"B2\" s=\"1\"/>\n<c t=\"str\"/><!-- x --><c r=\"E2\" t=\"e\"/></row>" +
                           "<row r=\"3\"><c r=\"C3\"></c><c t=\"inlineStr\"/><c r=\"H3\" s=\"1\"/></row>";
  writeSheet(folder / "bare.xlsx", bare, book);
  const Table bareGeneral = readXlsxWith(folder / "bare.xlsx", 0, false);
  ASSERT_EQ(bareGeneral.rowCount(), 1u);
  ASSERT_EQ(bareGeneral.columnCount(), 5u);
  expectSame(bareGeneral, readXlsxWith(folder / "bare.xlsx", 0, true), "rows without values");
  // Damaged cells of the common forms are reported as the general way reports them.
  const std::string head = row(1, {str("A1", "a")}) + row(2, {num("A2", "1")});
  const std::vector<std::string> damaged = {
      head + row(3, {shared("A3", 9)}),                                   // no such shared string
      head + "<row r=\"3\"><c r=\"A3\"><v>1</v></d></row>",                // mismatched end tag
      head + "<row r=\"3\"><c r=\"A3\"><v>&bogus;</v></c></row>",          // undefined entity
      head + "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c>",              // cut short
      head + row(3, {num("XFE3", "1")}),                                   // beyond the last column
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    const auto bad = folder / ("bad" + std::to_string(i) + ".xlsx");
    writeSheet(bad, damaged[i], book);
    const std::string expected = threwMessage([&] { readXlsxWith(bad, 0, false); });
    ASSERT_NE(expected, "(no error)") << i;
    for (size_t chunk : {size_t{0}, size_t{16}}) EXPECT_EQ(threwMessage([&] { readXlsxWith(bad, chunk, true); }), expected) << i;
  }
}

// A problem in a later stretch is reported as reading in order reports it: the same byte, the same
// limit, the same damaged cell.
TEST_F(ParallelRead, SheetProblemsAreReportedAsInOrder) {
  using namespace testing;
  TempFolder folder;
  std::string rows = row(1, {str("A1", "a")});
  for (int r = 2; r < 300; ++r) rows += row(r, {num("A" + std::to_string(r), std::to_string(r))});
  const std::vector<std::string> sheets = {
      rows + "<row r=\"300\"><c r=\"A300\"><v>1</v></row>",          // mismatched end tag
      rows + row(300, {shared("A300", 5)}),                           // no such shared string
      rows + row(300, {num("XFE300", "1")}),                          // beyond the last column
      rows + row(1048577, {num("A1048577", "1")}),                    // beyond the last row
      rows + "<row r=\"300\"><c r=\"A300\"><v>&bogus;</v></c></row>",  // undefined entity
  };
  platform::setThreadCount(8);
  for (size_t i = 0; i < sheets.size(); ++i) {
    const auto path = folder / ("bad" + std::to_string(i) + ".xlsx");
    writeSheet(path, sheets[i]);
    const std::string expected = threwMessage([&] { readXlsx(path, 0); });
    ASSERT_NE(expected, "(no error)") << i;
    for (size_t chunk : {16, 400}) EXPECT_EQ(threwMessage([&] { readXlsx(path, chunk); }), expected) << i;
  }
}

// Quoted fields holding line breaks (and quotes, and commas) at every place a stretch could be cut,
// with blank lines, CRLF, stray quotes inside unquoted fields and a column that changes kind.
TEST_F(ParallelRead, CsvQuotedLineBreaksAtStretchCuts) {
  std::string text = "id,note,value,flag\r\n";
  for (int r = 0; r < 500; ++r) {
    text += std::to_string(r) + ",";
    switch (r % 6) {
      case 0: text += "\"line one\nline two\n\nline four\""; break;
      case 1: text += "\"a \"\"quoted\"\"\nword, and more\""; break;
      case 2: text += "plain"; break;
      case 3: text += "5\" tall"; break;  // a quote inside an unquoted field is a character
      case 4: text += "\"\n\""; break;
      case 5: text += "\"\"tail"; break;
    }
    text += "," + (r == 450 ? std::string("x") : std::to_string(r * 3)) + "," + (r % 2 ? "True" : "False");
    text += r % 9 == 0 ? "\n\n" : r % 2 ? "\r\n" : "\n";
  }
  platform::setThreadCount(1);
  const Table inOrder = parseCsv(text, {}, "q.csv", 0);
  ASSERT_EQ(inOrder.rowCount(), 500u);
  ASSERT_EQ(inOrder.column("note").textAt(0), "line one\nline two\n\nline four");
  ASSERT_EQ(inOrder.column("note").textAt(3), "5\" tall");
  ASSERT_EQ(inOrder.column("value").type(), ColumnType::Text);
  for (size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    for (size_t chunk : {1, 2, 3, 5, 8, 13, 21, 100, 1000}) {
      expectSame(inOrder, parseCsv(text, {}, "q.csv", chunk), std::to_string(threads) + " threads, " + std::to_string(chunk));
    }
  }
  // From a file, read a batch of bytes at a time: quoted line breaks also fall at the batches' cuts.
  // Stray quotes make a batch's cut uncertain (the file is then read whole), so it comes both with
  // them and with those fields quoted.
  std::string quotedText = text;
  for (size_t at = quotedText.find("5\" tall"); at != std::string::npos;
       at = quotedText.find("5\" tall", at + 9)) {
    quotedText.replace(at, 7, "\"5\"\" tall\"");
  }
  const Table quotedInOrder = parseCsv(quotedText, {}, "q.csv", 0);
  TempFolder folder;
  for (const auto& [name, content, expected] :
       {std::tuple{"q.csv", &text, &inOrder}, std::tuple{"quoted.csv", &quotedText, &quotedInOrder}}) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << *content;
    for (size_t threads : {1, 8}) {
      platform::setThreadCount(threads);
      for (size_t chunk : {1, 3, 13, 100, 1000}) {
        expectSame(*expected, readCsv(path, {}, chunk),
                   std::string(name) + ", " + std::to_string(threads) + " threads, " + std::to_string(chunk));
      }
    }
  }
}

// Errors name the same line whatever the stretches: a quote never closed, a row too wide.
TEST_F(ParallelRead, CsvProblemsAreReportedAsInOrder) {
  std::string rows = "a,b\n";
  for (int r = 0; r < 200; ++r) rows += std::to_string(r) + ",\"x\ny\"\n";
  const std::vector<std::string> texts = {rows + "1,\"open\n2,3\n", rows + "1,2,3\n" + rows.substr(4),
                                          rows + "\"a\"b\"c,1\n" + rows.substr(4) + "9,\"never closed\n"};
  platform::setThreadCount(8);
  for (const std::string& text : texts) {
    const std::string expected = threwMessage([&] { parseCsv(text, {}, "bad.csv", 0); });
    ASSERT_NE(expected, "(no error)");
    for (size_t chunk : {1, 7, 64, 500}) EXPECT_EQ(threwMessage([&] { parseCsv(text, {}, "bad.csv", chunk); }), expected);
    // Read from a file a batch at a time, a problem in a later batch too.
    TempFolder folder;
    const auto path = folder / "bad.csv";
    std::ofstream(path, std::ios::binary) << text;
    for (size_t chunk : {7, 64, 500}) {
      EXPECT_THAT(threwMessage([&] { readCsv(path, {}, chunk); }), ::testing::HasSubstr(expected.substr(expected.find("第 ")))) << chunk;
    }
  }
}

// Long quoted texts with line breaks anywhere in them (narratives): a row too wide and a quote never
// closed after them name the line counted from the text itself, in order and in stretches.
TEST_F(ParallelRead, CsvLinesCountedThroughLongQuotedTexts) {
  std::string rows = "id,narrative\n";
  std::vector<std::string> notes;
  for (int r = 0; r < 300; ++r) {
    std::string note(static_cast<size_t>(r % 53), 'x');
    for (size_t at = static_cast<size_t>(r % 17); at < note.size(); at += 5 + static_cast<size_t>(r % 11)) note[at] = '\n';
    if (r % 4 == 0) note += "\"quoted\"\n";
    notes.push_back(note);
    std::string field;
    for (char c : note) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    rows += std::to_string(r) + ",\"" + field + "\"\n";
  }
  const size_t badLine = static_cast<size_t>(std::count(rows.begin(), rows.end(), '\n')) + 1;
  const std::string line = "第 " + std::to_string(badLine) + " 行";
  platform::setThreadCount(8);
  for (const std::string& text : {rows + "1,2,3\n", rows + "7,\"never closed\n8,9\n"}) {
    for (size_t chunk : {size_t{0}, size_t{7}, size_t{64}, size_t{500}}) {
      EXPECT_THAT(threwMessage([&] { parseCsv(text, {}, "bad.csv", chunk); }), ::testing::HasSubstr(line)) << chunk;
    }
  }
  const Table read = parseCsv(rows, {}, "good.csv", 64);
  ASSERT_EQ(read.rowCount(), notes.size());
  for (size_t r = 0; r < notes.size(); ++r) {
    if (notes[r].empty()) continue;  // an empty quoted field is a missing cell
    ASSERT_EQ(read.column("narrative").textAt(r), notes[r]) << r;
  }
}

// GB18030 text is read in stretches too, after conversion.
TEST_F(ParallelRead, CsvInGb18030) {
  TempFolder folder;
  // "编号,名称" then rows, in GB18030.
  std::string gb = "\xB1\xE0\xBA\xC5,\xC3\xFB\xB3\xC6\n";
  for (int r = 0; r < 300; ++r) gb += std::to_string(r) + ",\"\xC3\xFB\n\xB3\xC6" + std::to_string(r % 4) + "\"\n";
  const auto path = folder / "gb.csv";
  std::ofstream(path, std::ios::binary) << gb;
  platform::setThreadCount(8);
  const Table inOrder = readCsv(path, {}, 0);
  ASSERT_EQ(inOrder.names(), (std::vector<std::string>{"编号", "名称"}));
  ASSERT_EQ(inOrder.column("名称").textAt(1), "名\n称1");
  for (size_t chunk : {3, 50}) expectSame(inOrder, readCsv(path, {}, chunk), std::to_string(chunk));
}

// A file that looks like UTF-8 for most of its length: the bytes that decide its encoding come in
// a late batch, after earlier batches were read (and their columns joined) as UTF-8. The result is
// the one reading the whole file gives: GB18030 text decoded, or the encoding error.
TEST_F(ParallelRead, CsvEncodingDecidedLateInTheFile) {
  std::string ascii = "id,name,quote\n";
  for (int r = 0; r < 400; ++r) ascii += std::to_string(r) + ",n" + std::to_string(r % 7) + ",\"a\nb\"\n";
  const struct {
    const char* what;
    std::string tail;  // the last rows
    const char* lastName;  // the last row's name, or null when the file cannot be read
  } cases[] = {
      {"GB18030 at the end", "400,\xC3\xFB\xB3\xC6,x\n", "名称"},
      {"GB18030 in a quoted line break at the end", "400,\"\xC3\xFB\n\xB3\xC6\",x\n", "名\n称"},
      {"neither encoding at the end", "400,\xFF\xFF,x\n", nullptr},
      {"UTF-8 to the end", "400,名称,x\n", "名称"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const auto path = folder / "late.csv";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << ascii << c.tail;
    platform::setThreadCount(1);
    if (!c.lastName) {
      const std::string expected = threwMessage([&] { readCsv(path, {}, 0); });
      EXPECT_THAT(expected, ::testing::HasSubstr("既不是 UTF-8 也不是 GB18030")) << c.what;
      for (size_t threads : {1, 8}) {
        platform::setThreadCount(threads);
        for (size_t chunk : {5, 64, 700}) EXPECT_EQ(threwMessage([&] { readCsv(path, {}, chunk); }), expected) << c.what;
      }
      continue;
    }
    const Table inOrder = readCsv(path, {}, 0);
    ASSERT_EQ(inOrder.rowCount(), 401u) << c.what;
    EXPECT_EQ(inOrder.column("name").textAt(400), c.lastName) << c.what;
    for (size_t threads : {1, 8}) {
      platform::setThreadCount(threads);
      for (size_t chunk : {5, 64, 700}) {
        expectSame(inOrder, readCsv(path, {}, chunk), std::string(c.what) + ", " + std::to_string(threads) +
                                                          " threads, " + std::to_string(chunk));
      }
    }
  }
}

}  // namespace parallel_read_test
}  // namespace veltora::io
