// The table update: the rows of a first table whose key occurs in a second table take the second
// table's values in every column both have; the other rows pass unchanged.
//
// Keys match when equal as stored: numbers by value, texts by content, a number never a text; a
// missing key matches nothing, while the empty text is a value like any other. Pure function; both
// inputs are only read.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// Columns of `df1` in its order that `df2` has too (each once).
std::vector<std::string> commonColumns(const table::Table& df1, const table::Table& df2);

// The updated table: first the matched rows of `df1` (numbered afresh from 0, one row per matching
// row of `df2` in its order), then the unmatched rows with their own labels; columns of `df1` with
// the supplied ones (other than the key) moved to the end. Throws Error when `key_column` is not a
// column of both tables.
table::Table Small_update_df(const table::Table& df1, const table::Table& df2, const std::string& key_column);

}  // namespace veltora::workbench
