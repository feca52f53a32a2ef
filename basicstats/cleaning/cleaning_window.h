// The cleaning stages installed into the import with the tool's configuration folder, log pane and
// notices, as each run of the import gives them.
#pragma once

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/importing/importing_window.h"

namespace veltora::basicstats {

// The context of a cleaning run of `mode` inside the import run `run`: the rule normalisations read
// its configuration folder, write into its log and show their notices through it.
CleaningContext cleaningContext(const ImportRun& run, const std::string& mode);

// Installs the stages of the three kinds into `services`' pipeline.
void installCleaning(ImportServices& services);

}  // namespace veltora::basicstats
