/*
 * Checks how tables enter and leave the program through files: merging CSV files and workbooks
 * into one table, saving a table as a workbook, and writing one text file for each row. Most tests
 * use a fixture with its own temporary folder, a console stream and a scripted dialog service. A
 * test queues the user's answers, calls the helper, then compares the dialogs asked for, the
 * console text and the files on disk. Import and save are tried both through the dialogs and
 * through the functions beneath them. Codes must survive as text, and failures must be reported
 * both in an error box and on the console.
 */
#include "workbench/tables/helpers_files.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/text/regex.h"
#include "core/ui/dialogs.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/save_losses.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::workbench {
namespace helpers_files_test {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;

Cell T(const char* s) { return Cell::text(s); }
Cell I(int64_t v) { return Cell::integer(v); }
const Cell NA;

Table make(std::vector<std::pair<std::string, Cells>> columns) {
  Table table;
  for (auto& [name, cells] : columns) table.append(name, Column::fromCells(cells));
  return table;
}

Texts column(const Table& table, const std::string& name) {
  Texts out;
  for (size_t row = 0; row < table.rowCount(); ++row) out.push_back(table.column(name).text(row));
  return out;
}

// Binary mode keeps the bytes exactly as given, which the GB18030 text and the cut workbook depend
// on, and prevents line ends from being translated.
void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installs a ScriptedDialogs for one test and puts the previous service back afterwards.
class FilesTest : public ::testing::Test {
 protected:
  // A test that puts a new object into script_ must install it itself; TearDown still brings back
  // the service found here.
  void SetUp() override { previous_ = ui::installDialogs(script_); }
  void TearDown() override { ui::installDialogs(previous_); }

  // The kinds of the dialogs in the order they were asked for. Comparing the whole list also
  // catches a dialog that should not have appeared.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& asked : script_->asked()) out.push_back(asked.kind);
    return out;
  }

  testing::TempFolder folder_;
  std::shared_ptr<ui::ScriptedDialogs> script_ = std::make_shared<ui::ScriptedDialogs>();
  std::ostringstream console_;

 private:
  std::shared_ptr<ui::Dialogs> previous_;
};

// ---- Import ------------------------------------------------------------------------------------

struct ImportCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // name, CSV text (UTF-8)
  // True when the files differ in the names or the order of their columns.
  bool asksQuestion;
  Texts columns;
  Texts sourceFiles;  // the 源文件 column, when there is one
};

TEST_F(FilesTest, ImportMergesFilesAndAlignsTheirColumns) {
  const std::vector<ImportCase> cases = {
      {"one file drops unnamed columns, any case",
       {{"a.csv", "A,,B,unnamed_1\n1,2,3,4\n"}},
       false,
       {"A", "B"},
       {}},
      {"same columns are stacked", {{"a.csv", "A,B\n1,2\n"}, {"b.csv", "A,B\n3,4\n5,6\n"}}, false, {"A", "B"}, {}},
      {"same names in another order: first file's order",
       {{"a.csv", "A,B\n1,2\n"}, {"b.csv", "B,A\n3,4\n"}},
       true,
       {"A", "B", "源文件"},
       {"a.csv", "b.csv"}},
      {"the widest file gives the order",
       {{"a.csv", "A,B\n1,2\n"}, {"b.csv", "A,C,B\n3,4,5\n"}},
       true,
       {"A", "C", "B", "源文件"},
       {"a.csv", "b.csv"}},
      {"a tie goes to the earliest file",
       {{"a.csv", "A,B\n1,2\n"}, {"b.csv", "B,C\n3,4\n"}},
       true,
       {"A", "B", "C", "源文件"},
       {"a.csv", "b.csv"}},
      {"extra columns in code-point order",
       {{"a.csv", "A,E,F\n1,2,3\n"}, {"b.csv", "乙,D,B\n4,5,6\n"}},
       true,
       {"A", "E", "F", "B", "D", "乙", "源文件"},
       {"a.csv", "b.csv"}},
      {"a file's own 源文件 is replaced by its name",
       {{"a.csv", "A,源文件\n1,x\n"}, {"b.csv", "A,C\n2,3\n"}},
       true,
       {"A", "C", "源文件"},
       {"a.csv", "b.csv"}},
      {"unnamed columns are dropped after alignment",
       {{"a.csv", "A,,B\n1,2,3\n"}, {"b.csv", "A,B\n4,5\n"}},
       true,
       {"A", "B", "源文件"},
       {"a.csv", "b.csv"}},
      {"an upper-case extension is read as CSV", {{"data.CSV", "A,B\n1,2\n"}}, false, {"A", "B"}, {}},
  };
  // The cases reuse the same file names and overwrite the earlier contents, which works because
  // the import reads just the paths it is given.
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<fs::path> paths;
    for (const auto& [name, content] : c.files) {
      paths.push_back(folder_ / name);
      writeBytes(paths.back(), content);
    }
    int questions = 0;
    // The callback counts its calls and accepts the compatible import.
    const std::optional<Table> result = importFiles(paths, [&questions] { return ++questions, true; }, &console_);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(questions, c.asksQuestion ? 1 : 0);
    EXPECT_EQ(result->names(), c.columns);
    if (!c.sourceFiles.empty()) {
      // Rows are stacked file by file, so after neighbouring repeats are removed the list shows
      // each file once, in import order.
      Texts perRow = column(*result, "源文件");
      perRow.erase(std::unique(perRow.begin(), perRow.end()), perRow.end());
      EXPECT_EQ(perRow, c.sourceFiles);
    }
    const auto last = static_cast<int64_t>(result->rowCount()) - 1;
    // The rows are numbered through instead of starting again at 0 for each file: one row and two
    // rows stacked end with label 2.
    EXPECT_EQ(result->rowLabel(static_cast<size_t>(last)), I(last));
  }
}

