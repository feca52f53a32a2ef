// The batch filter: the rows of a report table in which any value listed in a filter workbook occurs.
#pragma once

#include <filesystem>

#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kBatchFilterWorkbook = "0（范例）批量筛选.xls";

// The rows of `data` whose row text ("----" and the cell, for every column of the workbook's first
// sheet, in sheet order) contains a match of "测试字段MMMMM" followed by "|" and every distinct listed
// value (values are patterns; empty cells and the number 0 add nothing), numbered afresh from 0. A row
// with a missing cell in a named column is never selected. `data` is not changed. Throws Error for an
// unreadable workbook, a header that is not a column of `data`, a named column holding numbers or
// dates, and a bad pattern.
table::Table TOOLS_xuanze(const table::Table& data, const std::filesystem::path& workbook);
// The same with the filter sheet already read.
table::Table batchFilter(const table::Table& data, const table::Table& filter);

}  // namespace veltora::basicstats
