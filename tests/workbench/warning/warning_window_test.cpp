/*
 * Exercises the risk warning window from its parameter workbook to the result tabs, using
 * generated device reports, a temporary folder and a fixed clock. One test checks the defaults,
 * runs the dialog, follows a result row down to its reports and then enters a bad date; the other
 * opens the window on a workbook without the sheet it needs. The texts of message boxes are read
 * through asked().
 */
#include "workbench/warning/warning_window.h"

#include <gtest/gtest.h>

#include "core/io/write.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/drill_down.h"

namespace veltora::workbench::warning {
namespace warning_window_test {

using table::Cell;
using table::Column;
using table::Table;
using ui::Obj;

class WarningWindowTest : public ToolWindowTest {
 protected:
  WarningWindowTest() {
    state.peizhidir = folder.path();
    // The dialog prefills its warning date from this clock, which is why the first test can expect
    // the literal 2024-12-30.
    clock = platform::FixedClock(std::chrono::sys_days(std::chrono::year{2024} / 12 / 30) + std::chrono::hours(12));
  }
  static Table parameterSheet() {
    Table kx;
    kx.append("参数", Column::texts({"1", "2", "3", "4", "5", "6", "7", "8"}));
    kx.append("权重", Column::int64s({10, 2, 5, 3, 1, 3, 1, -2}));
    // The first three parameters have no value, the other five do. A new parameter needs one more
    // entry in each of the three columns.
    kx.append("值", Column::fromCells({Cell(), Cell(), Cell(), Cell::text("死亡|断裂"), Cell::text("过敏|渗漏"),
                                       Cell::text("起搏器"), Cell::text("口罩"), Cell::text("包装破损")}));
    return kx;
  }
  void writeWorkbook(const std::vector<std::string>& sheets) {
    std::vector<io::NamedTable> named;
    for (const std::string& sheet : sheets) named.push_back({sheet, parameterSheet()});
    io::writeXlsx(folder / kParameterWorkbook, named);
  }
  testing::TempFolder folder;
};

TEST_F(WarningWindowTest, RunsOpenRankedTabsThatDrillToReports) {
  // 器械 stands second here, so the check of the preselected sheet below shows that the dialog does
  // not simply take the first one.
  writeWorkbook({"其他", "器械"});
  const Table device = testing::generatePrepared(testing::ExportKind::Device, 400, 7);
  auto dialog = PSUR_keti_GUI(workspace, state, device);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->window.title(), "风险预警");
  EXPECT_EQ(dialog->sheets, (Texts{"其他", "器械"}));
  EXPECT_EQ(dialog->kx_basis_var->get().str(), "器械");
  EXPECT_EQ(dialog->time_window_var->get().str(), "月份窗口");
  EXPECT_EQ(dialog->time_basis_var->get().str(), "报告日期");
  EXPECT_EQ(dialog->import_se_entry.get(), "2024-12-30");

  dialog->time_window_var->set(Obj("季度窗口"));
  dialog->confirm_button.call({"invoke"});
  EXPECT_EQ(asked(), Texts{});
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_TRUE(dialog->window.exists());
  const auto tab = selectedTab();
  const Table& result = tab->ori_owercount_lumoread;
  ASSERT_EQ(result.columnCount(), 36u);
  ASSERT_GT(result.rowCount(), 0u);
  EXPECT_EQ(tab->methon, "1");
  for (size_t row = 1; row < result.rowCount(); ++row) {
    const Cell before = result.at(row - 1, "总体评分"), here = result.at(row, "总体评分");
    // Scores fall or stay equal from row to row; a pair with a missing score has no order to
    // check.
    if (!before.isNa() && !here.isNa()) {
      EXPECT_GE(before.asFloat(), here.asFloat());
    }
  }
  // A double-click on the first product opens its reports of the window.
  Texts values;
  for (size_t p = 0; p < result.columnCount(); ++p) values.push_back(result.text(0, p));
  const DrillOutcome outcome = drillDownRow(result, values, tab->methon, tab->ori);
  ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab);
  ASSERT_GT(outcome.rows.rowCount(), 0u);
  // values[3] is the fourth text of the clicked row, so this relies on the result holding the
  // product name at position 3.
  for (size_t row = 0; row < outcome.rows.rowCount(); ++row)
    EXPECT_EQ(outcome.rows.text(row, outcome.rows.position("产品名称")), values[3]);
  // The tab's table is unchanged; a second press opens a second tab.
  EXPECT_FALSE(device.has("关键字查找列"));
  dialog->confirm_button.call({"invoke"});
  EXPECT_EQ(tabCount(), 2u);

  // A warning date that is no date: the error box, no tab, the dialog stays.
  dialog->import_se_entry.set("明天");
  dialog->confirm_button.call({"invoke"});
  EXPECT_EQ(tabCount(), 2u);
  ASSERT_EQ(asked().size(), 1u);
  // rfind with position 0 matches only at the start, so the prefix is fixed and the cause after it
  // stays open.
  EXPECT_EQ(asked()[0].rfind("error 错误: 风险预警: ", 0), 0u) << asked()[0];
  EXPECT_TRUE(dialog->window.exists());
}

TEST_F(WarningWindowTest, NoDeviceSheetShowsTheErrorBoxAndNoDialog) {
  writeWorkbook({"药品"});
  const Table device = testing::generatePrepared(testing::ExportKind::Device, 20, 7);
  EXPECT_FALSE(PSUR_keti_GUI(workspace, state, device));
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_NE(asked()[0].find("器械"), std::string::npos) << asked()[0];
}

}  // namespace warning_window_test
}  // namespace veltora::workbench::warning
