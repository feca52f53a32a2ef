// brenvo as its main() composes it: every part of the tool installed into the program's tools and
// the main window built, in the order the parts rely on. main() settles the configuration folder
// and runs the event loop around it; the window tests start the tool the same way.
//
// GUI thread only. Built once, after the interpreter and the dialogs service and before the
// configuration folder is settled; the interpreter and the state outlive it.
#pragma once

#include <memory>

#include "basicstats/importing/importing_window.h"
#include "basicstats/shell/main_window.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "basicstats/viewer/viewer_window.h"
#include "core/ui/interp.h"

namespace veltora::basicstats {

class BrenvoProgram {
 public:
  BrenvoProgram(ui::Interp& interp, BrenvoState& state);
  BrenvoProgram(const BrenvoProgram&) = delete;
  BrenvoProgram& operator=(const BrenvoProgram&) = delete;

  MainWindow& window() { return *window_; }
  ViewerHost& viewers() { return viewers_; }
  BrenvoTools& tools() { return tools_; }

 private:
  BrenvoTools tools_;
  ViewerHost viewers_;
  std::unique_ptr<MainWindow> window_;
  ImportServices importServices_;
};

}  // namespace veltora::basicstats
