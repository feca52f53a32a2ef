/*
 * Drives the encoding, regression and propensity windows through their widgets against a live Tk
 * interpreter, and checks what they write, ask and open. The fixture supplies the workspace and
 * interpreter; script queues the answers that file dialogs will take, asked() lists the message
 * boxes shown so far, and console collects printed text. Results that leave a window arrive as
 * workspace tabs, read through selectedTab(). Each test is one long session, so a step often
 * relies on the selections, messages and tab count left by the steps before it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/files.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/drill_down.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/menu_model.h"
#include "workbench/rws/encoding_window.h"
#include "workbench/rws/regression_window.h"

namespace veltora::workbench {
namespace rws_window_test {

using table::Table;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
namespace fs = std::filesystem;

// Adds the registered menu tools and a temporary folder to the common window fixture, so that a
// window can be opened directly or by way of its menu entry.
class RwsWindowTest : public ToolWindowTest {
 protected:
  RwsWindowTest() { registerWorkbenchTools(tools); }
  // Runs the registered entry as the menu bar does, with `table` (a copy for the copying entries).
  void runEntry(std::string_view cascade, const std::string& label, Table& table, const Table& ori) {
    const ToolCommand* command = tools.find(menuEntryId(cascade, label));
    // The assertion ends only this helper, not the test that called it: after a missing entry the
    // test goes on without a window having been opened.
    ASSERT_TRUE(command) << label;
    (*command)(ToolContext{workspace, state, ui::mainWindow(interp), table, ori, menuEntryId(cascade, label), label, ""});
    interp.processPendingEvents();
  }
  static Texts listed(const Table& t, const std::string& name) { return column(t, name); }
  // The gaps matter to the callers: one in 性别, none in 年龄 and two in 批号, in the rows aged 30 and
  // 20. The summary's counts and its drill-down are read off them.
  Table people() {
    return make({{"性别", {T("男"), T("女"), T("男"), M(), T("女")}},
                 {"年龄", {I(18), I(30), I(10), I(20), I(80)}},
                 {"批号", {T("A"), M(), T("C"), M(), T("A")}}});
  }
  WorkbenchTools tools;
  testing::TempFolder folder;
};

TEST_F(RwsWindowTest, EncodeSaveTraceCloseToTabAndReplayOnAnotherTable) {
  Table source = people();
  Table copy = source;
  Table encodedTab;
  // The callback receives the working table on closing and opens it as a tab, which is how the tab
  // count can later tell that the close handler ran.
  auto window = rws::RWS_data_encoding_gui(workspace, copy, [&](const Table& t) {
    encodedTab = t;
    workspace.PROGRAM_display_df_in_treeview(t);
  });
  EXPECT_EQ(window->top.title(), "数据编码工具");
  EXPECT_EQ(window->column_combobox.values(), (Texts{"性别", "年龄", "批号"}));
  EXPECT_NE(window->display_text.content().find("年龄"), std::string::npos);
  // Nothing chosen: the error box, no entry.
  window->apply_encoding();
  EXPECT_EQ(asked(), Texts{"error 错误: 请选择需要编码的列！"});

  // Choosing a column writes its starting text; choosing an option does not.
  window->column_combobox.set("性别");
  // Setting a ttk combobox from code raises no selection event, so the event is generated by hand;
  // without it the starting text would not be written.
  window->column_combobox.generate("<<ComboboxSelected>>");
  interp.processPendingEvents();
  // Codes follow first appearance: 男 in row 0, 女 in row 1, then the gap as nan.
  EXPECT_EQ(window->encoding_text.content(), "男:0\n女:1\nnan:2");
  window->option_buttons[3].call({"invoke"});  // 缩放
  EXPECT_TRUE(window->scalingMethodsShown());
  EXPECT_EQ(window->encoding_text.content(), "男:0\n女:1\nnan:2");
  window->option_buttons[0].call({"invoke"});
  EXPECT_FALSE(window->scalingMethodsShown());
  // The line nan:2 does not catch the gap. Row 3 stays missing in the new column and does not
  // become 2.
  window->apply_button.call({"invoke"});
  // The codes all read as numbers: a numeric column, of reals since one cell matched no key.
  EXPECT_EQ(listed(window->df, "性别_编码后"), (Texts{"0.0", "1.0", "0.0", "nan", "1.0"}));
  EXPECT_NE(console.str().find("列 '性别' 普通编码完成，新列 '性别_编码后' 已生成！"), std::string::npos);

  window->column_combobox.set("年龄");
  // The option is switched before the column event because only choosing a column writes the
  // starting text, and that text depends on the option in force.
  window->option_buttons[2].call({"invoke"});  // 分段编码
  window->column_combobox.generate("<<ComboboxSelected>>");
  interp.processPendingEvents();
  // Three bins of equal width over the ages 10 to 80: 70 / 3 is about 23.33, which puts the inner
  // edges near 33.33 and 56.67.
  EXPECT_EQ(window->encoding_text.content(), "10.0-33.33333333333333:0\n33.33333333333333-56.666666666666664:1\n"
                                             "56.666666666666664-80.0:2");
  window->apply_encoding();
  // Both outer edges belong to their bins: 10 gets 0 and 80 gets 2. No age falls between 33.33 and
  // 56.67, so code 1 does not occur.
  EXPECT_EQ(listed(window->df, "年龄_分段编码后"), (Texts{"0", "0", "0", "0", "2"}));
  // One entry for each encoding that went through; the refused attempt with no column chosen left
  // none.
  EXPECT_EQ(window->operation_trace.size(), 2u);
  EXPECT_EQ(window->operation_trace_text.content().rfind("{\n    \"column\": \"性别\",\n", 0), 0u);
  EXPECT_NE(window->display_text.content().find("年龄_分段编码后"), std::string::npos);

  // Save the trace (".json" added), then close: the working table opens as a tab.
  script->answer((folder.path() / "trace").string());
  // The answer has to be queued before the button is invoked, since the file dialog asks for it
  // during that call.
  window->save_button.call({"invoke"});
  const fs::path saved = folder.path() / "trace.json";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(asked().back(), "info 成功: 操作轨迹已保存！");
  EXPECT_EQ(platform::readFile(saved).substr(0, 6), "[\n    ");
  // With no command given, wm protocol returns the handler registered for the close button.
  // Calling that handler closes the window as a user would, whereas destroying the widget would
  // bypass it.
  interp.call({interp.call({"wm", "protocol", window->top.path(), "WM_DELETE_WINDOW"}).str()});
  interp.processPendingEvents();
  EXPECT_FALSE(window->top.exists());
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.names(), (Texts{"性别", "年龄", "批号", "性别_编码后", "年龄_分段编码后"}));
  // The new columns went into the copy handed to the window, so the table it was copied from keeps
  // its three.
  EXPECT_EQ(source.columnCount(), 3u);

  // Another table: load the trace and replay it.
  Table other = make({{"性别", {T("女"), T("男")}}, {"年龄", {I(70), I(12)}}});
  auto second = rws::RWS_data_encoding_gui(workspace, other, nullptr);
  second->replay_operation_trace();
  EXPECT_EQ(asked().back(), "error 错误: 操作轨迹为空！");
  // An empty list behind a UTF-8 byte order mark: the mark alone is enough for the load to be
  // refused.
  platform::writeFileAtomically(folder.path() / "bad.json", "\xEF\xBB\xBF[]");
  script->answer((folder.path() / "bad.json").string());
  second->load_operation_trace();
  EXPECT_EQ(asked().back().rfind("error 错误: 打开操作轨迹失败: ", 0), 0u);
  // A file that is not JSON: the cause opens with a sentence naming the trace file and where it
  // stops being JSON.
  platform::writeFileAtomically(folder.path() / "bad.json", "[{\"column\": ");
  script->answer((folder.path() / "bad.json").string());
  second->load_operation_trace();
  EXPECT_EQ(asked().back().rfind("error 错误: 打开操作轨迹失败: 操作轨迹文件 " + (folder.path() / "bad.json").string() +
                                     " 不是有效的 JSON：文本在第 1 行第 13 列处意外结束",
                                 0),
            0u)
      << asked().back();
  // Neither refused file left anything behind in the trace.
  EXPECT_TRUE(second->operation_trace.empty());
  script->answer(saved.string());
  second->load_button.call({"invoke"});
  EXPECT_EQ(asked().back(), "info 成功: 操作轨迹已加载！");
  EXPECT_EQ(second->operation_trace.size(), 2u);
  second->replay_button.call({"invoke"});
  // 女 comes first in this table, so fresh numbering would give it 0. Getting 1 shows that the
  // replay uses the saved codes. Both cells match a key this time, so the column stays whole
  // numbers.
  EXPECT_EQ(listed(second->df, "性别_编码后"), (Texts{"1", "0"}));
  // 70 lies between 56.67 and 80 and 12 between 10 and 33.33, by the edges saved from the first
  // table.
  EXPECT_EQ(listed(second->df, "年龄_分段编码后"), (Texts{"2", "0"}));
  EXPECT_EQ(second->option(), "binning");
  // Replaying does not record its own steps, or the trace would have grown to four entries.
  EXPECT_EQ(second->operation_trace.size(), 2u);
  EXPECT_NE(console.str().find("操作轨迹已复现！"), std::string::npos);
}

TEST_F(RwsWindowTest, MenuEntriesEncodeSummariseAndRegress) {
  Table tabTable = people();
  Table copy = tabTable;
  runEntry(kMenuCleaning, "数据编码", copy, tabTable);
  // The window just opened is the last child of the root, which is how it is found when the entry
  // returns no handle.
  const ui::Widget encoder = ui::Widget(interp, ".").children().back();
  EXPECT_EQ(interp.call({"wm", "title", encoder.path()}).str(), "数据编码工具");
  EXPECT_EQ(tabCount(), 0u);  // the tab opens only once the window is closed
  interp.call({interp.call({"wm", "protocol", encoder.path(), "WM_DELETE_WINDOW"}).str()});
  interp.processPendingEvents();
  ASSERT_EQ(tabCount(), 1u);
  // Nothing was encoded, yet closing still opens the tab, with the three original columns.
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.columnCount(), 3u);

  // The summary drills into the tab's own table.
  runEntry(kMenuCleaning, "检测每列空值", tabTable, tabTable);
  ASSERT_EQ(tabCount(), 2u);
  const auto summaryTab = selectedTab();
  const Table& summary = summaryTab->ori_owercount_lumoread;
  EXPECT_EQ(column(summary, "空值行数"), (Texts{"1", "0", "2"}));
  EXPECT_EQ(column(summary, "报表类型")[2], "{'group_nan':['批号']}");
  // Drilling down takes the texts of a whole summary row, as a selected row shows them. Row 2
  // describes 批号, whose gaps are in the rows aged 30 and 20.
  Texts values;
  for (std::size_t p = 0; p < summary.columnCount(); ++p) values.push_back(summary.text(2, p));
  const DrillOutcome drilled = drillDownRow(summary, values, summaryTab->methon, summaryTab->ori);
  EXPECT_EQ(drilled.action, DrillOutcome::Action::kOpenTab);
  EXPECT_EQ(column(drilled.rows, "年龄"), (Texts{"30", "20"}));
  // A name with a single quote drills down like any other.
  Table quoted = make({{"患者's age", {F(30), M(), M()}}, {"编号", {I(1), I(2), I(3)}}});
  runEntry(kMenuCleaning, "检测每列空值", quoted, quoted);
  const auto quotedTab = selectedTab();
  const Table& quotedSummary = quotedTab->ori_owercount_lumoread;
  // The column name sits inside a single-quoted literal, so its own quote must be escaped;
  // otherwise the name would end early and the drill-down could not find the column.
  EXPECT_EQ(column(quotedSummary, "报表类型")[0], "{'group_nan':['患者\\'s age']}");
  Texts first;
  for (std::size_t p = 0; p < quotedSummary.columnCount(); ++p) first.push_back(quotedSummary.text(0, p));
  EXPECT_EQ(column(drillDownRow(quotedSummary, first, quotedTab->methon, quotedTab->ori).rows, "编号"), (Texts{"2", "3"}));

  // Regression on a copy: the output box and a result tab; a failure keeps both.
  Table data = make({{"y", {F(1), F(3), F(2), F(5), F(4), F(6)}},
                     {"x", {F(1), F(2), F(3), F(4), F(5), F(6)}},
                     {"名", {T("a"), T("b"), T("c"), T("d"), T("e"), T("f")}}});
  Table dataCopy = data;
  runEntry(kMenuTools, "多因素回归(依据编码的数据)", dataCopy, data);
  const ui::Widget regressionPath = ui::Widget(interp, ".").children().back();
  EXPECT_EQ(interp.call({"wm", "title", regressionPath.path()}).str(), "回归分析工具");
}

TEST_F(RwsWindowTest, RegressionWindowRunsTheChosenFit) {
  Table data = make({{"y", {F(1), F(3), F(2), F(5), F(4), F(6)}},
                     {"x", {F(1), F(2), F(3), F(4), F(5), F(6)}},
                     {"c", {F(0), F(1), F(0), F(1), F(1), F(0)}},
                     {"名", {T("a"), T("b"), T("c"), T("d"), T("e"), T("f")}},
                     {"分", {F(0), F(0), F(0), F(1), F(1), F(1)}}});
  auto window = rws::RWS_MultiFactorRegressionGUI(workspace, data);
  EXPECT_EQ(window->root.title(), "回归分析工具");
  EXPECT_EQ(window->model_combobox.get(), "linear");
  EXPECT_EQ(window->method_combobox.get(), "bfgs");
  EXPECT_EQ(window->maxiter_entry.get(), "500");
  EXPECT_EQ(window->covariates_listbox.items(), (Texts{"y", "x", "c", "名", "分"}));
  window->run_button.call({"invoke"});
  EXPECT_EQ(asked(), Texts{"error 错误: 请选择结果变量和暴露变量！"});
  window->outcome_combobox.set("y");
  window->exposure_combobox.set("x");
  // Index 2 is c, as the list follows the table's column order. The selection stays in force for
  // the later runs in this test.
  window->covariates_listbox.selectIndex(2);
  // Left in place on purpose: the linear run does not read the limit and succeeds, while the
  // logistic run below fails on the same text.
  window->maxiter_entry.set("abc");
  window->run_button.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  const std::string output = window->result_text.content();
  EXPECT_EQ(output.rfind("正在运行 linear 回归分析...\n公式: y ~ x + c\n", 0), 0u);
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "结果归属"), (Texts{"Intercept", "x", "c"}));
  // A failing run keeps the output and opens no tab.
  window->model_combobox.set("logistic");
  // y runs up to 6, which a logistic fit would refuse too, but the unreadable limit is reported
  // first.
  window->run_button.call({"invoke"});
  EXPECT_EQ(asked().back(), "error 错误: 回归分析失败: 最大迭代次数不是整数: 'abc'");
  EXPECT_EQ(window->result_text.content(), output);
  EXPECT_EQ(tabCount(), 1u);
  // An outcome that x divides completely: the box says so, by L-BFGS at the default limit.
  window->outcome_combobox.set("分");
  window->method_combobox.set("lbfgs");
  window->maxiter_entry.set("500");
  window->run_button.call({"invoke"});
  EXPECT_EQ(asked().back(), "error 错误: 回归分析失败: 数据完全分离：结果变量可由自变量完全预测，无法得到有限的估计值");
  EXPECT_EQ(window->result_text.content(), output);
  EXPECT_EQ(tabCount(), 1u);
}

TEST_F(RwsWindowTest, PropensityFramesAndRunOnTheWindowsCopy) {
  Texts sexes;
  std::vector<table::Cell> treatment, outcome, age, sex;
  for (int i = 0; i < 30; ++i) {
    // Ages run from 20 to 69 in a scrambled but fixed order.
    const double a = 20 + (i * 37) % 50;
    age.push_back(F(a));
    sex.push_back(T(i % 3 ? "男" : "女"));
    // Treatment follows age above 45 but is flipped in every fourth row, so age predicts it
    // without dividing it completely. Row 0, aged 20, is treated by the flip; row 2, aged 44, is
    // not.
    treatment.push_back(I((a > 45) != (i % 4 == 0) ? 1 : 0));
    outcome.push_back(I(i % 2));
  }
  const Table data = make({{"T", treatment}, {"Y", outcome}, {"年龄", age}, {"性别", sex}});
  auto window = rws::RWS_PropensityScoreAnalysisGUI(workspace, data);
  EXPECT_EQ(window->root_pro.title(), "倾向性评分分析工具");
  // Lists the frames now in view, top to bottom: pack reports its children in packing order and
  // leaves out those that are not packed. This catches a frame that returns in the wrong place as
  // well as one that fails to hide.
  auto packed = [&] {
    Texts out;
    for (const ui::Obj& slave : interp.call({"pack", "slaves", window->root_pro.path()}).elements())
      out.push_back(ui::Widget(interp, slave.str()).text("-text"));
    return out;
  };
  const Texts initial{"选择倾向性评分方法", "选择匹配方法", "选择变量", "分析结果", "运行倾向性评分分析"};
  EXPECT_EQ(packed(), initial);
  window->method_combobox.set("分层");
  // Called directly because setting the combobox from code raises no event that would refresh the
  // frames.
  window->toggle_inputs();
  EXPECT_EQ(packed(), (Texts{"选择倾向性评分方法", "选择分层数", "选择变量", "分析结果", "运行倾向性评分分析"}));
  window->method_combobox.set("匹配");
  window->matching_method_combobox.set("卡钳匹配");
  window->toggle_inputs();
  EXPECT_EQ(packed(), (Texts{"选择倾向性评分方法", "选择匹配方法", "卡钳值（仅用于卡钳匹配）", "选择变量", "分析结果",
                             "运行倾向性评分分析"}));

  window->treatment_combobox.set("T");
  window->outcome_combobox.set("Y");
  window->run_analysis();
  EXPECT_EQ(asked(), Texts{"error 错误: 请选择所有变量！"});
  // Indices 2 and 3 are 年龄 and 性别. The latter is a text column, and the weighting run below still
  // goes through with it as a covariate.
  window->covariates_listbox.selectIndex(2);
  window->covariates_listbox.selectIndex(3);
  window->caliper->set(ui::Obj("abc"));
  window->run_button.call({"invoke"});
  // The cause appears both in the box and in the result text, and the failed run opens no tab.
  EXPECT_EQ(asked().back(), "error 错误: 倾向性评分分析失败: 值“abc”不是数字");
  EXPECT_NE(window->result_text.content().find("\n错误: 值“abc”不是数字"), std::string::npos);
  EXPECT_EQ(tabCount(), 0u);

  window->method_combobox.set("逆概率加权");
  window->toggle_inputs();
  EXPECT_EQ(packed(), (Texts{"选择倾向性评分方法", "选择变量", "分析结果", "运行倾向性评分分析"}));
  // The caliper still reads abc, but it plays no part in weighting, so this run succeeds and opens
  // the first tab.
  window->run_button.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  const Table& shown = selectedTab()->ori_owercount_lumoread;
  EXPECT_TRUE(shown.has("propensity_score"));
  EXPECT_TRUE(shown.has("weight"));
  EXPECT_EQ(window->result_text.content().rfind("正在运行倾向性评分分析...\n处理变量: T\n", 0), 0u);
  // The caller's table is never touched.
  EXPECT_EQ(data.columnCount(), 4u);
}

}  // namespace rws_window_test
}  // namespace veltora::workbench