TEST_F(FilesTest, ImportLeavesMissingCellsWhereAFileLacksAColumn) {
  writeBytes(folder_ / "a.csv", "A,B\n1,2\n");
  writeBytes(folder_ / "b.csv", "A,C,B\n3,x,5\n");
  const auto result = importFiles({folder_ / "a.csv", folder_ / "b.csv"}, [] { return true; }, &console_);
  ASSERT_TRUE(result);
  // The first file has no column C, so its row has a missing cell there, not an empty text.
  EXPECT_EQ(result->at(0, "C"), NA);
  EXPECT_EQ(result->at(1, "C"), T("x"));
  // Joining by column name leaves the number type alone in columns that both files have.
  EXPECT_EQ(result->at(0, "A"), I(1));
  EXPECT_EQ(result->at(1, "B"), I(5));
  EXPECT_EQ(result->rowLabel(1), I(1));
}

TEST_F(FilesTest, ImportKeepsReportCodesAsTextAndMissingCodesMissing) {
  // Codes with leading zeros and beyond the int64 range, an empty code, and a file without codes.
  writeBytes(folder_ / "a.csv", "报告编码,报告表编码,N\n0012,99999999999999999999,1\n,7,2\n");
  // Here the code is stored as a number in a workbook, unlike the CSV codes.
  io::writeXlsx(folder_ / "b.xlsx",
                std::vector<io::NamedTable>{{"Sheet1", make({{"报告编码", {I(345)}}, {"N", {I(3)}}})}});
  writeBytes(folder_ / "c.csv", "N,X\n4,y\n");
  const auto result = importFiles({folder_ / "a.csv", folder_ / "b.xlsx", folder_ / "c.csv"},
                                  [] { return true; }, &console_);
  ASSERT_TRUE(result);
  const Column& codes = result->column("报告编码");
  // The column must be text as a whole, or "0012" would lose its zeros.
  EXPECT_EQ(codes.type(), ColumnType::Text);
  EXPECT_EQ(result->at(0, "报告编码"), T("0012"));
  EXPECT_EQ(result->at(1, "报告编码"), NA);
  // The number 345 becomes "345" and not "345.0", although the column has gaps.
  EXPECT_EQ(result->at(2, "报告编码"), T("345"));
  EXPECT_EQ(result->at(3, "报告编码"), NA);  // the file without the column: missing, not "None"
  // Twenty digits do not fit an int64, so reading the code as a number first would lose digits.
  EXPECT_EQ(result->at(0, "报告表编码"), T("99999999999999999999"));
  EXPECT_EQ(result->at(1, "报告表编码"), T("7"));
  EXPECT_EQ(column(*result, "源文件"), (Texts{"a.csv", "a.csv", "b.xlsx", "c.csv"}));
}

