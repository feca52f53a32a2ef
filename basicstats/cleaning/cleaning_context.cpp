/*
 * Builds the context whose normalise step runs TOOL_guizheng with the folder, log and notices of
 * one import run.
 */
#include "basicstats/cleaning/cleaning_context.h"

#include "core/platform/error.h"
#include "core/platform/failure_text.h"

namespace veltora::basicstats {

CleaningContext cleaningContext(const ImportRun& run, const std::string& mode) {
  CleaningContext context;
  context.mode = mode;
  context.log = run.log;
  // `run` is captured by copy, since the function lives on in the returned context after the
  // caller's reference may have ended.
  context.normalise = [run](const table::Table& data, NormaliseMode methon) {
    NormaliseContext normalise;
    normalise.peizhidir = run.peizhidir;
    normalise.log = run.log;
    normalise.keywords.peizhidir = run.peizhidir;
    normalise.keywords.notify = run.notify;
    try {
      return TOOL_guizheng(data, methon, normalise);
    } catch (const std::exception& failure) {
      throw Error(std::string("数据规整失败：") + platform::describeFailure(failure));
    }
  };
  return context;
}

}  // namespace veltora::basicstats
