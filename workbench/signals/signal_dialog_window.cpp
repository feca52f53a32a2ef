/*
 * Builds the signal dialog, reads its fields back and runs the calculation when "确定" is pressed.
 * TOOLS_ROR_from_df_with_gui fills a shared SignalDialogWindow, and the button's command calls
 * on_submits on it. A press gathers the widgets through choices(), lets signalRequest accept or
 * refuse them, then hands the table and the accepted arguments to TOOLS_ROR_from_df. The result
 * goes to the host as a new tab, while the dialog and its table stay as they were for another
 * press.
 */
#include "workbench/signals/signal_dialog_window.h"

#include <string>

#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "workbench/signals/signal_table.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Widget;

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 550;

// Packs at once, so the order of the calls is the order of the fields in the window. `initial`
// need not be one of `entries`: the object and event fields start at "", which signalRequest
// refuses until something is chosen.
ui::Combobox field(const Widget& window, const std::string& label, const std::vector<std::string>& entries,
                   const std::string& initial) {
  ui::createWidget("label", window, {{"-text", label}}).pack();
  ui::Combobox box = ui::Combobox::create(window, entries);
  box.set(initial);
  box.pack();
  return box;
}

}  // namespace

SignalDialogChoices SignalDialogWindow::choices() const {
  SignalDialogChoices out;
  out.target = target_var.get();
  out.event = event_var.get();
  out.extraEvent = extra_event_var.get();
  out.code = code_var.get();
  out.countMode = Mcode_var.get();
  out.displayMode = dcode_var.get();
  // The default already holds four flags; without the clear the boxes' states would land behind
  // them, at indexes 4 to 7.
  out.ticked.clear();
  for (const ui::Checkbutton& box : signal_vars) out.ticked.push_back(box.checked());
  return out;
}

void SignalDialogWindow::on_submits() {
  std::ostream& console = toolConsole(state->console);
  const std::optional<SignalRequest> request = signalRequest(choices());
  if (!request) {
    console << kSignalRefusal << '\n' << std::flush;
    ui::dialogs().info("提示", std::string(kSignalRefusal));
    return;
  }
  try {
    // Nearly all the arguments are strings, so a swapped pair still compiles: with display and
    // count mode exchanged, "count" would no longer be recognised and distinct codes would be
    // counted.
    SignalTable result =
        TOOLS_ROR_from_df(df, request->target_column, request->event_column, request->extra_event_column,
                          request->code_column, request->result_mode, request->display_mode, request->count_mode);
    // The mode passed here is the tab's own ("1"), not the dialog's "结果展示" choice, which is
    // already worked into result.table. The source must be result.source rather than df: with no
    // extra event column, only it has the added category column that the result's grouping tag
    // names.
    host->PROGRAM_display_df_in_treeview(result.table, std::to_string(kSignalDisplayMode), result.source);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "信号计算失败", failure);
  }
}

std::shared_ptr<SignalDialogWindow> TOOLS_ROR_from_df_with_gui(Host& host, WorkbenchState& state,
                                                               const Table& df) {
  std::ostream& console = toolConsole(state.console);
  for (const std::string& line : signalUsageLines()) console << line << '\n';
  console << std::flush;

  auto dialog = std::make_shared<SignalDialogWindow>();
  dialog->df = df;
  // Held as plain pointers and used at every press, so the host and the state must outlive the
  // window.
  dialog->host = &host;
  dialog->state = &state;
  ui::Interp& interp = host.interp();
  // Kept above the main window, so the result tab opening there does not bury the dialog.
  dialog->window = ui::Toplevel::create(ui::mainWindow(interp));
  dialog->window.transient(ui::mainWindow(interp));
  const ui::StyleColors colors = ui::SETTING_style_UI(dialog->window, state.my_font_ch);
  dialog->window.title(std::string(kSignalDialogTitle));
  dialog->window.center(kWidth, kHeight, ui::Rounding::Down);
  const Widget& window = dialog->window;

  const std::vector<std::string> columns = df.names();
  const std::vector<std::string> choices = signalColumnChoices(columns);
  dialog->target_var = field(window, "目标对象列(如产品名称):", choices, "");
  dialog->event_var = field(window, "事件列(比如不良反应,建议先扩行):", choices, "");
  dialog->extra_event_var = field(window, "额外事件列(非必填，比如器官系统):", signalExtraEventChoices(columns), "");
  // Preset even if the table has no such column; a press then passes signalRequest and fails in
  // the calculation, which on_submits reports.
  dialog->code_var = field(window, "计数列（比如报告编码）:", choices, "报告编码");
  dialog->Mcode_var = field(window, "计算模式:", signalCountModes(), signalCountModes().front());

  ui::createWidget("label", window, {{"-text", "信号标准:"}}).pack();
  for (const SignalCriterion& criterion : signalCriteria()) {
    ui::Checkbutton box = ui::Checkbutton::create(
        window, criterion.label(), {{"-background", colors.bg_color}, {"-foreground", colors.text_color}}, false);
    box.setChecked(criterion.tickedAtOpen);
    box.widget.pack({{"-anchor", "w"}, {"-padx", 20}});
    // Position is the only link between a box and its criterion: choices() reads the boxes in this
    // order, so ticks on the first and third give {true, false, true, false}.
    dialog->signal_vars.push_back(box);
  }
  dialog->dcode_var = field(window, "结果展示:", signalDisplayModes(), "详细表");

  dialog->submitButton = ui::createWidget("ttk::button", window, {{"-text", "确定"}});
  // The captured shared_ptr keeps the dialog's state alive for later presses even if the caller
  // drops the returned handle.
  dialog->submitButton.setCommand([dialog] { dialog->on_submits(); });
  dialog->submitButton.pack({{"-pady", 20}});
  ui::createWidget("ttk::label", window,
                   {{"-text",
                     "采用报告数为基准。 如：(目标对象出现该事件的报告数量/其他对象出现该事件不良反应的报告数量)\n"
                     "/ (目标对象不出现该事件的报告数量/其他对象不出现该事件的报告数量)"}})
      .pack();
  dialog->window.fitContent(kWidth, kHeight, ui::Rounding::Down);
  return dialog;
}

}  // namespace veltora::workbench
