/*
 * Runs the score statistics command from file choice to result with scripted dialogs and real
 * workbooks in temporary folders. The fixture writes the inputs of one sampling run and queues the
 * answer to the file-choice box. Each test then damages, removes or replaces an input where its
 * case needs it, starts the command directly or through its button, and reads the outcome from
 * four places: the boxes asked, the files in the output folder, the log text and the open
 * top-level windows. The inputs must be changed before the command starts, and the queued answer
 * serves one run.
 */
#include "quality/statistics/statistics_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/io/write.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "quality/sampling/score_sheets.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace statistics_window_window_test {

namespace fs = std::filesystem;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

// File names here are UTF-8 literals with Chinese characters. Building a path from the narrow
// string directly would use the native code page on Windows, so each name goes through this
// conversion.
fs::path u8(const std::string& text) { return platform::pathFromUtf8(text); }

// "评估得分统计" pressed on one sampling run's folder: the files chosen, the boxes answered.
class StatisticsCommandTest : public ui::WindowTest {
 protected:
  // The script is installed first, so no real box can open. The folder must exist before the
  // workbooks are written into it, and the answer queued last names two of them: the score sheet
  // and the sampled data.
  StatisticsCommandTest() {
    previous = ui::installDialogs(script);
    state.peizhidir = config.path();
    state.console = &console;
    state.connectWindow([this](const std::string& line) { log += line; }, std::make_shared<ui::MessageQueue>());
    fs::create_directories(output);
    writeSamplingWorkbooks(output,
                           make({{"", {I(0), I(1)}}, {"识别代码", {I(0), I(1)}}, {"质量评估模式", {T("甲"), T("乙")}}}),
                           make({{"单位名称", {T("All"), T("甲"), T("乙")}}, {"原始数量", {I(4), I(3), I(1)}}}));
    const io::NamedTable criteria{
        "器械", make({{"", {I(0), I(1)}}, {"评分项", {T("识别代码"), T("产品名称")}}, {"打分标准", {T(""), T("x")}},
                      {"满分分值", {I(0), I(10)}}})};
    io::writeXls(config / u8("tolvex_质量评估.xls"), std::span(&criteria, 1));
    // The 序号 values 0 and 1 match the two sampled rows, 甲 and 乙, with marks of 9 and 6 out of 10
    // on 产品名称, the item whose full mark is also 10 in the criteria workbook.
    const io::NamedTable scores{
        "字典数据", make({{"专家序号", {I(1), I(1)}}, {"序号", {I(0), I(1)}}, {"条目", {T("产品名称"), T("产品名称")}},
                          {"详细描述", {T("A"), T("B")}}, {"打分标准", {T("x"), T("x")}}, {"满分", {I(10), I(10)}},
                          {"评分", {I(9), I(6)}}})};
    io::writeXlsx(output / u8("●专家评分表1.xlsx"), std::span(&scores, 1));
    script->answer(std::vector<std::string>{platform::pathToUtf8(output / u8("●专家评分表1.xlsx")),
                                            platform::pathToUtf8(output / u8("●(最终评分需导入)被抽出的所有数据.xlsx"))});
  }
  ~StatisticsCommandTest() override { ui::installDialogs(previous); }

  // Collects the title of each top-level child of the main window, whatever opened it, so an empty
  // result means that no viewer and no other such window is open.
  std::vector<std::string> viewerTitles() {
    std::vector<std::string> titles;
    for (const ui::Widget& child : ui::mainWindow(interp).children())
      if (child.widgetClass() == "Toplevel") titles.push_back(ui::Toplevel(child).title());
    return titles;
  }

  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  testing::TempFolder folder, config;
  // Initialised from folder, so it has to stay declared after it: members are built in declaration
  // order.
  fs::path output = folder / u8("抽样");
  HolvaneState state;
  std::ostringstream console;
  std::string log;
  // A fixed seed makes each test start from the same random sequence.
  std::mt19937_64 random{3};
};