TEST_F(FilesTest, ImportKeepsRepeatedReportCodeColumnsAsText) {
  writeBytes(folder_ / "a.csv", "报告编码,X,报告编码,报告表编码,报告表编码\n0012,1,0034,0056,0078\n");
  const Table table = readImportFile(folder_ / "a.csv");
  // A repeated header gets the suffix ".1".
  EXPECT_EQ(table.names(), (Texts{"报告编码", "X", "报告编码.1", "报告表编码", "报告表编码.1"}));
  // The text rule must follow the header in the file, because the renamed column no longer has the
  // exact name of a code column.
  EXPECT_EQ(table.at(0, "报告编码.1"), T("0034"));
  EXPECT_EQ(table.at(0, "报告表编码.1"), T("0078"));
  // X has no such rule and is still read as a number.
  EXPECT_EQ(table.at(0, "X"), I(1));
}

TEST_F(FilesTest, ImportReadsGb18030Csv) {
  const std::string utf8 = "报告编码,产品名称\n001,心脏起搏器\n";
  // The test writes the text in UTF-8 and converts it, so the file holds GB18030 bytes and the
  // import has to recognise the encoding by itself.
  writeBytes(folder_ / "gb.csv", platform::fromUtf8(utf8, platform::Encoding::Gb18030));
  const auto result = importFiles({folder_ / "gb.csv"}, [] { return true; }, &console_);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->names(), (Texts{"报告编码", "产品名称"}));
  EXPECT_EQ(result->at(0, "报告编码"), T("001"));
  EXPECT_EQ(result->at(0, "产品名称"), T("心脏起搏器"));
}

TEST_F(FilesTest, ImportCompletesTheRegistrationColumnOfDeviceExports) {
  writeBytes(folder_ / "a.csv", "报告编码,注册证编号,X\n1,国械注准1,a\n");
  writeBytes(folder_ / "b.csv", "报告编码,注册证编号/曾用注册证编号,注册证编号,X\n2,旧证,国械注准2,b\n");
  const Table first = readImportFile(folder_ / "a.csv");
  // A file with 报告编码 and 注册证编号 but without the combined column gets it at the end, as a copy of
  // 注册证编号.
  EXPECT_EQ(first.names(), (Texts{"报告编码", "注册证编号", "X", "注册证编号/曾用注册证编号"}));
  EXPECT_EQ(first.at(0, "注册证编号/曾用注册证编号"), T("国械注准1"));
  // Without 报告编码 nothing is added.
  writeBytes(folder_ / "c.csv", "注册证编号\n3\n");
  EXPECT_EQ(readImportFile(folder_ / "c.csv").names(), Texts{"注册证编号"});

  int questions = 0;
  const auto result =
      importFiles({folder_ / "a.csv", folder_ / "b.csv"}, [&questions] { return ++questions, true; }, &console_);
  ASSERT_TRUE(result);
  // After the first file is completed both have the same names, but the combined column stands
  // last in one and second in the other, so the question is still asked.
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(result->names(), (Texts{"报告编码", "注册证编号", "X", "注册证编号/曾用注册证编号", "源文件"}));
  // The second file has its own combined column, and its value 旧证 is not overwritten by 注册证编号.
  EXPECT_EQ(column(*result, "注册证编号/曾用注册证编号"), (Texts{"国械注准1", "旧证"}));
}

TEST_F(FilesTest, ReadAndMergeAsksThroughTheDialogs) {
  writeBytes(folder_ / "a.csv", "A,B\n1,2\n");
  writeBytes(folder_ / "b.csv", "A,C\n3,4\n");
  const std::vector<std::string> both = {(folder_ / "a.csv").string(), (folder_ / "b.csv").string()};

  // Answers are used up in the order they are queued: first the file choice, then the yes to the
  // compatible import.
  script_->answer(both);
  script_->answer(true);
  const auto merged = SMALL_read_and_merge_files(&console_);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->names(), (Texts{"A", "B", "C", "源文件"}));
  ASSERT_EQ(kinds(), (Texts{"openmany", "yesno"}));
  const auto& open = script_->asked()[0];
  EXPECT_EQ(open.title, "请选择文件");
  ASSERT_EQ(open.file.fileTypes.size(), 3u);
  EXPECT_EQ(open.file.fileTypes[0].label, "Excel files");
  EXPECT_EQ(open.file.fileTypes[0].patterns, (Texts{"*.xls", "*.xlsx"}));
  EXPECT_EQ(open.file.fileTypes[1].label, "CSV files");
  EXPECT_EQ(open.file.fileTypes[1].patterns, Texts{"*.csv"});
  EXPECT_EQ(open.file.fileTypes[2].label, "All files");
  EXPECT_EQ(open.file.fileTypes[2].patterns, Texts{"*.*"});
  EXPECT_EQ(script_->asked()[1].title, "列名不一致");
  EXPECT_EQ(script_->asked()[1].message, "导入的文件列名不一致，是否采用兼容导入？");
  // A successful import writes nothing to the console.
  EXPECT_EQ(console_.str(), "");
}

