// The cleaning stages installed into the import with the tool's configuration folder, log pane and
// dialogs. GUI thread only.
#pragma once

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/importing/importing_window.h"
#include "basicstats/shell/state.h"

namespace veltora::basicstats {

// The context of a cleaning run of `mode`: the rule normalisations read the configuration folder of
// `state` and write into its log pane. `state` outlives the context.
CleaningContext cleaningContext(const BrenvoState& state, const std::string& mode);

// Installs the stages of the three kinds into `services`' pipeline. `state` outlives `services`.
void installCleaning(ImportServices& services, const BrenvoState& state);

}  // namespace veltora::basicstats
