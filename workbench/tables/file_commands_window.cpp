/*
 * Runs loading, workbook export and text export as jobs off the GUI thread. Each command first
 * asks its dialog and stops on an empty answer, before a job is started. The job then owns copies
 * of its paths and table and reports progress through its WorkerContext; loading and workbook
 * export hand their result back as a function for the GUI thread. Where a job needs the Host it
 * holds a reference, so the Host must outlive it.
 */
#include "workbench/tables/file_commands_window.h"

#include <string>
#include <vector>

#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/read_progress.h"
#include "core/ui/save_report.h"
#include "workbench/host/worker_progress.h"
#include "workbench/tables/helpers_files.h"

namespace veltora::workbench {

namespace fs = std::filesystem;
using table::Table;

void loadFilesInBackground(Host& host) {
  const std::vector<std::string> chosen = ui::dialogs().openFiles(importDialogOptions());
  if (chosen.empty()) {
    host.console() << "用户取消载入文件。\n";
    return;
  }
  std::vector<fs::path> paths;
  for (const std::string& path : chosen) paths.push_back(platform::pathFromUtf8(path));
  // Read on a worker, the progress box over the window moving as the files are read.
  runWithProgress(host, "载入文件时出错", ui::kReadingFilesText, [&host, paths](WorkerContext& worker, ProgressSender& send) {
    // The question goes through ask because this runs on the worker and dialogs belong to the GUI
    // thread; an ask that yields no value counts as a refusal.
    const auto acceptCompatible = [&worker] {
      return worker
          .ask<bool>([] { return ui::dialogs().askYesNo("列名不一致", "导入的文件列名不一致，是否采用兼容导入？"); })
          .value_or(false);
    };
    worker.progress(0, static_cast<double>(paths.size()));
    std::optional<Table> merged = importFiles(paths, acceptCompatible, &worker.console(),
                                              [&worker, &send](double read, std::size_t all) {
                                                worker.progress(read, static_cast<double>(all));
                                                // The call above takes the amount read and the total
                                                // separately, this one the fraction: 1.5 of 3 gives
                                                // 0.5.
                                                send(read / static_cast<double>(all));
                                              });
    // Without a merged table there is nothing to open, so the returned function is empty.
    if (!merged) return std::function<void()>();
    return std::function<void()>([&host, table = std::move(*merged)] { host.PROGRAM_display_df_in_treeview(table); });
  });
}

void saveWorkbookInBackground(Host& host, const Table& data) {
  const std::string chosen = ui::dialogs().saveFile(saveDialogOptions());
  if (chosen.empty()) return;
  // The table is copied into the job because the caller's reference may be gone once this function
  // has returned.
  host.runOnWorker("保存文件时出错", [&host, path = platform::pathFromUtf8(chosen), data](WorkerContext& worker) {
    worker.progress(0, 1);
    io::WriteReport report = saveTableWorkbook(path, data);
    worker.progress(1, 1);
    worker.onGui([&host, report = std::move(report)] {
      ui::reportSaved(report, "提示", "文件写入成功。", &host.console());
    });
  });
}

void saveTextFilesInBackground(Host& host, const Table& data) {
  const std::string folder = ui::dialogs().chooseFolder("", "");
  if (folder.empty()) {
    host.console() << "No directory selected.\n";
    return;
  }
  host.runOnWorker("导出文本文件时出错", [directory = platform::pathFromUtf8(folder), data](WorkerContext& worker) {
    // A file per row, each written aside and renamed into place: the bar shows how far it is.
    worker.progress(0, static_cast<double>(data.rowCount()));
    writeTextFiles(data, directory, &worker.console(), [&worker](std::size_t written, std::size_t all) {
      worker.progress(static_cast<double>(written), static_cast<double>(all));
    });
  });
}

}  // namespace veltora::workbench
