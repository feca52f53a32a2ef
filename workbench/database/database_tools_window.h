// The File menu's database commands: saving the tab's table as a database ("另存为数据库"), the
// batch import window "文件导入SQLite数据库", appending the tab's table ("添加到数据库") and the
// de-duplication window "数据库去重工具".
//
// Dialogs and boxes belong to the main window (no hidden root windows). Copying and writing run on a
// worker (Host::runOnWorker) while a progress box ("请稍候", with the step and the rows so far) shows
// over the window that asked once a run lasts a third of a second; boxes and console lines come
// back on the GUI thread. A file changed in place (append, de-duplication) is first copied to the
// next free ".backup" name, "备份成功" is shown, and the change starts only once that box is closed
// (the backup is flushed to the disk first). A failed command shows "错误" with its cause beside the
// console line; a success box appears only after the work is done, once the progress box is gone.
//
// GUI thread only. Windows keep their state until they are destroyed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"

namespace veltora::workbench::database {

// "另存为数据库": the save dialog, then the table written as `table_name` on a worker.
void SQL_df_to_sqlite_db_with_gui(Host& host, const table::Table& df, const std::string& table_name = "table1");

// "添加到数据库": prints the notice, asks for the file, backs it up, then appends on a worker.
void SQL_update_sqlite_db_with_df(Host& host, const table::Table& df);

struct BatchImportWindow {
  ui::Toplevel window;
  ui::Widget file_label;
  ui::Widget chooseButton, importButton;
  std::vector<std::filesystem::path> file_paths;
  Host* host = nullptr;

  void select_files();
  void process_files();
};
std::shared_ptr<BatchImportWindow> SQL_excels_to_db(Host& host, WorkbenchState& state);

struct DedupeWindow {
  ui::Toplevel window;
  ui::Widget selectButton, submitButton;
  ui::Treeview columns;
  std::shared_ptr<ui::Variable> keep;  // 1 保留第一个, 0 保留最后一个
  std::string db_path;
  Host* host = nullptr;

  void select_database();
  void on_submit();
};
std::shared_ptr<DedupeWindow> SQL_database_deduplication_tool(Host& host, WorkbenchState& state);

}  // namespace veltora::workbench::database
