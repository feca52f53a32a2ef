// Both two-group dialogs opened from the menu "统计工具" on a statistics table: the chi-square
// result tab, the rank-sum report, and the refusals.
#include "workbench/stattests/two_group_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/error.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/stattests/two_group.h"

namespace veltora::workbench {
namespace two_group_window_test {

using table::Column;
using table::Table;

Table statistics() {
  Table t;
  t.append("不良反应", Column::texts({"头痛", "皮疹", "恶心"}));
  t.append("甲频次", Column::int64s({10, 2, 5}));
  t.append("乙频次", Column::int64s({20, 0, 4}));
  return t;
}

Table byAge() {
  Table t;
  t.append("通用名称", Column::texts({"甲", "乙", "甲", "乙", "甲", "乙"}));
  t.append("年龄段", Column::texts({"青年", "青年", "中年", "中年", "老年", "老年"}));
  t.append("计数", Column::int64s({12, 4, 5, 5, 3, 6}));
  return t;
}

class TwoGroupWindowTest : public ToolWindowTest {
 protected:
  void openWithMenu(const Table& table) {
    auto registered = std::make_shared<WorkbenchTools>();
    registerWorkbenchTools(*registered);
    installWorkbenchTools(workspace, state, registered);
    workspace.PROGRAM_display_df_in_treeview(table);
    interp.processPendingEvents();
  }
  void pick(const std::string& cascadeLabel, const std::string& entry) {
    const ui::Menu top(ui::Widget(interp, interp.call({".", "cget", "-menu"}).str()));
    const ui::Menu menu(ui::Widget(interp, top.call({"entrycget", indexOf(top, cascadeLabel), "-menu"}).str()));
    menu.invoke(indexOf(menu, entry));
    interp.processPendingEvents();
  }
  static int indexOf(const ui::Menu& menu, const std::string& label) {
    for (int i = 0; i < menu.entryCount(); ++i)
      if (menu.entryLabel(i) == label) return i;
    ADD_FAILURE() << "no entry " << label;
    return 0;
  }
  ui::Widget windowTitled(const std::string& title) {
    for (const ui::Widget& child : ui::Widget(interp, ".").children())
      if (child.widgetClass() == "Toplevel" && interp.call({"wm", "title", child.path()}).str() == title) return child;
    return {};
  }
  static Texts labelsOf(const ui::Widget& window) {
    Texts out;
    for (const ui::Widget& child : window.children())
      if (child.widgetClass() == "TLabel") out.push_back(child.text("-text"));
    return out;
  }
};

TEST_F(TwoGroupWindowTest, ChiSquareFromTheMenuOpensAResultTab) {
  openWithMenu(statistics());
  pick("统计工具", "卡方检验(依据统计表)");
  EXPECT_NE(console.str().find(chiSquareHelpText()), std::string::npos);
  const ui::Widget window = windowTitled("卡方检验和Fisher精确检验");
  ASSERT_TRUE(window.valid());
  EXPECT_EQ(labelsOf(window), (Texts{"事件列:", "对象A阳性频次:", "对象B阳性频次:", "对象A基数:", "对象B基数:"}));

  auto d = TOOLS_drug_reaction_CH2_create_gui(workspace, state, statistics());
  EXPECT_EQ(d->reaction_dropdown.get(), "不良反应");
  EXPECT_EQ(d->a_drug_dropdown.get(), "甲频次");
  EXPECT_EQ(d->b_drug_dropdown.get(), "不良反应");
  // Empty bases: the base-count message, no tab, the dialog keeps its choices.
  d->b_drug_dropdown.set("乙频次");
  d->calculate_button.call({"invoke"});
  EXPECT_EQ(tabCount(), 1u);
  EXPECT_EQ(asked(), (Texts{"error 错误: 卡方检验: " + kBaseCountMessage}));
  EXPECT_EQ(d->b_drug_dropdown.get(), "乙频次");
  // A base below a frequency: the refusal names the row by its place and its event.
  d->a_users_entry.set("3");
  d->b_users_entry.set("100");
  d->calculate_button.call({"invoke"});
  EXPECT_EQ(tabCount(), 1u);
  EXPECT_EQ(asked().back(), "error 错误: 卡方检验: 第 1 行（头痛）的四格表 [[10, -7], [20, 80]] 无法检验（有小于 0 的计数）。");
  d->a_users_entry.set("100");
  d->b_users_entry.set("100");
  d->calculate_button.call({"invoke"});
  interp.processPendingEvents();
  ASSERT_EQ(tabCount(), 2u);
  const auto tab = selectedTab();
  EXPECT_EQ(tab->methon, "0");
  const Table& result = tab->ori_owercount_lumoread;
  EXPECT_EQ(result.columnCount(), 16u);
  EXPECT_NEAR(result.at(0, "chi2").asFloat(), 3.9216, 5e-5);

  // A one-column table opens nothing: the help text, then the refusal.
  Table one;
  one.append("A", Column::texts({"x"}));
  EXPECT_THROW(TOOLS_drug_reaction_CH2_create_gui(workspace, state, one), Error);
}

TEST_F(TwoGroupWindowTest, RankSumFromTheMenuShowsTheReport) {
  openWithMenu(byAge());
  pick("统计工具", "秩和检验(依据统计表)");
  EXPECT_NE(console.str().find(rankSumHelpText()), std::string::npos);
  ASSERT_TRUE(windowTitled("秩和检验工具").valid());

  auto d = TOOLS_rank_sum_test(workspace, state, byAge());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->column_dropdown.get(), "通用名称");
  EXPECT_EQ(d->target_dropdown.get(), "通用名称");
  EXPECT_EQ(d->element1_dropdown.values(), (Texts{"乙", "甲"}));
  EXPECT_EQ(d->element1_dropdown.get(), "");
  // At once: the group column is the target column.
  d->print_button.call({"invoke"});
  EXPECT_NE(console.str().find(kSameColumnMessage + "\n"), std::string::npos);
  // Another group column refills both lists; the chosen object stays.
  d->element1_dropdown.set("甲");
  d->column_dropdown.set("计数");
  d->column_dropdown.generate("<<ComboboxSelected>>");
  interp.processPendingEvents();
  EXPECT_EQ(d->element2_dropdown.values(), (Texts{"3", "4", "5", "6", "12"}));
  EXPECT_EQ(d->element1_dropdown.get(), "甲");
  d->column_dropdown.set("通用名称");
  d->element2_dropdown.set("乙");
  d->target_dropdown.set("年龄段");
  d->value_dropdown.set("计数");
  d->print_button.call({"invoke"});
  interp.processPendingEvents();
  const ui::Widget viewer = windowTitled("查看内容");
  ASSERT_TRUE(viewer.valid());

