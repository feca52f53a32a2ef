/*
 * Turns the chosen workbooks into one table by reading, joining, renumbering and then removing
 * duplicates; stripping the placeholder columns is a separate step that callers ask for.
 */
#include "basicstats/importing/workbook_reading.h"

#include "core/io/import.h"
#include "core/platform/error.h"
#include "core/table/ops.h"

namespace veltora::basicstats {

table::Table Useful_tools_openfiles(const std::vector<std::filesystem::path>& files_list,
                                    const SheetChoice& sheetname,
                                    const io::TableImport::Progress& onRead) {
  if (files_list.empty()) throw Error("读取数据失败：没有选择文件");
  io::ReadOptions options;
  options.textColumns = {"报告编码", "报告表编码"};
  const std::vector<table::Table> tables = io::TableImport::tables(files_list, sheetname, options, onRead);
  table::Table joined = tables.size() == 1 ? tables.front() : table::concat(tables, true);
  // Labels are set before duplicates go: if the second of three rows repeats the first, the result
  // carries labels 0 and 2.
  joined.resetRowLabels();
  return table::dropDuplicates(joined);
}

table::Table withoutUnnamedColumns(const table::Table& table) {
  std::vector<std::size_t> kept;
  for (std::size_t c = 0; c < table.columnCount(); ++c)
    if (table.name(c).rfind("Unnamed", 0) != 0) kept.push_back(c);
  if (kept.size() == table.columnCount()) return table;
  return table.selectPositions(kept);
}

}  // namespace veltora::basicstats
