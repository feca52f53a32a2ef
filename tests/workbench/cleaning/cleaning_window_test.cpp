#include "workbench/cleaning/cleaning_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/empty_inputs.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/tables/helpers_files.h"

namespace veltora::workbench {
namespace cleaning_window_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

Table abc() {
  Table t(0);
  t.append("A", Column::texts({"x", "y"}));
  t.append("B", Column::texts({"1", "2"}));
  t.append("C", Column::texts({"p", "q"}));
  return t;
}

class CleaningWindowTest : public ToolWindowTest {
 protected:
  // Selects the column-list rows of these names (in the order given) through Tcl.
  void select(const CleaningWindow& tool, const Texts& names) {
    for (const std::string& name : names) {
      for (const std::string& item : tool.tree.items()) {
        if (tool.tree.call({"item", item, "-text"}).str() == name) tool.tree.call({"selection", "add", item});
      }
    }
  }
  void type(const CleaningWindow& tool, const std::string& field, const std::string& value) {
    tool.fields.at(field).call({"delete", 0, "end"});
    tool.fields.at(field).call({"insert", 0, value});
  }
  void press(const CleaningWindow& tool, const std::string& method) { tool.buttons.at(method).call({"invoke"}); }
  Texts listed(const CleaningWindow& tool) {
    Texts out;
    for (const std::string& item : tool.tree.items()) out.push_back(tool.tree.call({"item", item, "-text"}).str());
    return out;
  }
  int viewers() {
    int count = 0;
    for (const ui::Widget& child : ui::mainWindow(interp).children()) {
      if (child.widgetClass() == "Toplevel" && ui::Toplevel(child).title() == "DataFrame 查看器") ++count;
    }
    return count;
  }
};

TEST_F(CleaningWindowTest, OpensWithItsFieldsAndLists) {
  console.str("");
  auto tool = CLEAN_table(workspace, state, abc());
  EXPECT_EQ(tool->window.title(), "数据清洗工具 V1.1");
  EXPECT_EQ(console.str().rfind(cleaningBanner(), 0), 0u);
  EXPECT_EQ(listed(*tool), (Texts{"A", "B", "C"}));
  EXPECT_EQ(tool->fields.size(), 25u);
  EXPECT_EQ(tool->buttons.size(), 29u);
  const CleaningFields fields = tool->fieldTexts();
  for (const auto& [name, value] : fields) {
    const std::string expected = name == "fill_method_combobox" ? "手工填写" : name == "fdel_column_entry2" ? "所有列|所有对象" : "";
    EXPECT_EQ(value, expected) << name;
  }
  EXPECT_EQ(ui::Combobox(tool->fields.at("xformat_entry")).values(), (Texts{"A", "B", "C"}));
  EXPECT_EQ(tool->buttons.at("加关键词").text("-text"), "找词加标");
  const std::string grid = interp.call({"grid", "info", tool->buttons.at("整体去重").path()}).str();
  EXPECT_NE(grid.find("-row 19"), std::string::npos) << grid;
  EXPECT_NE(grid.find("-column 1"), std::string::npos) << grid;
  EXPECT_EQ(cleaningGeometry(1920, 1080), "1230x630+345+225");
  EXPECT_EQ(cleaningGeometry(1024, 768), "1230x630+-103+69");
  EXPECT_EQ(cleaningGeometry(1023, 768), "1230x630+-104+69");
  tool->window.destroy();
}

// The names live in the rows' texts, so the list must show its tree column: reading `item -text`
// alone would pass with the column hidden and every row blank on the screen.
TEST_F(CleaningWindowTest, ColumnListDisplaysTheNames) {
  auto tool = CLEAN_table(workspace, state, abc());
  interp.call({"update"});
  const Texts shown = interp.call({tool->tree.path(), "cget", "-show"}).strings();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "tree"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "headings"), shown.end());
  EXPECT_EQ(tool->tree.call({"heading", "#0", "-text"}).str(), "列名");
  for (const std::string& item : tool->tree.items()) {
    const Texts box = tool->tree.call({"bbox", item, "#0"}).strings();
    ASSERT_EQ(box.size(), 4u) << item;
    EXPECT_GE(std::stoi(box[2]), 200) << item;  // the 200-pixel name column is on the screen
  }
  tool->window.destroy();
}

TEST_F(CleaningWindowTest, OperationsRecordViewAndReplay) {
  auto tool = CLEAN_table(workspace, state, abc());
  // Clicked C then A: recorded in list order.
  select(*tool, {"C", "A"});
  type(*tool, "new_column_entry", "CA");
  type(*tool, "separator_entry", "-");
  press(*tool, "复制合并");
  EXPECT_EQ(listed(*tool), (Texts{"A", "B", "C", "CA"}));
  EXPECT_TRUE(tool->tree.selection().empty());
  EXPECT_EQ(viewers(), 1);
  ASSERT_EQ(tool->session.operation_log().size(), 1u);
  EXPECT_EQ(tool->session.operation_log()[0].columns, (Texts{"A", "C"}));
  EXPECT_EQ(column(tool->session.df(), "CA"), (Texts{"x-p", "y-q"}));

  // Refusals record nothing: no selection, and an empty find text.
  press(*tool, "删除本列");
  select(*tool, {"B"});
  press(*tool, "替换字符");
  EXPECT_EQ(asked(), (Texts{"info 错误: 没有选择任何列", "info 错误: 请输入要查找的字符"}));
  EXPECT_EQ(tool->session.operation_log().size(), 1u);
  EXPECT_EQ(viewers(), 1);
  // An error the operation does not handle shows the error box; the window stays usable.
  type(*tool, "ct_entry", "(");
  press(*tool, "保留包含");
  EXPECT_EQ(asked().back().rfind("error 错误: ", 0), 0u) << asked().back();
  EXPECT_EQ(tool->session.df().rowCount(), 2u);

  press(*tool, "查看数据");
  EXPECT_EQ(viewers(), 2);
  press(*tool, "查看轨迹");
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "方法"), (Texts{"复制合并", "查看数据"}));

  // Save the trail, then replay it with 批量规整 in a second window.
  testing::TempFolder folder;
  const std::string path = (folder.path() / "轨迹.xlsx").string();
  saveTableWorkbook(path, selectedTab()->ori_owercount_lumoread);
  auto other = CLEAN_table(workspace, state, abc());
  script->answer(std::vector<std::string>{path});
  press(*other, "批量规整");
  ASSERT_EQ(other->session.operation_log().size(), 1u);
  EXPECT_EQ(other->session.operation_log()[0].method, "批量规整");
  EXPECT_EQ(column(other->session.df(), "CA"), (Texts{"x-p", "y-q"}));
  // A cancelled choice changes nothing.
  script->answer(std::vector<std::string>{});
  press(*other, "批量规整");
  EXPECT_EQ(other->session.operation_log().size(), 1u);
  // A trail file that holds nothing: the error box names it and says why, and the window's table and
  // trail stay as they were.
  const Texts before = testsupport::dump(other->session.df());
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(input.path);
    script->answer(std::vector<std::string>{input.path.string()});
    press(*other, "批量规整");
    EXPECT_EQ(asked().back(), "error 错误: 载入文件时出错: " + input.cause);
    EXPECT_EQ(other->session.operation_log().size(), 1u);
    EXPECT_EQ(testsupport::dump(other->session.df()), before);
  }
  tool->window.destroy();
  other->window.destroy();
}

}  // namespace cleaning_window_test
}  // namespace veltora::workbench