TEST_F(StatisticsCommandTest, SuccessBoxAfterTheWorkbooksThenTheViewer) {
  Ttolvex(interp, state, random);
  const auto& asked = script->asked();
  // Fatal on purpose: the checks below index both entries, the file choice and the closing box.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, "openmany");
  EXPECT_EQ(asked[1].title, "提示信息");
  const std::string finalPath = platform::pathToUtf8(output / u8("x最终打分.xlsx"));
  EXPECT_EQ(asked[1].message, "打分计算成功，请查看文件：" + finalPath);
  EXPECT_TRUE(fs::exists(output / u8("x抽样情况和最终打分.xlsx")));
  // Searched as one unbroken string, so the 100% progress line, the success message and the
  // summary heading must follow each other with nothing between them.
  EXPECT_NE(log.find("\n正在计算总分，请稍候，已完成100%\n打分计算成功，请查看文件：" + finalPath + "\n\n以下是结果概况：\n"),
            std::string::npos);
  EXPECT_NE(console.str().find("甲"), std::string::npos);
  EXPECT_EQ(viewerTitles(), std::vector<std::string>{"报表查看器"});
}

// Without the distribution workbook the final scores are written but the combined workbook is not:
// the box and the log say both, with the cause naming the missing file, and the viewer opens.
TEST_F(StatisticsCommandTest, MissingDistributionSaysWhatWasWrittenAndWhatWasNot) {
  fs::remove(output / u8("抽样情况分布.xlsx"));
  Ttolvex(interp, state, random);
  const auto& asked = script->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].kind, "warning");
  EXPECT_EQ(asked[1].title, "警告");
  const std::string told = "打分计算成功，请查看文件：" + platform::pathToUtf8(output / u8("x最终打分.xlsx")) +
                           "\n未生成文件：" + platform::pathToUtf8(output / u8("x抽样情况和最终打分.xlsx")) + "\n原因：";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // cause that follows is checked separately for the file's name.
  EXPECT_EQ(asked[1].message.rfind(told, 0), 0u) << asked[1].message;
  EXPECT_NE(asked[1].message.find("抽样情况分布.xlsx"), std::string::npos) << asked[1].message;
  EXPECT_NE(log.find("\n" + told), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(output / u8("x最终打分.xlsx")));
  EXPECT_FALSE(fs::exists(output / u8("x抽样情况和最终打分.xlsx")));
  EXPECT_EQ(viewerTitles(), std::vector<std::string>{"报表查看器"});
}

TEST_F(StatisticsCommandTest, AnUnreadableSampledDataWorkbookSaysWhyInItsBox) {
  {
    // The inner scope closes the stream, so the bytes are on disk before the command reads them.
    // They begin with the zip signature that xlsx files carry, but no archive follows.
    std::ofstream broken(output / u8("●(最终评分需导入)被抽出的所有数据.xlsx"), std::ios::binary | std::ios::trunc);
    broken << "PK\x03\x04 not a workbook";
  }
  Ttolvex(interp, state, random);
  const auto& asked = script->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].title, "提示信息");
  EXPECT_EQ(asked[1].message.rfind("载入文件出错，任务终止。\n原因：", 0), 0u) << asked[1].message;
  // Longer than the fixed text means that some cause was appended; its wording is left open.
  EXPECT_GT(asked[1].message.size(), std::string("载入文件出错，任务终止。\n原因：").size());
  EXPECT_EQ(viewerTitles(), std::vector<std::string>{});
}

