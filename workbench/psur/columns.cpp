/*
 * Builds, fills and reads table columns cell by cell, with an empty optional standing for a
 * missing cell in both directions. fillMissing goes through makeTextColumn when column and fill
 * are both text, and through generic cells otherwise.
 */
#include "workbench/psur/columns.h"

#include <vector>

#include "core/platform/error.h"

namespace veltora::workbench::psur {

using table::Cell;
using table::Column;
using table::ColumnType;

Column makeTextColumn(std::size_t rows, const std::function<std::optional<std::string>(std::size_t)>& cell) {
  table::TextColumnBuilder builder;
  builder.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::optional<std::string> value = cell(row);
    if (value) {
      builder.append(*value);
    } else {
      builder.appendMissing();
    }
  }
  return builder.finish();
}

Column fillMissing(const Column& column, const Cell& value) {
  // This path keeps the column Text even when it has no rows; the path below leaves the type to
  // Column::fromCells.
  if (column.type() == ColumnType::Text && value.isText()) {
    const std::string& fill = value.asText();
    return makeTextColumn(column.size(), [&](std::size_t row) -> std::optional<std::string> {
      if (column.isMissing(row)) return fill;
      return std::string(column.textAt(row));
    });
  }
  std::vector<Cell> cells;
  cells.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) cells.push_back(column.isNa(row) ? value : column.at(row));
  return Column::fromCells(cells);
}

// The view points into the column's own storage, so it must not outlive the column. A number gives
// nullopt just as a missing cell does, so callers cannot tell the two apart.
std::optional<std::string_view> textOf(const Column& column, std::size_t row) {
  if (column.type() == ColumnType::Text) {
    if (column.isMissing(row)) return std::nullopt;
    return column.textAt(row);
  }
  if (column.type() == ColumnType::Object) {
    const Cell& cell = column.cells()[row];
    if (cell.isText()) return std::string_view(cell.asText());
  }
  return std::nullopt;
}

const table::Table& standardTable(const StandardTables& biaozhun, const std::string& key) {
  const table::Table* found = findStandardTable(biaozhun, key);
  // Turns the null of a failed lookup into an error, so callers can use the reference unchecked.
  if (!found) throw Error("标准库中没有表 '" + key + "'");
  return *found;
}

}  // namespace veltora::workbench::psur
