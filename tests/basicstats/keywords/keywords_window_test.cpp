#include "basicstats/keywords/keywords_window.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/ui/dialogs.h"
#include "tests/basicstats/keywords/keyword_fixture.h"
#include "tests/core/ui/window_fixture.h"

namespace veltora::basicstats {
namespace keywords_window_test {

using keywordtest::Rule;
using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::T;

class KeywordsWindowTest : public ui::WindowTest {
 protected:
  KeywordsWindowTest() {
    previous = ui::installDialogs(script);
    state.peizhidir = folder.path();
    state.console = &console;
    state.log = [this](const std::string& text) { log += text; };
    state.ini.mode = "器械";
    tools.viewer = [this](const Table& shown, int mode, const Table& source, const std::string&) {
      opened.push_back({shown, mode, source});
    };
    installKeywordTools(interp, state, tools);
    keywordtest::writeLibrary(folder.path(), {{"通用监测关键字", "器械故障表现", "断裂|破裂"},
                                              {"无源", "器械故障表现", "渗漏"},
                                              {"骨科(植入)", "器械故障表现", "松动"},
                                              {"无源", "器械故障表现", "堵塞"}});
  }
  ~KeywordsWindowTest() override { ui::installDialogs(previous); }

  Table reports(bool udi) {
    Table t = testsupport::makeTable({{"报告编码", {T("1"), T("2"), T("3")}},
                                      {"器械故障表现", {T("渗漏"), T("松动"), T("堵塞")}},
                                      {"伤害表现", {M(), M(), M()}},
                                      {"使用过程", {M(), M(), M()}},
                                      {"事件原因分析描述", {M(), M(), M()}},
                                      {"初步处置情况", {M(), M(), M()}},
                                      {"伤害", {T("其他"), T("严重伤害"), T("其他")}}});
    if (udi) t.append("UDI", table::Column::texts({"u", "u", "u"}));
    return t;
  }
  void run(const std::string& tool, const Table& shown) {
    tools.handlers.at(tool)(0, MenuTarget{".", TablePair{shown, shown}, nullptr, "", state.importedMode()});
  }

  struct Opened {
    Table shown;
    int mode;
    Table source;
  };
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  testing::TempFolder folder;
  std::ostringstream console;
  std::string log;
  BrenvoState state;
  BrenvoTools tools;
  std::vector<Opened> opened;
};

// "表现" on a table with UDI opens "切换通用规则": each scope once in sheet order, the first chosen
// without a touch; a chosen scope with pattern characters is found literally.
TEST_F(KeywordsWindowTest, RuleSwitchDialogClassifiesWithTheChosenScope) {
  const Table shown = reports(true);
  run("brenvo.viewer.表现", shown);
  ASSERT_TRUE(opened.empty());
  const auto dialog = TOOLS_get_guize2(interp, state, tools, shown, "器械");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->win.title(), "切换通用规则");
  // 450 pixels wide; the first label wraps inside that width and the dialog is as tall as its rows,
  // the button at the bottom included.
  interp.call({"update"});
  EXPECT_EQ(dialog->win.width(), 450);
  EXPECT_GE(dialog->win.height(), 100);
  for (const ui::Widget& child : dialog->win.children()) {
    const int x = static_cast<int>(interp.call({"winfo", "x", child.path()}).toInt());
    const int y = static_cast<int>(interp.call({"winfo", "y", child.path()}).toInt());
    EXPECT_GE(x, 0) << child.widgetClass();
    EXPECT_LE(x + child.width(), dialog->win.width()) << child.widgetClass();
    EXPECT_LE(y + child.height(), dialog->win.height()) << child.widgetClass();
    // Its whole text: as wide as it asks to be.
    EXPECT_GE(child.width(), static_cast<int>(interp.call({"winfo", "reqwidth", child.path()}).toInt()))
        << child.widgetClass();
  }
  EXPECT_EQ(dialog->comboxlist.values(), (std::vector<std::string>{"通用监测关键字", "无源", "骨科(植入)"}));
  EXPECT_NE(log.find("骨科(植入)"), std::string::npos);
  dialog->confirm.call({"invoke"});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].mode, 1);
  EXPECT_EQ(column(opened[0].shown, "关键字标记"),
            (std::vector<std::string>{"-其他关键字-不含：|断裂|破裂"}));
  dialog->comboxlist.set("骨科(植入)");
  dialog->confirm.call({"invoke"});
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(column(opened[1].shown, "关键字标记"), (std::vector<std::string>{"-其他关键字-不含：|松动", "松动"}));
  dialog->comboxlist.set("无源");
  dialog->confirm.call({"invoke"});
  EXPECT_EQ(column(opened[2].shown, "总数量"), (std::vector<std::string>{"1", "1", "1"}));
  EXPECT_TRUE(errors.empty());
}

// "表现" without UDI gives the default PSUR table; a library without device rules or a missing
// library gives the error box and no dialog.
TEST_F(KeywordsWindowTest, PsurButtonAndFailures) {
  run("brenvo.viewer.表现", reports(false));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(column(opened[0].shown, "报表类型"), std::vector<std::string>(3, "PSUR"));
  keywordtest::writeLibrary(folder.path(), {});
  EXPECT_FALSE(TOOLS_get_guize2(interp, state, tools, reports(true), "器械"));
  std::filesystem::remove(folder / "0（范例）比例失衡关键字库.xls");
  run("brenvo.viewer.表现", reports(false));
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[0].title, "错误信息");
  EXPECT_EQ(script->asked()[0].message.rfind("切换通用规则失败：", 0), 0u);
  EXPECT_EQ(script->asked()[1].message.rfind("表现失败：读取关键字库失败", 0), 0u);
  EXPECT_EQ(opened.size(), 1u);
}

// The statistics behind the registration-number menu's category analyses: the PSUR table under the
// named rule set, and for a rule set that selects no rule the box "提示" and nothing to open.
TEST_F(KeywordsWindowTest, RegistrationStatisticsShowTheirOwnNoRuleBox) {
  const CategoryStatistics statistics = registrationStatistics(state);
  const std::optional<Table> passive = statistics.psur(reports(false), "器械", "通用无源", "N");
  ASSERT_TRUE(passive);
  EXPECT_EQ(column(*passive, "总数量"), (std::vector<std::string>{"1", "1", "1"}));
  EXPECT_TRUE(script->asked().empty());
  EXPECT_FALSE(statistics.psur(reports(false), "器械", "特定品种", "心脏起搏器"));
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "提示");
  EXPECT_EQ(script->asked()[0].message, "未找到相应的自定义规则，任务结束。");
  EXPECT_TRUE(opened.empty());
}

}  // namespace keywords_window_test
}  // namespace veltora::basicstats
