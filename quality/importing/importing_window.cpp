/*
 * Connects file dialogs, import engines and the shared state: each import asks for files, hands
 * the paths to its engine, stores the resulting tables in `state` and reports in a message box.
 * Dialogs and boxes go through `state.onGui`, while reading and checking stay on the calling
 * thread. Stored tables are shared as const, so a later import replaces them rather than editing
 * them. The last function registers the raw import, the criteria choice and the keyword cleaning
 * as tools; the score import is left to its callers, which receive its tables.
 */
#include "quality/importing/importing_window.h"

#include <memory>
#include <mutex>

#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "quality/importing/criteria.h"
#include "quality/importing/raw_import.h"
#include "quality/importing/score_import.h"
#include "quality/shell/reading_box.h"
#include "core/table/render.h"

namespace veltora::quality {

// A failed import returns before any setter is called, so the tables loaded earlier stay in place.
void Topentable_raw(HolvaneState& state, std::mt19937_64& random) {
  const std::vector<std::string> chosen = state.onGui<std::vector<std::string>>([] {
    ui::FileDialogOptions options;
    options.fileTypes = {{"Excel Files", {"*.xls", "*.xlsx"}}, {"XLS", {"*.xls"}}, {"XLSX", {"*.xlsx"}}};
    return ui::dialogs().openFiles(options);
  });
  RawImport imported;
  try {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : chosen) files.push_back(platform::pathFromUtf8(name));
    // The read shows its progress box over the main window; the window stays usable meanwhile.
    ReadingBox box(state);
    // The box receives a fraction: 1.5 read of 3 gives 0.5. It is local to the try block, so it is
    // destroyed before the handler shows its message.
    imported = importRawReports(
        files, state.peizhidir, [&state](const std::string& line) { state.writeLog(line); }, random,
        [&box](double read, std::size_t all) { box(read / static_cast<double>(all)); });
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    state.writeConsole(std::string("导入原始数据失败：") + cause + "\n");
    state.onGui([message = failureText("导入文件错误,请重试。", cause)] { ui::dialogs().info("提示", message); });
    return;
  }
  // The row count is taken here because the next step moves the table away.
  const std::size_t rows = imported.ori.rowCount();
  const bool raw = imported.raw;
  // The table is stored even when `raw` is false; that flag changes only the criteria handling and
  // the closing message.
  state.setOri(std::make_shared<const table::Table>(std::move(imported.ori)));
  // The criteria follow the kind of reports imported: a drug or cosmetic export brings its sheet; a
  // device export drops another kind's criteria, so that sampling takes the device criteria of the
  // configuration folder. A table that is no report export leaves the criteria as they were.
  if (imported.biaozhun) {
    state.setBiaozhun(std::make_shared<const table::Table>(std::move(*imported.biaozhun)), imported.biaozhunSheet);
  } else if (raw) {
    state.dropKindCriteria();
  }
  state.writeLog("\n数据读取成功，行数：" + std::to_string(rows));
  state.onGui([raw] {
    ui::dialogs().info("提示信息", raw ? "\n数据读取成功。" : "\n在校验过程中，发现您导入的并非原始报告数据，请重新导入。");
  });
}