TEST_F(FilesTest, ReadAndMergeEndsWithoutATableOnCancelRefusalOrFailure) {
  writeBytes(folder_ / "a.csv", "A,B\n1,2\n");
  writeBytes(folder_ / "b.csv", "A,C\n3,4\n");
  fs::create_directory(folder_ / "dir");
  const std::string a = (folder_ / "a.csv").string();
  const std::string b = (folder_ / "b.csv").string();
  struct Case {
    const char* label;
    // An empty list stands for a cancelled file choice.
    std::vector<ui::ScriptedDialogs::Answer> answers;
    Texts kinds;
    std::string consoleStart;
  };
  const std::vector<Case> cases = {
      {"file choice cancelled", {}, {"openmany"}, "用户取消载入文件。\n"},
      {"compatible import declined", {Texts{a, b}, false}, {"openmany", "yesno"}, "用户取消兼容导入。\n"},
      {"missing file after a good one", {Texts{a, (folder_ / "gone.csv").string()}}, {"openmany", "error"},
       "载入文件时出错: "},
      {"a folder chosen", {Texts{(folder_ / "dir").string()}}, {"openmany", "error"}, "载入文件时出错: "},
      {"text under an .xlsx name", {Texts{(folder_ / "broken.xlsx").string()}}, {"openmany", "error"},
       "载入文件时出错: 读取文件 " + (folder_ / "broken.xlsx").string() + " 失败：文件名是 Excel 工作簿，内容却不是"},
  };
  // Plain CSV text under a workbook name. It must exist before the loop reaches its case; building
  // the case list needs just the path.
  writeBytes(folder_ / "broken.xlsx", "A,B\n1,2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    script_ = std::make_shared<ui::ScriptedDialogs>();
    ui::installDialogs(script_);
    // The stream is shared by all cases, so it is emptied to let each one check its own output
    // from the start.
    console_.str("");
    for (const auto& answer : c.answers) script_->answer(answer);
    EXPECT_FALSE(SMALL_read_and_merge_files(&console_).has_value());
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_TRUE(console_.str().starts_with(c.consoleStart)) << console_.str();
    // Cancelling or declining ends with a console line alone. A real failure also shows a box, and
    // both carry the same text.
    if (c.kinds.back() == "error") {
      const auto& box = script_->asked().back();
      EXPECT_EQ(box.title, "错误");
      EXPECT_TRUE(box.message.starts_with("载入文件时出错: ")) << box.message;
      EXPECT_EQ(console_.str(), box.message + "\n");
    }
  }
}

// Nothing to import is a failed import naming the file; a file with a header alone beside one
// with rows adds nothing.
TEST_F(FilesTest, AnImportThatFindsNothingIsRefused) {
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder_.path())) {
    SCOPED_TRACE(input.path);
    bool asked = false;
    try {
      importFiles({input.path}, [&asked] { return asked = true; }, &console_);
      ADD_FAILURE() << "imported";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), input.cause);
    }
    // The refusal must come before the user is asked about differing columns.
    EXPECT_FALSE(asked);
  }
  writeBytes(folder_ / "一月.csv", "A,B\n");
  writeBytes(folder_ / "二月.csv", "A,B\n1,2\n");
  // The callback would decline, so getting a table also shows that files with equal headers are
  // merged without a question.
  const std::optional<Table> both = importFiles({folder_ / "一月.csv", folder_ / "二月.csv"}, [] { return false; }, &console_);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->rowCount(), 1u);
}

TEST_F(FilesTest, ImportOfADamagedWorkbookFails) {
  io::writeXlsx(folder_ / "whole.xlsx", std::vector<io::NamedTable>{{"Sheet1", make({{"A", {I(1)}}})}});
  const std::string bytes = readBytes(folder_ / "whole.xlsx");
  // A workbook is a ZIP archive whose directory stands at the end, so half of the bytes cannot be
  // opened.
  writeBytes(folder_ / "cut.xlsx", bytes.substr(0, bytes.size() / 2));
  // The first file is whole, yet the import fails altogether instead of returning the rows it
  // could read.
  EXPECT_THROW(importFiles({folder_ / "whole.xlsx", folder_ / "cut.xlsx"}, [] { return true; }, &console_), Error);
}

