// What the PSUR pipelines read besides the report table: the standard tables (the `meddra` entry is
// replaced by the MedDRA table on its first successful load), the resource library for the device
// rule table, the resource-library folder with its workbooks, the workbook reader and the console.
//
// The window side fills it from the workbench state; tests fill it by hand. GUI thread only (the
// pipelines run where they are called, and may write `biaozhun`).
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

#include "workbench/library/resource_db.h"
#include "workbench/library/standard_tables.h"

namespace veltora::workbench::psur {

struct PipelineContext {
  StandardTables& biaozhun;
  LibraryAccess library;
  std::filesystem::path peizhidir;
  WorkbookReader reader;
  std::ostream& console;
};

// One line on the pipeline's console.
inline void print(PipelineContext& context, std::string_view line) { context.console << line << '\n'; }

// The marker both pipelines write, and test to skip the preparation.
inline constexpr const char* kPreparedMarker = "是否已清洗";
// The resource-library table of device keyword rules.
inline constexpr const char* kDeviceRuleTable = "lumo_器械规整-SOC-关键词";
// The warning-parameter workbook whose first sheet holds the sensitive words.
inline constexpr const char* kWarningParameters = "lumo_WarningParameters.xlsx";

}  // namespace veltora::workbench::psur
