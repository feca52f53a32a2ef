// Whole-table operations: sort, de-duplication, concatenation, joins, splitting cells into rows,
// summaries and running totals. None changes its input tables; each returns a new table. Unknown
// columns throw veltora::Error naming the column (see table.h); other user-facing failures throw
// veltora::Error with a message naming what was wrong. Values compare as in aggregate.h: 1, 1.0 and
// True are one value; missing and None are "not available".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::table {

struct SortKey {
  std::string column;
  bool ascending = true;
};

// Row positions in sorted order: stable (equal keys keep their order), missing and None last in
// both directions, numbers before date-times before texts, texts by code point.
std::vector<uint32_t> sortOrder(const Table& table, const std::vector<SortKey>& keys);
// The rows in sorted order; row labels travel with their rows.
Table sortBy(const Table& table, const std::vector<SortKey>& keys);

// Keeps the first row of each set of rows that are equal in the `subset` columns (all columns when
// empty): missing equals missing, None equals None, 1 equals 1.0. Row labels are kept.
Table dropDuplicates(const Table& table, const std::vector<std::string>& subset = {});

// Rows of every table one after the other. Columns are the union of the tables' columns in order
// of first appearance; a table without a column gives missing cells there. Types widen as the
// table library widens them: equal types stay; Int64 with missing cells or Float64 → Float64; Text
// with missing cells stays Text; any other mix → Object. Row labels are kept unless
// `renumberRows`. A table holding two columns of one name cannot be aligned: Error.
Table concat(const std::vector<Table>& tables, bool renumberRows = false);

enum class JoinKind { Left, Inner, Outer };

// Joins on equal values of the `on` columns (present in both tables). A missing or None key never
// matches anything. Result columns: the left table's columns in order, then the right table's
// columns that are not keys; a non-key name present on both sides gets `leftSuffix` / `rightSuffix`.
// Row order as the table library's: Left keeps the left rows in order, each followed by its
// matches in right order; Inner groups the left rows by key in order of the key's first appearance
// in the left table; Outer does as Inner for all left rows, then the right rows that matched
// nothing, grouped the same way. Rows are numbered afresh.
Table merge(const Table& left, const Table& right, const std::vector<std::string>& on, JoinKind how,
            std::string_view leftSuffix = "_x", std::string_view rightSuffix = "_y");

// The name of the column that records the source row of split rows.
inline constexpr std::string_view kSourceRowColumn = "groupby_column_0";

// Cuts one text cell into its parts (in order; empty parts allowed).
using CellSplitter = std::function<void(std::string_view text, std::vector<std::string_view>& parts)>;

// Splits the text cells of `columns` into rows, one row per part. A missing cell and a cell holding
// anything but text have no parts; a row without parts gives no row. With several columns the k-th
// parts land in one row, so every listed column must give the same number of parts in every row,
// else Error naming the row and the counts. Result columns: the listed columns (holding the parts,
// as text), then the other columns in table order with their values copied, then
// `groupby_column_0` with the source row's position (an existing `groupby_column_0` is overwritten
// in its place). Rows are numbered afresh. A listed column that holds numbers, dates or booleans,
// or an empty list of columns, is an Error.
Table explodeText(const Table& table, const std::vector<std::string>& columns, const CellSplitter& split);

// The same for columns whose cells hold lists: a list gives its items, a missing cell or an empty
// list gives no parts, any other value is one part.
Table explodeLists(const Table& table, const std::vector<std::string>& columns);

// Summary statistics as the table library's describe(): for the numeric columns (Int64, Float64)
// the rows count, mean, std, min, 25%, 50%, 75%, max (quartiles by linear interpolation); when the
// table has no numeric column, for every column count, unique, top (the most frequent value, first
// seen on ties), freq. The statistic names are the row labels.
Table describe(const Table& table);

// Running total down a numeric column; missing cells stay missing and are skipped. Int64 and Bool
// give Int64, Float64 gives Float64; other types are an Error naming the column `name`.
Column cumulativeSum(const Column& column, std::string_view name = {});
// The running total within each group of `keyColumns` (rows with a missing key get a missing cell).
Column groupCumulativeSum(const Table& table, const std::vector<std::string>& keyColumns,
                          std::string_view valueColumn);

}  // namespace veltora::table
