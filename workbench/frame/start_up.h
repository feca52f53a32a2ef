// The workbench's start-up: the work folder and resource-library folder, the in-memory resource
// library, the standard tables, the title and the welcome table, gathered in the workbench state
// (workbench/host/state.h).
//
// Engine only: the windows come later (workspace_window.h). Runs once on the GUI thread before the
// main window exists.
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
#include "workbench/host/state.h"

namespace veltora::ui {
class Dialogs;
}

namespace veltora::workbench {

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
// Failures of the folder lookup and a tarnix.cfg that cannot be read reach the caller (the start
// ends there, with the file left as it is).
std::unique_ptr<WorkbenchState> runStartUp(const StartUpEnvironment& environment);

}  // namespace veltora::workbench
