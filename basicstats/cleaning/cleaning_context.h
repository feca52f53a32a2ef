// The cleaning context the tool's import gives its stages: the rule normalisations with the
// configuration folder, log and notices of the import's run. Engine only; safe on any thread.
#pragma once

#include <string>

#include "basicstats/cleaning/cleaning.h"

namespace veltora::basicstats {

// The context of a cleaning run of `mode` inside the import run `run`: the rule normalisations read
// its configuration folder, write into its log and show their notices through it. A failed
// normalisation throws Error("数据规整失败：<cause>"), so the import's failure names the step:
// "导入数据失败：数据规整失败：<cause>".
CleaningContext cleaningContext(const ImportRun& run, const std::string& mode);

}  // namespace veltora::basicstats
