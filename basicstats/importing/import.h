// The import of export workbooks: the first sheets joined, a holder-side drug export converted, a
// table the tool saved recognised, the "Unnamed" columns dropped, the kind recognised by its marker
// column and the cleaning stages installed for the kind run. Engine only, safe on any thread: the
// result is handed back whole, so the caller changes its state only when the whole import succeeded.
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

// What one run of the import gives its cleaning stages besides the table, and where it reports: the
// configuration folder the stages read (as it was when the run began), the log lines (the
// recognition lines and the stages' own), the notices a stage shows ("提示信息" boxes) and how far
// the run has come (a share from 0 to 1, and what it is doing, "" when that stays). Each is called
// on the thread the import runs on; one left empty does nothing.
struct ImportRun {
  std::filesystem::path peizhidir;
  std::function<void(const std::string&)> log;
  std::function<void(const std::string& title, const std::string& message)> notify;
  std::function<void(double share, const std::string& doing)> progress;
};

// The texts the import's progress shows while it reads the workbooks, while it cleans them and
// while it counts the reports by registration number.
inline constexpr const char* kReadingText = "正在读取数据…";
inline constexpr const char* kCleaningText = "正在进行数据规整…";
inline constexpr const char* kCountingText = "正在统计产品数据…";

// One cleaning stage of a kind: the table and the run in, the cleaned table out; a failure throws.
using CleaningStage = std::function<table::Table(const table::Table&, const ImportRun&)>;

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

// Runs the import of `files` for `run`: its log receives the recognition lines as they happen, and
// its progress moves from 0 (reading) to 1 (done). A kind other than "其他" (a saved table's too)
// ends with the completion step when one is installed. Throws Error when the first sheets cannot be
// read, a recognised kind has no stages, or a stage or the completion fails.
ImportResult importWorkbooks(const std::vector<std::filesystem::path>& files, const ImportPipeline& pipeline,
                             const ImportRun& run);
// The same with a run that only logs (to `log`).
ImportResult importWorkbooks(const std::vector<std::filesystem::path>& files, const ImportPipeline& pipeline,
                             const std::function<void(const std::string&)>& log);

// `text` as the cleaning of a recognised export writes it into a cell of `column`: in
// 注册证编号/曾用注册证编号 and 产品批号 "(" ")" "*" become "（" "）" "※", in 产品名称 "*" becomes "※"; the
// other columns keep their text. Tools that look for a value taken from an export file in the
// imported table look for this form too.
std::string asImportWrites(std::string_view column, std::string_view text);

}  // namespace veltora::basicstats
