/*
 * Imports workbooks written to a temporary folder and checks the kind recognised, the stages run,
 * the log, the progress and the table that results. The fixture writes the sheets, builds a
 * pipeline whose stages only record their names, and passes both to importWorkbooks, so the tests
 * see the import's own choices and not the effect of real cleaning. The record and the log grow
 * with every run in a test, so a test that compares them after several runs clears them first.
 * Reading and joining of workbooks, and the conversion of holder-side sheets, are also tested by
 * direct calls.
 */
#include "basicstats/importing/import.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "basicstats/importing/holder_conversion.h"
#include "basicstats/importing/workbook_reading.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/table_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace import_test {

namespace fs = std::filesystem;
using table::Table;
using testsupport::dump;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;

class ImportTest : public ::testing::Test {
 protected:
  // Writes the sheets in the given order, which matters because the tests expect the first sheet
  // to be read unless a sheet with a special name takes its place. Loops reuse names such as
  // 0.xlsx, so a later case relies on the earlier workbook being replaced.
  fs::path workbook(const std::string& name, std::vector<io::NamedTable> sheets) {
    const fs::path file = folder / name;
    io::writeXlsx(file, sheets);
    return file;
  }
  // Stand-in stages that leave a trace of what ran.
  ImportPipeline tracingPipeline() {
    ImportPipeline pipeline;
    // Builds one stage per name. The inner function copies the name because it is called long
    // after this factory has returned, while it reaches the record through the fixture, so a
    // pipeline must not outlive its test.
    const auto stage = [this](std::string name) {
      return [this, name](const Table& table, const ImportRun&) {
        ran.push_back(name);
        // Each stage writes the same column, so the last one to run leaves its name there: after
        // yp and then qx, a drug table holds "qx".
        return table.withColumn("cleaned", table::Column::texts(std::vector<std::string>(table.rowCount(), name)));
      };
    };
    pipeline.stages["器械"] = {stage("qx")};
    pipeline.stages["药品"] = {stage("yp"), stage("qx")};
    pipeline.stages["化妆品"] = {stage("hzp"), stage("qx")};
    // Records that the completion step was reached and hands the table on unchanged, which lets
    // the expected lists show it after the stages.
    pipeline.completion = [this](const Table& table) {
      ran.push_back("证号");
      return table;
    };
    return pipeline;
  }
  // Log lines are appended with no separator, so expected logs must contain any line breaks the
  // import itself writes.
  ImportResult run(const std::vector<fs::path>& files, const ImportPipeline& pipeline) {
    return importWorkbooks(files, pipeline, [this](const std::string& line) { log += line; });
  }

  testing::TempFolder folder;
  // Names of the stages and of the completion step in the order they ran, over all runs since the
  // last clear.
  std::vector<std::string> ran;
  std::string log;
};

