#include "basicstats/importing/import.h"

#include "basicstats/importing/holder_conversion.h"
#include "basicstats/importing/workbook_reading.h"
#include "core/platform/error.h"
#include "core/text/unicode.h"

namespace veltora::basicstats {

const std::vector<KindMarker>& kindMarkers() {
  static const std::vector<KindMarker> markers = {
      {"器械", "UDI", "识别出为器械报表,正在进行数据规整..."},
      {"药品", "报告类型-新的", "识别出为药品报表,正在进行数据规整..."},
      {"化妆品", "光斑贴试验", "识别出为化妆品报表,正在进行数据规整..."},
  };
  return markers;
}

namespace {

// How the run's progress is shared out: reading the first sheets up to kFirstSheetsRead, the sheets
// of a holder-side export and of a saved table up to kSheetsRead, the cleaning stages up to
// kStagesDone, the completion the rest: about what each part takes of a device export's import
// (bench/brenvo_import_bench).
constexpr double kFirstSheetsRead = 0.26;
constexpr double kSheetsRead = 0.29;
constexpr double kStagesDone = 0.63;

}  // namespace

ImportResult importWorkbooks(const std::vector<std::filesystem::path>& files, const ImportPipeline& pipeline,
                             const ImportRun& run) {
  const auto progress = [&run](double share, const char* doing) {
    if (run.progress) run.progress(share, doing);
  };
  progress(0, kReadingText);
  ImportResult result;
  result.table = Useful_tools_openfiles(files, std::size_t{0}, [&progress](double read, std::size_t all) {
    progress(kFirstSheetsRead * static_cast<double>(read) / static_cast<double>(all), kReadingText);
  });

  // A holder-side drug export: its sheet "报告信息" in every workbook, with "是否非预期".
  try {
    const table::Table holder = Useful_tools_openfiles(files, std::string("报告信息"));
    if (holder.has("是否非预期")) result.table = TOOLS_pinzhong(holder);
  } catch (const Error&) {
  }

  // A table the tool saved: its sheet "字典数据" in every workbook; never cleaned again.
  try {
    table::Table saved = Useful_tools_openfiles(files, std::string("字典数据"));
    result.table = std::move(saved);
    result.originalMode = "是";
    result.mode = result.table.has("UDI") ? "器械" : result.table.has("报告类型-新的") ? "药品" : "其他";
  } catch (const Error&) {
  }
  progress(kSheetsRead, kReadingText);

  result.table = withoutUnnamedColumns(result.table);

  if (result.originalMode != "是") {
    // The tests run one after another, each on the table the one before left.
    for (const KindMarker& kind : kindMarkers()) {
      if (!result.table.has(kind.marker)) continue;
      if (run.log) run.log(kind.logLine);
      result.mode = kind.mode;
      const auto found = pipeline.stages.find(kind.mode);
      if (found == pipeline.stages.end() || found->second.empty()) {
        throw Error(std::string("没有可用于") + kind.mode + "数据的清洗步骤");
      }
      const std::vector<CleaningStage>& stages = found->second;
      for (std::size_t done = 0; done < stages.size(); ++done) {
        progress(kSheetsRead + (kStagesDone - kSheetsRead) * static_cast<double>(done) / static_cast<double>(stages.size()),
                 kCleaningText);
        result.table = stages[done](result.table, run);
      }
    }
  }
  if (result.mode != "其他" && pipeline.completion) {
    progress(kStagesDone, kCountingText);
    result.byRegistration = pipeline.completion(result.table);
  }
  progress(1, "");
  return result;
}

ImportResult importWorkbooks(const std::vector<std::filesystem::path>& files, const ImportPipeline& pipeline,
                             const std::function<void(const std::string&)>& log) {
  ImportRun run;
  run.log = log;
  return importWorkbooks(files, pipeline, run);
}

std::string asImportWrites(std::string_view column, std::string_view text) {
  if (column == "注册证编号/曾用注册证编号" || column == "产品批号")
    return text::replaceAll(text::replaceAll(text::replaceAll(text, "(", "（"), ")", "）"), "*", "※");
  if (column == "产品名称") return text::replaceAll(text, "*", "※");
  return std::string(text);
}

}  // namespace veltora::basicstats
