// The cleaning stages installed into the tool's import, each run with the configuration folder, log
// and notices of the import's run (cleaningContext).
#pragma once

#include "basicstats/cleaning/cleaning_context.h"
#include "basicstats/importing/importing_window.h"

namespace veltora::basicstats {

// Installs the stages of the three kinds into `services`' pipeline.
void installCleaning(ImportServices& services);

}  // namespace veltora::basicstats