// ---- Workbook export ---------------------------------------------------------------------------

Table exportTable() {
  // The first two columns mix numbers, texts and gaps because the export turns exactly these into
  // text. 数量 mixes a real and an integer and must stay numeric.
  return make({{"报告编码", {I(1234567890123), NA, T("0099")}},
               {"详细描述T", {I(5), T("描述"), NA}},
               {"数量", {Cell::number(2.5), I(3), NA}},
               {"产品名称", {T("导管"), T("探头"), T("支架")}}});
}

TEST_F(FilesTest, SaveWritesTheSheetAndKeepsTheCallersTable) {
  struct Case {
    const char* name;
    io::FileFormat format;
  };
  // The extension chooses the format regardless of case, and an extension that is neither of the
  // two gives XLSX.
  for (const Case& c : std::vector<Case>{{"out.xlsx", io::FileFormat::Xlsx},
                                         {"out.xls", io::FileFormat::Xls},
                                         {"OUT.XLS", io::FileFormat::Xls},
                                         {"out.dat", io::FileFormat::Xlsx}}) {
    SCOPED_TRACE(c.name);
    script_ = std::make_shared<ui::ScriptedDialogs>();
    ui::installDialogs(script_);
    const Table data = exportTable();
    const Table before = data;
    const fs::path file = folder_ / c.name;
    script_->answer(file.string());
    SMALL_save_dict(data, &console_);

    ASSERT_EQ(kinds(), (Texts{"save", "info"}));
    EXPECT_EQ(script_->asked()[1].title, "提示");
    EXPECT_EQ(script_->asked()[1].message, "文件写入成功。");
    // The format is judged by what the file contains, not by its name.
    EXPECT_EQ(io::detectFormat(file), c.format);
    EXPECT_EQ(veltora::testing::sheetNames(file), Texts{"导出的数据"});

    // Read back with no typing of its own: the two columns are text cells, a missing code empty.
    const Table back = veltora::testing::readSheet(file);
    EXPECT_EQ(back.names(), data.names());
    EXPECT_EQ(back.column("报告编码").type(), ColumnType::Text);
    EXPECT_EQ(back.at(0, "报告编码"), T("1234567890123"));
    EXPECT_EQ(back.at(1, "报告编码"), NA);
    EXPECT_EQ(back.at(2, "报告编码"), T("0099"));
    EXPECT_EQ(back.at(0, "详细描述T"), T("5"));
    EXPECT_EQ(back.at(2, "详细描述T"), NA);
    EXPECT_EQ(back.at(0, "数量"), Cell::number(2.5));
    // Compared as a float, so it does not matter whether the reader returns the 3 as an integer or
    // as a real.
    EXPECT_EQ(back.at(1, "数量").asFloat(), 3.0);

    // The caller's table is untouched.
    ASSERT_EQ(data.names(), before.names());
    for (size_t position = 0; position < data.columnCount(); ++position) {
      // The type is compared as well as the cells, because turning codes into text must happen on
      // a copy and not in the caller's columns.
      EXPECT_EQ(data.column(position).type(), before.column(position).type());
      for (size_t row = 0; row < data.rowCount(); ++row) EXPECT_EQ(data.at(row, position), before.at(row, position));
    }

    // The workbook reads back through the import, with its codes as text.
    const auto imported = importFiles({file}, [] { return true; }, &console_);
    ASSERT_TRUE(imported);
    // The leading zeros last through a full round of save and import.
    EXPECT_EQ(column(*imported, "报告编码")[2], "0099");
  }
}

// The export says what the workbook could not keep: the long text cut in both formats, the whole
// numbers beyond 2^53 that became others in XLS alone.
TEST_F(FilesTest, TheExportReportsWhatTheWorkbookCouldNotKeep) {
  for (const auto& [name, xls] : {std::pair{"a.xlsx", false}, std::pair{"b.xls", true}}) {
    SCOPED_TRACE(name);
    const fs::path file = folder_ / name;
    const io::WriteReport report = saveTableWorkbook(file, testing::lossyTable());
    testing::expectLossesTold(report.warnings, "工作表“导出的数据”的", xls);
    testing::expectWorkbookHolds(file, xls);
  }
}

