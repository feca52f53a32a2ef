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

// Variations of the same rendering: for texts sent to a model, and for log lines that show counts.
struct PlainTextOptions {
  bool rowLabels = true;         // the left-aligned row label column
  std::string separator = "  ";  // between columns
  // Line breaks, carriage returns and tabs inside names and cells written as \n, \r and \t, so
  // every row stays on one line.
  bool escapeControls = false;
  // Cells as a table view shows them (shownText): in a column of whole numbers a number reads whole
  // and a missing cell empty, as the log lines of counts print them.
  bool asShown = false;
};
std::string renderPlain(const Table& table, const PlainTextOptions& options);

}  // namespace veltora::table
