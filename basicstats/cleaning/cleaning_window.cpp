#include "basicstats/cleaning/cleaning_window.h"

#include "core/platform/error.h"
#include "core/platform/failure_text.h"

namespace veltora::basicstats {

CleaningContext cleaningContext(const ImportRun& run, const std::string& mode) {
  CleaningContext context;
  context.mode = mode;
  context.log = run.log;
  context.normalise = [run](const table::Table& data, NormaliseMode methon) {
    NormaliseContext normalise;
    normalise.peizhidir = run.peizhidir;
    normalise.log = run.log;
    normalise.keywords.peizhidir = run.peizhidir;
    normalise.keywords.notify = run.notify;
    // Inside an import the failure names the step: "导入数据失败：数据规整失败：<cause>".
    try {
      return TOOL_guizheng(data, methon, normalise);
    } catch (const std::exception& failure) {
      throw Error(std::string("数据规整失败：") + platform::describeFailure(failure));
    }
  };
  return context;
}

void installCleaning(ImportServices& services) {
  installCleaningStages(services.pipeline,
                        [](const std::string& mode, const ImportRun& run) { return cleaningContext(run, mode); });
}

}  // namespace veltora::basicstats
