// The 预制清洗 entries of the menu bar, run as the menu runs them, on a real workspace.
#include <gtest/gtest.h>

#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/cleaning/presets.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/library/resource_db.h"
#include "workbench/tables/helpers_files.h"

namespace veltora::workbench {
namespace preset_entries_window_test {

using table::Column;
using table::Table;
using testing::ExportKind;
using Texts = std::vector<std::string>;

// Reads the table from the source tree, so these tests replay what stands in data/library and a
// changed .tsv there can change their results. The name is given without its extension.
Table shipped(const std::string& name) {
  return readTabSeparated(std::filesystem::path(VELTORA_SOURCE_DIR) / "data" / "library" / (name + ".tsv"));
}

class PresetEntriesTest : public ToolWindowTest {
 protected:
  PresetEntriesTest() {
    // The body runs after all members are initialised, so folder.path() is valid although folder
    // is declared last. GoogleTest builds a new fixture for each test, so tabs, answers and
    // library tables do not carry over.
    registerWorkbenchTools(tools);
    state.biaozhun["器械清洗"] = shipped("lumo_器械规整-基础清洗");
    state.biaozhun["药品清洗"] = shipped("lumo_药品规整-基础清洗");
    state.biaozhun["药品PT清洗"] = shipped("lumo_药品规整-PT标准化");
    state.biaozhun["药品关键词"] = shipped("lumo_药品规整-SOC-关键词");
    state.biaozhun["药品不良反应名称规整-AI"] = shipped("lumo_药品规整-不良反应名称规整-AI");
    // The configuration folder starts empty, which is why the MedDRA entry fails until the test
    // saves a workbook there.
    state.peizhidir = folder.path();
  }
  // Runs the 预制清洗 entry `label` on `table` as the menu does (a copy).
  void run(const std::string& label, Table& table) {
    runTool(tools, menuEntryId(kMenuCleaning, label), label, HandOver::Copy, workspace, state, table, table);
  }
  std::size_t errorBoxes() const {
    std::size_t count = 0;
    // Each comparison adds 0 or 1. The sum covers all questions asked so far in the test, so it
    // grows from run to run and is not reset.
    for (const auto& question : script->asked()) count += question.kind == "error";
    return count;
  }

  WorkbenchTools tools;
  testing::TempFolder folder;
};

TEST_F(PresetEntriesTest, TrailsReplayOnACopyAndOpenATab) {
  Table device = testing::generateExport(ExportKind::Device, 50);
  const std::size_t columns = device.columnCount();
  run("○器械预制-基础清洗-标准库", device);
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_TRUE(selectedTab()->ori_owercount_lumoread.has("---器械数据规整---"));
  EXPECT_EQ(device.columnCount(), columns);  // the bar's table is not changed

  Table drug = testing::generateExport(ExportKind::Drug, 50);
  run("●药品预制-基础清洗-标准库", drug);
  // Taken by value, because each later run opens and selects another tab. The following entries
  // all start from this cleaned table, not from each other's results.
  Table cleaned = selectedTab()->ori_owercount_lumoread;
  run("● 药品预制-PT标准化清洗-标准库", cleaned);
  run("● 药品预制-赋SOC（PT扩行-关键词法-标准库）", cleaned);
  const Table marked = selectedTab()->ori_owercount_lumoread;
  // Holds if at least one of the 50 reports names several reactions, since the split gives each
  // name its own row.
  EXPECT_GT(marked.rowCount(), cleaned.rowCount());
  run("● 药品预制-加SOC（PT扩行-调用历史知识库）", cleaned);
  EXPECT_TRUE(selectedTab()->ori_owercount_lumoread.has("SOC"));
  // One tab for each run so far: device, drug, PT, keywords and history.
  EXPECT_EQ(tabCount(), 5u);
  EXPECT_EQ(errorBoxes(), 0u);

  // Without the MedDRA workbook: the error box, and no tab.
  run("● 药品预制-加SOC（PT扩行-MedDRA法）", cleaned);
  EXPECT_EQ(tabCount(), 5u);
  ASSERT_EQ(errorBoxes(), 1u);
  EXPECT_NE(asked().back().find(kMeddraWorkbook), std::string::npos) << asked().back();
  // One PT is enough, as names without a match do not stop the join. Entry and input equal those
  // of the failed run, so the sixth tab is due to the workbook alone.
  Table meddra(0);
  meddra.append("PT", Column::texts({"皮疹"}));
  meddra.append("SOC", Column::texts({"皮肤及皮下组织类疾病"}));
  saveTableWorkbook(folder.path() / kMeddraWorkbook, meddra);
  run("● 药品预制-加SOC（PT扩行-MedDRA法）", cleaned);
  EXPECT_EQ(tabCount(), 6u);
  run("以药品定制模式打开（不执行规整）", cleaned);
  EXPECT_EQ(selectedTab()->methon, "psur");
}

TEST_F(PresetEntriesTest, CustomTrailFilesReplayOrOpenNothing) {
  Table df(0);
  df.append("A", Column::texts({"x", "y"}));
  Table trail(0);
  trail.append("方法", Column::texts({"复制合并"}));
  // The cells hold Python-style literals as text, which the replay parses.
  trail.append("作用列", Column::texts({"['A']"}));
  trail.append("参数", Column::texts({"{'new_column_name': 'B', 'separator': ''}"}));
  const std::string path = (folder.path() / "轨迹.xlsx").string();
  saveTableWorkbook(path, trail);
  // The answer must be queued before the run that asks for the file. An empty list, as in the
  // second run, stands for no file chosen.
  script->answer(std::vector<std::string>{path});
  run("自定义标准清洗(字典任务)", df);
  ASSERT_EQ(tabCount(), 1u);
  // Merging a single column with an empty separator amounts to copying it.
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "B"), (Texts{"x", "y"}));
  script->answer(std::vector<std::string>{});
  run("自定义标准清洗(字典任务)", df);
  EXPECT_EQ(tabCount(), 1u);
  EXPECT_FALSE(df.has("B"));
}

}  // namespace preset_entries_window_test
}  // namespace veltora::workbench
