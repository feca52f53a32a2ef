/*
 * Runs the batch import end to end on workbooks, CSV and JSON files, and checks the chunked CSV
 * reader by itself. An import test writes its inputs into the fixture's folder and hands
 * importFiles the column names, as checkImportFiles returns them or written out by hand. The
 * result is then read back over a separate SQLite connection, so the checks see what reached the
 * disk and not what the importer reports. Refusals and broken inputs are judged by the error's
 * text or type and by the bytes of the old target, which must not change.
 */
#include "workbench/database/batch_import.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/csv_chunks.h"
#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::workbench::database {
namespace batch_import_test {

using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// Returns one string per result row, its cells joined by " | ". Failed expectations here don't
// stop the function: if the statement can't be prepared it stays null, sqlite3_step returns no
// row, and the caller gets an empty list along with the reported error.
std::vector<std::string> query(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string line;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      // SQLite converts a number to text here, so a stored 7 and a stored '7' look alike in the
      // output. Tests that care about the stored type must ask for typeof(). A null pointer stands
      // for SQL NULL and is spelled out as "NULL".
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      line += (i ? " | " : "") + (text ? std::string(text) : std::string("NULL"));
    }
    out.push_back(line);
  }
  // The statement has to be finalized first: sqlite3_close refuses to close a connection that
  // still has one and would leave the file open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Binary mode keeps line ends and non-UTF-8 bytes exactly as given. The temporary stream closes at
// the end of the statement, so the file is complete when the function returns; an existing file is
// overwritten.
void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that can't be opened gives an empty string, so comparing with a non-empty old content
// also catches a target that has disappeared.
std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// GoogleTest builds a new fixture object for each test, so each has its own folder_ and the
// searches for leftover files see only that test's files.
class BatchImportTest : public ::testing::Test {
 protected:
  // A sheet of `rows` data rows: 报告编码 "007"-style texts, 数量 whole numbers with a blank, 备注.
  std::filesystem::path workbook(const std::string& name, size_t rows) {
    std::vector<table::Cell> codes, counts, notes;
    for (size_t i = 0; i < rows; ++i) {
      // Row 0 has a code that would lose its zeros if it were taken for a number; the later ones
      // are "R1", "R2" and so on. Row 1 has the blank count, and the rows with an even index have
      // a blank note.
      codes.push_back(T(i == 0 ? "007" : "R" + std::to_string(i)));
      counts.push_back(i == 1 ? M() : I(static_cast<int64_t>(i)));
      notes.push_back(i % 2 ? T("x,y") : M());
    }
    const table::Table sheet = testsupport::make({{"报告编码", codes}, {"数量", counts}, {"备注", notes}});
    // The second sheet has a different column, z. If the import took it in, the column list and
    // the row totals expected by the tests would no longer hold.
    const std::vector<io::NamedTable> sheets = {{"首页", sheet}, {"其他", testsupport::make({{"z", {I(1)}}})}};
    const auto path = folder_ / name;
    io::writeXlsx(path, sheets);
    return path;
  }
  testing::TempFolder folder_;
};

