/*
 * Runs evaluation tools through the handlers registered in `tools` and checks what they would put
 * on screen. The fixture replaces the dialogs with scripted ones and the viewer with a recorder,
 * so a test calls a handler with a menu row and then reads `opened`, `progress` or the script. The
 * new-reactions tool finishes on a worker, so its test has to keep the window's queue moving until
 * the viewer call arrives; the composition tools are checked as soon as the handler returns.
 */
#include "basicstats/evaluation/evaluation_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "basicstats/shell/menu_model.h"
#include "core/ui/dialogs.h"
#include "core/ui/widgets.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace evaluation_window_test {

using table::Table;
using testsupport::column;
using testsupport::T;

class EvaluationWindowTest : public ui::WindowTest {
 protected:
  EvaluationWindowTest() {
    // The dialogs are installed globally, so the former ones are kept here and the destructor puts
    // them back for the next test.
    previous = ui::installDialogs(script);
    state.ini.mode = "药品";
    state.console = &console;
    state.progress = [this](double done, double all) { progress.push_back(done / all); };
    tools.viewer = [this](const Table& shown, int mode, const Table& source, const std::string&) { opened.push_back({shown, mode, source}); };
    installEvaluationTools(interp, state, tools);
  }
  ~EvaluationWindowTest() override { ui::installDialogs(previous); }

  static Table reports() {
    return testsupport::makeTable({{"报告编码", {T("1"), T("2"), T("3")}},
                                   {"上市许可持有人名称", {T("甲"), T("甲"), T("甲")}},
                                   {"产品类别", {T("化学药"), T("化学药"), T("化学药")}},
                                   {"产品名称", {T("片"), T("片"), T("针")}},
                                   {"注册证编号/曾用注册证编号", {T("R1"), T("R1"), T("R2")}},
                                   {"报告类型-新的", {T("新的"), T(" "), T("新的")}},
                                   {"器械故障表现", {T("皮疹；头晕"), T("头晕"), T("皮疹")}},
                                   {"报告单位评价", {T("可能"), T("可能"), T("肯定")}}});
  }
  void run(const std::string& tool, int row, const Table& data, const std::string& searchColumn = "") {
    tools.handlers.at(tool)(row, MenuTarget{".", TablePair{data, data}, nullptr, searchColumn, state.importedMode()});
  }

  struct Opened {
    Table shown;
    int mode;
    Table source;
  };
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  BrenvoState state;
  BrenvoTools tools;
  std::vector<double> progress;
  std::vector<Opened> opened;
};

// Row 8 runs on a worker; its progress and its viewer arrive through the queue, in order.
TEST_F(EvaluationWindowTest, NewReactionsReachTheirViewer) {
  run(std::string(kNewReactionsTool), 8, reports());
  // Waits at most 200 rounds with a 10 ms sleep in each and leaves once a table arrives. After a
  // timeout the size assertion below ends the test before `opened[0]` is read.
  for (int wait = 0; wait < 200 && opened.empty(); ++wait) {
    settle(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(opened[0].mode, 1);
  // Under R1 the old report 2 also names 头晕, which leaves 皮疹 as new; R2 has no old report, so its
  // 皮疹 stays.
  EXPECT_EQ(column(opened[0].shown, "疑似新的"), (std::vector<std::string>{"{'皮疹':1,}", "{'皮疹':1,}"}));
  EXPECT_EQ(opened[0].source.rowCount(), 3u);
  EXPECT_TRUE(errors.empty());
}

// "统" counts the terms of the viewer's search column; a variety row counts its fixed column.
TEST_F(EvaluationWindowTest, CompositionButtonAndMenuRow) {
  run("brenvo.viewer.统", 0, reports(), "器械故障表现");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(column(opened[0].shown, "index"), (std::vector<std::string>{"皮疹", "头晕"}));
  run(std::string(kVarietyTool), 24, reports());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(column(opened[1].shown, "产品名称"), (std::vector<std::string>{"片", "针"}));
  run(std::string(kVarietyTool), 35, reports());  // a column the table lacks
  ASSERT_EQ(script->asked().size(), 1u);
  // `rfind` with position 0 is a prefix test: the message must start with the column's name,
  // whatever error text follows.
  EXPECT_EQ(script->asked()[0].message.rfind("报告类型-严重程度失败：", 0), 0u);
}

}  // namespace evaluation_window_test
}  // namespace veltora::basicstats