TEST_F(ImportTest, RecognisesKindsHolderExportsAndSavedTables) {
  const Table device = makeTable({{"报告编码", {T("0012")}}, {"UDI", {T("u")}}});
  const Table drug = makeTable({{"报告编码", {T("1")}}, {"报告类型-新的", {T("新的")}}});
  const Table cosmetic = makeTable({{"报告编码", {T("2")}}, {"光斑贴试验", {T("否")}}});
  const Table other = makeTable({{"编号", {T("3")}}});
  // Holder-side sheets use other column names. The conversion turns 是否非预期 into 报告类型-新的, the column
  // that the drug table above carries, and the case below therefore expects 药品 with the drug
  // stages.
  const Table holder = makeTable({{"报告表编码", {T("H1")}}, {"用法用量", {T("1片")}}, {"报告单位评价", {T("可能")}},
                                  {"不良反应发生时间", {T("2023-05-01 08:30:00")}}, {"是否非预期", {T("是")}},
                                  {"不良反应-术语", {T("头痛")}}, {"持有人/生产厂家", {T("甲厂")}}});
  const struct {
    const char* name;
    // One entry per workbook, each a list of named sheets. In the last case one of two workbooks
    // lacks the sheet 报告信息, and the first sheets are imported instead, giving 其他.
    std::vector<std::vector<io::NamedTable>> workbooks;
    const char* mode;
    // "是" when the table came from the sheet 字典数据. The saved device table then skips its stages
    // but still gets the completion step; the saved cosmetic table is taken as 其他, and nothing
    // runs.
    const char* originalMode;
    std::vector<std::string> ran;
    std::string log;
  } cases[] = {
      {"device", {{{"Sheet1", device}}}, "器械", "否", {"qx", "证号"}, "识别出为器械报表,正在进行数据规整..."},
      {"drug", {{{"Sheet1", drug}}}, "药品", "否", {"yp", "qx", "证号"}, "识别出为药品报表,正在进行数据规整..."},
      {"holder-side drug", {{{"Sheet1", other}, {"报告信息", holder}}}, "药品", "否", {"yp", "qx", "证号"},
       "识别出为药品报表,正在进行数据规整..."},
      {"cosmetic", {{{"Sheet1", cosmetic}}}, "化妆品", "否", {"hzp", "qx", "证号"}, "识别出为化妆品报表,正在进行数据规整..."},
      {"saved device table", {{{"Sheet1", other}, {"字典数据", device}}}, "器械", "是", {"证号"}, ""},
      {"saved cosmetic table", {{{"Sheet1", other}, {"字典数据", cosmetic}}}, "其他", "是", {}, ""},
      {"unrecognised", {{{"Sheet1", other}}}, "其他", "否", {}, ""},
      {"holder sheet in one workbook only", {{{"Sheet1", other}, {"报告信息", holder}}, {{"Sheet1", other}}}, "其他", "否",
       {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < c.workbooks.size(); ++i) files.push_back(workbook(std::to_string(i) + ".xlsx", c.workbooks[i]));
    // The fixture lives for the whole test, so without clearing, a case would be compared with the
    // stages and log of the cases before it.
    ran.clear();
    log.clear();
    const ImportResult result = run(files, tracingPipeline());
    EXPECT_EQ(result.mode, c.mode);
    EXPECT_EQ(result.originalMode, c.originalMode);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(log, c.log);
    // The table by registration exists exactly when the kind is recognised, whether the stages ran
    // or were skipped for a saved table.
    EXPECT_EQ(result.byRegistration.has_value(), std::string(c.mode) != "其他");
  }
}

TEST_F(ImportTest, AKindWithoutStagesOrAFailingStageFailsTheImport) {
  const fs::path file = workbook("d.xlsx", {{"Sheet1", makeTable({{"UDI", {T("u")}}})}});
  // The kind is recognised as 器械 but the pipeline has no stages for it, and this is an error
  // instead of an import of uncleaned rows.
  EXPECT_THROW(run({file}, ImportPipeline{}), Error);
  ImportPipeline failing = tracingPipeline();
  failing.stages["器械"] = {[](const Table&, const ImportRun&) -> Table { throw Error("清洗失败"); }};
  EXPECT_THROW(run({file}, failing), Error);
  // An empty list of files is refused too.
  EXPECT_THROW(run({}, tracingPipeline()), Error);
  // Kind "其他" completes without anything installed.
  const fs::path plain = workbook("o.xlsx", {{"Sheet1", makeTable({{"编号", {T("1")}}})}});
  EXPECT_EQ(run({plain}, ImportPipeline{}).table.rowCount(), 1u);
}

// The run reaches the stages (its configuration folder, log and notices), and its progress goes
// from 0 to 1 without stepping back, saying what is being done: reading (after each workbook),
// cleaning, counting for a recognised kind; reading alone for any other table.
TEST_F(ImportTest, TheRunReachesTheStagesAndItsProgressGoesFromReadingToDone) {
  const Table device = makeTable({{"报告编码", {T("0012")}}, {"UDI", {T("u")}}});
  const Table other = makeTable({{"编号", {T("3")}}});
  const struct {
    const char* name;
    std::vector<Table> workbooks;
    std::vector<std::string> doing;  // the texts, each once, in order
    // One step per workbook. With the start, the other sheets, the later texts and the end, one
    // device workbook gives 1 + 1 + 1 + 2 + 1 = 6 shares, two give 7, and the unrecognised table
    // gives 1 + 1 + 1 + 0 + 1 = 4.
    std::size_t readSteps;           // shares reported while the first sheets are read
  } cases[] = {
      {"device", {device}, {kReadingText, kCleaningText, kCountingText}, 1},
      {"two device workbooks", {device, device}, {kReadingText, kCleaningText, kCountingText}, 2},
      {"other", {other}, {kReadingText}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < c.workbooks.size(); ++i)
      files.push_back(workbook(std::to_string(i) + ".xlsx", {{"Sheet1", c.workbooks[i]}}));
    ImportPipeline pipeline = tracingPipeline();
    std::vector<std::string> seen;
    // Replaces the tracing stage by one that uses what the run carries, so a folder, log or notice
    // that did not reach the stage shows up in the comparisons below.
    pipeline.stages["器械"] = {[&seen](const Table& table, const ImportRun& run) {
      seen.push_back(run.peizhidir.string());
      run.log("\n清洗");
      run.notify("提示信息", "清单有误");
      return table;
    }};
    ImportRun run;
    run.peizhidir = folder / "配置";
    std::string logged;
    run.log = [&logged](const std::string& line) { logged += line; };
    run.notify = [&seen](const std::string& title, const std::string& message) { seen.push_back(title + message); };
    std::vector<double> shares;
    std::vector<std::string> doing;
    // Keeps every share but collapses a text repeated in a row. A text that came back after
    // another one would be listed twice and fail the comparison, so the list also proves the order
    // of the parts.
    run.progress = [&](double share, const std::string& text) {
      shares.push_back(share);
      if (!text.empty() && (doing.empty() || doing.back() != text)) doing.push_back(text);
    };
    const ImportResult result = importWorkbooks(files, pipeline, run);
    EXPECT_EQ(doing, c.doing);
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.front(), 0);
    EXPECT_EQ(shares.back(), 1);
    // Equal neighbours pass, so a report may repeat a share but may not fall below the one before.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    // The start, one share per workbook read, the other sheets read, then the later parts and the end.
    EXPECT_EQ(shares.size(), 1 + c.readSteps + 1 + (c.doing.size() - 1) + 1);
    if (result.recognised()) {
      // Two entries in this order mean that the stage ran once and that its notice arrived after
      // it had seen the folder.
      EXPECT_EQ(seen, (std::vector<std::string>{(folder / "配置").string(), "提示信息清单有误"}));
      // The import announces the kind before the stage starts; the line break comes from the
      // stage's own text.
      EXPECT_EQ(logged, "识别出为器械报表,正在进行数据规整...\n清洗");
    }
  }
}

