// The import of export workbooks: the first sheets joined, a holder-side drug export converted, a
// table the tool saved recognised, the "Unnamed" columns dropped, the kind recognised by its marker
// column and the cleaning stages installed for the kind run. Engine only: the result is handed back
// whole, so the caller changes its state only when the whole import succeeded.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

// One cleaning stage of a kind: the table in, the cleaned table out; a failure throws.
using CleaningStage = std::function<table::Table(const table::Table&)>;

// What the cleaning of the recognised kinds consists of, installed by the tool's cleaning part.
struct ImportPipeline {
  std::map<std::string, std::vector<CleaningStage>, std::less<>> stages;  // by kind: "器械", "药品", "化妆品"
  // After the stages: the per-registration-number statistics table (`证号`) of the cleaned table.
  std::function<table::Table(const table::Table&)> completion;
};

// The kinds in the order they are tested, with their marker columns and log lines.
struct KindMarker {
  const char* mode;
  const char* marker;
  const char* logLine;
};
const std::vector<KindMarker>& kindMarkers();

struct ImportResult {
  table::Table table;                            // the new `ori` and `data`
  std::string mode = "其他";                     // `模式`
  std::string originalMode = "否";               // `原始模式`: "是" for a saved table
  std::optional<table::Table> byRegistration;    // `证号`, for a kind other than "其他"
  bool recognised() const { return mode != "其他"; }
};

// Runs the import of `files`. `log` receives the recognition lines as they happen. A kind other than
// "其他" (a saved table's too) ends with the completion step when one is installed. Throws Error when
// the first sheets cannot be read, a recognised kind has no stages, or a stage or the completion
// fails.
ImportResult importWorkbooks(const std::vector<std::filesystem::path>& files, const ImportPipeline& pipeline,
                             const std::function<void(const std::string&)>& log);

// `text` as the cleaning of a recognised export writes it into a cell of `column`: in
// 注册证编号/曾用注册证编号 and 产品批号 "(" ")" "*" become "（" "）" "※", in 产品名称 "*" becomes "※"; the
// other columns keep their text. Tools that look for a value taken from an export file in the
// imported table look for this form too.
std::string asImportWrites(std::string_view column, std::string_view text);

}  // namespace veltora::basicstats
