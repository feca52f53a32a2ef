/*
 * Opens a dialog that collects a date and three menu choices, then turns them into one engine run
 * for each button press. The opening function checks the parameter workbook before it builds any
 * widget, so a failed check leaves no half-built window behind. The menus write into Tcl variables
 * held by the shared dialog object, and the button's command reads them back when pressed. Both
 * entry points catch exceptions themselves and report them through the host's console.
 */
#include "workbench/warning/warning_window.h"

#include <algorithm>

#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "core/ui/dialogs.h"
#include "workbench/host/tool_windows.h"
#include "workbench/warning/warning_engine.h"

namespace veltora::workbench::warning {

using table::Table;
using ui::Obj;

namespace {

constexpr const char* kAction = "风险预警";

// A classic option menu on `variable` listing `values`.
ui::Widget optionMenu(const ui::Widget& parent, const std::string& name, const ui::Variable& variable,
                      const std::vector<std::string>& values) {
  // The child path is built by hand because tk_optionMenu creates the widget itself: parent ".w"
  // and name "time_basis" give ".w.time_basis". The returned Widget only wraps that path.
  const std::string path = parent.path() + "." + name;
  std::vector<Obj> words = {"tk_optionMenu", path, variable.name()};
  // Each value is its own argument, so a sheet name containing spaces stays one menu entry.
  for (const std::string& value : values) words.emplace_back(value);
  parent.interp().call(words);
  return ui::Widget(parent.interp(), path);
}

}  // namespace

void WarningDialog::run() {
  try {
    const Table kx = io::OwnFiles::sheet({folder, kParameterWorkbook}, kx_basis_var->get().str());
    // The date text goes in as typed; keti throws on an unreadable date, and the handler below
    // reports it before any tab is opened.
    const WarningResult result = keti(import_se_entry.get(), time_window_var->get().str(), time_basis_var->get().str(),
                                      data, kx, host->console());
    host->PROGRAM_display_df_in_treeview(result.result, "1", result.data30);
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), kAction, failure);
  }
}

std::shared_ptr<WarningDialog> PSUR_keti_GUI(Host& host, const WorkbenchState& state, const Table& data) {
  auto d = std::make_shared<WarningDialog>();
  // Kept as a raw pointer and used on every later run, so the host must outlive the dialog.
  d->host = &host;
  d->data = data;
  d->folder = state.peizhidir;
  try {
    d->sheets = io::OwnFiles::sheetNames({d->folder, kParameterWorkbook});
    // This sheet must exist because the parameter menu is preset to it further down.
    if (std::find(d->sheets.begin(), d->sheets.end(), "器械") == d->sheets.end())
      throw Error("预警参数文件没有工作表“器械”");
    // The table is discarded; the read is there so that a failure shows up now, not at the first
    // run.
    io::OwnFiles::sheet({d->folder, kParameterWorkbook}, std::string("器械"));
  } catch (const std::exception& failure) {
    reportCommandFailure(host.console(), kAction, failure);
    return nullptr;
  }
  ui::Interp& interp = host.interp();
  d->window = openToolWindow(interp, state.my_font_ch, kAction, 250, 250);
  const ui::Widget& w = d->window;
  const ui::Options pad = {{"-padx", 10}, {"-pady", 10}, {"-sticky", "w"}};
  const auto place = [&](const ui::Widget& widget, int row, int column, bool padded = true) {
    ui::Options options = {{"-row", row}, {"-column", column}};
    if (padded) options.insert(options.end(), pad.begin(), pad.end());
    else options.push_back({"-sticky", "w"});
    widget.grid(options);
  };
  place(ui::createWidget("label", w, {{"-text", "预警日期："}}), 1, 0);
  d->import_se_entry = ui::Entry::create(w, {{"-width", 30}}, false);
  d->import_se_entry.set(table::formatDateTime(table::today(), "%Y-%m-%d"));
  place(d->import_se_entry, 1, 1, false);

  // The variables come before the menus, which bind to them by name. The window and basis texts
  // are passed unchanged to keti, so they must stay spellings it knows.
  d->time_window_var = std::make_shared<ui::Variable>(interp, Obj("月份窗口"));
  d->time_basis_var = std::make_shared<ui::Variable>(interp, Obj("报告日期"));
  d->kx_basis_var = std::make_shared<ui::Variable>(interp, Obj("器械"));
  place(ui::createWidget("label", w, {{"-text", "请选择时间窗："}}), 2, 0);
  d->time_window_menu = optionMenu(w, "time_window", *d->time_window_var, {"月份窗口", "季度窗口", "所有数据"});
  place(d->time_window_menu, 2, 1);
  place(ui::createWidget("label", w, {{"-text", "请选择时间依据："}}), 3, 0);
  d->time_basis_menu = optionMenu(w, "time_basis", *d->time_basis_var, {"报告日期", "发生日期"});
  place(d->time_basis_menu, 3, 1);
  place(ui::createWidget("label", w, {{"-text", "请选择预警参数："}}), 4, 0);
  d->kx_basis_menu = optionMenu(w, "kx_basis", *d->kx_basis_var, d->sheets);
  place(d->kx_basis_menu, 4, 1);
  d->confirm_button = ui::createWidget("button", w, {{"-text", "确定"}, {"-width", 10}});
  // Capturing the shared pointer keeps the dialog state alive for as long as the command exists,
  // even if the caller drops the returned pointer.
  d->confirm_button.setCommand([d] { d->run(); });
  place(d->confirm_button, 5, 1);
  d->window.center(250, 250, ui::Rounding::TowardZero);
  d->window.fitContent(250, 250, ui::Rounding::TowardZero);
  return d;
}

}  // namespace veltora::workbench::warning