// Score workbooks and sampled-data workbooks are tables the user chooses: each file of the shared
// table of files that hold nothing is refused, as a score workbook by the import's box (the loaded
// table stays) and as the sampled data by the statistics' box; no result is written or shown.
TEST_F(StatisticsCommandTest, ScoreAndSampledDataWorkbooksThatHoldNothingAreRefused) {
  const auto loaded = std::make_shared<const table::Table>(make({{"报告编码", {T("1")}}, {"伤害", {T("其他")}}}));
  const std::string good = platform::pathToUtf8(output / u8("●(最终评分需导入)被抽出的所有数据.xlsx"));
  const std::string scores = platform::pathToUtf8(output / u8("●专家评分表1.xlsx"));
  // The fixture's script still holds its unused answer, which would be given to the first run
  // here. A new one starts empty, and previous keeps the original dialogs for the destructor.
  script = std::make_shared<ui::ScriptedDialogs>();
  ui::installDialogs(script);
  int n = 0;
  fs::create_directories(folder / u8("空"));
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder / u8("空"))) {
    const std::string ext = platform::pathToUtf8(input.path.extension());
    const testing::EmptyInput asScores = testing::copiedAs(input, output / u8(std::to_string(++n) + "●专家评分表" + ext));
    // The sampled data is found by its name, "….xls" (the file's content decides how it is read).
    const testing::EmptyInput asSampled = testing::copiedAs(
        input, output / u8(std::to_string(n) + "●(最终评分需导入)被抽出的所有数据.xls" + (ext == ".xls" ? "" : ext)));
    const struct {
      const testing::EmptyInput& file;
      std::vector<std::string> chosen;
      std::string failure;
    } cases[] = {{asScores, {platform::pathToUtf8(asScores.path), good}, "导入文件错误,请重试。\n原因："},
                 {asSampled, {scores, platform::pathToUtf8(asSampled.path)}, "载入文件出错，任务终止。\n原因："}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.file.path.string());
      // Set again before each case, because the sampled-data case supplies a good score workbook,
      // whose import may replace the loaded table.
      state.setOri(loaded);
      // The script's record grows over all the runs, so each case counts from here: one file
      // choice and one failure box.
      const std::size_t asked = script->asked().size();
      script->answer(c.chosen);
      Ttolvex(interp, state, random);
      ASSERT_EQ(script->asked().size(), asked + 2);
      EXPECT_EQ(script->asked().back().message, c.failure + c.file.cause);
      if (c.file.path == asScores.path) {
        // Compares pointers, so even an equal copy of the table would fail.
        EXPECT_EQ(state.ori(), loaded);
      }
      EXPECT_EQ(viewerTitles(), std::vector<std::string>{});
    }
  }
  // Checked once after the loop: the output folder and the log are shared by all cases, so a
  // result from any of them would show here.
  EXPECT_FALSE(fs::exists(output / u8("x最终打分.xlsx")));
  EXPECT_EQ(log.find("打分计算成功"), std::string::npos);
}

TEST_F(StatisticsCommandTest, TheButtonRegistersAndAMissingCriteriaWorkbookEndsInTheErrorBoxOnly) {
  HolvaneTools tools;
  installStatisticsTools(tools, interp, state, 5);
  std::vector<std::string> labels;
  for (const ButtonSpec& spec : shownButtons(tools)) labels.push_back(spec.label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "评估得分统计"), labels.end());

  fs::remove(config / u8("tolvex_质量评估.xls"));
  const ButtonSpec spec = *std::find_if(buttonSpecs().begin(), buttonSpecs().end(),
                                        [](const ButtonSpec& s) { return s.tool == kScoreStatisticsTool; });
  runButton(state, tools, ButtonSpec{spec.name, spec.label, spec.tool, false, spec.alwaysShown});
  const auto& asked = script->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].kind, "error");
  EXPECT_EQ(asked[1].message.rfind("评估得分统计失败：", 0), 0u);
  // The checking workbook is present even though the run failed, so an error at the criteria stage
  // does not leave the output folder without it.
  EXPECT_TRUE(fs::exists(output / u8("x各评估对象打分核对文件.xlsx")));
  EXPECT_TRUE(viewerTitles().empty());
}

}  // namespace statistics_window_window_test
}  // namespace veltora::quality
