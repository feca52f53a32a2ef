/*
 * Moves trails between records in memory, a table of three columns, and a dict of column lists
 * small enough in shape to sit inside one record's parameters. literalOf takes cells to literals
 * and cellFromLiteral takes them back. The way through the column form keeps names and order but
 * not everything else: row labels are not written, and a date goes in as text.
 */
#include "workbench/cleaning/trail.h"

#include <optional>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "core/table/literal_cells.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;
using text::PyValue;

PyValue literalOf(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Missing:
    case Cell::Kind::None: return PyValue::none();
    case Cell::Kind::Bool: return PyValue::boolean(cell.asBool());
    case Cell::Kind::Int: return PyValue::integer(cell.asInt());
    case Cell::Kind::Float: return PyValue::real(cell.asFloat());
    case Cell::Kind::DateTime: {
      const table::DateTime value = cell.asDateTime();
      // A time of exactly midnight counts as a plain date: 2024-03-05 00:00:00 gives "2024-03-05",
      // while 08:30 on that day gives "2024-03-05 08:30:00".
      return PyValue::str(table::formatDateTime(
          value, table::dateOnly(value) == value ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S"));
    }
    case Cell::Kind::Text: return PyValue::str(cell.asText());
    case Cell::Kind::List: {
      PyValue::Items items;
      for (const Cell& item : cell.asList()) items.push_back(literalOf(item));
      return PyValue::list(std::move(items));
    }
    case Cell::Kind::Map: {
      PyValue::Entries entries;
      // Keys are converted as well as values, so a date used as a key also becomes text.
      for (const auto& [key, value] : cell.asMap()) entries.push_back({literalOf(key), literalOf(value)});
      return PyValue::dict(std::move(entries));
    }
  }
  return PyValue::none();
}

namespace {

// Shared by the list text, the trail table and the console text, so a selection has the same form
// in all three.
PyValue namesLiteral(const std::vector<std::string>& names) {
  PyValue::Items items;
  for (const std::string& name : names) items.push_back(PyValue::str(name));
  return PyValue::list(std::move(items));
}

}  // namespace

std::string columnListText(const std::vector<std::string>& columns) { return text::pyRepr(namesLiteral(columns)); }

Table trailTable(const std::vector<TrailRecord>& records) {
  std::vector<Cell> methods, columns, params;
  for (const TrailRecord& record : records) {
    methods.push_back(Cell::text(record.method));
    columns.push_back(table::cellFromLiteral(namesLiteral(record.columns)));
    params.push_back(table::cellFromLiteral(record.params));
  }
  // Sized from the records first, so an empty trail still gives a table with its three columns and
  // no rows.
  Table out(records.size());
  out.append(kTrailMethod, Column::fromCells(methods));
  out.append(kTrailColumns, Column::objects(columns));
  out.append(kTrailParams, Column::objects(params));
  return out;
}

std::string trailText(const std::vector<TrailRecord>& records) {
  PyValue::Items items;
  for (const TrailRecord& record : records) {
    // A 查看数据 press without a selection reads {'方法': '查看数据', '作用列': [], '参数': {}}.
    items.push_back(PyValue::dict({{PyValue::str(kTrailMethod), PyValue::str(record.method)},
                                   {PyValue::str(kTrailColumns), namesLiteral(record.columns)},
                                   {PyValue::str(kTrailParams), record.params}}));
  }
  return text::pyRepr(PyValue::list(std::move(items)));
}

PyValue columnForm(const Table& table) {
  PyValue::Entries entries;
  for (size_t p = 0; p < table.columnCount(); ++p) {
    PyValue::Items cells;
    cells.reserve(table.rowCount());
    for (size_t row = 0; row < table.rowCount(); ++row) cells.push_back(literalOf(table.at(row, p)));
    entries.push_back({PyValue::str(table.name(p)), PyValue::list(std::move(cells))});
  }
  return PyValue::dict(std::move(entries));
}

Table tableFromColumnForm(const PyValue& form) {
  if (!form.isDict()) throw Error("轨迹的列形式不是字典，而是 " + std::string(form.typeName()));
  // Unset until the first column, whose length, even zero, then binds the rest: lists of 3, 3 and
  // 2 cells throw at the third.
  std::optional<size_t> rows;
  Table out;
  for (const PyValue::Entry& entry : form.entries()) {
    const PyValue& cells = entry.value;
    if (!cells.isList() && !cells.isTuple()) throw Error("轨迹的列 " + text::pyRepr(entry.key) + " 不是列表");
    if (rows && *rows != cells.items().size()) throw Error("轨迹的各列长度不一致");
    rows = cells.items().size();
    std::vector<Cell> column;
    for (const PyValue& cell : cells.items()) column.push_back(table::cellFromLiteral(cell));
    // The row count is known only once the first column is read. Doing this again later would drop
    // the columns already appended. An empty dict never gets here and returns a table without
    // columns, which the replay rejects for lacking 方法.
    if (out.columnCount() == 0) out = Table(column.size());
    // A key that is not a string becomes its literal text, so the key 1 names the column "1".
    out.append(entry.key.isStr() ? entry.key.asStr() : text::pyRepr(entry.key), Column::fromCells(column));
  }
  return out;
}

}  // namespace veltora::workbench