TEST_F(FilesTest, SaveWarnsWhenATextIsCutToTheCellLimit) {
  Table data(0);
  // 40000 characters go over the cell limit of 32767. The long text is the second data row, which
  // is row 3 of the sheet because the header takes row 1; the warning uses that number.
  data.append("参数", table::Column::texts({"短", std::string(40000, 'x')}));
  script_->answer((folder_ / "long.xlsx").string());
  SMALL_save_dict(data, &console_);
  // The file is written all the same. The warning box takes the place of the usual success box,
  // and its text still begins with the success message.
  ASSERT_EQ(kinds(), (Texts{"save", "warning"}));
  EXPECT_EQ(script_->asked()[1].title, "警告");
  const std::string& message = script_->asked()[1].message;
  const std::string warning =
      "工作表“导出的数据”的“参数”列：1 个文本超过单元格能容纳的 32767 个字符，已截断（首个在第 3 行，有 40000 个字符）";
  EXPECT_EQ(message, "文件写入成功。\n\n以下内容未能按原样写入：\n" + warning);
  EXPECT_EQ(console_.str(), "警告：" + warning + "\n");
}

TEST_F(FilesTest, SaveDialogAndItsCancel) {
  // No answer is queued, so the dialog counts as cancelled: no file, no further box and no console
  // text.
  SMALL_save_dict(exportTable(), &console_);
  ASSERT_EQ(kinds(), Texts{"save"});
  const auto& save = script_->asked()[0].file;
  EXPECT_EQ(save.title, "保存文件");
  EXPECT_EQ(save.initialFile, "排序后的原始数据");
  EXPECT_EQ(save.defaultExtension, ".xlsx");
  ASSERT_EQ(save.fileTypes.size(), 2u);
  EXPECT_EQ(save.fileTypes[0].label, "Excel 工作簿");
  EXPECT_EQ(save.fileTypes[0].patterns, Texts{"*.xlsx"});
  EXPECT_EQ(save.fileTypes[1].label, "Excel 97-2003 工作簿");
  EXPECT_EQ(save.fileTypes[1].patterns, Texts{"*.xls"});
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  EXPECT_EQ(console_.str(), "");
}

TEST_F(FilesTest, SaveOfATableWithoutRowsWritesTheHeader) {
  // A mask of three zeros drops all three rows but keeps the columns.
  const Table empty = exportTable().filter(std::vector<uint8_t>(3, 0));
  script_->answer((folder_ / "empty.xlsx").string());
  SMALL_save_dict(empty, &console_);
  const Table back = veltora::testing::readSheet(folder_ / "empty.xlsx");
  EXPECT_EQ(back.names(), empty.names());
  EXPECT_EQ(back.rowCount(), 0u);
}

// A table longer than an XLS sheet holds, saved under a ".xls" name, is an XLSX workbook under that
// name, read back whole.
TEST_F(FilesTest, ATableBeyondAnXlsSheetIsSavedAsAnXlsxWorkbookUnderItsName) {
  // The header takes a row of its own, so this many data rows need one row more than the sheet
  // has.
  Table tooLong(io::kMaxXlsRows);
  tooLong.append("N", Column::int64s(std::vector<int64_t>(io::kMaxXlsRows, 1)));
  script_->answer((folder_ / "big.xls").string());
  SMALL_save_dict(tooLong, &console_);
  ASSERT_EQ(kinds(), (Texts{"save", "info"}));
  EXPECT_EQ(io::detectFormat(folder_ / "big.xls"), io::FileFormat::Xlsx);
  EXPECT_EQ(veltora::testing::readSheet(folder_ / "big.xls").rowCount(), io::kMaxXlsRows);
}

TEST_F(FilesTest, AFailedSaveShowsOnlyTheErrorBox) {
  // A missing folder, and a name that is taken by a folder.
  fs::create_directory(folder_ / "taken.xls");
  struct Case {
    const char* label;
    fs::path file;
    Table data;
  };
  for (const Case& c : std::vector<Case>{{"missing folder", folder_ / "nowhere" / "out.xlsx", exportTable()},
                                         {"a folder of that name", folder_ / "taken.xls", exportTable()}}) {
    SCOPED_TRACE(c.label);
    script_ = std::make_shared<ui::ScriptedDialogs>();
    ui::installDialogs(script_);
    console_.str("");
    script_->answer(c.file.string());
    SMALL_save_dict(c.data, &console_);
    ASSERT_EQ(kinds(), (Texts{"save", "error"}));
    const auto& box = script_->asked()[1];
    EXPECT_EQ(box.title, "错误");
    EXPECT_TRUE(box.message.starts_with("保存文件时出错: ")) << box.message;
    // The message must be longer than its prefix, which means that a reason follows.
    EXPECT_GT(box.message.size(), std::string("保存文件时出错: ").size());
    EXPECT_EQ(console_.str(), box.message + "\n");
    // Asks for a regular file and not for mere existence, since in the second case the name does
    // exist, as a folder.
    EXPECT_FALSE(fs::is_regular_file(c.file));
  }
}

