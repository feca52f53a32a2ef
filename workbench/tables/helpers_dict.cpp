/*
 * Unfolds mappings held in table cells and breaks tables into one item per row. A mapping may be a
 * Map cell or a text in Python literal notation; text that does not parse is not an error.
 * SMALL_expand_dict_column makes a column of each key, whereas SMALL_expand_dict_like_columns
 * keeps the columns and rewrites each mapping as a readable list through renderCell and joinItems.
 * SMALL_lumoreadT puts each cell on a row of its own, with a separator row after each record. The
 * input tables are left unchanged.
 */
#include "workbench/tables/helpers_dict.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/platform/error.h"
#include "core/table/literal_cells.h"
#include "core/text/pyliteral.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;
using text::PyValue;

namespace {

using Entries = std::vector<std::pair<std::string, Cell>>;

bool preserved(const std::vector<std::string>& keys, const std::string& name) {
  return std::find(keys.begin(), keys.end(), name) != keys.end();
}

// The entries of one cell read as a mapping (the empty mapping for anything else).
Entries readCell(const Cell& cell, const std::vector<std::string>& preserve) {
  Entries out;
  if (cell.isText()) {
    PyValue value;
    // Text that is no literal yields no entries, so its row is left missing in the key columns
    // instead of stopping the expansion.
    try {
      value = text::parsePyLiteral(cell.asText());
    } catch (const Error&) {
      return out;
    }
    if (!value.isDict()) return out;
    for (const auto& entry : value.entries()) {
      // A key that is not text is named by its written form, so 1 and '1' both lead to a column
      // named 1.
      std::string name = entry.key.isStr() ? entry.key.asStr() : text::pyRepr(entry.key);
      const bool nested = entry.value.isDict() || entry.value.isList();
      // For the listed keys a nested dict or list is kept as its written text; the remaining
      // values are converted by cellFromLiteral.
      Cell v = nested && preserved(preserve, name) ? Cell::text(text::pyRepr(entry.value)) : table::cellFromLiteral(entry.value);
      out.emplace_back(std::move(name), std::move(v));
    }
  } else if (cell.kind() == Cell::Kind::Map) {
    for (const auto& [key, value] : cell.asMap()) {
      std::string name = key.isText() ? key.asText() : table::textForm(key);
      const bool nested = value.kind() == Cell::Kind::Map || value.kind() == Cell::Kind::List;
      Cell v = nested && preserved(preserve, name) ? Cell::text(table::textForm(value)) : value;
      out.emplace_back(std::move(name), std::move(v));
    }
  }
  return out;
}

}  // namespace

Table SMALL_expand_dict_column(const Table& df, const std::string& column_name,
                               const std::vector<std::string>& nested_columns_to_preserve) {
  if (!df.has(column_name)) throw Error("列 '" + column_name + "' 不存在于 DataFrame 中！");
  const Column& source = df.column(column_name);
  std::vector<std::string> keys;
  std::unordered_map<std::string, size_t> keyIndex;
  std::vector<std::vector<Cell>> values;
  for (size_t row = 0; row < source.size(); ++row) {
    for (auto& [name, value] : readCell(source.at(row), nested_columns_to_preserve)) {
      // Columns come in order of first appearance, each starting with a missing cell for every
      // row. {'a': 1} followed by {'b': 2} gives a the cells 1, missing and b the cells missing,
      // 2. If two entries of a row share a name, the later one wins.
      auto [it, added] = keyIndex.emplace(name, keys.size());
      if (added) {
        keys.push_back(name);
        values.emplace_back(source.size());
      }
      values[it->second][row] = std::move(value);
    }
  }
  // The source column goes first, so a key may carry its name without counting as an overlap.
  Table out = df.drop({column_name});
  std::vector<std::string> overlap;
  for (const std::string& key : keys) {
    if (out.has(key)) overlap.push_back(key);
  }
  if (!overlap.empty()) throw Error("展开字典列失败：键与已有的列重名：" + text::boxList(overlap, "、"));
  for (size_t i = 0; i < keys.size(); ++i) out.append(keys[i], Column::fromCells(values[i]));
  return out;
}

