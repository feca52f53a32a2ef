// Gives a brenvo window its data-dependent menu bar (see menu_model.h). GUI thread only.
#pragma once

#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

// Builds the bar for `win` from the window's kind of data (`target.dataMode`) and the columns of the
// shown table, replacing the bar the window had. Each entry runs its tool's handler on `target`
// (captured now: the bar keeps acting on these tables as data of that kind, whatever a later import
// sets). Returns true when the bar stops after "实用工具" (mode "其他").
bool PROGRAM_Menubar(const ui::Widget& win, const MenuTarget& target, const BrenvoTools& tools);

}  // namespace veltora::basicstats
