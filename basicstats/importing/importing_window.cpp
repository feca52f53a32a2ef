#include "basicstats/importing/importing_window.h"

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>

#include "basicstats/importing/batch_filter.h"
#include "basicstats/importing/masking.h"
#include "basicstats/importing/normalisation.h"
#include "basicstats/importing/workbook_reading.h"
#include "basicstats/shell/menu_model.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/busy.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/messages.h"
#include "core/ui/progress_box.h"
#include "core/ui/read_progress.h"
#include "core/ui/tasks.h"

namespace veltora::basicstats {

namespace {

ui::FileDialogOptions workbookChoice() {
  ui::FileDialogOptions options;
  options.fileTypes = {{"Excel Files", {"*.xls", "*.xlsx"}}, {"XLS", {"*.xls"}}, {"XLSX", {"*.xlsx"}}};
  return options;
}

std::vector<std::filesystem::path> chooseWorkbooks() {
  std::vector<std::filesystem::path> files;
  for (const std::string& file : ui::dialogs().openFiles(workbookChoice())) files.push_back(platform::pathFromUtf8(file));
  return files;
}

KeywordListContext keywordContext(const BrenvoState& state) {
  KeywordListContext context;
  context.peizhidir = state.peizhidir;
  context.notify = [](const std::string& title, const std::string& message) { ui::dialogs().info(title, message); };
  return context;
}

// How far a read on the worker has come, for the progress box.
struct ReadProgress {
  double share = 0;
  std::string doing;  // "" keeps the box's text
};

// A read's progress box opens only once the read has lasted this long, so a short read opens none.
constexpr int kProgressAfterMs = 300;

// What the window's thread holds while a read runs on its worker: every window of the program
// held busy (what the user clicks or types meanwhile is dropped) and the progress box over the
// window that asked.
struct ReadInProgress {
  ReadInProgress(ui::Interp& interp, const std::string& asking)
      : asking(asking), hold(std::in_place, interp),
        box(std::make_unique<ui::ProgressBox>(interp, asking, "请稍候", kReadingText, kProgressAfterMs)) {}
  std::string asking;
  std::optional<ui::BusyHold> hold;
  std::unique_ptr<ui::ProgressBox> box;
};

// Runs `work` (reading and cleaning workbooks) on a worker while the windows are held and a progress
// box shows how far it has come. The worker gets `run` (snapshots of what it reads, taken here) with
// its log lines, notices and progress passed to the window's thread in order; once it ends, the box
// goes and `finish` (with the result) or `fail` (with the cause) runs on the window's thread as the
// window that asked, before the windows take input again. GUI thread only; returns at once.
template <class Result>
void readOnWorker(ui::Interp& interp, const BrenvoState& state, ImportRun run,
                  std::function<Result(const ImportRun&)> work, std::function<void(Result&)> finish,
                  std::function<void(const std::string& cause)> fail) {
  auto queue = std::make_shared<ui::MessageQueue>();
  auto running = std::make_shared<ReadInProgress>(interp, interp.askingWindow());
  ui::Interp* gui = &interp;
  const std::string asking = running->asking;
  ui::startMessagePump(interp, ui::mainWindow(interp).path(), queue,
                       [&interp, &state, queue, running, finish = std::move(finish),
                        fail = std::move(fail)](const ui::Message& message) {
                         ui::AskingWindow as(interp, running->asking);
                         switch (message.kind) {
                           case ui::MessageKind::Log:
                             state.writeLog(std::any_cast<const std::string&>(message.payload));
                             return;
                           case ui::MessageKind::Progress: {
                             const auto& progress = std::any_cast<const ReadProgress&>(message.payload);
                             if (running->box) running->box->update(progress.share, progress.doing);
                             return;
                           }
                           default:
                             break;
                         }
                         // The run's last message: the box goes before what the run leads to.
                         queue->close();
                         running->box.reset();
                         if (message.kind == ui::MessageKind::Complete) {
                           Result result = std::any_cast<Result>(message.payload);
                           finish(result);
                         } else {
                           fail(std::any_cast<const std::string&>(message.payload));
                         }
                         running->hold.reset();
                       });
  run.log = [queue](const std::string& line) { queue->post(ui::MessageKind::Log, line); };
  run.progress = [queue](double share, const std::string& doing) {
    queue->post(ui::MessageKind::Progress, ReadProgress{share, doing});
  };
  // A notice waits for the user on the window's thread, as the window that asked; the run goes on
  // once it is closed.
  run.notify = [queue, gui, asking](const std::string& title, const std::string& message) {
    queue->ask<bool>([gui, asking, title, message] {
      ui::AskingWindow as(*gui, asking);
      ui::dialogs().info(title, message);
      return true;
    });
  };
  ui::startBackgroundTask([queue, run = std::move(run), work = std::move(work)] {
    try {
      queue->post(ui::MessageKind::Complete, work(run));
    } catch (const std::exception& failure) {
      queue->post(ui::MessageKind::Error, platform::describeFailure(failure));
    } catch (...) {
      queue->post(ui::MessageKind::Error, platform::describeFailure(std::runtime_error("unknown exception")));
    }
  });
}

// What a read on the worker starts from, taken on the window's thread: the configuration folder.
ImportRun runOf(const BrenvoState& state) {
  ImportRun run;
  run.peizhidir = state.peizhidir;
  return run;
}

void TOOLS_fileopen(MainWindow& window, BrenvoState& state, const BrenvoTools& tools) {
  const std::vector<std::filesystem::path> files = chooseWorkbooks();
  if (files.empty()) return;
  readOnWorker<table::Table>(
      window.root.interp(), state, runOf(state),
      [files](const ImportRun& run) {
        return withoutUnnamedColumns(Useful_tools_openfiles(files, std::size_t{0}, [&run](double read, std::size_t all) {
          if (run.progress) run.progress(static_cast<double>(read) / static_cast<double>(all), "");
        }));
      },
      [&state, &tools](table::Table& raw) {
        state.ini.mode = "其他";
        if (tools.hasViewer()) tools.viewer(raw, 0, raw, state.importedMode());
      },
      [&state](const std::string& cause) { reportFailure(state, "原始导入", cause); });
}

NormaliseMode normaliseModeOfRow(int row) {
  switch (row) {
    case 11: return NormaliseMode::Units;
    case 12: return NormaliseMode::Products;
    case 13: return NormaliseMode::Category;
    default: return NormaliseMode::Custom;
  }
}

}  // namespace

void TOOLS_allfileopen(MainWindow& window, BrenvoState& state, const ImportServices& services) {
  const std::vector<std::filesystem::path> files = chooseWorkbooks();
  if (files.empty()) return;
  // The worker runs on its own copy of the pipeline.
  readOnWorker<ImportResult>(
      window.root.interp(), state, runOf(state),
      [files, pipeline = services.pipeline](const ImportRun& run) { return importWorkbooks(files, pipeline, run); },
      [&window, &state, &services](ImportResult& result) {
        state.ini.mode = result.mode;
        state.ini.originalMode = result.originalMode;
        if (result.recognised()) {
          state.ini.cleaned = result.table;
          state.ini.byRegistration = result.byRegistration;
        }
        const std::size_t rows = result.table.rowCount();
        window.takeTable(std::move(result.table));
        state.writeLog("\n数据读取成功，行数：" + std::to_string(rows));
        // The normalisation's lines can be many: the result line is brought into sight.
        window.scrollLogToEnd();
        window.setQuickButtons(result.recognised() && services.quickButtons ? services.quickButtons() : QuickButtons{});
        state.writeLog("\n");
      },
      [&state](const std::string& cause) { reportFailure(state, "导入数据", cause); });
}

void installImportingTools(BrenvoTools& tools, MainWindow& window, BrenvoState& state, const ImportServices& services) {
  tools.importer = [&window, &state, &services] { TOOLS_allfileopen(window, state, services); };

  tools.addMenuTool(kRawImportTool,
                    [&window, &state, &tools](int, const MenuTarget&) { TOOLS_fileopen(window, state, tools); });

  tools.addMenuTool(kNormaliseTool, [&state, &tools](int row, const MenuTarget& target) {
    const NormaliseMode mode = normaliseModeOfRow(row);
    NormaliseContext context;
    context.peizhidir = state.peizhidir;
    context.log = state.log;
    context.keywords = keywordContext(state);
    context.chooseRules = [] {
      ui::FileDialogOptions options;
      options.fileTypes = {{"XLSX", {".xlsx"}}};
      return ui::dialogs().openFile(options);
    };
    context.readRules = [](const std::filesystem::path& rules) { return ui::importShowingProgress(rules); };
    table::Table normalised;
    try {
      normalised = TOOL_guizheng(target.tables.shown, mode, context);
    } catch (const std::exception& failure) {
      reportFailure(state, std::string(menuRow(row).label), platform::describeFailure(failure));
      return;
    }
    // Every mode but the product fields changes the window's own table.
    if (mode != NormaliseMode::Products && target.commit) target.commit(normalised);
    if (tools.hasViewer()) tools.viewer(normalised, 0, normalised, target.dataMode);
  });

  tools.addMenuTool(kBatchFilterTool, [&state, &tools](int, const MenuTarget& target) {
    ui::FileDialogOptions options;
    options.fileTypes = {{"XLS", {".xls"}}};
    const std::string chosen = ui::dialogs().openFile(options);
    if (chosen.empty()) return;
    table::Table filtered;
    try {
      // The workbook is read while the window waits, its box showing how far the read has come; the
      // search stays on the window's thread, the main window's progress bar showing how far it is.
      const table::Table filter = ui::importShowingProgress(platform::pathFromUtf8(chosen));
      filtered = batchFilter(target.tables.shown, filter, std::nullopt, state.progress);
    } catch (const std::exception& failure) {
      reportFailure(state, "批量筛选", platform::describeFailure(failure));
      return;
    }
    if (tools.hasViewer()) tools.viewer(filtered, 0, filtered, target.dataMode);
  });

  tools.addMenuTool(kMaskingTool, [&state, &window](int, const MenuTarget& target) {
    MaskingContext context;
    context.peizhidir = state.peizhidir;
    context.log = state.log;
    context.scrollLog = [&window] { window.scrollLogToEnd(); };
    context.progress = state.progress;
    std::optional<table::Table> masked;
    try {
      masked = TOOLS_data_masking(target.tables.shown, context);
    } catch (const std::exception& failure) {
      reportFailure(state, "脱敏保存", platform::describeFailure(failure));
      return;
    }
    if (masked && target.commit) target.commit(*masked);
  });
}

}  // namespace veltora::basicstats
