// The basic-statistics tool `brenvo`: builds its main window, settles setting.cfg and the
// configuration folder (seeding a newly chosen one), then runs until the main window is closed.
#include <iostream>
#include <memory>

#include "basicstats/program/program_window.h"
#include "basicstats/shell/start_up.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "core/app/seeding.h"
#include "core/app/settings_cfg.h"
#include "core/platform/paths.h"
#include "core/ui/background_errors.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/start_failure.h"
#include "core/ui/tasks.h"

namespace app = veltora::app;
namespace basicstats = veltora::basicstats;
namespace platform = veltora::platform;
namespace ui = veltora::ui;

int main() {
  std::cout << std::unitbuf;  // console lines appear as they are written
  basicstats::BrenvoState state;
  state.console = &std::cout;
  basicstats::BrenvoTools tools;
  // The interpreter outlives the start-up, so that a start that fails says why in a box over the
  // main window.
  std::unique_ptr<ui::Interp> tk;
  try {
    basicstats::initialiseState(state, platform::programFolder());
    state.def_path = app::get_data_path("def.zip");

    tk = std::make_unique<ui::Interp>();
    ui::Interp& interp = *tk;
    ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    // A script of Tk's that fails says so in Chinese, its details on the console.
    ui::handleBackgroundErrors(interp);
    // A failure escaping a command ends that command only; it is written to the console.
    interp.setErrorHandler([](const std::string& message) { std::cout << message << std::endl; });

    const std::unique_ptr<basicstats::BrenvoProgram> program = basicstats::buildBrenvo(interp, state, tools);
    basicstats::settleConfiguration(state, platform::homeFolder());
    program->window->applyIcon();
    interp.mainLoop();
    std::cout << "done." << std::endl;
  } catch (const app::ProgramExit& exit) {
    ui::endProgram(exit.code);
  } catch (const std::exception& failure) {
    ui::reportStartFailure(std::cout, failure, tk.get());
    ui::endProgram(1);
  }
  tk.reset();
  ui::endProgram(0);
}
