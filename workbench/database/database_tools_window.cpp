/*
 * Runs each database command as a chain of GUI steps and worker jobs. The GUI side asks for files,
 * reads the widgets and checks the choices; the job handed to runWithProgress works on copies of
 * these and returns a function that shows the closing box. Saving and importing take one job,
 * while appending and de-duplicating go through backUpThenChange, which chains two. Each tool
 * window is a shared struct: its select function leaves the choice there, and its submitting
 * function starts from it.
 */
#include "workbench/database/database_tools_window.h"

#include <algorithm>

#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "workbench/database/batch_import.h"
#include "workbench/database/table_writer.h"
#include "workbench/host/tool_windows.h"
#include "workbench/host/worker_progress.h"

namespace veltora::workbench::database {

namespace {

using table::Table;
using ui::Widget;
namespace fs = std::filesystem;

ui::FileDialogOptions dbOptions(std::vector<ui::FileType> types, std::string title = {}) {
  ui::FileDialogOptions options;
  options.title = std::move(title);
  options.fileTypes = std::move(types);
  return options;
}

// Backs `path` up on a worker ("正在备份数据库…"), shows "备份成功" with the backup's path and, once
// that box is closed, runs `change` on a worker as runWithProgress does (saying `changing`), the
// backup flushed to the disk before the file is changed. A failed backup ends there.
void backUpThenChange(Host& host, const fs::path& path, const std::string& action, const std::string& changing,
                      ProgressWork change) {
  // The closures below outlive this call and carry the pointer through both jobs, so the Host must
  // live until the second one has ended.
  Host* owner = &host;
  runWithProgress(host, action, "正在备份数据库…", [owner, path, action, changing, change](WorkerContext&, ProgressSender&) {
    const fs::path backup = createBackup(path);
    // Returned instead of run here, because the box and the start of the next job belong on the
    // GUI thread.
    return std::function<void()>([owner, action, changing, change, backup] {
      ui::dialogs().info("备份成功", backupMessage(backup));
      runWithProgress(*owner, action, changing, [change, backup](WorkerContext& worker, ProgressSender& send) {
        // Done inside the second job, so waiting for the disk does not block the GUI. If the flush
        // throws, `change` is not called and the database stays as it was.
        flushBackup(backup);
        return change(worker, send);
      });
    });
  });
}

std::string rowsText(const std::string& doing, int64_t rows) { return doing + "：已写入 " + std::to_string(rows) + " 行"; }

// Moves the box by the rows written of `total`, saying "<doing>：已写入 N 行".
std::function<void(size_t)> rowsProgress(ProgressSender& send, const std::string& doing, size_t total) {
  // At least 1, so an empty table does not divide by zero.
  const double rows = static_cast<double>(std::max<size_t>(1, total));
  // Holds `send` by reference, so the returned function may be used only inside the job that was
  // given that sender. With 2,500 of 10,000 rows done it sends 0.25.
  return [&send, doing, rows](size_t done) {
    send(static_cast<double>(done) / rows, rowsText(doing, static_cast<int64_t>(done)));
  };
}

}  // namespace

void SQL_df_to_sqlite_db_with_gui(Host& host, const Table& df, const std::string& table_name) {
  ui::FileDialogOptions options = dbOptions({{"SQLite Database Files", {"*.db"}}, {"All Files", {"*.*"}}});
  options.defaultExtension = ".db";
  const std::string chosen = ui::dialogs().saveFile(options);
  // An empty string means that the dialog was cancelled.
  if (chosen.empty()) {
    ui::dialogs().info("提示", "未提供文件。");
    return;
  }
  // The job captures its own `df` and `table_name`: the caller's references may be gone or changed
  // while the worker still writes.
  runWithProgress(host, "保存数据库失败", "正在保存数据库…",
                  [df, table_name, path = platform::pathFromUtf8(chosen)](WorkerContext& worker, ProgressSender& send) {
                    saveTableAsDatabase(path, df, table_name, worker.console(),
                                        rowsProgress(send, "正在保存数据库", df.rowCount()));
                    return std::function<void()>(
                        [path, table_name] { ui::dialogs().info("提示", savedMessage(path, table_name)); });
                  });
}

void SQL_update_sqlite_db_with_df(Host& host, const Table& df) {
  // Flushed so that the notice can be read on the console while the file dialog is open.
  host.console() << appendNotice() << std::flush;
  const std::string chosen = ui::dialogs().openFile(
      dbOptions({{"SQLite数据库文件", {"*.db"}}, {"所有文件", {"*.*"}}}, "选择SQLite数据库文件"));
  if (chosen.empty()) {
    ui::dialogs().info("提示", "未选择文件。");
    return;
  }
  const fs::path path = platform::pathFromUtf8(chosen);
  backUpThenChange(host, path, "追加到数据库失败", "正在追加数据…", [df, path](WorkerContext& worker, ProgressSender& send) {
    const AppendResult result =
        appendTable(path, df, worker.console(), rowsProgress(send, "正在追加数据", df.rowCount()));
    // Differing columns come back as a result, not as an exception, so this case needs its own
    // error box. By then the backup has been made and its box shown.
    if (!result.appended)
      return std::function<void()>(
          [] { ui::dialogs().error("错误", "表单和数据库的列名不统一，无法追加，详情请查看命令提示符。"); });
    return std::function<void()>([result, path] { ui::dialogs().info("提示", appendedMessage(result.tableName, path)); });
  });
}

void BatchImportWindow::select_files() {
  ui::FileDialogOptions options = dbOptions(
      {{"Excel files", {"*.xls", "*.xlsx"}}, {"CSV files", {"*.csv"}}, {"JSON files", {"*.json"}}}, "选择文件");
  // Emptied before the dialog opens: cancelling drops an earlier choice as well, and the label
  // then says that no file is chosen.
  file_paths.clear();
  for (const std::string& path : ui::dialogs().openFiles(options)) file_paths.push_back(platform::pathFromUtf8(path));
  file_label.configure({{"-text", file_paths.empty() ? std::string("没有选择文件")
                                                     : "已选择 " + std::to_string(file_paths.size()) + " 个文件"}});
}

// The columns are checked before the target is asked for, so files that do not match are refused
// before the user has to name a database. The check runs on the GUI thread; only the import itself
// goes to a worker.
void BatchImportWindow::process_files() {
  if (file_paths.empty()) {
    ui::dialogs().warning("警告", "请先选择文件！");
    return;
  }
  std::vector<std::string> columns;
  try {
    columns = checkImportFiles(file_paths);
  } catch (const std::exception& failure) {
    // Caught here because the check runs outside runWithProgress. The console and the box get the
    // same sentence.
    const std::string cause = platform::describeFailure(failure);
    host->console() << cause << '\n' << std::flush;
    ui::dialogs().error("错误", cause);
    return;
  }
  ui::FileDialogOptions options = dbOptions({{"SQLite数据库文件", {"*.db"}}}, "保存数据库文件");
  options.defaultExtension = ".db";
  const std::string chosen = ui::dialogs().saveFile(options);
  if (chosen.empty()) {
    ui::dialogs().warning("警告", "未选择保存路径。");
    return;
  }
  // The job holds its own list of paths and columns, so choosing other files while it runs does
  // not affect it.
  runWithProgress(*host, "导入数据库失败", "正在导入…",
                  [paths = file_paths, columns, target = platform::pathFromUtf8(chosen)](WorkerContext& worker,
                                                                                        ProgressSender& send) {
                    // The progress function refers to `send` and `worker` of this job, which is
                    // enough because importFiles calls it only while it runs.
                    const int64_t rows = importFiles(paths, columns, target, worker.console(),
                                                     [&](const ImportProgress& now) { send(now.share, rowsText("正在导入", now.rows)); });
                    return std::function<void()>([target, rows] { ui::dialogs().info("构建成功", importedMessage(target, rows)); });
                  });
}

std::shared_ptr<BatchImportWindow> SQL_excels_to_db(Host& host, WorkbenchState& state) {
  auto tool = std::make_shared<BatchImportWindow>();
  tool->host = &host;
  tool->window = openToolWindow(host.interp(), state.my_font_ch, "文件导入SQLite数据库", 400, 200);
  ui::createWidget("label", tool->window, {{"-text", "选择文件类型: Excel, CSV, JSON"}}).pack({{"-pady", 10}});
  tool->chooseButton = ui::createWidget("ttk::button", tool->window, {{"-text", "选择文件"}});
  // The command holds the shared pointer, so the struct lives as long as the command does, even
  // when the caller drops the returned one.
  tool->chooseButton.setCommand([tool] { tool->select_files(); });
  tool->chooseButton.pack({{"-pady", 5}});
  tool->file_label = ui::createWidget("label", tool->window, {{"-text", "没有选择文件"}});
  tool->file_label.pack({{"-pady", 5}});
  tool->importButton = ui::createWidget("ttk::button", tool->window, {{"-text", "开始导入"}});
  tool->importButton.setCommand([tool] { tool->process_files(); });
  tool->importButton.pack({{"-pady", 10}});
  tool->window.fitContent(400, 200, ui::Rounding::Down);
  return tool;
}

void DedupeWindow::select_database() {
  db_path = ui::dialogs().openFile(dbOptions({{"SQLite数据库", {"*.db"}}}));
  if (db_path.empty()) return;
  try {
    // Only read: a file whose journal or log cannot stand beside it is read all the same.
    const SqliteConnection db = openSqliteFile(platform::pathFromUtf8(db_path));
    // Each column name becomes one row of the list. The table name is fixed: a file without
    // `table1` throws here and is reported below as a failed read.
    for (const std::string& name : tableColumns(db.handle(), "table1")) columns.insert({name});
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), "读取数据库失败", failure);
    return;
  }
  // The button is created disabled and is enabled only here, so nothing can be submitted before
  // the columns of some file have been read.
  submitButton.configure({{"-state", "normal"}});
}

