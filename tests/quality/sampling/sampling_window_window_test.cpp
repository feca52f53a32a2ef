/*
 * Drives the sampling dialog as a user would: the main window's button opens it, its entries are
 * filled, its button is pressed, and the events are served until the scripted dialogs have
 * recorded the expected number of questions. The tests that open the dialog install the sampling
 * tools before they build the main window, and they queue the folder answer before the press that
 * needs it. The list of questions grows through a whole test, so its size tells how far a run has
 * come and an index picks out one box.
 */
#include "quality/sampling/sampling_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "quality/importing/raw_import.h"
#include "quality/shell/main_window.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace sampling_window_window_test {

namespace fs = std::filesystem;
using testsupport::make;
using testsupport::T;

// The fixture holds a loaded table and criteria in the state, so a test can open the dialog at
// once. The dialogs installed before are put back at the end.
class SamplingWindowTest : public ui::WindowTest {
 protected:
  SamplingWindowTest() {
    previous = ui::installDialogs(script);
    state.peizhidir = folder / "配置";
    fs::create_directories(state.peizhidir);
    fs::create_directories(output);
    state.console = &console;
    std::vector<table::Cell> harm, unit, reported, learnt, model, spec;
    for (int i = 0; i < 9; ++i) {
      // Nine reports: rows 0 to 4 are 其他, rows 5 to 7 严重伤害 and row 8 死亡, so the classes count 5, 3
      // and 1. The warning test enters exactly these numbers as sizes.
      harm.push_back(T(i < 5 ? "其他" : i < 8 ? "严重伤害" : "死亡"));
      unit.push_back(T(i % 2 ? "甲医院" : "乙医院"));
      reported.push_back(T("2024-01-10"));
      learnt.push_back(T("2024-01-01"));
      model.push_back(T("M" + std::to_string(i)));
      spec.push_back(T("S"));
    }
    state.setOri(std::make_shared<const table::Table>(make({{"伤害", harm}, {"单位名称", unit}, {"报告日期", reported},
                                                              {"发现或获知日期", learnt}, {"型号", model}, {"规格", spec}})));
    // Two of the items, 识别代码 and 型号和规格, are no columns of the loaded table. The run adds them when
    // it prepares its working table, so these criteria fit that table and not the loaded one.
    state.setCriteria(std::make_shared<const table::Table>(
                          make({{"评分项", {T("识别代码"), T("伤害"), T("型号和规格")}},
                                {"打分标准", {T(""), T("判断正确"), T("完整")}},
                                {"满分分值", {testsupport::I(0), testsupport::I(8), testsupport::I(4)}}})),
                      nullptr);
  }
  ~SamplingWindowTest() override { ui::installDialogs(previous); }

  template <class Pred>
  bool serveUntil(Pred done) {
    // The number of steps is bounded, so a run that never reaches the condition ends as a failed
    // assertion and not as a hanging test. The condition is tested again after the last step, and
    // it may be called many times, so it must give the right result on each call.
    for (int step = 0; step < 600 && !done(); ++step) settle(5);
    return done();
  }

  // The sampling dialog the main window's button opens: its four entries (death, serious, general,
  // experts) and its "最大覆盖" button.
  struct Dialog {
    ui::Toplevel window;
    std::vector<ui::Entry> entries;
    ui::Widget coverage;
  };
  // Returns nothing when no single dialog appears under the main window within the steps of
  // serveUntil, so callers check the result before using it.
  std::optional<Dialog> openDialog(MainWindow& main) {
    main.buttons.at("B_open_files3").call({"invoke"});
    std::vector<ui::Widget> dialogs;
    if (!serveUntil([&] {
          // The condition runs again after each step. Without clearing, a dialog found twice would
          // be counted as two.
          dialogs.clear();
          for (const ui::Widget& child : main.root.children())
            if (child.widgetClass() == "Toplevel") dialogs.push_back(child);
          return dialogs.size() == 1;
        })) {
      return std::nullopt;
    }
    Dialog dialog{ui::Toplevel(dialogs[0]), {}, {}};
    for (const ui::Widget& child : dialog.window.children()) {
      // The entries keep the order in which the window lists its children, and the tests rely on
      // it: index 0 is the death size and index 3 the number of experts.
      if (child.widgetClass() == "Entry") dialog.entries.emplace_back(child);
      if (child.widgetClass() == "Button" && child.text("-text") == "最大覆盖") dialog.coverage = child;
    }
    return dialog;
  }