namespace {

// A key or value in written form: texts unchanged, everything else in literal notation.
std::string writtenForm(const Cell& cell) { return cell.isText() ? cell.asText() : table::textForm(cell); }
std::string writtenForm(const PyValue& value) { return value.isStr() ? value.asStr() : text::pyRepr(value); }

// {'A': 3, 'B': 1} becomes A（3）、B（1）.
std::string joinItems(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  for (const auto& [key, value] : items) {
    if (!out.empty()) out += "、";
    out += key + "（" + value + "）";
  }
  return out;
}

// The count list of a cell, or nullopt when the cell is kept as it is.
std::optional<std::string> renderCell(const Cell& cell) {
  if (cell.kind() == Cell::Kind::Map) return countListText(cell.asMap());
  if (!cell.isText()) return std::nullopt;
  const std::string& text = cell.asText();
  // A cheap test before parsing; text with blanks around the braces stays as it is.
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  try {
    const PyValue value = text::parsePyLiteral(text);
    // Braces alone are not enough: {1, 2} is not a mapping and stays unchanged, whereas {} is an
    // empty one and becomes an empty text.
    if (!value.isDict()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& entry : value.entries()) items.emplace_back(writtenForm(entry.key), writtenForm(entry.value));
    return joinItems(items);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::string countListText(const table::CellMap& entries) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& [key, value] : entries) items.emplace_back(writtenForm(key), writtenForm(value));
  return joinItems(items);
}

Table SMALL_expand_dict_like_columns(const Table& df) {
  // A table that has this column is returned whole, with no cell rewritten.
  if (df.has("不在历史库中的不良反应")) return df;
  Table out = df;
  for (size_t p = 0; p < df.columnCount(); ++p) {
    const Column& column = df.column(p);
    if (column.type() != table::ColumnType::Text && column.type() != table::ColumnType::Object) continue;
    std::vector<Cell> cells;
    bool changed = false;
    for (size_t row = 0; row < column.size(); ++row) {
      Cell cell = column.at(row);
      if (std::optional<std::string> rendered = renderCell(cell)) {
        cell = Cell::text(std::move(*rendered));
        changed = true;
      }
      cells.push_back(std::move(cell));
    }
    // Only columns with a rewritten cell are replaced, so the others keep their type.
    if (changed) out.replace(p, Column::fromCells(cells));
  }
  return out;
}

std::string recordSeparatorValue() { return std::string(70, '#'); }

Table SMALL_lumoreadT(const Table& bos) {
  // Each record takes one extra item for its separator: 2 rows of 3 columns give 2 × 4 = 8 items.
  const size_t columns = bos.columnCount() + 1;
  const size_t items = bos.rowCount() * columns;
  std::vector<Cell> labels, names, values;
  labels.reserve(items);
  names.reserve(items);
  values.reserve(items);
  const Cell separatorName = Cell::text(kRecordSeparatorName);
  const Cell separatorValue = Cell::text(recordSeparatorValue());
  for (size_t row = 0; row < bos.rowCount(); ++row) {
    const Cell label = bos.rowLabel(row);
    for (size_t p = 0; p < bos.columnCount(); ++p) {
      labels.push_back(label);
      names.push_back(Cell::text(bos.name(p)));
      values.push_back(bos.at(row, p));
    }
    labels.push_back(label);
    names.push_back(separatorName);
    values.push_back(separatorValue);
  }
  Table out(items);
  // Without rows there are no cells to take a type from, so each empty column is given one
  // explicitly.
  out.append("序号", items == 0 ? Column::int64s({}) : Column::fromCells(labels));
  out.append("条目", items == 0 ? Column::texts({}) : Column::fromCells(names));
  out.append("详细描述T", items == 0 ? Column::objects({}) : Column::fromCells(values));
  out.append("逐条查看", Column::texts(std::vector<std::string>(items, "逐条查看")));
  out.append("报表类型", Column::texts(std::vector<std::string>(items, "逐条查看")));
  return out;
}

}  // namespace veltora::workbench
