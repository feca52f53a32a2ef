/*
 * Drives the filter dialogs the way a user would: each test fills the entries, calls the handler
 * of the button, then reads the tabs in the shared workspace and the last message in asked(). Each
 * test is one long sequence in which tab counts and stored conditions carry over from step to
 * step, so moving or removing a step changes the numbers expected after it.
 */
#include "workbench/filters/filter_tools_window.h"

#include <gtest/gtest.h>

#include "tests/support/table_fixture.h"
#include "workbench/filters/count_list.h"
#include "workbench/filters/row_selection.h"
#include "tests/workbench/tool_window_fixture.h"

namespace veltora::workbench {
namespace filter_tools_window_test {

using testsupport::dump;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

using FilterToolsWindowTest = ToolWindowTest;

TEST_F(FilterToolsWindowTest, AdvancedFilterOpensATabPerApplicationAndNamesSkippedConditions) {
  const table::Table reports = make({{"A", {T("x1"), T("y"), T("x2")}}, {"B", {I(9), I(9), I(1)}}});
  auto dialog = CLEAN_AdvancedFilterDialog(workspace, reports);
  EXPECT_EQ(dialog->window.title(), "高级筛选");
  EXPECT_FALSE(dialog->timeRangeShown());
  dialog->apply_filter();
  EXPECT_EQ(asked(), Texts{"warning 警告: 请添加至少一个筛选条件"});

  // Adds one condition through the form. The operator has to be chosen anew each time, because a
  // successful add empties both the value and the operator.
  const auto add = [&](const std::string& field, const std::string& op, const std::string& value) {
    dialog->field_combo.set(field);
    dialog->condition_combo.set(op);
    dialog->on_condition_changed();
    dialog->value_entry.set(value);
    dialog->add_condition();
  };
  // The blanks round the value are cut off before it is stored. A keeps rows 1 and 3, B keeps rows
  // 1 and 2, and the combination not yet touched joins them with AND, which leaves only "x1 | 9".
  add("A", "包含", "  x ");
  add("B", "大于", "5");
  EXPECT_EQ(dialog->conditions.size(), 2u);
  EXPECT_EQ(dialog->conditions[0].value, "x");
  EXPECT_EQ(dialog->value_entry.get(), "");
  EXPECT_EQ(dialog->condition_combo.get(), "");
  dialog->apply_filter();
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_EQ(dump(selectedTab()->ori_owercount_lumoread), (Texts{"A | B", "x1 | 9"}));

  // The time span entries: form checks in order.
  dialog->field_combo.set("B");
  dialog->condition_combo.set("时间段");
  dialog->on_condition_changed();
  EXPECT_TRUE(dialog->timeRangeShown());
  dialog->start_time_entry.set("2023-01-01");
  // The end is already well formed, so the refusal below can only come from the dashes in the
  // start.
  dialog->end_time_entry.set("20231231");
  dialog->add_condition();
  EXPECT_EQ(asked().back(), "warning 警告: 开始时间格式不正确，请输入YYYYMMDD格式");
  dialog->start_time_entry.set("20231301");  // the form only is checked here
  dialog->add_condition();
  EXPECT_FALSE(dialog->timeRangeShown());
  // Both entries are stored as one value joined by " 至 ", the same form the filter engine takes
  // for a time span.
  EXPECT_EQ(dialog->conditions.back().value, "20231301 至 20231231");

  // OR: the span with a thirteenth month is skipped, the tab still opens and the warning names it.
  dialog->combination_var->set(ui::Obj("OR"));
  dialog->apply_filter();
  EXPECT_EQ(tabCount(), 2u);
  // The skipped span adds no rows. Rows 1 and 3 from A and rows 1 and 2 from B together give all
  // three.
  EXPECT_EQ(dump(selectedTab()->ori_owercount_lumoread), (Texts{"A | B", "x1 | 9", "y | 9", "x2 | 1"}));
  EXPECT_EQ(asked().back(), "warning 警告: 以下筛选条件无效，已跳过：\nB 时间段 20231301 至 20231231：无法识别的日期: 2023-13-01");

  // Removing the first of two selected rows; the result handed over once the window is closed.
  dialog->conditions_tree.select(dialog->conditions_tree.items());
  dialog->remove_condition();
  EXPECT_EQ(dialog->conditions.size(), 2u);
  EXPECT_EQ(dialog->conditions[0].field, "B");
  // The outer optional tells whether the callback ran at all, the inner one whether it was given a
  // table. Cancelling runs it without a table, although two filters were applied before.
  std::optional<std::optional<table::Table>> handed;
  dialog->get_result([&](const std::optional<table::Table>& result) { handed = result; });
  dialog->cancel();
  ASSERT_TRUE(handed);
  EXPECT_FALSE(*handed);
  EXPECT_EQ(dump(reports), (Texts{"A | B", "x1 | 9", "y | 9", "x2 | 1"}));
}

TEST_F(FilterToolsWindowTest, RowSelectorCountListAndUpdateOpenTabs) {
  const table::Table rows = make({{"n", {I(1), I(2), I(3), I(4)}}, {"c", {T("头痛（5）、恶心（3）"), M(), T("皮疹（1）"), T("")}}});
  table::Table handed;
  // The callback writes into handed by reference, so handed is declared before the selector and
  // outlives it.
  auto selector = CLEAN_select_rows_interactively(workspace, rows, [&](const table::Table& t) { handed = t; });
  selector->mode_menu.set(std::string(kRowModeRange));
  selector->update_example();
  // rfind with position 0 looks only at the start of the text, so equality with 0 is a test of the
  // prefix.
  EXPECT_EQ(selector->example().rfind("格式说明：\n• 2-5", 0), 0u);
  selector->input_entry.set("a");
  selector->on_confirm();
  EXPECT_EQ(asked().back().rfind("error 错误: 输入错误: ", 0), 0u);
  EXPECT_TRUE(selector->window.exists());
  // The rows come back in table order, not in the order typed: "4,2-3" gives 2, 3, 4. A confirmed
  // choice goes to the callback and also opens a tab.
  selector->input_entry.set(" 4,2-3 ");
  selector->on_confirm();
  EXPECT_FALSE(selector->window.exists());
  EXPECT_EQ(testsupport::column(handed, "n"), (Texts{"2", "3", "4"}));
  EXPECT_EQ(tabCount(), 1u);

  auto counts = Small_FilterDataWithGUI(workspace, rows);
  counts->mode_combobox.set(std::string(kCountRuleTopK));
  // A decimal form is refused even when its value is whole. The refused submit opens no tab, which
  // is why the count below goes from 1 to 2 only.
  counts->entry_top_k.set("2.0");
  counts->on_submit();
  EXPECT_EQ(asked().back(), "error 错误: 请输入有效的数字！");
  counts->column_combobox.set("c");
  counts->entry_top_k.set("1");
  counts->on_submit();
  EXPECT_EQ(tabCount(), 2u);
  EXPECT_EQ(testsupport::column(selectedTab()->ori_owercount_lumoread, "c"), (Texts{"头痛（5）", "", "皮疹（1）", ""}));

  // Without a shared column there is nothing to use as key: the call reports the error and returns
  // an empty result instead of a window.
  EXPECT_FALSE(CLEAN_DataFrameUpdateApp(workspace, rows, make({{"x", {I(1)}}})));
  EXPECT_EQ(asked().back(), "error 错误: 两个 DataFrame 没有共同的列！");
  auto update = CLEAN_DataFrameUpdateApp(workspace, rows, make({{"n", {I(3)}}, {"c", {T("新")}}}));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->key_column_dropdown.values(), (Texts{"n", "c"}));
  update->key_column_dropdown.set("n");
  update->update_dataframe();
  EXPECT_EQ(tabCount(), 3u);
  // The updated row (n = 3) moves to the top, followed by the unmatched rows 1, 2 and 4 with their
  // old values; "nan" is how the missing cell of row 2 is dumped.
  EXPECT_EQ(testsupport::column(selectedTab()->ori_owercount_lumoread, "c"), (Texts{"新", "头痛（5）、恶心（3）", "nan", ""}));
  // A key that is not a column ends in an error message with the window's tab count unchanged, not
  // in an exception that leaves the handler.
  update->key_column_dropdown.set("缺");
  update->update_dataframe();
  EXPECT_EQ(tabCount(), 3u);
  EXPECT_EQ(asked().back().rfind("error 错误: 更新表格失败", 0), 0u);
}

}  // namespace filter_tools_window_test
}  // namespace veltora::workbench
