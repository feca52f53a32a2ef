// The basic-statistics tool `brenvo`: builds its main window, settles setting.cfg and the
// configuration folder (seeding a newly chosen one), then runs until the main window is closed.
#include <iostream>
#include <memory>

#include "basicstats/shell/program.h"
#include "basicstats/shell/start_up.h"
#include "basicstats/shell/state.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/tasks.h"
#include "launcher/seeding.h"
#include "launcher/settings_cfg.h"

namespace basicstats = veltora::basicstats;
namespace launcher = veltora::launcher;
namespace platform = veltora::platform;
namespace ui = veltora::ui;

int main() {
  std::cout << std::unitbuf;  // console lines appear as they are written
  basicstats::BrenvoState state;
  state.console = &std::cout;
  try {
    basicstats::initialiseState(state, platform::programFolder());
    state.def_path = launcher::get_data_path("def.zip");

    ui::Interp interp;
    ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    // A failure escaping a command ends that command only; it is written to the console.
    interp.setErrorHandler([](const std::string& message) { std::cout << message << std::endl; });

    basicstats::BrenvoProgram program(interp, state);
    basicstats::settleConfiguration(state, platform::homeFolder());
    program.window().applyIcon();
    interp.mainLoop();
    std::cout << "done." << std::endl;
  } catch (const launcher::ProgramExit& exit) {
    ui::endProgram(exit.code);
  } catch (const std::exception& failure) {
    std::cout << failure.what() << std::endl;
    ui::endProgram(1);
  }
  ui::endProgram(0);
}
