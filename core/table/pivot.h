// The pivot primitive: row groups × label combinations, one aggregation state per cell, with
// optional totals computed by re-aggregating the rows they cover (a distinct-count total is the
// distinct count over those rows, never a sum of cells). Crosstab is built on it.
//
// A row takes part when it has a value (not missing, not None) in every row-key and label column;
// other rows count nowhere. Row groups and label combinations are ordered as group-by orders keys
// (aggregate.h). A cell whose combination has no rows is missing ("empty, not 0").
//
// Totals cover the "total rows": the rows that take part and also have a value in every value
// column of the request. The total of a row group covers its total rows, the total of a label
// combination its total rows, the grand total all of them; a total covering no rows is missing.
//
// Nothing here changes the input table; unknown columns and aggregations a column cannot take
// throw veltora::Error (see aggregate.h).
#pragma once

#include <string>
#include <vector>

#include "core/table/aggregate.h"

namespace veltora::table {

struct PivotRequest {
  std::vector<std::string> rows;    // row-key columns, at least one
  std::vector<std::string> labels;  // label columns, possibly none
  std::vector<AggSpec> values;      // one aggregation per value block
  bool totals = false;
};

struct PivotResult {
  Table rowKeys;    // one row per row group, ascending: the row-key columns
  Table labelKeys;  // one row per label combination, ascending (one row, no columns, without labels)
  size_t rowCount = 0;
  size_t labelCount = 0;
  // cells[v][r * labelCount + l]: value block v, row group r, label combination l.
  std::vector<std::vector<Cell>> cells;
  // With totals: rowTotals[v][r], labelTotals[v][l], grandTotals[v].
  std::vector<std::vector<Cell>> rowTotals;
  std::vector<std::vector<Cell>> labelTotals;
  std::vector<Cell> grandTotals;

  const Cell& cell(size_t value, size_t row, size_t label) const { return cells[value][row * labelCount + label]; }
};

PivotResult pivot(const Table& table, const PivotRequest& request);

// Row counts of each combination of `rowColumns` × the values of `labelColumn`: the row-key
// columns, one column per label value named by its text form (0 where a combination has no rows),
// and with `margins` a column and a last row named `marginName` holding the totals (the other
// row-key cells of that row hold the empty text). Rows are numbered from 0.
Table crosstab(const Table& table, const std::vector<std::string>& rowColumns, const std::string& labelColumn,
               bool margins = true, const std::string& marginName = "All");

}  // namespace veltora::table