TEST_F(BatchImportTest, ImportsSheetsAndCsvInChunksAsText) {
  const auto sheet = workbook("a.xlsx", 25000);
  std::string csv = "报告编码,数量,备注\n";
  csv += "007,7,\"he said \"\"hi\"\"\"\n";
  // With the "007" row this makes 10,001 rows, one more than a chunk, so the file ends in a chunk
  // of a single row. The ".0" shows whether a count is kept as written, and the trailing comma
  // leaves the note empty.
  for (int i = 1; i <= 10000; ++i) csv += "C" + std::to_string(i) + "," + std::to_string(i) + ".0,\n";
  writeText(folder_ / "b.csv", csv);
  writeText(folder_ / "c.json", R"([{"报告编码": "0009", "数量": 3, "备注": null}])");

  const std::vector<std::filesystem::path> inputs = {sheet, folder_ / "b.csv", folder_ / "c.json"};
  const std::vector<std::string> columns = checkImportFiles(inputs);
  EXPECT_EQ(columns, (std::vector<std::string>{"报告编码", "数量", "备注"}));

  const auto target = folder_ / "out.db";
  // The old target is not even a database, so the import can't succeed by opening it and adding to
  // it.
  writeText(target, "an older file that is replaced");
  std::ostringstream console;
  std::vector<int64_t> progress;
  std::vector<double> shares;
  const int64_t total = importFiles(inputs, columns, target, console, [&](const ImportProgress& now) {
    progress.push_back(now.rows);
    shares.push_back(now.share);
  });
  // The row count runs on over all the files, but a chunk doesn't span two of them: the workbook
  // ends with 5,000 rows, and the CSV file then starts a new chunk at 25,000.
  EXPECT_EQ(total, 25000 + 10001 + 1);
  // As each file starts, then after each chunk; the shares by files, a workbook's reading first.
  EXPECT_EQ(progress, (std::vector<int64_t>{0, 10000, 20000, 25000, 25000, 35000, 35001, 35001, 35002}));
  // Each of the three files is worth a third. Of the workbook's third, 0.8 is for reading and 0.2
  // for writing, by rows: after 10,000 of 25,000 it is (0.8 + 0.2 * 0.4) / 3, about 0.293, and
  // after 20,000 it is 0.32. The CSV file's chunks leave the share at 1/3; it moves to 2/3 when
  // the JSON file starts.
  const std::vector<double> expectedShares = {0, 0.8 / 3 + 0.2 * 0.4 / 3, 0.8 / 3 + 0.2 * 0.8 / 3, 1.0 / 3, 1.0 / 3,
                                              1.0 / 3, 1.0 / 3, 2.0 / 3, 1};
  // Must be fatal, because the loop below indexes expectedShares by the length of shares.
  ASSERT_EQ(shares.size(), expectedShares.size());
  for (size_t i = 0; i < shares.size(); ++i) EXPECT_NEAR(shares[i], expectedShares[i], 1e-12) << i;
  EXPECT_EQ(console.str(), "处理文件: " + sheet.string() + "\n读取工作表: 首页\n已写入 10000 行\n已写入 20000 行\n已写入 25000 行\n" +
                               "处理文件: " + (folder_ / "b.csv").string() + "\n已写入 35000 行\n已写入 35001 行\n" +
                               "处理文件: " + (folder_ / "c.json").string() + "\n已写入 35002 行\n");
  EXPECT_EQ(importedMessage(target, total), "数据库 '" + target.string() + "' 中的表 'table1' 共有 35002 行。");

  EXPECT_EQ(query(target, "SELECT name FROM sqlite_master"), (std::vector<std::string>{"table1"}));
  EXPECT_EQ(query(target, "SELECT COUNT(*) FROM table1"), (std::vector<std::string>{"35002"}));
  // Blank counts are left out because typeof gives 'null' for them, which would add a second
  // distinct value to the result.
  EXPECT_EQ(query(target, "SELECT DISTINCT typeof(报告编码) || typeof(数量) FROM table1 WHERE 数量 IS NOT NULL"),
            (std::vector<std::string>{"texttext"}));
  // The rowids are the seams between the files: 1 and 2 are from the workbook, 25001 and 25002 are
  // the first two CSV rows, and 35002 is the JSON row.
  EXPECT_EQ(query(target, "SELECT * FROM table1 WHERE rowid IN (1, 2, 25001, 25002, 35002)"),
            (std::vector<std::string>{"007 | 0 | NULL", "R1 | NULL | x,y", "007 | 7 | he said \"hi\"", "C1 | 1.0 | NULL",
                                      "0009 | 3 | NULL"}));
  // The finished folder must hold no file with ".importing-" in its path.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_EQ(entry.path().string().find(".importing-"), std::string::npos);
}

