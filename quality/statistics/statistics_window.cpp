/*
 * Runs the score statistics from the import dialog to the result viewer. Ttolvex takes the
 * imported scores and workbook paths, hands them to runStatistics and reports the outcome through
 * the state's console, log and GUI calls. What the run prints is collected in a buffer first,
 * whereas its log lines go out as they come. installStatisticsTools registers the run as a tool
 * and gives each start its own random generator.
 */
#include "quality/statistics/statistics_window.h"

#include <memory>
#include <mutex>
#include <sstream>

#include "core/io/write.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"
#include "quality/importing/importing_window.h"
#include "quality/importing/raw_import.h"
#include "quality/statistics/score_statistics.h"
#include "quality/statistics/score_viewer_window.h"

namespace veltora::quality {

void Ttolvex(ui::Interp& interp, HolvaneState& state, std::mt19937_64& random) {
  std::optional<ScoreFiles> files = Topentable_scores(state, random);
  if (!files) return;
  std::ostringstream console;
  // The imported tables and paths are moved into the request, so `files` must not be read after
  // this.
  StatisticsRequest request{std::move(files->scores), std::move(files->sampledData), state.peizhidir,
                            [&state](const std::string& line) { state.writeLog(line); }, &console};
  StatisticsResult result;
  try {
    result = runStatistics(request);
  } catch (const SampledDataUnreadable& failure) {
    const std::string cause = platform::describeFailure(failure);
    state.writeConsole(std::string(cause) + "\n");
    state.onGui([message = failureText("载入文件出错，任务终止。", cause)] { ui::dialogs().info("提示信息", message); });
    return;
  } catch (...) {
    // What the run printed before it failed still reaches the console; the failure then goes on to
    // the caller.
    state.writeConsole(console.str());
    throw;
  }
  state.writeConsole(console.str() + io::warningLines(result.written));
  const std::string done = "打分计算成功，请查看文件：" + platform::pathToUtf8(result.finalWorkbook);
  if (result.combinedFailure) {
    // The check and final-score workbooks are written; only the combined one is not: the box says
    // both, not a failure of the whole run.
    const std::string told =
        failureText(done + "\n未生成文件：" + platform::pathToUtf8(result.combinedWorkbook), *result.combinedFailure);
    state.writeConsole(told + "\n");
    // The box reads `result` by reference, so it must be finished before this function returns.
    state.onGui([told, &result] { ui::dialogs().warning("警告", io::savedText(told, result.written)); });
    state.writeLog("\n" + told + "\n");
  } else {
    state.onGui([done, &result] { ui::reportSaved(result.written, "提示信息", done); });
    state.writeLog("\n" + done + "\n");
  }
  state.writeLog("\n以下是结果概况：\n" + overviewText(result.perObject));
  // The viewer is posted and may open after this function has returned, so the lambda takes copies
  // of both tables.
  state.postGui([&interp, &state, finalScores = result.finalScores, perObject = result.perObject] {
    try {
      Ttree_Level_2(interp, finalScores, 0, perObject);
    } catch (const std::exception& failure) {
      state.writeConsole(std::string(platform::describeFailure(failure)) + "\n");
    }
  });
}

void installStatisticsTools(HolvaneTools& tools, ui::Interp& interp, HolvaneState& state,
                            std::optional<std::uint64_t> seed) {
  auto random = std::make_shared<std::mt19937_64>(makeRandom(seed));
  auto guard = std::make_shared<std::mutex>();
  tools.add(kScoreStatisticsTool, [&interp, &state, random, guard](const Snapshot&) {
    std::mt19937_64 own;
    {
      // Runs may start on different threads; the shared generator is touched only under the lock,
      // for one draw that seeds the run's own. With a fixed seed the n-th run therefore gets the
      // same numbers each time.
      std::lock_guard lock(*guard);
      own.seed((*random)());
    }
    Ttolvex(interp, state, own);
  });
}

}  // namespace veltora::quality
