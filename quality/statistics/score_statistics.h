// The score statistics of holvane (`Ttolvex` and `Ttolvex2`): the experts' scores copied into their
// reports, the per-object averages and totals with the unweighted summary rows, the final-score table
// with its full-marks row, and the check, final-score and combined workbooks. Engine only: tables
// in, tables and files out; the caller shows boxes and windows.
//
// Threads: every function works on its arguments only and may run on any thread.
// Failures throw veltora::Error with the cause as the user reads it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "core/table/table.h"

namespace veltora::quality {

inline constexpr const char* kScorePrefix = "专家打分-";
inline constexpr const char* kMeanRow = "平均分(非加权)";
inline constexpr const char* kDeviationRow = "标准差(非加权)";
inline constexpr const char* kFullMarksRow = "满分分值";

// A cell read as a whole number whatever its type (1, 1.0, "1", " 1.0 "); nothing otherwise.
std::optional<long long> wholeNumber(const table::Cell& cell);

// The sampled-data workbooks (first sheet of each, in order) joined with fresh row numbers, identical
// rows removed, and the columns without a header or named "Unnamed…" dropped. Report codes stay
// text. Throws Error naming the file that cannot be read, and when none of them holds a value (read
// through the import door, io::TableImport).
table::Table readSampledData(const std::vector<std::filesystem::path>& files);

// The check table: every score row whose 序号 is the 识别代码 of a sampled report, once per such
// report, with 质量评估模式, 序号, 条目, 详细描述, 评分, 满分, 打分标准, 专家序号; sorted by 序号 then
// 条目 (missing last), the row labels being the rows' numbers from before the sort.
table::Table checkTable(const table::Table& scores, const table::Table& sampled);

// The score merge: `sampled` with one column "专家打分-<条目>" per distinct item (in order of first
// appearance), each report holding the 评分 (as a number) of the score rows naming its 识别代码; a
// later row for the same report and item overwrites. The columns 专家打分-识别代码, the separator's
// and those without a header or named "Unnamed…" are left out.
table::Table mergeScores(const table::Table& sampled, const table::Table& scores);

// `Ttolvex2`: the per-object statistics of the merged table `data`, which gains 报告数量小计 and the
// fixed item columns (device reports without modex: 姓名和既往病史 2, 报告日期 1, the time-limit
// points; 10 time-limit points with 专家打分-事件原因分析.1). Rows: the evaluation objects by 总分
// descending (equal totals in ascending object order), then the mean row and the standard-deviation
// row (over the objects and the mean row, divisor n). The sorted object rows are printed on
// `console` when given. Throws Error without score columns or 质量评估模式, for a device table
// without 伤害 or 报告时限 or with a 报告时限 that is no number, and for a text score.
table::Table Ttolvex2(table::Table& data, std::ostream* console = nullptr);

// The log pane's overview: 评估对象 and 总分 of every row, numbered 0, 1, 2, …
std::string overviewText(const table::Table& perObject);

// The final-score table: the kept columns of `perObject` (评估对象, 总分, the 专家打分 columns), the
// full-marks row (label -1) from the criteria sheet of the criteria workbook (kCriteriaWorkbook) of
// `configFolder` chosen by the items present,
// the fixed full marks, the prefix removed from the names, and the holder, device or drug layout when
// one fits. `merged` tells whether the run carried modex. Throws Error for a missing or unreadable
// workbook or sheet, or a sheet without 评分项 or 满分分值.
table::Table finalScoreTable(const table::Table& perObject, const table::Table& merged,
                             const std::filesystem::path& configFolder);

// The output prefix: the first sampled-data workbook's path with "●(最终评分需导入)被抽出的所有数据.xls"
// removed from its file name (the folders stay as they are).
std::filesystem::path outputPrefix(const std::filesystem::path& sampledData);
// The prefix followed by `name` ("最终打分.xlsx").
std::filesystem::path withPrefix(const std::filesystem::path& prefix, const std::string& name);

// The combined table: every final-score row followed by the columns of the matching rows of the
// distribution (its first column against 评估对象; a row repeated per match, empty cells without a
// match), numbered afresh.
table::Table combinedTable(const table::Table& finalScores, const table::Table& distribution);

// Writes `table` as the only sheet `sheetName` of an XLSX workbook, its row labels as an unnamed
// first column. The writer's report comes back with each warning after the file's name.
VELTORA_SAVE_REPORT io::WriteReport writeLabelled(const std::filesystem::path& file, const std::string& sheetName,
                                                  const table::Table& table);

// The distribution workbook "抽样情况分布.xlsx" of `folder`, its label column dropped.
table::Table readDistribution(const std::filesystem::path& folder);

// One statistics run on imported scores.
struct StatisticsRequest {
  table::Table scores;                            // the score rows of the import
  std::vector<std::filesystem::path> sampledData; // never empty
  std::filesystem::path configFolder;
  std::function<void(const std::string&)> log;    // the log pane
  std::ostream* console = nullptr;
};

struct StatisticsResult {
  table::Table check, merged, perObject, finalScores;
  // The combined workbook's path is set also when combinedFailure says it was not written.
  std::filesystem::path checkWorkbook, finalWorkbook, combinedWorkbook;
  // What the workbooks written could not hold as it was (each warning after its file's name).
  io::WriteReport written;
  // Why the combined workbook was not written (the distribution could not be read or joined).
  std::optional<std::string> combinedFailure;
};

// Thrown when the sampled-data workbooks cannot be read: the run shows "载入文件出错，任务终止。" with
// the cause on a second line.
struct SampledDataUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `Ttolvex` after the import: reads the sampled data, writes the check workbook, computes the
// statistics, builds the final-score table and writes the final-score and combined workbooks, with
// the progress lines in the log. Throws SampledDataUnreadable (nothing written) or Error (the
// workbooks written before the failure stay).
StatisticsResult runStatistics(const StatisticsRequest& request);

}  // namespace veltora::quality
