/*
 * Picks the console stream afresh from the state on each call.
 */
#include "workbench/host/host.h"

#include <iostream>

namespace veltora::workbench {

std::ostream& Host::console() const {
  std::ostream* console = state().console;
  return console ? *console : std::cout;
}

}  // namespace veltora::workbench