// Every value goes into table1 as it was: a text of 40,000 characters and whole numbers beyond 2^53
// from a workbook, a CSV file and a JSON file, and decimals as their shortest round-trip text (from
// the workbook's cells and the JSON numbers: "1e-300", not 299 zeros and a one).
TEST_F(BatchImportTest, StoresEveryValueAsItWas) {
  const std::string longText = testing::longText();
  // 2^53 + 1 is 9007199254740993, which a double rounds to 9007199254740992, so a detour through
  // floating point would show in the last digit. 5e-324 is the smallest positive double, and 0.1 +
  // 0.2 needs 17 digits to read back as the same value.
  table::Table sheet = testsupport::make({{"报告编码", {T("R1"), T("R2")}},
                                          {"数量", {I(testing::kBeyond53), I(testing::kBeyond53Too)}},
                                          {"备注", {T(longText), T("短")}},
                                          {"小数", {F(1e-300), F(5e-324)}},
                                          {"和", {F(0.1 + 0.2), F(-2.5e-8)}}});
  const std::vector<io::NamedTable> sheets = {{"首页", sheet}};
  EXPECT_EQ(io::writeXlsx(folder_ / "a.xlsx", sheets).warnings.size(), 1u);  // the long text, cut to a cell's
  writeText(folder_ / "b.csv", "报告编码,数量,备注,小数,和\nR1,9007199254740993," + longText + ",1e-300,0.30000000000000004\n"
                               "R2,1234567890123456789,短,5e-324,-2.5e-08\n");
  writeText(folder_ / "c.json", R"([{"报告编码": "R1", "数量": 9007199254740993, "备注": ")" + longText +
                                    R"(", "小数": 1e-300, "和": 0.30000000000000004},
                                    {"报告编码": "R2", "数量": 1234567890123456789, "备注": "短", "小数": 5e-324, "和": -2.5e-8}])");
  for (const char* name : {"b.csv", "c.json"}) {
    SCOPED_TRACE(name);
    const std::vector<std::filesystem::path> inputs = {folder_ / name};
    const auto target = folder_ / (std::string(name) + ".db");
    std::ostringstream console;
    importFiles(inputs, checkImportFiles(inputs), target, console);
    // length() counts characters and not bytes, so "短" gives 1. The JSON file's -2.5e-8 comes out
    // with a two-digit exponent, while the CSV file already has it in that form.
    EXPECT_EQ(query(target, "SELECT 报告编码, 数量, length(备注), 小数, 和, typeof(小数) FROM table1 ORDER BY rowid"),
              (std::vector<std::string>{"R1 | 9007199254740993 | 40000 | 1e-300 | 0.30000000000000004 | text",
                                        "R2 | 1234567890123456789 | 1 | 5e-324 | -2.5e-08 | text"}));
  }
  // A workbook cell holds at most 32,767 characters: the sheet's own text is what it holds.
  const std::vector<std::filesystem::path> inputs = {folder_ / "a.xlsx"};
  std::ostringstream console;
  importFiles(inputs, checkImportFiles(inputs), folder_ / "a.db", console);
  EXPECT_EQ(query(folder_ / "a.db", "SELECT 报告编码, 数量, length(备注), 小数, 和 FROM table1 ORDER BY rowid"),
            (std::vector<std::string>{"R1 | 9007199254740993 | 32767 | 1e-300 | 0.30000000000000004",
                                      "R2 | 1234567890123456789 | 1 | 5e-324 | -2.5e-08"}));
}

