#include "core/table/render.h"

#include <algorithm>
#include <vector>

#include "core/text/unicode.h"

namespace veltora::table {

using text::padLeft;
using text::padRight;

std::string renderPlain(const Table& table) {
  if (table.rowCount() == 0) {
    std::string out = "Empty DataFrame\nColumns: [";
    for (std::size_t c = 0; c < table.columnCount(); ++c) out += (c ? ", " : "") + table.name(c);
    return out + "]\nIndex: []";
  }
  const std::size_t rows = table.rowCount();
  std::vector<std::string> labels(rows);
  std::size_t labelWidth = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    labels[r] = textForm(table.rowLabel(r));
    labelWidth = std::max(labelWidth, text::codePointLength(labels[r]));
  }
  std::vector<std::vector<std::string>> cells(table.columnCount());
  std::vector<std::size_t> widths(table.columnCount());
  for (std::size_t c = 0; c < table.columnCount(); ++c) {
    widths[c] = text::codePointLength(table.name(c));
    cells[c].resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      cells[c][r] = table.column(c).text(r);
      widths[c] = std::max(widths[c], text::codePointLength(cells[c][r]));
    }
  }
  std::string out(labelWidth, ' ');
  for (std::size_t c = 0; c < table.columnCount(); ++c) out += "  " + padLeft(table.name(c), widths[c]);
  for (std::size_t r = 0; r < rows; ++r) {
    out += "\n" + padRight(labels[r], labelWidth);
    for (std::size_t c = 0; c < table.columnCount(); ++c) out += "  " + padLeft(cells[c][r], widths[c]);
  }
  return out;
}

}  // namespace veltora::table
