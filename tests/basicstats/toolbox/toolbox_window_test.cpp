#include "basicstats/toolbox/toolbox_window.h"

#include <gtest/gtest.h>

#include <sstream>

#include "basicstats/shell/menu_model.h"
#include "basicstats/viewer/viewer_window.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace {

using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::T;

class ToolboxWindowTest : public ui::WindowTest {
 protected:
  ToolboxWindowTest() {
    previous = ui::installDialogs(script);
    state.console = &console;
    state.log = [this](const std::string& text) { log += text; };
    state.ini.mode = "器械";
    tools.addMenuTool(kHelperTool, [](int, const MenuTarget&) {});
    installViewer(tools, host);
    installToolbox(interp, state, tools);
  }
  ~ToolboxWindowTest() override { ui::installDialogs(previous); }

  static Table reports() {
    return testsupport::makeTable({{"报告编码", {T("1"), T("2"), T("3")}},
                                   {"产品名称", {T("甲"), T("乙"), T("甲")}},
                                   {"时隔", {T("1天"), M(), T("1天")}}});
  }
  // The chooser of the toolbox row whose path ends in `name`.
  ui::Combobox chooser(const ReportViewer& viewer, const std::string& name) {
    for (const ui::Widget& child : viewer.bottom.children())
      if (child.path().size() > name.size() && child.path().ends_with("." + name)) return ui::Combobox(child);
    ADD_FAILURE() << "no chooser " << name;
    return ui::Combobox();
  }

  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  std::string log;
  BrenvoState state;
  BrenvoTools tools;
  ViewerHost host{interp, state, tools};
};

// "自助报表" with chosen method and columns opens the grouped table; without a column it asks for one.
TEST_F(ToolboxWindowTest, AutomaticTablesWithScriptedChoices) {
  const auto viewer = host.TABLE_tree_Level_2(reports(), 1, reports());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(chooser(*viewer, "autotable_method").get(), "分组统计");
  viewer->press("自助报表");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "分组项请选择至少一列。");
  chooser(*viewer, "autotable_x").set("产品名称");
  viewer->press("自助报表");
  EXPECT_EQ(log, "值项未配置,将使用报告编码进行唯一值计数。");
  const auto result = host.openViewers().back();
  ASSERT_NE(result, viewer);
  EXPECT_EQ(column(result->shown, "产品名称"), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(column(result->shown, "计数"), (std::vector<std::string>{"2", "1"}));
  viewer->press("时隔");
  EXPECT_EQ(column(host.openViewers().back()->shown, "时隔"), (std::vector<std::string>{"1天", "这个没有填写"}));
  EXPECT_TRUE(errors.empty());
}

// "SQL查询": prefilled, a run opens the result over the handed-in table, a bad statement says so.
TEST_F(ToolboxWindowTest, SqlWindowRunsTheQuery) {
  const auto window = TOOLS_sql(interp, state, tools, reports());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->win.title(), "SQL查询");
  EXPECT_EQ(window->query.call({"get", "1.0", "end-1c"}).str(), "select * from data");
  window->run.call({"invoke"});
  const auto opened = host.openViewers().back();
  EXPECT_EQ(opened->shown.names(), (std::vector<std::string>{"index", "报告编码", "产品名称", "时隔"}));
  EXPECT_EQ(opened->source.rowCount(), 3u);
  window->query.call({"delete", "1.0", "end"});
  window->query.call({"insert", "end", "select 1; select 2"});
  window->run.call({"invoke"});
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "SQL语句有误。");
  EXPECT_EQ(window->menu.entryLabel(2), "源文件列");
}

}  // namespace
}  // namespace veltora::basicstats
