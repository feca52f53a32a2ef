#include "quality/importing/importing_window.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "quality/importing/raw_import.h"
#include "quality/shell/main_window.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workbook_bomb.h"

namespace veltora::quality {
namespace importing_window_window_test {

using testsupport::make;
using testsupport::T;

class ImportWindowTest : public ui::WindowTest {
 protected:
  ImportWindowTest() {
    previous = ui::installDialogs(script);
    state.peizhidir = folder.path();
    state.console = &console;
  }
  ~ImportWindowTest() override { ui::installDialogs(previous); }

  // Serves the window until `done` holds, at most 20 s (a worker reading a gigabyte of empty cells
  // on a busy machine).
  template <class Pred>
  bool serveUntil(Pred done) {
    for (int step = 0; step < 4000 && !done(); ++step) settle(5);
    return done();
  }

  testing::TempFolder folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  HolvaneState state;
  HolvaneTools tools;
  std::ostringstream console;
};

TEST_F(ImportWindowTest, TheButtonImportsAndACancelledChoiceChangesNothing) {
  installImportingTools(tools, state, 3);
  MainWindow window(interp, state, tools);
  const std::filesystem::path file = folder / "导出.xlsx";
  const io::NamedTable sheet{"Sheet1", make({{"报告编码", {T("1"), T("2"), T("3")}}, {"伤害", {T("其他"), T("死亡"), T("")}}})};
  io::writeXlsx(file, std::span(&sheet, 1));

  // Cancelled: the import's own box, nothing loaded.
  script->answer(std::vector<std::string>{});
  window.buttons.at("B_open_files1").call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 2; }));
  EXPECT_EQ(script->asked()[1].title, "提示");
  EXPECT_EQ(script->asked()[1].message, "导入文件错误,请重试。\n原因：没有选择文件");
  EXPECT_EQ(state.ori(), nullptr);

  script->answer(std::vector<std::string>{platform::pathToUtf8(file)});
  window.buttons.at("B_open_files1").call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 4; }));
  EXPECT_EQ(script->asked()[2].kind, "openmany");
  EXPECT_EQ(script->asked()[3].title, "提示信息");
  EXPECT_EQ(script->asked()[3].message, "\n数据读取成功。");
  ASSERT_NE(state.ori(), nullptr);
  EXPECT_EQ(state.ori()->rowCount(), 3u);
  const std::string log = window.logText();
  EXPECT_EQ(log.substr(log.size() - std::string("\n数据读取成功，行数：3").size()), "\n数据读取成功，行数：3");
  EXPECT_TRUE(errors.empty());
}

// An export whose read takes a while: the worker reads it while the main window goes on serving,
// a progress box over it meanwhile, its bar moving within the one file; the box goes with the read.
TEST_F(ImportWindowTest, ALongImportShowsItsProgressBoxOverTheMainWindow) {
  installImportingTools(tools, state, 3);
  MainWindow window(interp, state, tools);
  const std::filesystem::path file = folder / "长.xlsx";
  testing::writeLongReadWorkbook(file, "0002");
  script->answer(std::vector<std::string>{platform::pathToUtf8(file)});
  window.buttons.at("B_open_files1").call({"invoke"});
  bool shown = false;
  double moved = 0;
  std::string over;
  ASSERT_TRUE(serveUntil([&] {
    for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
      if (interp.call({"winfo", "class", child}).str() != "Toplevel" || interp.call({"wm", "title", child}).str() != "请稍候" ||
          interp.call({"winfo", "ismapped", child}).toInt() == 0) {
        continue;
      }
      shown = true;
      over = interp.call({"wm", "transient", child}).str();
      for (const ui::Widget& frame : ui::Widget(interp, child).children()) {
        for (const ui::Widget& part : frame.children()) {
          if (part.widgetClass() == "TProgressbar") moved = std::max(moved, part.call({"cget", "-value"}).toDouble());
        }
      }
    }
    return script->asked().size() == 2;
  }));
  EXPECT_TRUE(shown);
  EXPECT_EQ(over, ".");
  EXPECT_GT(moved, 0);
  EXPECT_EQ(script->asked()[1].title, "提示信息");
  ASSERT_NE(state.ori(), nullptr);
  EXPECT_EQ(state.ori()->rowCount(), 1u);
  for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
    if (interp.call({"winfo", "class", child}).str() == "Toplevel") {
      EXPECT_NE(interp.call({"wm", "title", child}).str(), "请稍候");
    }
  }
  EXPECT_TRUE(errors.empty());
}

