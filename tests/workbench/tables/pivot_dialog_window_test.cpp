#include "workbench/tables/pivot_dialog_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/workbench/tool_window_fixture.h"

namespace veltora::workbench {
namespace pivot_dialog_window_test {

using table::Cell;
using table::Column;
using table::Table;
using ::testing::HasSubstr;

// Five reports; the 伤害 of R2 is missing, and so is one 年龄.
Table reports() {
  Table t(0);
  t.append("报告编码", Column::fromCells(
                           {Cell::text("R1"), Cell::text("R1"), Cell::text("R2"), Cell::text("R3"), Cell::text("R4")}));
  t.append("伤害", Column::fromCells({Cell::text("严重伤害"), Cell::text("严重伤害"), Cell(), Cell::text("其他"),
                                      Cell::text("其他")}));
  t.append("年龄",
           Column::fromCells({Cell::integer(30), Cell(), Cell::integer(50), Cell::integer(40), Cell::integer(20)}));
  t.append("伤害表现", Column::texts({"头痛;恶心", "头痛", "皮疹", "头痛", "恶心"}));
  return t;
}

using PivotDialogWindowTest = ToolWindowTest;

TEST_F(PivotDialogWindowTest, SubmittedFieldsOpenATaggedResultTabAndCloseTheDialog) {
  const Table df = reports();
  auto dialog = TOOLS_create_pivot_tool_gui(workspace, state, df, df);
  EXPECT_THAT(console.str(), HasSubstr("数据分组和透视工具\n"));
  EXPECT_EQ(dialog->window.title(), "数据分组和透视工具 V2.0");
  EXPECT_EQ(dialog->value_vars[0].values(), df.names());
  EXPECT_EQ(dialog->agg_method_vars[4].values().at(2), "ValueCounts");
  // Never smaller than its content: the fifth field column and 拼接数据分组 stay inside the window,
  // whatever the width of the font.
  ui::Interp& tk = dialog->window.interp();
  tk.call({"update", "idletasks"});
  const auto right = [&](const ui::Widget& w) {
    return tk.call({"winfo", "x", w.path()}).toInt() + tk.call({"winfo", "reqwidth", w.path()}).toInt();
  };
  const long width = tk.call({"winfo", "width", dialog->window.path()}).toInt();
  EXPECT_GE(width, tk.call({"winfo", "reqwidth", dialog->window.path()}).toInt());
  EXPECT_LE(right(dialog->col_vars[4]), width);
  EXPECT_LE(right(dialog->pickerButton), width);

  dialog->row_vars[0].set("伤害");
  dialog->value_vars[0].set("报告编码");
  dialog->agg_method_vars[0].set("nunique");
  dialog->value_vars[2].set("年龄");
  dialog->agg_method_vars[1].set("sum");  // no value field at position 2: ignored
  dialog->agg_method_vars[2].set("mean");

  // The picker appends its mapping; the rows chosen last to first come out in table order.
  auto picker = dialog->openPicker();
  EXPECT_EQ(picker->window.title(), "多选值透视工具");
  EXPECT_EQ(picker->name.get(), "sum");
  for (const std::string& item : picker->list.items()) {
    const std::string name = picker->list.call({"item", item, "-text"}).str();
    if (name == "伤害表现" || name == "报告编码") picker->list.call({"selection", "add", item});
  }
  picker->name.set("count_ALL");
  picker->confirmButton.call({"invoke"});
  EXPECT_FALSE(picker->window.exists());
  EXPECT_EQ(dialog->fields().result_text, "{'报告编码': 'count_ALL', '伤害表现': 'count_ALL'}\n");

  dialog->submitButton.call({"invoke"});
  EXPECT_THAT(console.str(), HasSubstr("[['伤害'], {}, ['报告编码', '年龄'], ['nunique', 'mean'], "));
  EXPECT_EQ(asked(), Texts{});
  EXPECT_FALSE(dialog->window.exists());
  ASSERT_EQ(tabCount(), 1u);
  auto tab = selectedTab();
  const Table& result = tab->ori_owercount_lumoread;
  EXPECT_EQ(result.names().front(), "伤害");
  EXPECT_TRUE(result.has("伤害表现"));
  EXPECT_EQ(column(result, "报表类型"), Texts(result.rowCount(), "{'grouped':['伤害'], 'custom_pivot':{}}"));
  // The missing 伤害 formed the group 0, and the tab's source holds that 0 for the drill-down; the
  // mean skipped the missing 年龄.
  EXPECT_EQ(column(tab->ori, "伤害"), (Texts{"严重伤害", "严重伤害", "0", "其他", "其他"}));
  EXPECT_EQ(column(tab->ori, "年龄")[1], "nan");
}

TEST_F(PivotDialogWindowTest, RefusedAndFailedSubmissionsKeepTheDialog) {
  const Table df = reports();
  auto dialog = TOOLS_create_pivot_tool_gui(workspace, state, df, df);

  // A value column without its aggregation.
  dialog->row_vars[0].set("伤害");
  dialog->value_vars[0].set("报告编码");
  dialog->submitButton.call({"invoke"});
  EXPECT_EQ(asked(), Texts{"error 错误: 提交失败: 值列1缺少聚合方法"});
  EXPECT_THAT(console.str(), HasSubstr("提交失败: 值列1缺少聚合方法\n"));
  EXPECT_TRUE(dialog->window.exists());
  EXPECT_EQ(dialog->value_vars[0].get(), "报告编码");
  EXPECT_EQ(tabCount(), 0u);

  // A row label the table lacks: the engine's failure, shown the same way.
  dialog->agg_method_vars[0].set("count");
  dialog->row_vars[0].set("无此列");
  dialog->submitButton.call({"invoke"});
  ASSERT_EQ(asked().size(), 2u);
  EXPECT_THAT(asked()[1], ::testing::StartsWith("error 错误: 提交失败: "));
  EXPECT_TRUE(dialog->window.exists());
  EXPECT_EQ(tabCount(), 0u);

  // A multi-value column the table lacks: the result comes without it, beside the warning.
  dialog->row_vars[0].set("伤害");
  dialog->result_text.call({"insert", "end", "{'无此列': 'count_ALL'}"});
  dialog->submitButton.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_FALSE(selectedTab()->ori_owercount_lumoread.has("无此列"));
  ASSERT_EQ(asked().size(), 3u);
  EXPECT_THAT(asked()[2], ::testing::StartsWith("warning 警告: 多选值列配置错误："));
  EXPECT_THAT(asked()[2], HasSubstr("无此列"));
}

TEST_F(PivotDialogWindowTest, PickerClosedByItsWindowLeavesTheBoxAndAGoneBoxIsReported) {
  const Table df = reports();
  auto dialog = TOOLS_create_pivot_tool_gui(workspace, state, df, df);
  auto first = dialog->openPicker();
  first->window.destroy();
  EXPECT_EQ(dialog->fields().result_text, "\n");

  auto second = dialog->openPicker();
  dialog->window.destroy();
  second->confirmButton.call({"invoke"});
  EXPECT_TRUE(second->window.exists());
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_THAT(asked()[0], ::testing::StartsWith("error 错误: 确认失败: "));
}

}  // namespace pivot_dialog_window_test
}  // namespace veltora::workbench