// Nothing to import is a failed import, naming the file: the caller keeps the table it holds.
TEST_F(ImportTest, AnImportThatFindsNothingIsRefused) {
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(input.path);
    try {
      run({input.path}, tracingPipeline());
      ADD_FAILURE() << "imported";
    } catch (const Error& error) {
      // The whole message must match, so a change of wording in the import needs the same change
      // in the expected causes.
      EXPECT_EQ(error.what(), input.cause);
    }
    // The record is not cleared inside the loop, so it being empty shows that no input so far got
    // as far as a stage or the completion step.
    EXPECT_TRUE(ran.empty());
  }
  // A month without reports beside one with reports adds nothing.
  const fs::path header = workbook("一月.xlsx", {{"Sheet1", makeTable({{"编号", {}}})}});
  const fs::path rows = workbook("二月.xlsx", {{"Sheet1", makeTable({{"编号", {T("1")}}})}});
  EXPECT_EQ(run({header, rows}, tracingPipeline()).table.rowCount(), 1u);

  // A holder-side sheet or a saved table with a header alone is no such export: the first sheet's
  // rows are imported, not an empty conversion of it.
  const Table device = makeTable({{"报告编码", {T("0012")}}, {"UDI", {T("u")}}});
  // The second sheet has the holder-side name and a header but no rows; the kind must then come
  // from the UDI column of Sheet1.
  const fs::path holder = workbook("持有人.xlsx", {{"Sheet1", device}, {"报告信息", makeTable({{"是否非预期", {}}})}});
  const ImportResult fromHolder = run({holder}, tracingPipeline());
  EXPECT_EQ(fromHolder.mode, "器械");
  EXPECT_EQ(fromHolder.table.rowCount(), 1u);
  const fs::path saved = workbook("保存.xlsx", {{"Sheet1", device}, {"字典数据", makeTable({{"UDI", {}}})}});
  const ImportResult fromSaved = run({saved}, tracingPipeline());
  EXPECT_EQ(fromSaved.originalMode, "否");
  EXPECT_EQ(fromSaved.table.rowCount(), 1u);
}

