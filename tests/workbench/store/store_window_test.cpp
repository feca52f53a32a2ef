#include "workbench/store/store_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/io/write.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "workbench/library/resource_db.h"
#include "tests/workbench/tool_window_fixture.h"

namespace veltora::workbench {
namespace store_window_test {

using testsupport::dump;
using testsupport::I;
using testsupport::make;
using testsupport::T;

class StoreWindowTest : public ToolWindowTest {
 protected:
  Texts listed(const StoreWindow& window) const {
    Texts out;
    for (const std::string& item : window.tree.items()) out.push_back(window.tree.values(item).at(0));
    return out;
  }
  void select(StoreWindow& window, const Texts& names) {
    window.tree.select({});
    selectRows(window.tree, names);
    interp.call({"update"});
  }
};

TEST_F(StoreWindowTest, StoresRenamesRemovesAndJoins) {
  const table::Table reports = make({{"id", {I(1), I(2)}}, {"产品名称", {T("a"), T("b")}}});
  const table::Table extra = make({{"编号", {I(2), I(3)}}, {"说明", {T("x"), T("y")}}});
  auto first = PROGRAM__temp_save_df(workspace, reports);
  auto second = PROGRAM__temp_save_df(workspace, extra);
  EXPECT_NE(console.str().find("功能说明："), std::string::npos);
  EXPECT_EQ(first->mroot.title(), "表单暂存和合并");

  first->entry.set("  报告  ");
  first->save_file();
  EXPECT_EQ(listed(*first), Texts{"报告"});
  EXPECT_EQ(first->entry.get(), "");
  first->entry.set("报告");
  first->save_file();
  EXPECT_EQ(asked(), Texts{"warning 警告: 该名称已存在，请另选名称。"});
  EXPECT_EQ(first->entry.get(), "报告");
  second->entry.set("补充");
  second->save_file();
  second->entry.set("旧名");
  second->save_file();
  EXPECT_EQ(state.global_dfs.names(), (Texts{"报告", "补充", "旧名"}));
  EXPECT_EQ(listed(*first), Texts{"报告"});  // the other window refills only after its own actions

  // Rename moves the entry to the end; remove asks first.
  second->refresh_tree();
  select(*second, {"补充"});
  script->answer(std::string(" 附表"));
  second->rename_file();
  EXPECT_EQ(listed(*second), (Texts{"报告", "旧名", " 附表"}));
  select(*second, {"旧名"});
  script->answer(false);
  second->remove_file();
  EXPECT_EQ(state.global_dfs.size(), 3u);
  select(*second, {"旧名"});
  script->answer(true);
  second->remove_file();
  EXPECT_EQ(listed(*second), (Texts{"报告", " 附表"}));

  // 按行拼接: the rows of the selected tables in list order, under the first table's names.
  select(*second, {" 附表", "报告"});
  EXPECT_EQ(second->entry.get(), "");
  second->entry.set("按行");
  second->concat_files();
  ASSERT_TRUE(state.global_dfs.find("按行"));
  EXPECT_EQ(dump(*state.global_dfs.find("按行")), (Texts{"id | 产品名称", "1 | a", "2 | b", "2 | x", "3 | y"}));

  // 按列拼接 through "追列合并": the key lists follow the table choosers.
  select(*second, {"报告", " 附表"});
  second->entry.set("按列");
  auto merge = second->merge_files();
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->main_file.get(), "报告");
  EXPECT_EQ(merge->right_on_menu.values(), (Texts{"编号", "说明"}));
  merge->on_ok();
  EXPECT_EQ(asked().back(), "error 错误: 请选择合并依据列。");
  merge->left_on_menu.set("id");
  merge->right_on_menu.set("编号");
  merge->main_file.set("不存在");
  merge->on_ok();
  EXPECT_EQ(asked().back(), "error 错误: 选择的表单不存在。");
  merge->main_file.set("报告");
  merge->update_columns();
  merge->on_ok();
  EXPECT_FALSE(merge->merge_root.exists());
  ASSERT_TRUE(state.global_dfs.find("按列"));
  EXPECT_EQ(dump(*state.global_dfs.find("按列")), (Texts{"id | 产品名称 | 编号 | 说明", "1 | a | nan | nan", "2 | b | 2 | x"}));
  EXPECT_EQ(state.global_dfs.names().back(), "按列");

