/*
 * Turns a whole table into two derived forms: a per-column summary table and one literal text.
 * describeColumns computes the numeric columns itself from their sorted values and takes the
 * figures of the other columns from table::describe, one column at a time. dictionaryText gives
 * each column to columnItems, which writes text columns through their dictionary codes and other
 * columns cell by cell through cellLiteral. Results are gathered in vectors indexed by column
 * position, so the table's column order carries through to the output.
 */
#include "workbench/frame/menu_commands.h"

#include <algorithm>
#include <cmath>

#include "core/platform/thread_pool.h"
#include "core/table/ops.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"
#include "workbench/tables/pivot_spec.h"

namespace veltora::workbench {

namespace {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

bool isNumeric(const Column& column) {
  return column.type() == ColumnType::Int64 || column.type() == ColumnType::Float64;
}

// Needs a non-empty, ascending vector, because size() - 1 wraps around on an empty one. For 10,
// 20, 30, 40 at level 0.25 the position is 0.75, so the result is 10 + (20 - 10) * 0.75 = 17.5.
double quantile(const std::vector<double>& sorted, double level) {
  const double position = level * static_cast<double>(sorted.size() - 1);
  const size_t below = static_cast<size_t>(std::floor(position));
  // The clamp keeps level 1, or a single value, from reading past the end.
  const size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

std::string cellLiteral(const Column& column, size_t row) {
  const Cell cell = column.at(row);
  switch (cell.kind()) {
    case Cell::Kind::Missing:
      // A missing cell carries no date type of its own, so the column's type picks between the two
      // spellings.
      return column.type() == ColumnType::DateTime ? "NaT" : "nan";
    case Cell::Kind::Text:
      return text::pyStrRepr(cell.asText());
    case Cell::Kind::Float:
      return text::floatRepr(cell.asFloat());
    case Cell::Kind::DateTime:
      return "Timestamp('" + table::dateTimeText(cell.asDateTime()) + "')";
    default:
      return table::textForm(cell);
  }
}

}  // namespace

Table describeColumns(const Table& table) {
  const size_t n = table.columnCount();
  bool anyNumeric = false, anyOther = false;
  for (size_t p = 0; p < n; ++p) (isNumeric(table.column(p)) ? anyNumeric : anyOther) = true;

  // One slot per column. Slots that do not apply to a column's type are never assigned and keep
  // the default Cell.
  std::vector<Cell> count(n), unique(n), top(n), freq(n);
  std::vector<std::vector<Cell>> numbers(7, std::vector<Cell>(n));  // mean … max
  for (size_t p = 0; p < n; ++p) {
    const Column& column = table.column(p);
    if (isNumeric(column)) {
      std::vector<double> values;
      for (size_t row = 0; row < column.size(); ++row)
        if (!column.isNa(row)) values.push_back(column.at(row).asFloat());
      std::sort(values.begin(), values.end());
      count[p] = Cell::integer(static_cast<int64_t>(values.size()));
      // A column with no values keeps its count of 0 but gets no statistics: the mean would divide
      // by zero, and front() and quantile need at least one value.
      if (values.empty()) continue;
      double sum = 0;
      for (double v : values) sum += v;
      const double mean = sum / static_cast<double>(values.size());
      double squares = 0;
      for (double v : values) squares += (v - mean) * (v - mean);
      numbers[0][p] = Cell::number(mean);
      // For 2, 4, 6 the squares sum to 8, and 8 / 2 gives a deviation of 2. A single value would
      // divide by zero, so its deviation is missing.
      numbers[1][p] = values.size() > 1 ? Cell::number(std::sqrt(squares / static_cast<double>(values.size() - 1)))
                                        : Cell::missing();
      numbers[2][p] = Cell::number(values.front());
      numbers[3][p] = Cell::number(quantile(values, 0.25));
      numbers[4][p] = Cell::number(quantile(values, 0.5));
      numbers[5][p] = Cell::number(quantile(values, 0.75));
      numbers[6][p] = Cell::number(values.back());
    } else {
      // The single-column summary of the table library: count, unique, top, freq.
      const Table one = table::describe(table.selectPositions({p}));
      // The summary's rows 0 to 3 become four cells in this column's row of the result, so the
      // order of the indexes matters.
      count[p] = one.at(0, 0);
      unique[p] = one.at(1, 0);
      top[p] = one.at(2, 0);
      freq[p] = one.at(3, 0);
    }
  }

  Table out(0);
  if (n == 0) return out;
  // The grid shows no row labels: the column names are shown as the first column too.
  out.append(std::string(kDescribeLabelColumn), Column::texts(table.names()));
  out.append("count", Column::fromCells(count));
  if (anyOther) {
    out.append("unique", Column::objects(unique));
    out.append("top", Column::objects(top));
    out.append("freq", Column::objects(freq));
  }
  if (anyNumeric) {
    // The order must match the indexes 0 to 6 under which numbers was filled above.
    const char* names[] = {"mean", "std", "min", "25%", "50%", "75%", "max"};
    for (size_t s = 0; s < 7; ++s) out.append(names[s], Column::fromCells(numbers[s]));
  }
  out.setRowLabels(Column::texts(table.names()));
  return out;
}

namespace {

// One column's values as the items of a literal list (cellLiteral joined by ", "). A text column
// writes the literal of each distinct text once.
std::string columnItems(const Column& column) {
  std::string out;
  const size_t rows = column.size();
  if (column.type() != ColumnType::Text) {
    for (size_t row = 0; row < rows; ++row) {
      if (row) out += ", ";
      out += cellLiteral(column, row);
    }
    return out;
  }
  const table::TextDictionary& texts = column.dictionary();
  const table::CodeReader codes = column.codeReader();
  std::vector<std::string> literals(texts.size());
  // Marks the codes whose literal is ready, so dictionary entries that no row uses are never
  // formatted.
  std::vector<uint8_t> made(texts.size(), 0);
  for (size_t row = 0; row < rows; ++row) {
    if (row) out += ", ";
    const uint32_t code = codes[row];
    // Must be tested before the code serves as an index, since it stands for no dictionary entry.
    if (code == Column::kMissingCode) {
      out += "nan";
      continue;
    }
    if (!made[code]) {
      literals[code] = text::pyStrRepr(texts.at(code));
      made[code] = 1;
    }
    out += literals[code];
  }
  return out;
}

}  // namespace

std::string dictionaryText(const Table& table) {
  // The columns are written side by side on the worker threads (a table of 100,000 rows gives a
  // text of a hundred megabytes), then joined in table order.
  const size_t n = table.columnCount();
  std::vector<std::string> items(n);
  // Each task writes only its own element of a vector sized beforehand, so no lock is needed. The
  // loop below reads the items and relies on the tasks having finished.
  platform::parallelTasks(n, [&](size_t p) { items[p] = columnItems(table.column(p)); });
  std::vector<std::string> names(n);
  size_t size = 2;
  for (size_t p = 0; p < n; ++p) {
    names[p] = writtenName(table.name(p));
    // The 6 covers ": [", "]" and ", " and the initial 2 the braces. A name of 3 bytes with items
    // of 5 reserves 16 and uses 14, as the first column has no comma before it.
    size += names[p].size() + items[p].size() + 6;
  }
  std::string out;
  out.reserve(size);
  out += "{";
  for (size_t p = 0; p < n; ++p) {
    if (p) out += ", ";
    out += names[p];
    out += ": [";
    out += items[p];
    // Swapping with a temporary releases the column's buffer as soon as it is copied; clear()
    // would usually keep the capacity.
    std::string().swap(items[p]);
    out += "]";
  }
  out += "}";
  return out;
}

}  // namespace veltora::workbench
