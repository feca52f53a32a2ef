// brenvo put together: every part of the tool installed into one set of tools around the main
// window, in the order the parts build on each other. The program runs it; tests build the same
// program to see what a user gets (the menu bar, the viewers with all their controls). GUI thread.
#pragma once

#include <memory>

#include "basicstats/importing/importing_window.h"
#include "basicstats/shell/main_window.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "basicstats/viewer/viewer_window.h"
#include "core/ui/interp.h"

namespace veltora::basicstats {

struct BrenvoProgram {
  BrenvoProgram(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools) : viewers(interp, state, tools) {}

  ViewerHost viewers;
  std::unique_ptr<MainWindow> window;
  ImportServices importServices;
};

// Installs every tool into `tools` and builds the main window in "."; `state` and `tools` outlive
// the result.
std::unique_ptr<BrenvoProgram> buildBrenvo(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools);

}  // namespace veltora::basicstats