  // The names are on the screen: the tree column is shown and every row's name cell has a place.
  interp.call({"update"});
  const Texts shown = second->tree.call({"cget", "-show"}).strings();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "tree"), shown.end());
  for (const std::string& item : second->tree.items()) {
    EXPECT_EQ(second->tree.call({"item", item, "-text"}).str(), second->tree.values(item).at(0));
    const Texts box = second->tree.call({"bbox", item, "#0"}).strings();
    ASSERT_EQ(box.size(), 4u) << item;
    EXPECT_GT(std::stoi(box[2]), 100) << item;
  }

  // A double-click opens the first selected table as a tab; the stored tables are unchanged.
  select(*second, {"报告"});
  second->on_double_click();
  EXPECT_EQ(tabCount(), 1u);
  EXPECT_EQ(dump(selectedTab()->ori_owercount_lumoread), dump(reports));
  EXPECT_EQ(dump(*state.global_dfs.find("报告")), dump(reports));
}

// Two windows on one store: a row of A that B has since removed or renamed names no table. Every
// command on it says so in its error box and changes nothing ("按列拼接" on it used to end the
// workbench, and later did nothing without a word).
TEST_F(StoreWindowTest, EveryCommandOnARowAnotherWindowRemovedOrRenamedSaysSo) {
  const table::Table one = make({{"id", {I(1)}}});
  const table::Table two = make({{"id", {I(1)}}, {"说明", {T("x")}}});
  // Presses the store window's button labelled `label` as a click would.
  const auto press = [&](const StoreWindow& window, const std::string& label) {
    for (const ui::Widget& child : ui::Widget(interp, window.mroot.path()).children()) {
      for (const ui::Widget& button : child.children()) {
        if (button.widgetClass() == "TButton" && button.text("-text") == label) button.call({"invoke"});
      }
    }
    interp.call({"update"});
  };
  struct Command {
    const char* name;
    Texts rows;
    std::function<void(StoreWindow&)> run;
    std::string box;
  };
  const std::vector<Command> commands = {
      {"按列拼接", {"t1", "t2"}, [&](StoreWindow& a) { press(a, "按列拼接"); }, "error 错误: 按列拼接失败: 表单 't1' 已不在存储中"},
      {"按行拼接", {"t2", "t1"}, [&](StoreWindow& a) { press(a, "按行拼接"); }, "error 错误: 按行拼接失败: 表单 't1' 已不在存储中"},
      {"double-click", {"t1"}, [](StoreWindow& a) { a.on_double_click(); }, "error 错误: 打开表单失败: 表单 't1' 已不在存储中"},
      {"重命名", {"t1"}, [](StoreWindow& a) { a.rename_file(); }, "error 错误: 重命名失败: 表单 't1' 已不在存储中"},
      {"移除", {"t1"}, [](StoreWindow& a) { a.remove_file(); }, "error 错误: 移除失败: 表单 't1' 已不在存储中"},
  };
  for (const bool removed : {true, false}) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(removed ? "removed, " : "renamed, ") + command.name);
      state.global_dfs = TableStore();
      auto a = PROGRAM__temp_save_df(workspace, one);
      auto b = PROGRAM__temp_save_df(workspace, two);
      a->entry.set("t1");
      a->save_file();
      a->df = two;
      a->entry.set("t2");
      a->save_file();
      b->refresh_tree();
      select(*b, {"t1"});
      if (removed) {
        script->answer(true);
        b->remove_file();
      } else {
        script->answer(std::string("t9"));
        b->rename_file();
      }
      const Texts storedBefore = state.global_dfs.names();
      select(*a, command.rows);
      EXPECT_EQ(listed(*a), (Texts{"t1", "t2"}));
      a->entry.set("新表");
      const std::size_t windowsBefore = ui::mainWindow(interp).children().size();
      const std::size_t askedBefore = asked().size();
      command.run(*a);
      interp.call({"update"});
      EXPECT_EQ(state.global_dfs.names(), storedBefore);
      EXPECT_EQ(ui::mainWindow(interp).children().size(), windowsBefore);  // no "追列合并" window
      EXPECT_EQ(tabCount(), 0u);
      ASSERT_EQ(asked().size(), askedBefore + 1);  // no question first: the box is all
      EXPECT_EQ(asked().back(), command.box);
      EXPECT_NE(console.str().find(command.box.substr(std::string("error 错误: ").size())), std::string::npos);
      a->mroot.destroy();
      b->mroot.destroy();
    }
  }
}

