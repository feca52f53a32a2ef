// The workbench's module-wide state: the work folder and resource-library folder, the in-memory
// resource library, the standard tables, the font, the title and the welcome table.
//
// Made once on the GUI thread by the start-up, before the main window exists, and read there
// afterwards; only `global_dfs` and the `meddra` entry of `biaozhun` change later. Not
// synchronised: a worker gets copies of what it reads.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "workbench/library/resource_db.h"
#include "workbench/library/standard_tables.h"
#include "workbench/host/table_store.h"

namespace veltora::workbench {

struct WorkbenchState {
  TableStore global_dfs;  // the table store, in insertion order
  std::map<std::string, StandardEntry> biaozhun;
  std::string version_now;
  std::filesystem::path csdir;
  std::filesystem::path peizhidir;
  std::string my_font_ch;
  std::string mytitle;
  table::Table default_data;
  std::shared_ptr<MemoryDb> memory_db;  // null when the library could not be opened
  std::string libraryFailure;           // why it could not be opened
  // The standard tables the start could not read from the library (their names there).
  std::vector<std::string> missingStandardTables;
  WorkbookReader workbookReader = missingWorkbookReader();
  SheetReader sheetReader;
  std::ostream* console = nullptr;

  // What SQL_gettable needs, from this state.
  LibraryAccess library() const;
  // The standard table under `key`, or nullptr when it is absent or not a table.
  const table::Table* standardTable(const std::string& key) const;
};

}  // namespace veltora::workbench