TEST_F(BatchImportTest, RefusesBeforeWritingAndAFailureKeepsTheTarget) {
  writeText(folder_ / "a.csv", "x,y\n1,2\n");
  writeText(folder_ / "b.csv", "y,x\n1,2\n");
  writeText(folder_ / "c.csv", "x,y,z\n1,2,3\n");
  writeText(folder_ / "n.txt", "x,y\n");
  const auto a = folder_ / "a.csv";
  const auto expectRefusal = [](const std::vector<std::filesystem::path>& paths, const std::string& text) {
    try {
      checkImportFiles(paths);
      // Records a failure without throwing, so the handler below doesn't mistake it for the
      // expected refusal.
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), text);
    }
  };
  // The names are the same but in another order, which is refused as well.
  expectRefusal({a, folder_ / "b.csv"}, "所选文件的列不一致。");
  expectRefusal({a, folder_ / "c.csv"}, "所选文件的列不一致。");
  expectRefusal({a, folder_ / "n.txt"}, "不支持的文件类型: " + (folder_ / "n.txt").string());
  // This file is never created, so the refusal rests on the upper-case ending of its name and not
  // on its content.
  expectRefusal({a, folder_ / "B.XLSX"}, "不支持的文件类型: " + (folder_ / "B.XLSX").string());

  // A workbook saved under a .xls name is read by its content; a sheet with a header only adds nothing.
  const table::Table headerOnly = testsupport::make({{"x", {}}, {"y", {}}});
  io::writeXlsx(folder_ / "h.xls", std::vector<io::NamedTable>{{"S", headerOnly}});
  EXPECT_EQ(checkImportFiles({folder_ / "h.xls", a}), (std::vector<std::string>{"x", "y"}));

  // A broken input part-way: the old target and the inputs stay as they were.
  writeText(folder_ / "bad.csv", "x,y\n1,2\n\"open,3\n");
  const auto target = folder_ / "keep.db";
  writeText(target, "old target");
  std::ostringstream console;
  // The first row of bad.csv is good and a.csv is whole, so the error comes from the quote left
  // open in the last record, after valid rows.
  EXPECT_THROW(importFiles({a, folder_ / "bad.csv"}, {"x", "y"}, target, console), Error);
  EXPECT_EQ(readBytes(target), "old target");

  // An input chosen as the target is read before it is replaced.
  const auto self = folder_ / "self.json";
  writeText(self, R"([{"x": "1", "y": "2"}])");
  // Two rows, one from each input, show that self.json was still read as JSON although the same
  // path ends up as the database queried below.
  EXPECT_EQ(importFiles({a, self}, {"x", "y"}, self, console), 2);
  EXPECT_EQ(query(self, "SELECT * FROM table1"), (std::vector<std::string>{"1 | 2", "1 | 2"}));
}

// Files that hold nothing are refused naming the file, by the column check where their header says
// so and else by the import, which leaves the target as it was (a header followed by NUL bytes
// once imported as one row). A file with a header alone beside one with rows adds nothing.
TEST_F(BatchImportTest, AnImportThatFindsNothingIsRefusedAndWritesNothing) {
  const auto target = folder_ / "keep.db";
  writeText(target, "old target");
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder_.path())) {
    SCOPED_TRACE(input.path);
    std::ostringstream console;
    try {
      // Both calls share one try block because either may be the one that refuses, depending on
      // the input; the cause must be the same text in both cases.
      const std::vector<std::string> columns = checkImportFiles({input.path});
      importFiles({input.path}, columns, target, console);
      ADD_FAILURE() << "imported";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), input.cause);
    }
    EXPECT_EQ(console.str().find("已写入"), std::string::npos) << console.str();
    EXPECT_EQ(readBytes(target), "old target");
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

  writeText(folder_ / "一月.csv", "x,y\n");
  writeText(folder_ / "二月.csv", "x,y\n1,2\n");
  const std::vector<std::filesystem::path> months = {folder_ / "一月.csv", folder_ / "二月.csv"};
  std::ostringstream console;
  // Only the row of 二月.csv counts. An empty file is refused when it is alone, not when another
  // file brings rows.
  EXPECT_EQ(importFiles(months, checkImportFiles(months), target, console), 1);
}

