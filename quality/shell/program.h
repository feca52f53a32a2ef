// holvane as its main() composes it: every command of the tool installed into the program's tools
// and the main window built. main() settles the configuration folder and runs the event loop
// around it; the window tests start the tool the same way.
//
// GUI thread only. Built once, after the interpreter and the dialogs service and before the
// configuration folder is settled; the interpreter and the state outlive it.
#pragma once

#include <memory>

#include "core/ui/interp.h"
#include "quality/shell/commands.h"
#include "quality/shell/main_window.h"
#include "quality/shell/state.h"

namespace veltora::quality {

class HolvaneProgram {
 public:
  HolvaneProgram(ui::Interp& interp, HolvaneState& state);
  HolvaneProgram(const HolvaneProgram&) = delete;
  HolvaneProgram& operator=(const HolvaneProgram&) = delete;

  MainWindow& window() { return *window_; }
  HolvaneTools& tools() { return tools_; }

 private:
  HolvaneTools tools_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace veltora::quality