  testing::TempFolder folder;
  fs::path output = folder / "输出";
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  HolvaneState state;
  HolvaneTools tools;
  std::ostringstream console;
};

TEST_F(SamplingWindowTest, RefusedWithoutATable) {
  const auto random = std::make_shared<std::mt19937_64>(makeRandom(1));
  // The state does hold a table. The refusal comes from the empty snapshot passed in, so the
  // window goes by the snapshot and not by what the state holds at the moment.
  EXPECT_FALSE(Tchouyang(interp, state, Snapshot{}, random).has_value());
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "您尚未导入原始数据。");
}

TEST_F(SamplingWindowTest, DialogFilledAndPressedWritesTheWorkbooks) {
  installSamplingTools(tools, interp, state, 9);
  MainWindow window(interp, state, tools);
  std::optional<Dialog> dialog = openDialog(window);
  ASSERT_TRUE(dialog);
  const ui::Toplevel se = dialog->window;
  EXPECT_EQ(se.title(), "随机抽样及随机分组");
  // Tk reports the size followed by the position, as in "420x330+10+20". The first seven
  // characters are the size, and the position is up to the window manager.
  EXPECT_EQ(se.geometry().substr(0, 7), "420x330");
  std::vector<ui::Entry>& entries = dialog->entries;
  ui::Widget& coverage = dialog->coverage;
  ASSERT_EQ(entries.size(), 4u);  // death, serious, general, experts

  // Incomplete: the message, nothing asked after it.
  coverage.call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 1; }));
  EXPECT_EQ(script->asked()[0].message, "参数设置不完整。");

  // A size that is no number fails before the folder question.
  entries[0].set("1");
  entries[1].set("abc");
  entries[2].set("0.5");
  entries[3].set("2");
  coverage.call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 2; }));
  // Had the run asked for the folder first, the question at index 1 would be of kind folder and
  // not this error box.
  EXPECT_EQ(script->asked()[1].title, "错误提示");
  EXPECT_EQ(script->asked()[1].message.rfind("随机抽样分组失败：", 0), 0u);

  // Only the wrong entry is replaced. The dialog stays open after a failed run with its other
  // values in place, so the run starts with 1, 1, 0.5 and 2 experts.
  entries[1].set("1");
  const ui::ScriptedDialogs::Answer chosenFolder = platform::pathToUtf8(output);
  script->answer(chosenFolder);
  coverage.call({"invoke"});
  // This run adds two questions to the two boxes above: the folder at index 2 and the success box
  // at index 3.
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 4; }));
  EXPECT_EQ(script->asked()[2].kind, "folder");
  EXPECT_EQ(script->asked()[3].message, "抽样和分组成功，请查看以下文件夹：" + platform::pathToUtf8(output));
  // The run's boxes and its folder question open over the sampling dialog, not the main window.
  for (const auto& question : script->asked()) EXPECT_EQ(question.owner, se.path()) << question.message;
  for (const char* name : {"●(最终评分需导入)被抽出的所有数据.xlsx", "抽样情况分布.xlsx", "●专家评分表1.xlsx",
                           "●专家评分表2.xlsx"}) {
    EXPECT_TRUE(fs::exists(output / name)) << name;
  }
  // The summary follows the closed box.
  ASSERT_TRUE(serveUntil([&] { return window.logText().find("\n抽样概况:\n") != std::string::npos; }));
  const std::string log = window.logText();
  for (const char* line : {"\n您使用了自己导入的配置表作为评分标准。", "已完成30%", "已完成50%", "已完成70%", "已完成100%",
                           "\n抽样概况:\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The loaded table is untouched by the run.
  EXPECT_FALSE(state.ori()->has("识别代码"));
  EXPECT_TRUE(errors.empty());
}

// A report whose 型号 a workbook cell cannot hold: the box that follows the run is the warning
// "警告" over the sampling dialog, the success sentence and then, file by file, what the workbooks
// could not keep; the log lists the same.
TEST_F(SamplingWindowTest, TheBoxAfterTheRunTellsWhatTheWorkbooksCouldNotKeep) {
  // The state holds the table as const and shared, so the test changes a copy and sets it as the
  // new table before the window is built.
  table::Table ori = *state.ori();
  std::vector<std::string> models;
  // A single overlong text, in row 0, makes each warning below speak of exactly one text.
  for (std::size_t row = 0; row < ori.rowCount(); ++row) models.push_back(row == 0 ? testing::longText() : "M");
  ori.assign("型号", table::Column::texts(models));
  state.setOri(std::make_shared<const table::Table>(std::move(ori)));
  installSamplingTools(tools, interp, state, 9);
  MainWindow window(interp, state, tools);
  std::optional<Dialog> dialog = openDialog(window);
  ASSERT_TRUE(dialog);
  ASSERT_EQ(dialog->entries.size(), 4u);
  // The sizes 1, 3 and 5 equal the class counts, so row 0 is drawn whatever the random order. With
  // one expert it is bound to land in score workbook 1.
  for (std::size_t k = 0; k < 4; ++k) dialog->entries[k].set(std::vector<std::string>{"1", "3", "5", "1"}[k]);  // every report
  const std::string chosen = platform::pathToUtf8(output);
  script->answer(chosen);
  dialog->coverage.call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 2; }));
  const auto& box = script->asked()[1];
  EXPECT_EQ(box.kind, "warning");
  EXPECT_EQ(box.title, "警告");
  EXPECT_EQ(box.owner, dialog->window.path());
  using ::testing::HasSubstr;
  // The column name is left open after 型号 so that one prefix serves two columns: "”列" closes it as
  // 型号, and "和规格”列" makes it the merged 型号和规格.
  const std::string sampled = "●(最终评分需导入)被抽出的所有数据.xlsx：工作表“被抽出的所有数据”的“型号";
  // The comparison stops before the row number, which depends on the place the report takes among
  // the drawn ones.
  EXPECT_THAT(box.message, ::testing::StartsWith("抽样和分组成功，请查看以下文件夹：" + chosen + "\n\n以下内容未能按原样写入：\n" +
                                                 sampled + "”列：1 个文本超过单元格能容纳的 32767 个字符，已截断（首个在第 "));
  // The merged column repeats the text of 型号, so the same overlong value is cut in both columns
  // and told for both.
  EXPECT_THAT(box.message, HasSubstr("\n" + sampled + "和规格”列：1 个文本超过"));
  // A score sheet puts the values of all items into 详细描述. The criteria name 型号和规格 but not 型号, so
  // the long text occurs there once.
  EXPECT_THAT(box.message, HasSubstr("\n●专家评分表1.xlsx：工作表“字典数据”的“详细描述”列：1 个文本超过单元格能容纳的 32767 个字符，已截断"));
  ASSERT_TRUE(serveUntil([&] { return window.logText().find("\n抽样概况:\n") != std::string::npos; }));
  EXPECT_THAT(window.logText(), HasSubstr("\n警告：●专家评分表1.xlsx：工作表“字典数据”的“详细描述”列：1 个文本超过"));
  EXPECT_TRUE(errors.empty());
}

}  // namespace sampling_window_window_test
}  // namespace veltora::quality
