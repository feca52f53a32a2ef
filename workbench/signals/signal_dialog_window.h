// The signal-detection dialog on a table, "ROR和PRR计算器": the object, event, extra event and count
// columns, the counting mode, the four signal criteria and the result display; "确定" runs
// TOOLS_ROR_from_df on the dialog's table and opens the signal table as a workspace tab whose source
// table is the one the calculation counted, so its rows drill down to the reports behind them.
//
// A press with a column field not chosen writes "请选择所有选项后再提交" to the console and shows it in
// the box "提示"; a failing calculation shows the error box "错误" with its cause and the same
// console line. Either way nothing opens and the dialog keeps its choices; it stays open for further
// runs until the user closes it.
//
// GUI thread only. Every opening makes an independent window whose state lives until the window is
// destroyed (the returned handle only names the widgets).
#pragma once

#include <memory>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/signals/signal_dialog_model.h"
#include "workbench/host/host.h"

namespace veltora::workbench {

struct SignalDialogWindow {
  ui::Toplevel window;
  ui::Combobox target_var;
  ui::Combobox event_var;
  ui::Combobox extra_event_var;
  ui::Combobox code_var;
  ui::Combobox Mcode_var;
  std::vector<ui::Checkbutton> signal_vars;  // in criteria order
  ui::Combobox dcode_var;
  ui::Widget submitButton;

  table::Table df;
  Host* host = nullptr;
  WorkbenchState* state = nullptr;

  // The fields as the user left them.
  SignalDialogChoices choices() const;
  // 确定.
  void on_submits();
};

// Writes the usage text to the console and opens the dialog on `df`.
std::shared_ptr<SignalDialogWindow> TOOLS_ROR_from_df_with_gui(Host& host, WorkbenchState& state,
                                                               const table::Table& df);

}  // namespace veltora::workbench
