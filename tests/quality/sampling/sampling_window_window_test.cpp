#include "quality/sampling/sampling_window.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "quality/importing/raw_import.h"
#include "quality/shell/main_window.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace {

namespace fs = std::filesystem;
using testsupport::make;
using testsupport::T;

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
      harm.push_back(T(i < 5 ? "其他" : i < 8 ? "严重伤害" : "死亡"));
      unit.push_back(T(i % 2 ? "甲医院" : "乙医院"));
      reported.push_back(T("2024-01-10"));
      learnt.push_back(T("2024-01-01"));
      model.push_back(T("M" + std::to_string(i)));
      spec.push_back(T("S"));
    }
    state.setOri(std::make_shared<const table::Table>(make({{"伤害", harm}, {"单位名称", unit}, {"报告日期", reported},
                                                              {"发现或获知日期", learnt}, {"型号", model}, {"规格", spec}})));
    state.setCriteria(std::make_shared<const table::Table>(
                          make({{"评分项", {T("识别代码"), T("伤害"), T("型号和规格")}},
                                {"打分标准", {T(""), T("判断正确"), T("完整")}},
                                {"满分分值", {testsupport::I(0), testsupport::I(8), testsupport::I(4)}}})),
                      nullptr);
  }
  ~SamplingWindowTest() override { ui::installDialogs(previous); }

  template <class Pred>
  bool serveUntil(Pred done) {
    for (int step = 0; step < 600 && !done(); ++step) settle(5);
    return done();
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
  EXPECT_FALSE(Tchouyang(interp, state, Snapshot{}, random).has_value());
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "您尚未导入原始数据。");
}

TEST_F(SamplingWindowTest, DialogFilledAndPressedWritesTheWorkbooks) {
  installSamplingTools(tools, interp, state, 9);
  MainWindow window(interp, state, tools);
  window.buttons.at("B_open_files3").call({"invoke"});
  std::vector<ui::Widget> dialogs;
  ASSERT_TRUE(serveUntil([&] {
    dialogs.clear();
    for (const ui::Widget& child : window.root.children())
      if (child.widgetClass() == "Toplevel") dialogs.push_back(child);
    return dialogs.size() == 1;
  }));
  const ui::Toplevel se(dialogs[0]);
  EXPECT_EQ(se.title(), "随机抽样及随机分组");
  EXPECT_EQ(se.geometry().substr(0, 7), "420x330");
  std::vector<ui::Entry> entries;
  ui::Widget coverage, overall;
  for (const ui::Widget& child : se.children()) {
    if (child.widgetClass() == "Entry") entries.emplace_back(child);
    if (child.widgetClass() == "Button") (child.text("-text") == "最大覆盖" ? coverage : overall) = child;
  }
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
  EXPECT_EQ(script->asked()[1].title, "错误提示");
  EXPECT_EQ(script->asked()[1].message.rfind("随机抽样分组失败：", 0), 0u);

  entries[1].set("1");
  const ui::ScriptedDialogs::Answer chosenFolder = platform::pathToUtf8(output);
  script->answer(chosenFolder);
  coverage.call({"invoke"});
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

}  // namespace
}  // namespace veltora::quality
