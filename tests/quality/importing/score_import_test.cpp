#include "quality/importing/score_import.h"

#include <gtest/gtest.h>

#include "core/io/read.h"
#include "core/io/write.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workbook_bomb.h"
#include "tests/support/read_pass.h"

namespace veltora::quality {
namespace score_import_test {

namespace fs = std::filesystem;
using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Outcome = ScoreImport::Outcome;

class ScoreImportTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const table::Table& table) {
    const fs::path file = folder / name;
    const io::NamedTable sheet{"字典数据", table};
    io::writeXlsx(file, std::span(&sheet, 1));
    return file;
  }
  fs::path sampled(const std::string& extension = ".xlsx") {
    return write(std::string("●(最终评分需导入)被抽出的所有数据") + extension, make({{"识别代码", {I(0)}}}));
  }
  static table::Table scores(std::vector<table::Cell> points, std::vector<table::Cell> full) {
    std::vector<table::Cell> serial, item, expert;
    for (std::size_t i = 0; i < points.size(); ++i) {
      serial.push_back(F(static_cast<double>(i)));
      item.push_back(T("伤害"));
      expert.push_back(I(2));
    }
    return make({{"序号", serial}, {"条目", item}, {"评分", points}, {"满分", full}, {"专家序号", expert}});
  }
  ScoreImport run(const std::vector<fs::path>& files) {
    std::mt19937_64 random = makeRandom(3);
    return importScores(files, folder.path(), nullptr, random);
  }
  testing::TempFolder folder;
};

