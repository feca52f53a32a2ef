#include <charconv>
#include <string>

#include "core/io/workbook_cells.h"
#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/table/dates.h"

namespace veltora::io {

namespace {

using table::Column;
using table::ColumnType;

void appendField(std::string& out, std::string_view field, bool onlyField) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    // A line holding nothing but one empty field is quoted, so it does not read as a blank line.
    if (field.empty() && onlyField) {
      out += "\"\"";
    } else {
      out += field;
    }
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendCell(std::string& out, const Column& column, std::size_t row, bool datesOnly, bool onlyField) {
  switch (column.type()) {
    case ColumnType::Text: {
      const bool missing = column.codes()[row] == Column::kMissingCode;
      appendField(out, missing ? std::string_view() : column.textAt(row), onlyField);
      return;
    }
    case ColumnType::Int64: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, column.int64s()[row]).ptr;
      out.append(digits, end);
      return;
    }
    case ColumnType::DateTime:
      if (column.int64s()[row] == Column::kNaT) {
        appendField(out, {}, onlyField);
      } else if (datesOnly) {
        out += table::formatDateTime(table::DateTime{column.int64s()[row]}, "%Y-%m-%d");
      } else {
        out += column.text(row);
      }
      return;
    default:
      appendField(out, column.isNa(row) ? std::string() : column.text(row), onlyField);
      return;
  }
}

}  // namespace

std::string csvText(const table::Table& table) {
  const std::size_t columns = table.columnCount();
  const bool single = columns == 1;
  std::string out;
  for (std::size_t column = 0; column < columns; ++column) {
    if (column > 0) out += ',';
    appendField(out, table.name(column), single);
  }
  out += '\n';
  std::vector<bool> datesOnly(columns, false);
  for (std::size_t column = 0; column < columns; ++column) {
    const Column& values = table.column(column);
    datesOnly[column] = values.type() == ColumnType::DateTime && detail::datesOnly(values);
  }
  for (std::size_t row = 0; row < table.rowCount(); ++row) {
    if (row == 256) out.reserve(out.size() / 256 * table.rowCount() * 11 / 10);  // from the first rows
    for (std::size_t column = 0; column < columns; ++column) {
      if (column > 0) out += ',';
      appendCell(out, table.column(column), row, datesOnly[column], single);
    }
    out += '\n';
  }
  return out;
}

void writeCsv(const std::filesystem::path& file, const table::Table& table) {
  platform::writeFileAtomically(file, csvText(table));
}

}  // namespace veltora::io