TEST(CsvChunkReader, ReadsCellsAsWrittenAcrossChunks) {
  testing::TempFolder folder;
  // GB18030 text, a quoted line break, an empty header cell, a repeated name, a short row.
  const std::string utf8 = "名,,名\n\"a\nb\",007,NA\n,2\n";
  // The three bytes are the UTF-8 byte order mark; if it were kept, the first header name would
  // not equal "名".
  writeText(folder / "u.csv", "\xEF\xBB\xBF" + utf8);
  io::CsvChunkReader reader(veltora::testing::ReadTestPass::pass(), folder / "u.csv");
  // An unnamed column is numbered from zero, so the second one is "Unnamed: 1", and the repeated
  // name gets ".1".
  EXPECT_EQ(reader.header(), (std::vector<std::string>{"名", "Unnamed: 1", "名.1"}));
  EXPECT_EQ(testsupport::dump(reader.next(1)), (std::vector<std::string>{"名 | Unnamed: 1 | 名.1", "a\nb | 007 | NA"}));
  // Asks for five rows and gets the one that is left. Its empty first cell and its absent third
  // cell both read as missing, whereas the "NA" above stays text.
  EXPECT_EQ(testsupport::dump(reader.next(5)), (std::vector<std::string>{"名 | Unnamed: 1 | 名.1", "nan | 2 | nan"}));
  // A table without rows marks the end of the file; the loop in the next test relies on it to
  // stop.
  EXPECT_EQ(reader.next(5).rowCount(), 0u);
  // 0xC3 followed by 0xFB is not valid UTF-8, so the reader can't take these bytes for it.
  writeText(folder / "g.csv", "\xC3\xFB,b\n1,2\n");  // "名" in GB18030
  EXPECT_EQ(io::CsvChunkReader(veltora::testing::ReadTestPass::pass(), folder / "g.csv").header(), (std::vector<std::string>{"名", "b"}));
  EXPECT_EQ(veltora::testing::readHeader(folder / "g.csv"), (std::vector<std::string>{"名", "b"}));
}

TEST(CsvChunkReader, AgreesWithTheWholeFileReaderAcrossBufferEnds) {
  testing::TempFolder folder;
  // Over 4 MiB, so records straddle the reader's buffer ends at many kinds of places.
  std::string text = "a,b,c\r\n";
  for (int i = 0; text.size() < (size_t{9} << 20); ++i) {
    // Row 3 is 3,"q"""""",(line break)",值3: the three doubled quotes read as three quotes,
    // followed by a comma and a line break inside the cell. The number of quotes and the line end
    // vary by row, so the records differ in length and meet the buffer ends at different points.
    text += std::to_string(i) + ",\"q" + std::string(static_cast<size_t>(i % 7), '"') + std::string(static_cast<size_t>(i % 7), '"') +
            ",\n\",值" + std::to_string(i % 13) + (i % 5 ? "\r\n" : "\n");
  }
  writeText(folder / "big.csv", text);
  io::ReadOptions options;
  // The chunk reader keeps cells as written, so the whole-file reader must treat these columns as
  // text too for the two to be comparable.
  options.textColumns = {"a", "b", "c"};
  const table::Table whole = veltora::testing::readSheet(folder / "big.csv", options);
  io::CsvChunkReader reader(veltora::testing::ReadTestPass::pass(), folder / "big.csv");
  size_t row = 0;
  for (;;) {
    const table::Table chunk = reader.next(7777);
    if (chunk.rowCount() == 0) break;
    // r starts again with each chunk while row runs on through the file, pairing each chunk's rows
    // with their place in the whole table.
    for (size_t r = 0; r < chunk.rowCount(); ++r, ++row)
      for (size_t c = 0; c < 3; ++c) ASSERT_EQ(chunk.text(r, c), whole.text(row, c)) << row;
  }
  // The loop compares only the rows the chunk reader returned, so this count is what catches rows
  // lost at the end.
  EXPECT_EQ(row, whole.rowCount());
}

}  // namespace batch_import_test
}  // namespace veltora::workbench::database
