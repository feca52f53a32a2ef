#include "basicstats/warning/warning_window.h"

#include "basicstats/keywords/keywords_window.h"
#include "basicstats/shell/menu_model.h"
#include "basicstats/viewer/context_menus.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/dates.h"
#include "core/ui/busy.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

using table::Table;

std::shared_ptr<ReportViewer> runWarning(BrenvoState& state, ViewerHost& host, const Table& data,
                                         const std::string& dataMode, const std::string& timex) {
  try {
    const std::string& mode = dataMode;
    const std::optional<std::string> sheet = warningSheetOf(mode);
    if (!sheet) throw Error("当前模式没有预警参数：" + mode);
    const Table parameters = io::OwnFiles::sheet({state.peizhidir, kWarningWorkbook}, *sheet);
    const std::optional<table::DateTime> date = table::parseDateLenient(timex);
    if (!date) throw Error("预警日期无法识别：" + timex);
    const FaultClasses classes = libraryFaultClasses(keywordContext(state), mode);
    // The run stays on the window's thread; the main window's bar and log pane show where it is.
    WarningRun run = keti(data, parameters, mode, *date, classes, state.console, state.progress);
    if (run.noRule) {
      ui::dialogs().info(kNoRuleTitle, kNoRuleMessage);
      return nullptr;
    }
    if (run.data30.rowCount() == 0) {
      // The date defaults to today, which often lies after the export's last report.
      ui::dialogs().info("提示", emptyWindowNotice(data, *date));
      return nullptr;
    }
    return host.TABLE_tree_Level_2(run.table, 1, run.data30, {}, run.data365, dataMode);
  } catch (const std::exception& failure) {
    reportFailure(state, "预警", platform::describeFailure(failure));
    return nullptr;
  }
}

std::shared_ptr<WarningDialog> TOOLS_keti(ui::Interp& interp, BrenvoState& state, ViewerHost& host, const Table& data,
                                          const std::string& dataMode) {
  auto dialog = std::make_shared<WarningDialog>();
  dialog->data = data;
  dialog->dataMode = dataMode;
  dialog->win = ui::Toplevel::create(ui::mainWindow(interp));
  dialog->win.title("风险预警");
  dialog->win.center(350, 35);
  ui::createWidget("label", dialog->win, {{"-text", "预警日期："}}).grid({{"-row", 1}, {"-column", 0}, {"-sticky", "w"}});
  dialog->date = ui::Entry::create(dialog->win, {{"-width", 30}}, false);
  dialog->date.set(table::formatDateTime(table::today(), "%Y-%m-%d"));
  dialog->date.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "w"}});
  dialog->confirm = ui::createWidget("button", dialog->win, {{"-text", "确定"}, {"-width", 10}});
  WarningDialog* raw = dialog.get();
  dialog->confirm.setCommand([&interp, &state, &host, raw] {
    // The run stays on the window's thread; what the user clicks meanwhile is dropped.
    const ui::BusyHold busy(interp);
    runWarning(state, host, raw->data, raw->dataMode, raw->date.get());
  });
  dialog->confirm.grid({{"-row", 1}, {"-column", 3}, {"-sticky", "w"}});
  // 350 × 35 pixels cannot hold the label, the 30-character entry and the button: the window grows
  // to its content, still centred, so that "确定" can be pressed.
  dialog->win.fitContent(350, 35);
  interp.whenDestroyed(dialog->win.path(), [dialog] {});
  return dialog;
}

void installWarning(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, ViewerHost& host) {
  tools.addMenuTool(kDayWarningTool, [&interp, &state, &host](int, const MenuTarget& target) {
    TOOLS_keti(interp, state, host, target.tables.shown, target.dataMode);
  });
}

}  // namespace veltora::basicstats
