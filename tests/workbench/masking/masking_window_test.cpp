/*
 * Runs the masking window and the menu restore from click to result, with the dialogs answered by
 * a script. Each test queues its answer before the call that opens the dialog, then checks the
 * files on disk, the message boxes, the console and the opened tab. The table in that tab,
 * together with the key file written beside the workbook, is what the restore takes in. Boxes and
 * tabs add up within a test, so later counts build on earlier steps.
 */
#include "workbench/masking/masking_window.h"

#include <gtest/gtest.h>

#include "core/platform/files.h"
#include "workbench/masking/masking_engine.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"

namespace veltora::workbench {
namespace masking_window_test {

using testsupport::dump;
using testsupport::F;
using testsupport::M;
using testsupport::make;
using testsupport::T;
namespace fs = std::filesystem;

class MaskingWindowTest : public ToolWindowTest {
 protected:
  // The folder member is constructed before this body runs, so its path already exists here. The
  // window creates its maskname.xml in csdir, which keeps that file inside the temporary folder.
  MaskingWindowTest() { state.csdir = folder.path(); }
  testing::TempFolder folder;
};

TEST_F(MaskingWindowTest, MasksWritesBothFilesAndRestores) {
  const table::Table reports = make({{"报告编码", {F(12345), F(67890), M()}},
                                     {"单位名称", {T("南江医院"), T("清河医院"), T("南江医院")}},
                                     {"使用过程", {T("南江医院医生张三发现"), T("无"), M()}}});
  auto window = CLEAN_DataMaskingApp(workspace, reports);
  EXPECT_EQ(window->root.title(), "数据脱敏工具");
  EXPECT_TRUE(fs::exists(folder / "maskname.xml"));
  // Numbers turn into text with their decimal, 12345 into "12345.0". The missing cell also prints
  // as "nan", so the next check shows that it is still missing and not that word.
  EXPECT_EQ(testsupport::column(window->data, "报告编码"), (Texts{"12345.0", "67890.0", "nan"}));
  EXPECT_TRUE(window->data.column("报告编码").isMissing(2));

  // No column is selected yet, so the call stops at the warning and needs no file name from the
  // script.
  window->mask_data();
  EXPECT_EQ(asked(), Texts{"warning 提示: 请选择需要脱敏的列！"});
  window->extra_options.set(std::string(kMaskOptionNames));
  window->toggle_extra_fields();
  EXPECT_TRUE(window->extraFieldsShown());
  selectRows(window->tree, {"单位名称"});
  // The answer has no extension: the workbook gains .xlsx, and the key file takes its name from
  // the same stem.
  script->answer(std::string((folder / "报告").string()));
  window->mask_data();
  const fs::path workbook = folder / "报告.xlsx";
  const fs::path keys = folder / "masking_keys_报告.json";
  ASSERT_TRUE(fs::exists(workbook));
  ASSERT_TRUE(fs::exists(keys));
  EXPECT_EQ(asked().back(), "info 完成: 文件已保存至:\n" + workbook.string() + "\n密钥已保存至:\n" + keys.string());
  EXPECT_DOUBLE_EQ(window->progress.value(), 100.0);
  ASSERT_EQ(tabCount(), 1u);
  const table::Table masked = selectedTab()->ori_owercount_lumoread;
  // The name match takes 张 and the two characters after it, so 张三发 goes and only 现 is left.
  EXPECT_EQ(masked.text(0, 2), "XXX医生XXX现");
  // Equal values share one pseudonym.
  EXPECT_EQ(masked.text(0, 1), masked.text(2, 1));
  // The dump has a header line and three rows; the caller's table must come through the masking
  // unchanged.
  EXPECT_EQ(dump(reports).size(), 4u);
  EXPECT_EQ(testsupport::column(reports, "单位名称"), (Texts{"南江医院", "清河医院", "南江医院"}));

  // Restore on the masked tab's table.
  script->answer(std::string(keys.string()));
  CLEAN_restore_data(workspace, masked);
  ASSERT_EQ(tabCount(), 2u);
  EXPECT_EQ(testsupport::column(selectedTab()->ori_owercount_lumoread, "单位名称"), (Texts{"南江医院", "清河医院", "南江医院"}));
  EXPECT_NE(console.str().find("完成 数据恢复成功！"), std::string::npos);
  // A key file that is no JSON: the error box, no tab.
  platform::writeFileAtomically(folder / "bad.json", "{");
  script->answer(std::string((folder / "bad.json").string()));
  CLEAN_restore_data(workspace, masked);
  // Only the fixed opening is compared, since the text after it depends on the parse error.
  EXPECT_EQ(asked().back().rfind("error 错误: 密钥文件读取失败:\n", 0), 0u);
  EXPECT_EQ(tabCount(), 2u);
}

// The restore from the menu with four key files: its own (every cell back, the plain console line),
// one that fits only some cells (the tab, and the count of emptied cells per column), one of another
// table and one that lists a column the table lacks (the error box naming the key file and the
// column, no tab, the console line too).
TEST_F(MaskingWindowTest, RestoreSaysWhenTheKeyFileDoesNotFit) {
  const table::Table reports = make({{"单位名称", {T("南江医院"), T("清河医院"), T("南江医院")}}, {"产品名称", {T("甲"), T("乙"), M()}}});
  const MaskedTable masked = pseudonymise(reports, {"单位名称"}, true);
  const fs::path own = folder / "masking_keys_报告.json";
  const fs::path other = folder / "masking_keys_别的.json";
  const fs::path absent = folder / "masking_keys_缺列.json";
  platform::writeFileAtomically(own, keyFileText(masked.keys));
  // A second run draws new random pseudonyms, so this file lists the same column and values but
  // matches no cell.
  platform::writeFileAtomically(other, keyFileText(pseudonymise(reports, {"单位名称"}, true).keys));
  platform::writeFileAtomically(absent, keyFileText(pseudonymise(reports, {"产品名称"}, true).keys));
  table::Table partly = masked.table;
  // Rows 0 and 2 still hold pseudonyms, so the column fits and only this cell is emptied.
  partly.set(1, 0, table::Cell::text("手改的值"));
  const auto restore = [&](const table::Table& data, const fs::path& keys) {
    // Clearing first lets the exact comparisons below see the output of one restore.
    console.str("");
    script->answer(keys.string());
    CLEAN_restore_data(workspace, data);
  };

  restore(masked.table, own);
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_EQ(testsupport::column(selectedTab()->ori_owercount_lumoread, "单位名称"), (Texts{"南江医院", "清河医院", "南江医院"}));
  EXPECT_EQ(console.str(), "完成 数据恢复成功！\n");

  restore(partly, own);
  ASSERT_EQ(tabCount(), 2u);
  EXPECT_EQ(testsupport::column(selectedTab()->ori_owercount_lumoread, "单位名称"), (Texts{"南江医院", "nan", "南江医院"}));
  EXPECT_EQ(console.str(), "完成 数据恢复成功！其中不是密钥文件中脱敏值的单元格已置为空：'单位名称' 1 个\n");

  const std::pair<fs::path, std::string> unfit[] = {
      {other, "列 '单位名称' 中没有一个单元格是该密钥文件的脱敏值"},
      {absent, "表格中没有列 '产品名称'"},
  };
  for (const auto& [keys, cause] : unfit) {
    SCOPED_TRACE(keys.filename().string());
    // Dropping 产品名称 makes the last key file name a column the table lacks.
    const table::Table withoutProduct = masked.table.select({"单位名称"});
    restore(withoutProduct, keys);
    const std::string told = "脱敏恢复失败: 密钥文件 " + keys.string() + " 与当前表格不符：" + cause;
    EXPECT_EQ(asked().back(), "error 错误: " + told);
    EXPECT_EQ(console.str(), told + "\n");
    // Still the two tabs from the successful restores above.
    EXPECT_EQ(tabCount(), 2u);
  }
}

}  // namespace masking_window_test
}  // namespace veltora::workbench
