// Row-wise column derivations (last value present, mode alignment, concomitant values) and the
// hierarchy join that adds MedDRA-style levels to a table.
//
// Functions that change the table they are given leave it exactly as it was when they fail.
// Stateless; safe on any thread with tables no other thread writes. Failures throw veltora::Error.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// The eight columns a hierarchy table brings into a table by the join.
const std::vector<std::string>& hierarchyColumns();
// Written into SOC where the join left it missing.
inline constexpr const char* kUnmappedSoc = "其他（未规整）";

// Writes `new_column_name` (in its place, or appended): for each row the value of the last column
// of `columns_list` that is not missing there, or missing. Returns `df`. Throws for an unknown
// column, leaving `df` unchanged.
table::Table& SMALL_last_non_null_value(table::Table& df, const std::vector<std::string>& columns_list,
                                        const std::string& new_column_name);

// A copy of `df` in which, within each group of equal `group_col` values, every column of
// `cols_to_align` holds the group's most frequent value (missing values not counted; ties go to the
// smallest value, numbers before texts). Rows whose `group_col` is missing keep their values.
// Throws for an unknown column and for a group whose column holds no value at all.
table::Table SMALL_align_values_to_most_frequent(const table::Table& df, const std::string& group_col,
                                                 const std::vector<std::string>& cols_to_align);

// Writes `col_c` (in its place, or appended; empty texts first): within each group of two or more
// rows sharing a value of `col_a` (missing values form no group), each row gets the text forms of
// the other rows' `col_b`, in table order, joined by ",". Rows alone in their group keep the empty
// text. Returns `df`. Throws for an unknown `col_a`, or `col_b` once a group of two is met; `df` is
// then unchanged.
table::Table& CLEAN_fill_column_c_based_on_a_and_b(table::Table& df, const std::string& col_a,
                                                   const std::string& col_b, const std::string& col_c);

// Joins the hierarchy table `df2` to `df1` (every row of `df1` kept, in order, each followed by its
// matches in `df2` order, or one row with missing hierarchy values): `df1_col` equal to `df2_col`,
// texts exactly; a missing key matches nothing. When `df1` holds all eight hierarchy columns they
// are dropped first. Columns: `df1`'s, then `df2`'s (the key once when both keys share a name; other
// shared names get "_x" / "_y"); rows numbered afresh; a column SOC has its missing values set to
// "其他（未规整）". Writes "<df1_col> <df2_col>" as one line to `console` (standard output when
// null). Throws for an unknown key column. `df1` and `df2` are not changed.
table::Table SMALL_merge_dataframes(const table::Table& df1, const std::string& df1_col, const table::Table& df2,
                                    const std::string& df2_col = "PT", std::ostream* console = nullptr);

// The same join with the hierarchy table read from a workbook (its first sheet, first row = column
// names, the format found from the content): `df2_path` is its path, a relative one taken relative
// to `programFolder`; without a path the open-file dialog (no title, no filter) asks for it. An
// empty path or a cancelled dialog throws "没有给出第二个表格的文件，也没有选择文件"; a
// workbook that cannot be read or holds nothing to import throws its error (io::TableImport).
// `df1` is not changed in any case.
table::Table SMALL_merge_dataframes(const table::Table& df1, const std::string& df1_col,
                                    const std::optional<std::string>& df2_path, const std::string& df2_col,
                                    const std::filesystem::path& programFolder, std::ostream* console = nullptr);

}  // namespace veltora::workbench
