// The launcher `veltora`: prepares the configuration files and the default work folder, then shows
// the window from which the tools start.
#include <iostream>
#include <memory>

#include "core/app/seeding.h"
#include "core/app/settings_cfg.h"
#include "core/platform/http.h"
#include "core/platform/paths.h"
#include "core/platform/process.h"
#include "core/ui/background_errors.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/start_failure.h"
#include "core/ui/tasks.h"
#include "launcher/first_run.h"
#include "launcher/launcher_settings.h"
#include "launcher/ver.h"
#include "launcher/window.h"

namespace app = veltora::app;
namespace launcher = veltora::launcher;
namespace platform = veltora::platform;
namespace ui = veltora::ui;

int main() {
  launcher::LauncherState state;
  std::unique_ptr<platform::HttpClient> http;
  try {
    state.version_now = launcher::ver;
    state.csdir = platform::programFolder();
    state.def_path = app::get_data_path("def.zip");
    state.home = platform::homeFolder();
    state.console = &std::cout;
    launcher::check_and_generate_files(state.csdir, state.def_path, state.home);
    state.settings = launcher::loadLauncherSettings(state.csdir);
    http = platform::makeHttpClient();
    state.http = http.get();
    state.runChild = [](const std::filesystem::path& program) {
      return platform::runProgram(program);
    };
  } catch (const std::exception& failure) {
    // Before any window: Tk is started for the box alone.
    ui::reportStartFailure(std::cerr, failure, nullptr);
    return 1;
  }

  // The interpreter outlives the start-up, so that a start that fails says why in a box over the
  // launcher's window.
  std::unique_ptr<ui::Interp> tk;
  try {
    tk = std::make_unique<ui::Interp>();
    ui::Interp& interp = *tk;
    ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    // A script of Tk's that fails says so in Chinese, its details on the console.
    ui::handleBackgroundErrors(interp);
    interp.setErrorHandler([](const std::string& message) {
      std::cerr << message << std::endl;
      ui::dialogs().error("错误", message);
    });
    launcher::load_ui(interp, state);
  } catch (const app::ProgramExit& exit) {
    ui::endProgram(exit.code);
  } catch (const std::exception& failure) {
    ui::reportStartFailure(std::cerr, failure, tk.get());
    ui::endProgram(1);
  }
  tk.reset();
  ui::endProgram(0);
}
