// The basic-statistics tool `brenvo`: builds its main window, settles setting.cfg and the
// configuration folder (seeding a newly chosen one), then runs until the main window is closed.
#include <iostream>
#include <memory>

#include "basicstats/charts/charts_window.h"
#include "basicstats/cleaning/cleaning_window.h"
#include "basicstats/evaluation/evaluation_window.h"
#include "basicstats/importing/importing_window.h"
#include "basicstats/keywords/keywords_window.h"
#include "basicstats/statistics/statistics_window.h"
#include "basicstats/viewer/viewer_window.h"
#include "basicstats/shell/descriptor.h"
#include "basicstats/toolbox/toolbox_window.h"
#include "basicstats/warning/warning_window.h"
#include "basicstats/shell/helper_window.h"
#include "basicstats/shell/main_window.h"
#include "basicstats/shell/menu_model.h"
#include "basicstats/shell/start_up.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "core/app/seeding.h"
#include "core/app/settings_cfg.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/tasks.h"

namespace basicstats = veltora::basicstats;
namespace app = veltora::app;
namespace platform = veltora::platform;
namespace ui = veltora::ui;

int main() {
  std::cout << std::unitbuf;  // console lines appear as they are written
  basicstats::BrenvoState state;
  state.console = &std::cout;
  basicstats::BrenvoTools tools;
  try {
    basicstats::initialiseState(state, platform::programFolder());
    state.def_path = app::get_data_path("def.zip");

    ui::Interp interp;
    ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    // A failure escaping a command ends that command only; it is written to the console.
    interp.setErrorHandler([](const std::string& message) { std::cout << message << std::endl; });

    tools.addMenuTool(basicstats::kHelperTool, [&interp](int, const basicstats::MenuTarget&) {
      basicstats::PROGRAM_helper(interp, basicstats::feedbackLines());
    });

    basicstats::ViewerHost viewers(interp, state, tools);
    basicstats::installViewer(tools, viewers);
    basicstats::installKeywordTools(interp, state, tools);
    basicstats::installCategoryAnalyses(tools, viewers, basicstats::registrationStatistics(state));
    basicstats::installEvaluationTools(interp, state, tools);
    basicstats::installToolbox(interp, state, tools);
    basicstats::installCharts(interp, state, tools);
    basicstats::installWarning(interp, state, tools, viewers);
    basicstats::MainWindow window(interp, state, tools);
    basicstats::ImportServices importServices;
    basicstats::installCleaning(importServices, state);
    basicstats::installStatistics(importServices, window, state, tools);
    basicstats::installImportingTools(tools, window, state, importServices);
    basicstats::settleConfiguration(state, platform::homeFolder());
    window.applyIcon();
    interp.mainLoop();
    std::cout << "done." << std::endl;
  } catch (const app::ProgramExit& exit) {
    ui::endProgram(exit.code);
  } catch (const std::exception& failure) {
    std::cout << failure.what() << std::endl;
    ui::endProgram(1);
  }
  ui::endProgram(0);
}