// "追列合并" open while another store window removes one of its tables: "确定" says so and stores
// nothing; the window stays for another choice.
TEST_F(StoreWindowTest, ColumnMergeOkOnATableRemovedMeanwhileSaysSo) {
  state.global_dfs = TableStore();
  auto a = PROGRAM__temp_save_df(workspace, make({{"id", {I(1)}}}));
  a->entry.set("t1");
  a->save_file();
  a->df = make({{"id", {I(1)}}, {"说明", {T("x")}}});
  a->entry.set("t2");
  a->save_file();
  select(*a, {"t1", "t2"});
  a->entry.set("新表");
  auto merge = a->merge_files();
  ASSERT_TRUE(merge);
  merge->left_on_menu.set("id");
  merge->right_on_menu.set("id");
  state.global_dfs.remove("t2");
  merge->on_ok();
  EXPECT_EQ(asked().back(), "error 错误: 按列拼接失败: 表单 't2' 已不在存储中");
  EXPECT_EQ(state.global_dfs.names(), Texts{"t1"});
  EXPECT_TRUE(merge->merge_root.exists());
}

TEST_F(StoreWindowTest, AppendMergeExtendsTheTabTableWithWorkbookColumns) {
  testing::TempFolder folder;
  const std::filesystem::path workbook = folder / "追加.xlsx";
  const std::vector<io::NamedTable> sheets{
      {"Sheet1", make({{"编号", {I(2), I(2), I(9)}}, {"产品名称", {T("p"), T("q"), T("r")}}, {"型号", {T("X"), T("Y"), T("Z")}}})},
      {"Sheet2", make({{"别的", {I(1)}}})}};
  io::writeXlsx(workbook, sheets);
  const table::Table tab = make({{"id", {I(1), I(2)}}, {"产品名称", {T("a"), T("b")}}});

  EXPECT_FALSE(PROGRAM_merge_dataframes(workspace, tab));
  EXPECT_EQ(asked().back(), "error 错误: 未提供文件名!");
  script->answer(workbook.string());
  auto window = PROGRAM_merge_dataframes(workspace, tab);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->get_selected_columns().second, (Texts{"编号", "产品名称", "型号"}));
  window->main_key.set("id");
  window->on_ok();
  EXPECT_EQ(asked().back(), "error 错误: 没有正确选择列。");
  window->append_key.set("编号");
  window->on_ok();  // 产品名称 in both: the question, answered no
  EXPECT_EQ(asked().back().rfind("yesno 重复列警告: 发现 1 个重复列:\n\n产品名称", 0), 0u);
  EXPECT_TRUE(window->bsroot.exists());
  window->append_listbox.call({"selection", "clear", 1});
  window->on_ok();  // only the first row of key 2 takes part
  EXPECT_FALSE(window->bsroot.exists());
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_EQ(dump(selectedTab()->ori_owercount_lumoread), (Texts{"id | 产品名称 | 编号 | 型号", "1 | a | nan | nan", "2 | b | 2 | X"}));
  EXPECT_EQ(dump(tab), (Texts{"id | 产品名称", "1 | a", "2 | b"}));
}

}  // namespace store_window_test
}  // namespace veltora::workbench