// ---- Text export -------------------------------------------------------------------------------

TEST(SanitizeFilename, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"R1_A/B 型 探头_Ab1cd.txt", "R1_AB_型_探头_Ab1cd.txt"},
      {"a\\b:c*d?e\"f<g>h|i.txt", "abcdefghi.txt"},
      {".abc_Ab1cd.txt", "abc_Ab1cd.txt"},
      {"__x.txt", "_x.txt"},
      {"..x.txt", ".x.txt"},
      {" x.txt", "x.txt"},           // the space becomes "_", then the one leading "_" goes
      {"/x.txt", "x.txt"},           // deletion comes before the leading character is checked
      {"../../etc/x", "...etcx"},   // no folder part survives
      {"a\nb\tc\x7f\x01.txt", "abc.txt"},  // control characters
      {"", ""},
  };
  // Forbidden characters are deleted and spaces become "_" first; after that one leading "." or
  // "_" is removed, and no more than one. "../../etc/x" loses its slashes to become "....etcx" and
  // then one dot, which gives "...etcx".
  for (const auto& [input, expected] : cases) EXPECT_EQ(sanitize_filename(input), expected) << input;
}

TEST(GenerateRandomString, HoldsEachKindOfCharacter) {
  const text::Regex form("[A-Za-z0-9]{5}");
  const text::Regex upper("[A-Z]"), lower("[a-z]"), digit("[0-9]");
  // A single draw proves little. If the five characters were picked freely from the 62, about 41
  // in 100 strings would have no digit, so 500 draws would show a missing guarantee almost surely.
  for (int draw = 0; draw < 500; ++draw) {
    const std::string drawn = generate_random_string();
    ASSERT_TRUE(form.fullMatch(drawn)) << drawn;
    EXPECT_TRUE(upper.contains(drawn)) << drawn;
    EXPECT_TRUE(lower.contains(drawn)) << drawn;
    EXPECT_TRUE(digit.contains(drawn)) << drawn;
  }
}

TEST(TextFileStems, RuleChosenFromTheColumns) {
  struct Case {
    const char* label;
    Table df;
    Texts stems;
  };
  const std::vector<Case> cases = {
      {"report code and product",
       make({{"X", {T("x"), T("y")}}, {"产品名称", {T("A/B 型 探头"), NA}}, {"报告编码", {T("R1"), NA}}}),
       {"R1_A/B 型 探头", "nan_nan"}},
      {"code without product: identifier and generic name",
       make({{"报告编码", {T("R1")}}, {"唯一标识", {T(" U1 ")}}, {"通用名称", {Cell::none()}}}),
       {" U1 _None"}},
      {"first column, stripped", make({{"名称", {T(" .abc "), I(7), NA}}, {"报告编码", {T("R"), T("R"), T("R")}}}),
       {".abc", "7", "nan"}},
      {"no columns", Table(2), {"", ""}},
  };
  // Stems are raw: "A/B 型 探头" keeps its slash and spaces, which are dealt with later when the file
  // name is made. The code column alone is not enough, for without a product or identifier column
  // the first column is used. That rule strips spaces, while " U1 " from the identifier keeps
  // them.
  for (const Case& c : cases) EXPECT_EQ(textFileStems(c.df), c.stems) << c.label;
}

