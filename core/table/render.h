// The one plain-text rendering of a table, for console output: the table library's printed form.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::table {

// A header line with the column names, then one line per row: the row label left-aligned, each cell's
// text form right-aligned under its name, columns two blanks apart (widths in characters). A table
// without rows prints "Empty DataFrame", its columns and "Index: []". No final line break.
std::string renderPlain(const Table& table);

// Variations of the same rendering for texts sent to a model.
struct PlainTextOptions {
  bool rowLabels = true;         // the left-aligned row label column
  std::string separator = "  ";  // between columns
  // Line breaks, carriage returns and tabs inside names and cells written as \n, \r and \t, so
  // every row stays on one line.
  bool escapeControls = false;
};
std::string renderPlain(const Table& table, const PlainTextOptions& options);

// The cell texts (Column::text) of a numeric column (whole numbers, decimals, or objects that are
// numbers or missing) that a view must make room for so that no number shows cut: the distinct
// ones with the most characters, and with one less (a sign or a point is narrower than a digit),
// at most `most` of them. Empty for any other column.
std::vector<std::string> widestNumberTexts(const Column& column, std::size_t most = 16);

}  // namespace veltora::table
