// Multi-value cells: splitting them into rows, merging split rows back, and indicator columns.
//
// Separator rule (core/text/split.h): one character is matched literally, anything longer is a
// regular expression whose matches are the cut points; parts are never trimmed.
//
// Each operation returns a new table and never changes the one passed in. Stateless; safe on any
// thread with tables no other thread writes. Failures throw veltora::Error with the user-facing
// text; the caller reports them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// Splits the text cells of `cols` into rows, one row per part (the k-th parts of several columns
// share a row). Columns: `cols` in the order given, then the other columns in table order, then
// `groupby_column_0` with each row's source position (an existing `groupby_column_0` is
// overwritten in its place). Rows without parts (missing or non-text cells) are left out; rows are
// numbered afresh. Throws for an empty `cols`, an unknown column, a column without text, unequal
// part counts in a row, or an invalid separator pattern.
table::Table CLEAN_expand_rows(const table::Table& df, std::string_view sep, const std::vector<std::string>& cols);

// Merges rows sharing a value of `groupby_column` into one row: each merge column joins the text
// forms of its values ("nan" for a missing one) with `delimiter`; every other column keeps the
// group's first value present. Rows whose group value is missing are left out; groups ascending.
// Columns: the group column, the other columns in table order, the merge columns in the order
// given. Throws, before any work, "merge_columns不能为空", "merge_columns中的某些列不在df中" or
// "groupby_column '<name>' 不在df中".
table::Table CLEAN_expand_rows_REVERT(const table::Table& df, std::string_view delimiter,
                                      const std::vector<std::string>& merge_columns,
                                      const std::string& groupby_column = "groupby_column_0");

// Appends one integer column "<col>_<value>" per distinct non-empty part of `col` (ascending by
// code point): 1 where the value is one of the row's parts, else 0. Rows and labels unchanged.
// Throws for an unknown column, a column without text, an invalid separator pattern, or a result
// wider than io::kMaxColumns or larger than io::kMaxSheetCells (the error names the column and the
// counts).
table::Table CLEAN_expand_cols(const table::Table& dfs, std::string_view delimiter, const std::string& col);

}  // namespace veltora::workbench
