// The workbench `tarnix`: finds its folders, opens the resource library, loads the standard tables
// and shows the welcome table in its main window until that window is closed.
#include <iostream>
#include <memory>

#include "core/platform/paths.h"
#include "core/ui/background_errors.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/start_failure.h"
#include "core/ui/style.h"
#include "core/ui/tasks.h"
#include "core/ui/widgets.h"
#include "workbench/frame/library_notice.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/start_up.h"
#include "workbench/frame/workspace_window.h"

namespace platform = veltora::platform;
namespace ui = veltora::ui;
namespace workbench = veltora::workbench;

int main() {
  std::cout << std::unitbuf;  // console lines appear as they are written
  // The interpreter outlives the start-up, so that a start that fails says why in a box.
  std::unique_ptr<ui::Interp> tk;
  try {
    tk = std::make_unique<ui::Interp>();
    ui::Interp& interp = *tk;
    ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    // A script of Tk's that fails says so in Chinese, its details on the console.
    ui::handleBackgroundErrors(interp);
    // A failure that escapes a handler ends that handler only; it is reported on the console.
    interp.setErrorHandler([](const std::string& message) { std::cout << message << std::endl; });
    // The main window stays hidden until the workspace shows the first tab; until then it only owns
    // the start-up's message box and folder dialog.
    ui::Toplevel(ui::mainWindow(interp)).withdraw();

    workbench::StartUpEnvironment environment;
    environment.programFolder = platform::programFolder();
    environment.dialogs = &ui::dialogs();
    environment.console = &std::cout;
    environment.chooseFont = [] { return ui::ORI_get_font(); };
    environment.workbookReader = workbench::firstSheetReader();
    environment.sheetReader = workbench::programSheetReader();
    std::unique_ptr<workbench::WorkbenchState> state = workbench::runStartUp(environment);

    workbench::Workspace workspace(interp, *state);
    auto tools = std::make_shared<workbench::WorkbenchTools>();
    workbench::registerWorkbenchTools(*tools);
    workbench::installWorkbenchTools(workspace, *state, tools);
    workbench::sayLibraryShortfall(interp, *state);
    workspace.PROGRAM_display_df_in_treeview(state->default_data, workbench::kPlainMode, state->default_data);
  } catch (const std::exception& failure) {
    ui::reportStartFailure(std::cout, failure, tk.get());
    ui::endProgram(1);
  }
  tk.reset();
  ui::endProgram(0);
}
