// The outputs of a sampling run: the sampled-data workbook, the sampling distribution, the item
// view of a report table and the experts' score workbooks. Engine only: tables are read, never
// changed; files are written into the folder given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "core/table/table.h"

namespace veltora::quality {

inline constexpr const char* kSampledDataName = "●(最终评分需导入)被抽出的所有数据";
inline constexpr const char* kSeparatorColumn = "#####分隔符#########";

// The sampled rows of `working` (positions, in sampled order) with their positions as a first,
// unnamed column.
table::Table sampledTable(const table::Table& working, const std::vector<std::uint32_t>& sampled);

// The sampling distribution: one row per evaluation object (the values of `group_by`) and the
// totals row "All" first, then the objects by "原始数量" descending (equal counts in ascending value
// order); the counts per "伤害" value, "原始数量", the drawn counts per class that was drawn from
// (the text "0" for an object with draws but none of that class), "抽取总数量" and "抽取比例"
// (drawn ÷ all, two decimals half-even); an object without draws has empty drawn cells. Reports
// without an evaluation object count in "All" only.
table::Table samplingDistribution(const table::Table& working, const std::vector<std::uint32_t>& sampled,
                                  const std::string& group_by);

// Writes `table` as the only sheet `sheetName` of an XLSX workbook. The writer's report comes back
// with each warning after the file's name: a run writes several files.
VELTORA_SAVE_REPORT io::WriteReport writeOneSheet(const std::filesystem::path& file, const std::string& sheetName,
                                                  const table::Table& table);

// Writes "●(最终评分需导入)被抽出的所有数据.xlsx" (sheet "被抽出的所有数据") and "抽样情况分布.xlsx"
// (sheet "抽样情况分布", with a running row number as first column) into `folder`. The writers'
// reports come back with each warning after its file's name.
VELTORA_SAVE_REPORT io::WriteReport writeSamplingWorkbooks(const std::filesystem::path& folder,
                                                           const table::Table& sampled,
                                                           const table::Table& distribution);

// The item view of `bos` (row labels `labels`): per row, one row per column and a closing
// separator row ("#####分隔符#########" with 70 "#"; an existing column of that name is overwritten
// in place), with the columns 序号, 条目, 详细描述, 逐条查看.
table::Table TlumoreadT(const table::Table& bos, const std::vector<std::int64_t>& labels);

// The number of experts as typed: a whole number of at least 1 (blanks around allowed); else
// throws Error "专家数量必须是不小于1的整数：<text>".
int parseExpertCount(const std::string& text);

// Splits the rows of `sampled` (its column "伤害") into `experts` groups: per class 其他, 严重伤害,
// 死亡, expert i of N draws r ÷ (N − i) of the r reports left, rounded half-even, at random; a
// group lists its 其他 draw, then 严重伤害, then 死亡.
std::vector<std::vector<std::uint32_t>> expertGroups(const table::Table& sampled, int experts,
                                                     std::mt19937_64& random);

// The score sheet of one expert: the item view of the group's rows of `sampled` reduced to the
// criteria items (序号 = the first, unnamed column of `sampled`), with 评分 (empty text), 满分 and
// 打分标准 from the criteria, 专家序号. Throws Error when an item is not a column of `sampled`.
table::Table scoreSheet(const table::Table& sampled, const std::vector<std::uint32_t>& group,
                        const table::Table& criteria, int expert);

// Checks the criteria against `sampled` before anything is written: the columns 评分项, 打分标准 and
// 满分分值, every item a column of `sampled`, the item 伤害 present, and 识别代码 too when the reports
// go to more than one expert (the reports of the later groups are told apart by it).
void checkCriteria(const table::Table& criteria, const table::Table& sampled, int experts);

// Writes "●专家评分表<n>.xlsx" (sheet "字典数据", running row number as first column) into `folder`.
VELTORA_SAVE_REPORT io::WriteReport writeScoreWorkbook(const std::filesystem::path& folder, const table::Table& sheet,
                                                       int expert);

}  // namespace veltora::quality