// Score errors: the warning and the log name the error workbook as written, .xlsx and its folder.
TEST_F(ImportWindowTest, ScoreErrorsNameTheWorkbookWrittenWithItsFolder) {
  installImportingTools(tools, state, 3);
  MainWindow window(interp, state, tools);
  const std::filesystem::path scores = folder / "专家 评分";
  std::filesystem::create_directories(scores);
  const auto write = [&](const std::string& name, const table::Table& table) {
    const io::NamedTable sheet{"字典数据", table};
    io::writeXlsx(scores / name, std::span(&sheet, 1));
    return platform::pathToUtf8(scores / name);
  };
  using testsupport::I;
  const std::string expert = write("●专家评分表1.xlsx", make({{"序号", {I(0)}}, {"条目", {T("伤害")}}, {"评分", {I(9)}},
                                                              {"满分", {I(8)}}, {"专家序号", {I(1)}}}));
  const std::string sampled = write("●(最终评分需导入)被抽出的所有数据.xlsx", make({{"识别代码", {I(0)}}}));
  script->answer(std::vector<std::string>{expert, sampled});
  std::mt19937_64 random = makeRandom(5);
  EXPECT_FALSE(Topentable_scores(state, random).has_value());
  const std::string written = platform::pathToUtf8(scores / "分数错误信息.xlsx");
  ASSERT_TRUE(std::filesystem::exists(scores / "分数错误信息.xlsx"));
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[1].kind, "warning");
  EXPECT_EQ(script->asked()[1].message,
            "经检查，部分专家的打分存在未评分项目或评分错误。请您修正错误的打分文件再重新导入全部的专家打分文件。详见:" + written);
  EXPECT_NE(window.logText().find("\n经检查，部分专家的打分存在错误。详见:" + written + "。"), std::string::npos);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ImportWindowTest, AFailedImportSaysWhyInItsBox) {
  installImportingTools(tools, state, 3);
  MainWindow window(interp, state, tools);
  // A drug export without the region column: the import cannot go on.
  const std::filesystem::path file = folder / "药品.xlsx";
  const io::NamedTable sheet{"Sheet1", make({{"报告表编码", {T("R1")}}, {"报告类型-新的", {T("新的")}},
                                             {"报告类型-严重程度", {T("一般")}}, {"不良反应结果", {T("好转")}}})};
  io::writeXlsx(file, std::span(&sheet, 1));
  const io::NamedTable criteria{"药品", make({{"评分项", {T("药品信息")}}, {"打分标准", {T("齐全")}}})};
  io::writeXls(folder / "tolvex_质量评估.xls", std::span(&criteria, 1));
  script->answer(std::vector<std::string>{platform::pathToUtf8(file)});
  window.buttons.at("B_open_files1").call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 2; }));
  EXPECT_EQ(script->asked()[1].title, "提示");
  EXPECT_EQ(script->asked()[1].message, "导入文件错误,请重试。\n原因：药品报告缺少列“报告地区名称”");
  EXPECT_EQ(state.ori(), nullptr);
}

