// holvane put together: every command of the tool installed into one set of tools around the main
// window. The program runs it; tests build the same program to see what a user gets. GUI thread.
#pragma once

#include <memory>

#include "core/ui/interp.h"
#include "quality/shell/commands.h"
#include "quality/shell/main_window.h"
#include "quality/shell/state.h"

namespace veltora::quality {

struct HolvaneProgram {
  std::unique_ptr<MainWindow> window;
};

// Installs every command into `tools` and builds the main window in "."; `state` and `tools` outlive
// the result.
std::unique_ptr<HolvaneProgram> buildHolvane(ui::Interp& interp, HolvaneState& state, HolvaneTools& tools);

}  // namespace veltora::quality
