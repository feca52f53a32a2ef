/*
 * Gathers the state's library fields into one value and looks up standard tables by key.
 */
#include "workbench/host/state.h"

namespace veltora::workbench {

LibraryAccess WorkbenchState::library() const {
  LibraryAccess access;
  // May be null; passed on as it is.
  access.memory_db = memory_db;
  access.peizhidir = peizhidir;
  access.reader = workbookReader;
  access.console = console;
  return access;
}

const table::Table* WorkbenchState::standardTable(const std::string& key) const {
  return findStandardTable(biaozhun, key);
}

}  // namespace veltora::workbench
