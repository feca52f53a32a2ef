// The two dialogs of the two-group tests, each opened from the menu "统计工具" on a copy of the
// current tab's table: "卡方检验和Fisher精确检验" (its "统计" opens the result table as a new tab) and
// "秩和检验工具" (its "确定" opens the report in the record viewer).
//
// Both print their help text on the console when opened. A failed command shows its console line
// and the error box "错误"; the dialog stays open with its choices. GUI thread only; each dialog's
// state lives until its window is destroyed.
#pragma once

#include <memory>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/host/state.h"

namespace veltora::workbench {

struct ChiSquareDialog {
  ui::Toplevel window;
  table::Table df;
  ui::Combobox reaction_dropdown, a_drug_dropdown, b_drug_dropdown;
  ui::Entry a_users_entry, b_users_entry;
  ui::Widget calculate_button;
};

// Prints the help text, then refuses a table of fewer than 2 columns with veltora::Error
// "DataFrame必须至少包含2列。" (no window), else opens the dialog.
std::shared_ptr<ChiSquareDialog> TOOLS_drug_reaction_CH2_create_gui(Host& host, WorkbenchState& state, table::Table df);

struct RankSumDialog {
  ui::Toplevel window;
  table::Table df;
  ui::Combobox column_dropdown, element1_dropdown, element2_dropdown, target_dropdown, value_dropdown;
  ui::Widget print_button;
};

// Prints the help block; a table of fewer than 3 columns gets the line "DataFrame must have at
// least 3 columns." and the error box, and no window (nullptr).
std::shared_ptr<RankSumDialog> TOOLS_rank_sum_test(Host& host, WorkbenchState& state, table::Table df);

}  // namespace veltora::workbench