TEST_F(ImportTest, ReadingJoinsColumnsDropsDuplicateRowsAndKeepsCodesAsText) {
  // The first workbook repeats a header and has an empty one; the second one, saved under an .xls
  // name, is an XLSX workbook with another column.
  const Table first = makeTable({{"报告编码", {testsupport::I(12), testsupport::I(12), testsupport::I(13)}},
                                 {"伤害", {T("死亡"), T("死亡"), T("其他")}},
                                 {"伤害", {T("a"), T("a"), T("b")}},
                                 {"", {T("x"), T("x"), T("y")}}});
  // Code 12 is text here and a number in the first workbook; both must come out as the text "12"
  // in one column.
  const Table second = makeTable({{"报告编码", {T("12"), T("14")}}, {"单位名称", {T("u"), M()}}});
  io::writeXlsx(folder / "a.xlsx", std::vector<io::NamedTable>{{"Sheet1", first}});
  io::writeXlsx(folder / "b.xls", std::vector<io::NamedTable>{{"Sheet1", second}});
  // A number picks the sheet by position and a string, as in the last check of this test, by name.
  const Table joined = Useful_tools_openfiles({folder / "a.xlsx", folder / "b.xls"}, std::size_t{0});
  // The first workbook's second row repeats its first in every column and is dropped. The second
  // workbook's 12 stays, because its other columns differ: 伤害 is missing there and 单位名称 is filled.
  EXPECT_EQ(dump(joined), (std::vector<std::string>{"报告编码 | 伤害 | 伤害.1 | Unnamed: 3 | 单位名称", "12 | 死亡 | a | x | nan",
                                                    "13 | 其他 | b | y | nan", "12 | nan | nan | nan | u",
                                                    "14 | nan | nan | nan | nan"}));
  EXPECT_EQ(joined.column("报告编码").type(), table::ColumnType::Text);
  std::vector<std::string> labels;
  for (std::size_t row = 0; row < joined.rowCount(); ++row) labels.push_back(table::textForm(joined.rowLabel(row)));
  // Labels are the positions before duplicates were dropped: rows 0 to 2 come from the first
  // workbook, 3 and 4 from the second, and 1 is the dropped one. Code that uses labels as row
  // positions would go wrong here.
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "2", "3", "4"}));
  // A repeated header with its added number, 伤害.1, is kept; the column that had an empty header
  // goes.
  EXPECT_EQ(withoutUnnamedColumns(joined).names(), (std::vector<std::string>{"报告编码", "伤害", "伤害.1", "单位名称"}));
  EXPECT_THROW(Useful_tools_openfiles({folder / "a.xlsx"}, std::string("报告信息")), Error);
}