TEST_F(FilesTest, TextExportWritesOneFilePerRow) {
  // The first two rows have the same code and product. Their stems are equal, and it is the random
  // part of the name that keeps them in separate files.
  const Table df = make({{"报告编码", {T("R1"), T("R1"), NA}},
                         {"产品名称", {T("A/B 型 探头"), T("A/B 型 探头"), T("支架")}},
                         {"数量", {Cell::number(3.0), Cell::number(2.5), NA}},
                         {"备注", {Cell::none(), T(""), T("多行\n文本")}}});
  SMALL_save_df_as_txt_files(df, folder_.path().string(), &console_);

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);
  // The random five characters are matched by pattern, the cleaned stem before them exactly.
  const text::Regex product("R1_AB_型_探头_[A-Za-z0-9]{5}\\.txt");
  const text::Regex missing("nan_支架_[A-Za-z0-9]{5}\\.txt");
  // File names cannot be predicted, so each file is found by its content. Equal contents would
  // collapse into one entry, which the differing 数量 values prevent.
  std::map<std::string, std::string> byContent;
  int products = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    if (product.fullMatch(name)) ++products;
    else EXPECT_TRUE(missing.fullMatch(name)) << name;
    EXPECT_NE(console_.str().find("Saved " + file.string() + "\n"), std::string::npos);
    byContent[readBytes(file)] = name;
  }
  EXPECT_EQ(products, 2);
  // Each column gives one line of name, full-width colon and value. The real 3.0 keeps its
  // decimal, and a none cell reads "None".
  EXPECT_TRUE(byContent.contains("报告编码：R1\n产品名称：A/B 型 探头\n数量：3.0\n备注：None\n"));
  EXPECT_TRUE(byContent.contains("报告编码：R1\n产品名称：A/B 型 探头\n数量：2.5\n备注：\n"));
  // A line break inside a cell is written as it is, so such a file has more lines than the table
  // has columns.
  EXPECT_TRUE(byContent.contains("报告编码：nan\n产品名称：支架\n数量：nan\n备注：多行\n文本\n"));
  EXPECT_TRUE(console_.str().ends_with("全部文件已保存。\n"));
  // A successful text export reports on the console alone and opens no dialog.
  EXPECT_TRUE(script_->asked().empty());
}

TEST_F(FilesTest, TextExportWithoutFolderOrRows) {
  // An empty folder name stands for a choice that was not made, and the export ends there with a
  // message but no error box.
  SMALL_save_df_as_txt_files(exportTable(), "", &console_);
  EXPECT_EQ(console_.str(), "No directory selected.\n");
  console_.str("");
  SMALL_save_df_as_txt_files(exportTable().filter(std::vector<uint8_t>(3, 0)), folder_.path().string(), &console_);
  // A table without rows counts as a finished export, so the closing line still appears.
  EXPECT_EQ(console_.str(), "全部文件已保存。\n");
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  EXPECT_TRUE(script_->asked().empty());
}

TEST_F(FilesTest, TextExportNeverLeavesItsFolder) {
  // Each name holds parts that would lead to another folder if they were used as a path.
  const Table df = make({{"名称", {T("../../x"), T("/etc/passwd"), T("..")}}});
  const fs::path target = folder_ / "out";
  fs::create_directory(target);
  const std::vector<fs::path> written = writeTextFiles(df, target, &console_);
  ASSERT_EQ(written.size(), 3u);
  for (const fs::path& file : written) {
    // The file must lie directly in the target, not in a folder below or above it.
    EXPECT_EQ(file.parent_path(), target);
    EXPECT_TRUE(fs::exists(file));
  }
  // The parent folder holds just "out", so no file was written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, TextExportTellsHowFarItIs) {
  std::vector<std::pair<std::size_t, std::size_t>> heard;
  writeTextFiles(exportTable(), folder_.path(), &console_,
                 [&heard](std::size_t done, std::size_t all) { heard.emplace_back(done, all); });
  // Progress is told once after each row, counting from 1 to the total, so the last call has both
  // numbers equal.
  EXPECT_EQ(heard, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(FilesTest, TextExportStopsAtTheFirstFileItCannotWrite) {
  // The second row's name is longer than a file name may be.
  const Table df = make({{"名称", {T("a"), T(std::string(300, 'b').c_str()), T("c")}}});
  SMALL_save_df_as_txt_files(df, folder_.path().string(), &console_);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
  // The file for "a" was finished before the failure and stays on disk, while the row for "c" is
  // no longer tried.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("a_"));
  ASSERT_EQ(kinds(), Texts{"error"});
  const auto& box = script_->asked()[0];
  EXPECT_EQ(box.title, "错误");
  EXPECT_TRUE(box.message.starts_with("导出文本文件时出错: ")) << box.message;
  // The console ends with the text of the box, after the line for the file that was saved.
  EXPECT_TRUE(console_.str().ends_with(box.message + "\n"));
  // The closing line would claim that the export was complete, so it must not appear after a
  // failure.
  EXPECT_EQ(console_.str().find("全部文件已保存。"), std::string::npos);
}

}  // namespace helpers_files_test
}  // namespace veltora::workbench