// After a good import, a damaged workbook (a line of text under an .xlsx name), one built to
// inflate to a gigabyte and every file that holds nothing to import (an empty file, a header alone,
// NUL bytes, a sheet without a value) are refused with the import's failure text and their cause,
// which names the file; the loaded table stays and no success line is logged.
TEST_F(ImportWindowTest, AnUnreadableOrEmptyImportKeepsTheLoadedTable) {
  installImportingTools(tools, state, 3);
  MainWindow window(interp, state, tools);
  const std::filesystem::path good = folder / "导出.xlsx";
  const io::NamedTable sheet{"Sheet1", make({{"报告编码", {T("1"), T("2")}}, {"伤害", {T("其他"), T("死亡")}}})};
  io::writeXlsx(good, std::span(&sheet, 1));
  script->answer(std::vector<std::string>{platform::pathToUtf8(good)});
  window.buttons.at("B_open_files1").call({"invoke"});
  ASSERT_TRUE(serveUntil([&] { return script->asked().size() == 2; }));
  const std::shared_ptr<const table::Table> loaded = state.ori();
  ASSERT_NE(loaded, nullptr);

  const std::filesystem::path broken = folder / "broken.xlsx";
  platform::writeFileAtomically(broken, "报告编码,伤害\n");
  const std::filesystem::path bomb = folder / "炸弹.xlsx";
  testing::writeWorkbookBomb(bomb, 1024);
  std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {broken, "读取文件 " + broken.string() + " 失败：文件名是 Excel 工作簿，内容却不是"},
      {bomb, "读取文件 " + bomb.string() + " 失败：部件 xl/worksheets/sheet1.xml 已损坏（解压后将有 "},
  };
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) cases.emplace_back(input.path, input.cause);
  for (const auto& [file, cause] : cases) {
    SCOPED_TRACE(file.string());
    const std::size_t asked = script->asked().size();
    const std::string logBefore = window.logText();
    script->answer(std::vector<std::string>{platform::pathToUtf8(file)});
    window.buttons.at("B_open_files1").call({"invoke"});
    ASSERT_TRUE(serveUntil([&] { return script->asked().size() == asked + 2; }));
    EXPECT_EQ(script->asked().back().title, "提示");
    EXPECT_EQ(script->asked().back().message.rfind("导入文件错误,请重试。\n原因：" + cause, 0), 0u)
        << script->asked().back().message;
    EXPECT_EQ(state.ori(), loaded);
    EXPECT_EQ(window.logText(), logBefore);  // no "数据读取成功" line
  }
  EXPECT_TRUE(errors.empty());
}

// "更改评分标准" reads a criteria workbook the user chooses: each file that holds nothing is refused
// with the Part's text and the cause, which names the file; the criteria in force and the loaded
// table stay.
TEST_F(ImportWindowTest, ACriteriaWorkbookThatHoldsNothingKeepsTheCriteria) {
  installImportingTools(tools, state, 3);
  MainWindow window(interp, state, tools);
  state.setOri(std::make_shared<const table::Table>(make({{"报告编码", {T("1")}}})));
  state.setCriteria(std::make_shared<const table::Table>(make({{"评分项", {T("产品名称")}}, {"打分标准", {T("齐全")}}})),
                    std::make_shared<const table::Table>(make({{"地市列表", {T("广州")}}})));
  const Snapshot before = state.snapshot();
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(input.path);
    const std::size_t asked = script->asked().size();
    script->answer(platform::pathToUtf8(input.path));
    window.buttons.at("B_open_files6").call({"invoke"});
    ASSERT_TRUE(serveUntil([&] { return script->asked().size() == asked + 2; }));
    EXPECT_EQ(script->asked().back().title, "提示");
    EXPECT_EQ(script->asked().back().message, "配置表文件有误或您没有选择。\n原因：" + input.cause);
    const Snapshot now = state.snapshot();
    EXPECT_EQ(now.ori, before.ori);
    EXPECT_EQ(now.biaozhun, before.biaozhun);
    EXPECT_EQ(now.dishi, before.dishi);
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace importing_window_window_test
}  // namespace veltora::quality
