/*
 * Prints a table as aligned text in two passes. The first makes every label, name and cell text
 * and measures the widest of each column; the second pads them to those widths and joins them. The
 * texts must be final, escapes included, before they are measured, or the columns would not line
 * up.
 */
#include "core/table/render.h"

#include <algorithm>
#include <vector>

#include "core/table/view_text.h"
#include "core/text/unicode.h"

namespace veltora::table {

using text::padLeft;
using text::padRight;

namespace {

// Going byte by byte is enough for UTF-8, since the bytes of a longer character are never equal to
// these ASCII controls.
std::string escaped(std::string text, bool escapeControls) {
  if (!escapeControls || text.find_first_of("\n\r\t") == std::string::npos) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

}  // namespace

std::string renderPlain(const Table& table) { return renderPlain(table, PlainTextOptions{}); }

std::string renderPlain(const Table& table, const PlainTextOptions& options) {
  if (table.rowCount() == 0) {
    std::string out = "Empty DataFrame\nColumns: [";
    for (std::size_t c = 0; c < table.columnCount(); ++c) out += (c ? ", " : "") + table.name(c);
    return out + "]\nIndex: []";
  }
  const std::size_t rows = table.rowCount();
  // Stays empty when labels are off, so the loop below does nothing and the width remains 0.
  std::vector<std::string> labels(options.rowLabels ? rows : 0);
  std::size_t labelWidth = 0;
  for (std::size_t r = 0; r < labels.size(); ++r) {
    labels[r] = textForm(table.rowLabel(r));
    labelWidth = std::max(labelWidth, text::codePointLength(labels[r]));
  }
  std::vector<std::vector<std::string>> cells(table.columnCount());
  std::vector<std::size_t> widths(table.columnCount());
  std::vector<std::string> names(table.columnCount());
  for (std::size_t c = 0; c < table.columnCount(); ++c) {
    names[c] = escaped(table.name(c), options.escapeControls);
    widths[c] = text::codePointLength(names[c]);
    cells[c].resize(rows);
    // Decided once for the whole column: 3.0 beside a missing cell shows as "3" and an empty text,
    // while 3.0 beside 2.5 leaves both in their ordinary text form.
    const bool whole = options.asShown && showsWholeNumbers(table.column(c));
    for (std::size_t r = 0; r < rows; ++r) {
      cells[c][r] = escaped(shownText(table.column(c), r, whole), options.escapeControls);
      // Widths count code points after escaping, so a tab written as \t takes two places.
      widths[c] = std::max(widths[c], text::codePointLength(cells[c][r]));
    }
  }
  // Without the label column the first column has no separator before it.
  const auto separatorBefore = [&](std::size_t c) {
    return options.rowLabels || c > 0 ? options.separator : std::string();
  };
  // The header begins with blanks as wide as the labels. For labels 0 and 1 and a column n holding
  // 5 and 12, it is one blank, the separator and " n"; the first row is "0", the separator and "
  // 5".
  std::string out = options.rowLabels ? std::string(labelWidth, ' ') : std::string();
  for (std::size_t c = 0; c < table.columnCount(); ++c) out += separatorBefore(c) + padLeft(names[c], widths[c]);
  for (std::size_t r = 0; r < rows; ++r) {
    out += "\n";
    if (options.rowLabels) out += padRight(labels[r], labelWidth);
    for (std::size_t c = 0; c < table.columnCount(); ++c) out += separatorBefore(c) + padLeft(cells[c][r], widths[c]);
  }
  return out;
}

}  // namespace veltora::table