// Gives a value only when the outcome passes every check below; each reported problem ends in
// nullopt. There is no try block, so an exception from the engine reaches the caller.
std::optional<ScoreFiles> Topentable_scores(HolvaneState& state, std::mt19937_64& random) {
  const std::vector<std::string> chosen = state.onGui<std::vector<std::string>>([] {
    ui::FileDialogOptions options;
    options.fileTypes = {{"XLSX", {".xlsx"}}, {"XLS", {".xls"}}};
    return ui::dialogs().openFiles(options);
  });
  std::vector<std::filesystem::path> files;
  for (const std::string& name : chosen) files.push_back(platform::pathFromUtf8(name));
  // Held in an optional so that it can be closed by `reset()` as soon as reading ends, before a
  // message box opens. If the engine throws, unwinding closes it.
  std::optional<ReadingBox> reading(std::in_place, state);
  ScoreImport imported = importScores(
      files, state.peizhidir, [&state](const std::string& line) { state.writeLog(line); }, random,
      [&reading](double read, std::size_t all) { (*reading)(read / static_cast<double>(all)); });
  reading.reset();
  using Outcome = ScoreImport::Outcome;
  const auto box = [&state](const char* title, std::string message) {
    state.onGui([title, message] { ui::dialogs().info(title, message); });
  };
  // The first two outcomes leave the state untouched. NotNumber clears the loaded table but still
  // takes over criteria that came with the import.
  switch (imported.outcome) {
    case Outcome::NoSampledData:
      box("提示", failureText(std::string("请一并导入以下文件：") + kSampledDataWorkbook, imported.cause));
      return std::nullopt;
    case Outcome::ImportFailed:
      box("提示", failureText("导入文件错误,请重试。", imported.cause));
      return std::nullopt;
    case Outcome::NotNumber:
      state.setOri(nullptr);
      if (imported.biaozhun) {
        state.setBiaozhun(std::make_shared<const table::Table>(std::move(*imported.biaozhun)), imported.biaozhunSheet);
      }
      state.onGui([message = imported.message] { ui::dialogs().error("错误提示", message); });
      return std::nullopt;
    default:
      break;
  }
  // Copied, not moved, because the same table is moved into the returned ScoreFiles at the end.
  // Every outcome that gets this far must carry `ori`. The table also stays loaded for
  // NotScoreFile and ScoreErrors, although those return nothing.
  state.setOri(std::make_shared<const table::Table>(*imported.ori));
  if (imported.biaozhun) {
    state.setBiaozhun(std::make_shared<const table::Table>(std::move(*imported.biaozhun)), imported.biaozhunSheet);
  }
  if (imported.outcome == Outcome::NotScoreFile) {
    box("提示信息", failureText("您导入的并非专家评分文件，请重新导入。", imported.cause));
    return std::nullopt;
  }
  if (imported.outcome == Outcome::ScoreErrors) {
    // Brings its own leading line break, so the box and log texts can append it unconditionally.
    const std::string leftOut = imported.leftOutNote.empty() ? "" : "\n" + imported.leftOutNote;
    // The workbook as written, with its folder.
    const std::string written = platform::pathToUtf8(imported.errorWorkbook);
    // `report` is captured by reference into `imported`, so the box must be finished before this
    // function returns; the two strings are copied.
    state.onGui([leftOut, written, &report = imported.errorWorkbookReport] {
      ui::dialogs().warning("警告", io::savedText("经检查，部分专家的打分存在未评分项目或评分错误。请您修正错误的打分文件再重新导入全部的专家打分文件。详见:" +
                                                      written + leftOut,
                                                  report));
    });
    // The log repeats the box's content, adding the workbook's warnings only when there are some,
    // and then a plain rendering of the errors.
    state.writeLog("\n经检查，部分专家的打分存在错误。详见:" + written + "。请您修正错误的打分文件再重新导入全部的专家打分文件。" + leftOut +
                   (imported.errorWorkbookReport.warnings.empty() ? "" : "\n" + io::warningLines(imported.errorWorkbookReport)));
    state.writeLog("\n以下是错误信息概况：\n" + table::renderPlain(imported.errors, table::PlainTextOptions{.asShown = true}));
    return std::nullopt;
  }
  return ScoreFiles{std::move(*imported.ori), std::move(imported.sampledData)};
}

void Topentable_criteria(HolvaneState& state) {
  const std::string chosen = state.onGui<std::string>([] {
    ui::FileDialogOptions options;
    options.fileTypes = {{"XLS", {".xls"}}, {"XLSX", {".xlsx"}}};
    return ui::dialogs().openFile(options);
  });
  CustomCriteria read = readCustomCriteria(platform::pathFromUtf8(chosen));
  using Outcome = CustomCriteria::Outcome;
  // Accepted replaces both tables. Refused clears the criteria but still takes the new city list.
  // Unreadable and NoCityList change nothing, so a cancelled dialog keeps the current criteria.
  if (read.outcome == Outcome::Accepted) {
    state.setCriteria(std::make_shared<const table::Table>(std::move(*read.criteria)),
                      std::make_shared<const table::Table>(std::move(*read.cities)));
    state.writeLog("\n您使用自定义的配置表。");
  } else if (read.outcome == Outcome::Refused) {
    state.setCriteria(nullptr, std::make_shared<const table::Table>(std::move(*read.cities)));
  }
  // Built after the tables were moved out of `read`; it uses only the outcome and the cause, which
  // are still intact.
  const std::string message = criteriaMessage(read);
  state.onGui([message] { ui::dialogs().info("提示", message); });
}

// The tools keep a reference to `state`, which must outlive them; the generator and its mutex are
// kept alive by the import tool's own copies of the pointers.
void installImportingTools(HolvaneTools& tools, HolvaneState& state, std::optional<std::uint64_t> seed) {
  // One generator for the program's imports; runs on several workers take turns.
  auto random = std::make_shared<std::mt19937_64>(makeRandom(seed));
  auto guard = std::make_shared<std::mutex>();
  tools.add(kImportTool, [&state, random, guard](const Snapshot&) {
    std::mt19937_64 own;
    {
      // The lock covers a single draw that seeds this run's own generator. The import itself runs
      // outside it, so a long read does not hold up another worker.
      std::lock_guard lock(*guard);
      own.seed((*random)());
    }
    Topentable_raw(state, own);
  });
  tools.add(kCriteriaTool, [&state](const Snapshot&) { Topentable_criteria(state); });
  // A failure escapes to the button, which shows it with the console line.
  tools.add(kCleaningTool, [&state](const Snapshot& atClick) {
    // Works on the table as it was at the click, null if nothing was loaded. The result is stored
    // only after Txuanze returns, so a throw leaves the loaded table unchanged.
    table::Table cleaned = Txuanze(atClick.ori.get(), state.peizhidir,
                                   [&state](const std::string& line) { state.writeLog(line); });
    state.setOri(std::make_shared<const table::Table>(std::move(cleaned)));
  });
}

}  // namespace veltora::quality