void DedupeWindow::on_submit() {
  const std::vector<std::string> selected = selectedColumnNames(columns);
  if (selected.empty()) {
    ui::dialogs().error("错误", "请选择至少一列");
    return;
  }
  // Read now, on the GUI thread, so the worker gets a plain bool and never touches the Tk
  // variable. Any value but "1" keeps the last row.
  const bool keepFirst = keep->get().str() == "1";
  const fs::path path = platform::pathFromUtf8(db_path);
  // A weak pointer lets the job notice that the DedupeWindow is gone without keeping its variable
  // alive.
  std::weak_ptr<ui::Variable> alive = keep;
  backUpThenChange(*host, path, "去重失败", "正在去重…",
                   [path, selected, keepFirst, window = window, alive](WorkerContext&, ProgressSender& send) {
                     const auto [before, after] =
                         remove_duplicates(path, selected, keepFirst, [&send](double share) { send(share); });
                     return std::function<void()>([before, after, window, alive] {
                       ui::dialogs().info("去重成功", "去重前行数: " + std::to_string(before) +
                                                          "\n去重后行数: " + std::to_string(after));
                       // The user may have closed the window during the run or while the box was
                       // open. `alive` is tested first, so the window is asked about itself only
                       // while its struct still exists.
                       if (!alive.expired() && window.exists()) window.destroy();
                     });
                   });
}