  // A tab of two columns: from the menu, the help, the line and the error box, no window.
  viewer.destroy();
  ui::Widget(windowTitled("秩和检验工具")).destroy();
  ui::Widget(windowTitled("秩和检验工具")).destroy();
  ASSERT_FALSE(windowTitled("秩和检验工具").valid());
  workspace.PROGRAM_display_df_in_treeview(byAge().drop({"计数"}));
  interp.processPendingEvents();
  const std::size_t before = asked().size();
  pick("统计工具", "秩和检验(依据统计表)");
  EXPECT_NE(console.str().find(rankSumHelpText() + kRankSumTooFewColumns + "\n"), std::string::npos);
  EXPECT_EQ(asked().size(), before + 1);
  EXPECT_EQ(asked().back(), "error 错误: 秩和检验: " + kRankSumTooFewColumns);
  EXPECT_FALSE(windowTitled("秩和检验工具").valid());
}

// A group column whose values cannot be put in one order (a text column with an empty cell)
// leaves both object lists as they were, reports the failure, and the dialog stays open.
TEST_F(TwoGroupWindowTest, AGroupColumnWithAGapKeepsTheObjectLists) {
  Table table = byAge();
  table.append("备注", Column::fromCells({table::Cell::text("a"), table::Cell(), table::Cell::text("b"),
                                          table::Cell::text("a"), table::Cell::text("c"), table::Cell::text("b")}));
  openWithMenu(table);
  auto d = TOOLS_rank_sum_test(workspace, state, table);
  ASSERT_TRUE(d);
  const std::size_t before = asked().size();
  d->column_dropdown.set("备注");
  d->column_dropdown.generate("<<ComboboxSelected>>");
  interp.processPendingEvents();
  EXPECT_EQ(d->element1_dropdown.values(), (Texts{"乙", "甲"}));
  EXPECT_EQ(d->element2_dropdown.values(), (Texts{"乙", "甲"}));
  ASSERT_EQ(asked().size(), before + 1);
  EXPECT_EQ(asked().back().rfind("error 错误: 比较对象列表: ", 0), 0u) << asked().back();
  EXPECT_NE(console.str().find("比较对象列表: "), std::string::npos);
  EXPECT_TRUE(windowTitled("秩和检验工具").valid());
}

}  // namespace two_group_window_test
}  // namespace veltora::workbench
