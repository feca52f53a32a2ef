// What the start found wanting in the resource library, said in a box over the main window once it
// is shown, besides the console lines of the start: a library that could not be opened, with the
// cause, or the standard tables it lacks (a library packed without them), by their names there.
#pragma once

#include <string>

#include "workbench/host/state.h"

namespace veltora::ui {
class Interp;
}

namespace veltora::workbench {

// The box's text; "" when the library opened and holds every standard table.
std::string libraryShortfallText(const WorkbenchState& state);

// Shows that text in a warning box "警告" over the main window "." once the window is shown (at
// once when it is). Does nothing when there is nothing to say. GUI thread only.
void sayLibraryShortfall(ui::Interp& interp, const WorkbenchState& state);

}  // namespace veltora::workbench
