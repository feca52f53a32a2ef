#include "basicstats/cleaning/cleaning_window.h"

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

CleaningContext cleaningContext(const BrenvoState& state, const std::string& mode) {
  CleaningContext context;
  context.mode = mode;
  context.log = [&state](const std::string& line) { state.writeLog(line); };
  context.normalise = [&state](const table::Table& data, NormaliseMode methon) {
    NormaliseContext normalise;
    normalise.peizhidir = state.peizhidir;
    normalise.log = [&state](const std::string& line) { state.writeLog(line); };
    normalise.keywords.peizhidir = state.peizhidir;
    normalise.keywords.notify = [](const std::string& title, const std::string& message) {
      ui::dialogs().info(title, message);
    };
    // Inside an import the failure names the step: "导入数据失败：数据规整失败：<cause>".
    try {
      return TOOL_guizheng(data, methon, normalise);
    } catch (const std::exception& failure) {
      throw Error(std::string("数据规整失败：") + platform::describeFailure(failure));
    }
  };
  return context;
}

void installCleaning(ImportServices& services, const BrenvoState& state) {
  installCleaningStages(services.pipeline, [&state](const std::string& mode) { return cleaningContext(state, mode); });
}

}  // namespace veltora::basicstats
