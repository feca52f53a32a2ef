// The missing-value summary: per column of a table, how many cells hold no value, with the tag
// that drills down to those rows. Pure; the input is never changed.
#pragma once

#include <string>

#include "core/table/table.h"

namespace veltora::workbench::rws {

// The tag of a summary row: {'group_nan':['<column>']}, the name single-quoted with a backslash
// before a single quote or a backslash, so it always reads back as a literal.
std::string groupNanTag(const std::string& column);

// One row per column of `df`, in column order: 列名, 总行数, 空值行数 (cells that are missing or
// None; an empty text is a value), 空值比例 (空值行数 ÷ 总行数 × 100, two decimals half to even;
// missing when the table has no rows) and 报表类型 (the tag). Rows numbered from 0.
table::Table RWS_summarize_missing_values(const table::Table& df);

}  // namespace veltora::workbench::rws
