/*
 * Hands the pipeline a factory that swaps its two arguments into the order cleaningContext takes.
 */
#include "basicstats/cleaning/cleaning_window.h"

namespace veltora::basicstats {

void installCleaning(ImportServices& services) {
  installCleaningStages(services.pipeline,
                        [](const std::string& mode, const ImportRun& run) { return cleaningContext(run, mode); });
}

}  // namespace veltora::basicstats