TEST_F(ScoreImportTest, ChecksEveryScoreAgainstItsMaximum) {
  struct Case {
    const char* name;
    table::Cell points, full;
    bool error;
  };
  const Case cases[] = {
      {"6 of 5", I(6), I(5), true},     {"-1 of 5", I(-1), I(5), true},   {"0 of 5", I(0), I(5), false},
      {"5 of 5", I(5), I(5), false},    {"empty of 5", M(), I(5), true},  {"empty of empty", M(), M(), false},
      {"text 4 of 5", T(" 4 "), I(5), false}, {"text 6e0 of 5", T("6e0"), I(5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreImport result = run({write("●专家评分表2.xlsx", scores({c.points}, {c.full})), sampled()});
    EXPECT_EQ(result.outcome, c.error ? Outcome::ScoreErrors : Outcome::Passed);
    ASSERT_TRUE(result.ori.has_value());
    EXPECT_EQ(result.sampledData.size(), 1u);
    if (c.error) {
      EXPECT_EQ(result.errorWorkbook, folder / "分数错误信息.xlsx");
      const table::Table back = veltora::testing::readSheet(result.errorWorkbook, "字典数据");
      EXPECT_EQ(column(back, "错误信息"), std::vector<std::string>{"专家序号：2；  报告序号：0伤害"});
    }
  }
}

TEST_F(ScoreImportTest, OutcomesOtherThanAScoreCheck) {
  const fs::path scoreFile = write("●专家评分表1.xlsx", scores({I(1), T("好"), T("x")}, {I(5), I(5), I(5)}));
  const ScoreImport noSampled = run({scoreFile});
  EXPECT_EQ(noSampled.outcome, Outcome::NoSampledData);
  // The name the sampling writes, with the extension it writes.
  EXPECT_EQ(noSampled.cause, "所选文件中没有“●(最终评分需导入)被抽出的所有数据.xlsx”");
  EXPECT_EQ(run({}).cause, "没有选择文件");
  const ScoreImport noScores = run({sampled()});
  EXPECT_EQ(noScores.outcome, Outcome::ImportFailed);
  EXPECT_EQ(noScores.cause, "所选文件中没有专家评分表（文件名含“●专家评分表”）");
  // A failure of the raw import inside names its own cause (here: no criteria workbook).
  const fs::path drugScores = write("●专家评分表8.xlsx", make({{"报告表编码", {T("R1")}}, {"报告类型-新的", {T("新的")}}}));
  const ScoreImport drugFailed = run({drugScores, sampled()});
  EXPECT_EQ(drugFailed.outcome, Outcome::ImportFailed);
  EXPECT_EQ(drugFailed.cause, "找不到tolvex_质量评估.xls");
  // A score workbook built to inflate to a gigabyte: refused at once, naming the file.
  const fs::path bomb = folder / "●专家评分表9.xlsx";
  veltora::testing::writeWorkbookBomb(bomb, 1024);
  const ScoreImport bombed = run({bomb, sampled()});
  EXPECT_EQ(bombed.outcome, Outcome::ImportFailed);
  EXPECT_EQ(bombed.cause.rfind("读取文件 " + bomb.string() + " 失败：部件 xl/worksheets/sheet1.xml 已损坏（解压后将有 ", 0), 0u)
      << bombed.cause;
  const ScoreImport notNumber = run({scoreFile, sampled()});
  EXPECT_EQ(notNumber.outcome, Outcome::NotNumber);
  EXPECT_FALSE(notNumber.ori.has_value());
  // The first wrong row met in the shuffled order: report 1 or 2.
  const std::string prefix = "因专家评分或满分值输入的不是数字，导致了程序中止，请修正：专家序号：2，报告序号：";
  EXPECT_TRUE(notNumber.message == prefix + "1伤害" || notNumber.message == prefix + "2伤害") << notNumber.message;
  const fs::path other = write("●专家评分表9.xlsx", make({{"评分", {I(1)}}}));
  const ScoreImport notScores = run({other, sampled()});
  EXPECT_EQ(notScores.outcome, Outcome::NotScoreFile);
  EXPECT_EQ(notScores.cause, "导入的表格没有列“专家序号”");

  // A ".xls" sampled-data workbook gives a real XLS error workbook beside it; errors sorted by text.
  const fs::path twoErrors = write("●专家评分表3.xlsx", scores({I(9), I(7)}, {I(5), I(5)}));
  const ScoreImport result = run({twoErrors, sampled(".xls")});
  ASSERT_EQ(result.outcome, Outcome::ScoreErrors);
  EXPECT_EQ(result.errorWorkbook, folder / "分数错误信息.xls");
  EXPECT_EQ(io::detectFormat(result.errorWorkbook), io::FileFormat::Xls);
  EXPECT_EQ(column(result.errors, "错误信息"),
            (std::vector<std::string>{"专家序号：2；  报告序号：0伤害", "专家序号：2；  报告序号：1伤害"}));
  EXPECT_EQ(errorWorkbookPath(folder / "子" / "●(最终评分需导入)被抽出的所有数据.xlsx"), folder / "子" / "分数错误信息.xlsx");
  // Only the file name is changed, not a folder that carries the same name.
  const fs::path named = folder / "●(最终评分需导入)被抽出的所有数据";
  EXPECT_EQ(errorWorkbookPath(named / "●(最终评分需导入)被抽出的所有数据.xls"), named / "分数错误信息.xls");
}

// Numbers no 64-bit whole number holds are shown by their text form, never converted out of range.
TEST_F(ScoreImportTest, ExpertNumbersBeyondAWholeNumberKeepTheirTextForm) {
  struct Case {
    table::Cell expert;
    const char* shown;
  };
  const Case cases[] = {{F(1e300), "1e+300"}, {F(-1e300), "-1e+300"}, {F(9.3e18), "9.3e+18"}, {F(3.0), "3"},
                        {F(-9.2e18), "-9200000000000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    table::Table wrong = scores({I(9)}, {I(5)});
    wrong.assign("专家序号", table::Column::fromCells({c.expert}));
    const ScoreImport result = run({write("●专家评分表1.xlsx", wrong), sampled()});
    ASSERT_EQ(result.outcome, Outcome::ScoreErrors);
    EXPECT_EQ(column(result.errors, "错误信息"),
              std::vector<std::string>{std::string("专家序号：") + c.shown + "；  报告序号：0伤害"});
    wrong.assign("评分", table::Column::texts({"x"}));
    EXPECT_EQ(run({write("●专家评分表1.xlsx", wrong), sampled()}).message,
              std::string("因专家评分或满分值输入的不是数字，导致了程序中止，请修正：专家序号：") + c.shown + "，报告序号：0伤害");
  }
}

// More errors than an .xls sheet holds (65,535 rows): the error workbook beside an .xls sampled-data
// workbook keeps its name and becomes an XLSX workbook holding every error, in sorted order.
TEST_F(ScoreImportTest, AnXlsErrorWorkbookBeyondAnXlsSheetHoldsEveryError) {
  constexpr std::size_t kErrors = 65'537;
  std::vector<table::Cell> points(kErrors, I(9)), full(kErrors, I(5));
  const fs::path scoreFile = write("●专家评分表1.xlsx", scores(points, full));
  const ScoreImport result = run({scoreFile, sampled(".xls")});
  ASSERT_EQ(result.outcome, Outcome::ScoreErrors);
  EXPECT_EQ(result.errors.rowCount(), kErrors);
  EXPECT_EQ(result.leftOut, 0u);
  EXPECT_EQ(result.leftOutNote, "");
  EXPECT_EQ(result.errorWorkbook.extension(), ".xls");
  EXPECT_EQ(io::detectFormat(result.errorWorkbook), io::FileFormat::Xlsx);
  const table::Table back = veltora::testing::readSheet(result.errorWorkbook, "字典数据");
  ASSERT_EQ(back.rowCount(), kErrors);
  EXPECT_EQ(column(back, "错误信息"), column(result.errors, "错误信息"));
  // The same errors beside an .xlsx sampled-data workbook are all written.
  const ScoreImport all = run({scoreFile, sampled(".xlsx")});
  EXPECT_EQ(all.leftOut, 0u);
  EXPECT_EQ(veltora::testing::readSheet(all.errorWorkbook, "字典数据").rowCount(), kErrors);
}

// An error text longer than a workbook cell (its item's text is as long as the score workbook's
// cell holds): the error workbook cuts it, and the outcome carries the writer's report for the box
// and the log.
TEST_F(ScoreImportTest, AnErrorTextBeyondACellIsCutAndReported) {
  table::Table wrong = scores({I(9)}, {I(5)});
  wrong.assign("条目", table::Column::texts({testing::longText()}));
  const ScoreImport result = run({write("●专家评分表2.xlsx", wrong), sampled(".xls")});
  ASSERT_EQ(result.outcome, Outcome::ScoreErrors);
  EXPECT_EQ(result.errorWorkbookReport.warnings,
            std::vector<std::string>{"工作表“字典数据”的“错误信息”列：1 个文本超过单元格能容纳的 32767 个字符，已截断"
                                     "（首个在第 2 行，有 32782 个字符）"});
}

TEST_F(ScoreImportTest, AMarkerColumnChoosesItsCriteriaAsInTheRawImport) {
  // Plain score workbooks carry no marker: no criteria come back.
  EXPECT_FALSE(run({write("●专家评分表1.xlsx", scores({I(1)}, {I(5)})), sampled()}).biaozhun.has_value());

  const std::vector<io::NamedTable> criteria = {
      {"器械", make({{"评分项", {T("识别代码")}}, {"打分标准", {M()}}, {"满分分值", {I(0)}}})},
      {"化妆品", make({{"评分项", {T("化妆品名称")}}, {"打分标准", {T("完整")}}, {"满分分值", {I(10)}}})}};
  io::writeXls(folder / "tolvex_质量评估.xls", criteria);
  const io::NamedTable registrants{"机构列表", make({{"中文全称", {T("甲")}}, {"归属地区", {T("乙")}}, {"地市", {T("丙")}}})};
  io::writeXlsx(folder / kRegistrantWorkbook, std::span(&registrants, 1));
  table::Table marked = scores({I(1)}, {I(5)});
  marked.append("报告表编号", table::Column::texts({"H1"}));
  marked.append("报告单位名称", table::Column::texts({"甲"}));
  marked.append("报告类型", table::Column::texts({"一般"}));
  marked.append("皮损部位", table::Column::texts({"面部"}));
  const ScoreImport result = run({write("●专家评分表2.xlsx", marked), sampled()});
  EXPECT_EQ(result.outcome, Outcome::Passed);
  ASSERT_TRUE(result.biaozhun.has_value());
  EXPECT_EQ(column(*result.biaozhun, "评分项"), std::vector<std::string>{"化妆品名称"});
}

}  // namespace score_import_test
}  // namespace veltora::quality