TEST_F(ImportTest, GeneratedExportsOfEveryLayout) {
  using testing::ExportFormat;
  using testing::ExportKind;
  const fs::path deviceFile = folder / "器械.xls";  // an XLSX workbook under an .xls name
  testing::writeExport(deviceFile, testing::generateDeviceWithSecondUnit(40), ExportFormat::Xlsx);
  const fs::path drugFile = folder / "药品.xls";
  testing::writeExport(drugFile, testing::generateExport(ExportKind::Drug, 40), ExportFormat::Xls);
  const fs::path feedbackFile = folder / "反馈码.xlsx";
  testing::writeExport(feedbackFile, testing::generateFeedbackCodeDrugExport(40), ExportFormat::Xlsx);
  const fs::path cosmeticFile = folder / "化妆品.xlsx";
  testing::writeExport(cosmeticFile, testing::generateExport(ExportKind::Cosmetic, 40), ExportFormat::Xlsx);
  const fs::path holderFile = folder / "持有人.xlsx";
  testing::writeHolderWorkbook(holderFile, 40);
  const struct {
    fs::path file;
    const char* mode;
    const char* marker;  // a column the imported table has
  } cases[] = {
      {deviceFile, "器械", "单位名称.1"}, {drugFile, "药品", "报告表编码"}, {feedbackFile, "药品", "反馈码"},
      {cosmeticFile, "化妆品", "光斑贴试验"}, {holderFile, "药品", "患者姓名"},
  };
  for (const auto& c : cases) {
    const ImportResult result = run({c.file}, tracingPipeline());
    EXPECT_EQ(result.mode, c.mode) << c.file;
    EXPECT_TRUE(result.table.has(c.marker)) << c.file;
    // The qx stage is last for all three kinds, so this value shows that the stages ran to the
    // end.
    EXPECT_EQ(testsupport::column(result.table, "cleaned").front(), "qx") << c.file;
  }
  // Report codes stay text, leading digits and all.
  const ImportResult drug = run({drugFile}, tracingPipeline());
  EXPECT_EQ(drug.table.column("报告表编码").type(), table::ColumnType::Text);
}

// Pins the whole converted layout, column order included. Renamed columns keep their place, and
// added ones follow at the end.
TEST(HolderConversion, NationalDrugLayout) {
  const Table holder = makeTable({
      {"报告表编码", {T("H1"), T("H2")}},
      {"用法用量", {T("1片"), M()}},
      {"报告单位评价", {T("可能"), T("肯定")}},
      {"不良反应发生时间", {T("2023-05-01 08:30:00"), M()}},
      {"是否非预期", {T("是"), T("否")}},
      {"不良反应-术语", {T("头痛"), T("皮疹")}},
      {"持有人/生产厂家", {T("甲厂"), T("乙厂")}},
      {"单位名称", {T("旧"), T("旧")}},
  });
  // 患者姓名 takes the report code, 用量 repeats 用法用量 and 评价状态 repeats 报告单位评价, with missing cells
  // staying missing. 单位名称 held 旧 and is overwritten with 不适用 where it stands.
  const Table out = TOOLS_pinzhong(holder);
  EXPECT_EQ(dump(out), (std::vector<std::string>{
                           "报告表编码 | 用法用量 | 报告单位评价 | 不良反应发生时间 | 报告类型-新的 | 不良反应名称 | "
                           "上市许可持有人名称 | 单位名称 | 患者姓名 | 用量 | 评价状态 | 用量单位 | 报告地区名称 | 用法-日 | "
                           "用法-次 | 持有人报告状态",
                           "H1 | 1片 | 可能 | 2023-05-01 | 是 | 头痛 | 甲厂 | 不适用 | H1 | 1片 | 可能 |  | 不适用 | 不适用 | "
                           "不适用 | 待评价",
                           "H2 | nan | 肯定 | nan | 否 | 皮疹 | 乙厂 | 不适用 | H2 | nan | 肯定 |  | 不适用 | 不适用 | 不适用 | "
                           "待评价",
                       }));
  // Dates read as dates become their day's text.
  Table dated = holder;
  // The same moment as a date cell instead of text: 2023-05-01 08:30 must lose its time just as
  // the text does, and the missing cell must stay missing.
  dated.assign("不良反应发生时间",
               table::Column::fromCells({table::Cell::datetime(table::makeDateTime(2023, 5, 1, 8, 30)), M()}));
  EXPECT_EQ(testsupport::column(TOOLS_pinzhong(dated), "不良反应发生时间"), (std::vector<std::string>{"2023-05-01", "nan"}));
  // A holder table without a column the conversion reads is an error, not a partly filled result.
  EXPECT_THROW(TOOLS_pinzhong(holder.drop({"报告单位评价"})), Error);
}

}  // namespace import_test
}  // namespace veltora::basicstats
