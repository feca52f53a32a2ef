/*
 * Each SOC entry first splits the reaction names into rows of their own, then passes the split
 * table to one table helper, so the lookup meets one name per row.
 */
#include "workbench/cleaning/presets.h"

#include "core/platform/error.h"
#include "workbench/tables/helpers_derive.h"
#include "workbench/tables/helpers_mark.h"
#include "workbench/tables/helpers_split.h"

namespace veltora::workbench {

using table::Table;

Table splitReactionNames(const Table& df) { return CLEAN_expand_rows(df, "；", {kNormalisedReactions}); }

Table socByKeywords(const Table& df, const Table& rules, std::ostream& console) {
  Table split = splitReactionNames(df);
  // The helper works on `split` in place; the changed table is what the caller gets.
  CLEAN_tarnix(split, rules, "赋关键词", std::nullopt, &console);
  return split;
}

Table socByMeddra(const Table& df, const std::filesystem::path& libraryFolder, std::ostream& console) {
  const std::filesystem::path workbook = libraryFolder / kMeddraWorkbook;
  // Tested before the split, so a missing workbook, or a folder of that name, fails before any
  // table work starts.
  if (!std::filesystem::is_regular_file(workbook)) throw Error("找不到 MedDRA 库文件 '" + workbook.string() + "'");
  const Table split = splitReactionNames(df);
  return SMALL_merge_dataframes(split, kNormalisedReactions, workbook.string(), "PT", libraryFolder, &console);
}

Table socByHistory(const Table& df, const Table& history, std::ostream& console) {
  return SMALL_merge_dataframes(splitReactionNames(df), kNormalisedReactions, history, "不良反应名称AI", &console);
}

}  // namespace veltora::workbench
