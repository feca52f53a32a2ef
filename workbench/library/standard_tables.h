// The standard tables: the library tables the workbench's presets and tools read by key, loaded
// once at start-up from the resource library.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/table/table.h"
#include "workbench/library/resource_db.h"

namespace veltora::workbench {

// An entry of the standard tables: a table, or the number that stands for a table not loaded yet
// (the `meddra` entry holds 0 until the drug preparation loads the MedDRA workbook).
using StandardEntry = std::variant<table::Table, int>;
using StandardTables = std::map<std::string, StandardEntry>;

// The table under `key`, or nullptr when it is absent or not a table.
const table::Table* findStandardTable(const StandardTables& tables, const std::string& key);

// The keys whose entry holds a table read from the library; placeholders such as `meddra` are left
// out, so without a library the set is empty.
std::set<std::string> loadedStandardTables(const StandardTables& tables);

// The standard tables, in their order: (key, library table). Entry 12 (`器械关键词（仅故障表现）`)
// and entry 14 (`meddra`) are made, not read.
const std::vector<std::pair<std::string, std::string>>& standardTableSources();

// Loads the standard tables into `biaozhun` from the library `access` names: each table in a failure
// scope of its own (a missing table leaves only its own key absent, and entry 12 when entry 11 is
// missing), `meddra` always 0. Prints "已载入标准库。" and two empty lines, or the standard-table
// warning when one of entries 1 to 12 failed or the library is absent (then nothing is read).
// Returns the library names of the tables whose absence warns (all of them when the library is
// absent), in their order.
std::vector<std::string> loadStandardTables(StandardTables& biaozhun, const LibraryAccess& access,
                                            std::ostream& console);

// Opens the library of `peizhidir` and prints its version; on failure prints "未发现内置资源库文件。"
// and returns null, with the cause in `failure` when one is given.
std::shared_ptr<MemoryDb> openResourceLibrary(const std::filesystem::path& peizhidir, const LibrarySettings& settings,
                                              const WorkbookReader& reader, std::ostream& console,
                                              std::string* failure = nullptr);

}  // namespace veltora::workbench
