// Real mouse input for window tests: events made by the display server itself (the XTEST
// extension), so they reach whatever window lies under the pointer, as a user's clicks do, and wait
// in the display's queue while the program is busy. `invoke` and `event generate` skip all of that.
#pragma once

#include "core/ui/widgets.h"

namespace veltora::testing {

// Moves the pointer to the middle of `widget` (which must be mapped) and presses and releases
// button 1 there; returns once the display server has taken the events. Returns false, doing
// nothing, when the display has no XTEST extension.
bool clickThroughDisplay(ui::Interp& interp, const ui::Widget& widget);

}  // namespace veltora::testing
