// The risk early-warning dialog "风险预警": the warning date (today, from the program clock), the
// time window, the date basis and the parameter set (a sheet of lumo_WarningParameters.xlsx in the
// resource-library folder, "器械" chosen). "确定" reads the chosen sheet afresh, runs the warning on
// a copy of the dialog's table and opens the ranked products as a new tab whose rows drill down to
// the current window's reports; the dialog stays open for further runs.
//
// A workbook that is missing or has no sheet "器械" shows "错误" and opens no dialog; a failing run
// shows "错误" with its cause. No grab, no event loop of its own. GUI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"

namespace veltora::workbench::warning {

inline constexpr const char* kParameterWorkbook = "lumo_WarningParameters.xlsx";

struct WarningDialog {
  Host* host = nullptr;
  table::Table data;  // the table the dialog was opened with
  std::filesystem::path folder;  // the configuration folder, which holds kParameterWorkbook
  std::vector<std::string> sheets;

  ui::Toplevel window;
  ui::Entry import_se_entry;
  std::shared_ptr<ui::Variable> time_window_var, time_basis_var, kx_basis_var;
  ui::Widget time_window_menu, time_basis_menu, kx_basis_menu, confirm_button;

  // The button's command: one warning run with the inputs as they stand.
  void run();
};

// Opens the dialog on `data`; nullptr (after the error box) when the workbook cannot be used.
std::shared_ptr<WarningDialog> PSUR_keti_GUI(Host& host, const WorkbenchState& state, const table::Table& data);

}  // namespace veltora::workbench::warning