std::shared_ptr<DedupeWindow> SQL_database_deduplication_tool(Host& host, WorkbenchState& state) {
  host.console() << dedupeBanner() << std::flush;
  auto tool = std::make_shared<DedupeWindow>();
  tool->host = &host;
  tool->window = openToolWindow(host.interp(), state.my_font_ch, "数据库去重工具", 400, 400);
  tool->window.topmost(true);
  tool->selectButton = ui::createWidget("ttk::button", tool->window, {{"-text", "选择数据库文件"}});
  tool->selectButton.setCommand([tool] { tool->select_database(); });
  tool->selectButton.pack({{"-pady", 10}});
  tool->columns = ui::Treeview::create(tool->window, {{"-selectmode", "extended"}});
  tool->columns.setColumns({"列名"});
  // An empty -show hides both the tree column and the headings, leaving a plain list of names.
  tool->columns.configure({{"-show", ""}});
  tool->columns.pack({{"-fill", "both"}, {"-expand", 1}});
  const Widget frame = ui::createWidget("frame", tool->window);
  frame.pack({{"-pady", 10}});
  // Starting at 0 preselects "保留最后一个".
  tool->keep = std::make_shared<ui::Variable>(host.interp(), ui::Obj(0));
  // Both buttons share one variable, so choosing one clears the other. The value 1 must stay with
  // "保留第一个", because on_submit compares with "1".
  for (const auto& [text, value] : {std::pair{"保留第一个", 1}, std::pair{"保留最后一个", 0}})
    ui::createWidget("radiobutton", frame, {{"-text", text}, {"-variable", tool->keep->name()}, {"-value", value}})
        .pack({{"-side", "left"}});
  tool->submitButton = ui::createWidget("ttk::button", tool->window, {{"-text", "确定"}, {"-state", "disabled"}});
  tool->submitButton.setCommand([tool] { tool->on_submit(); });
  tool->submitButton.pack({{"-pady", 10}});
  tool->window.fitContent(400, 400, ui::Rounding::Down);
  return tool;
}

}  // namespace veltora::workbench::database
