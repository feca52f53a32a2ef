// The workbench's start-up and its module-wide state: the work folder and resource-library folder,
// the in-memory resource library, the standard tables, the title and the welcome table.
//
// Engine only: the windows come later (workspace_window.h). The state is made once on the GUI
// thread before the main window exists and read there afterwards; only `global_dfs`, the `meddra`
// entry of `biaozhun` and `data_cache` change later. Not synchronised.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "core/table/table.h"
#include "workbench/frame/grid_model.h"
#include "workbench/frame/resource_db.h"

namespace veltora::ui {
class Dialogs;
}

namespace veltora::workbench {

// An entry of the standard tables: a table, or the number that stands for a table not loaded yet
// (the `meddra` entry holds 0 until the drug preparation loads the MedDRA workbook).
using StandardEntry = std::variant<table::Table, int>;

struct WorkbenchState {
  std::map<std::string, table::Table> global_dfs;
  std::map<std::string, StandardEntry> biaozhun;
  std::string version_now;
  std::filesystem::path csdir;
  std::filesystem::path peizhidir;
  std::string my_font_ch;
  std::string mytitle;
  table::Table default_data;
  std::shared_ptr<MemoryDb> memory_db;  // null when the library could not be opened
  SortCache data_cache;
  WorkbookReader workbookReader = missingWorkbookReader();
  SheetReader sheetReader;
  std::ostream* console = nullptr;

  // What SQL_gettable needs, from this state.
  LibraryAccess library() const;
  // The standard table under `key`, or nullptr when it is absent or not a table.
  const table::Table* standardTable(const std::string& key) const;
};

// The settings file of the program folder, the work folder and the resource-library folder.
// The resource-library folder is `资源库` below the work folder (the folder the launcher seeds and
// updates). When setting.xml is missing, asks for the work folder ("提示" box, then the folder
// dialog "请选择工作目录") and writes the file; a cancelled dialog throws Error
// "未选择工作目录，程序退出。". A missing resource-library folder is created, with the line
// "已创建资源库目录: <folder>". setting.xml that cannot be read, lacks `work_dir` or whose
// `work_dir` is empty throws Error naming the file.
std::pair<std::filesystem::path, std::filesystem::path> ORI_csdir_and_peizhidir(
    const std::filesystem::path& programFolder, ui::Dialogs& dialogs, std::ostream& console);

// The welcome table: 条目 / 信息 with four rows.
table::Table makeWelcomeTable(const std::string& version_now);

// The standard tables, in their order: (key, library table). Entry 12 (`器械关键词（仅故障表现）`)
// and entry 14 (`meddra`) are made, not read.
const std::vector<std::pair<std::string, std::string>>& standardTableSources();

// Loads the standard tables into `state.biaozhun`: each table in a failure scope of its own (a
// missing table leaves only its own key absent, and entry 12 when entry 11 is missing), `meddra`
// always 0. Prints "已载入标准库。" and two empty lines, or the standard-table warning when one of
// entries 1 to 12 failed or the library is absent (then nothing is read).
void loadStandardTables(WorkbenchState& state);

// Opens the library into `state.memory_db` and prints its version, or "未发现内置资源库文件。".
void openResourceLibrary(WorkbenchState& state, const LibrarySettings& settings);

// Everything the start-up needs from outside.
struct StartUpEnvironment {
  std::filesystem::path programFolder;
  ui::Dialogs* dialogs = nullptr;
  std::ostream* console = nullptr;
  std::function<std::string()> chooseFont;  // prints its own line
  WorkbookReader workbookReader = missingWorkbookReader();
  SheetReader sheetReader;  // empty: tools that read sheets by name say they cannot
};

// Runs the start-up up to the main window: folders, font, state, library, standard tables.
// Failures of the folder lookup reach the caller (the start ends there).
std::unique_ptr<WorkbenchState> runStartUp(const StartUpEnvironment& environment);

}  // namespace veltora::workbench
