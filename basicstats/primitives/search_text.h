// The search text of a row over several columns, one helper for every keyword search of brenvo: the
// listed cells' text forms in order, separated by one line feed, so that no literal and no "." of a
// pattern matches across two cells. A missing cell adds no text (never "nan") but keeps its
// separators; a row whose listed cells are all missing gets a missing text, which matches nothing.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

// A Text column with one search text per row. Throws Error for an unknown column.
table::Column searchText(const table::Table& table, const std::vector<std::string>& columns);

}  // namespace veltora::basicstats
