/*
 * Turns a measures table into the tables shown to the user: filtered by criteria, complete, or
 * spread out with one group of columns per object. selectSignals and selectAllPairs both add the
 * kAnySignal and kCriteriaText columns, and comparisonTable later removes the text and sums the
 * rest through the pivot tool. Cell values are read through numbers() and NumberColumn, which turn
 * missing cells into NaN and refuse text.
 */
#include "workbench/signals/signal_common.h"

#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "core/platform/error.h"
#include "core/table/ops.h"
#include "workbench/tables/pivot_engine.h"
#include "workbench/tables/pivot_spec.h"

namespace veltora::workbench::signals {
namespace {

using table::Column;
using table::ColumnType;
using table::Table;

// One selectable criterion. The threshold is applied to the rounded measure, while the flag column
// was decided before rounding, so the two can disagree near the threshold.
struct Criterion {
  std::string_view name;
  std::string_view measure;  // the rounded measure compared with the threshold
  std::string_view flag;     // the flag column of the measures table
  double minimumA;
  double threshold;          // the measure must be greater
  std::string_view text;
};

// The limits also stand in each text and in the flag rules of TOOLS_ROR_STAT_0; a change has to be
// made in all three places.
constexpr Criterion kCriteria[] = {
    {"ROR", "ROR_CI_95_low", "ROR_signal", 3, 1, "ROR (a>=3 & ROR_CI_95_low>1)"},
    {"PRR", "PRR_CI_95_low", "PRR_signal", 3, 1, "PRR (a>=3 & PRR_CI_95_low>1)"},
    {"BCPNN", "BCPNN_IC_CI_95_low", "BCPNN_signal", 3, 0, "BCPNN (a>=3 & BCPNN_IC_CI_95_low>0)"},
    {"MGPS", "MGPS_EB05", "MGPS_signal", 2, 2, "MGPS (a>=2 & MGPS_EB05>2)"},
};

// The pointer refers to the constant array and stays valid for the whole run; an unknown name
// gives nullptr.
const Criterion* findCriterion(std::string_view name) {
  for (const Criterion& c : kCriteria)
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<uint8_t> flags(const Table& t, std::string_view column) {
  const Column& c = t.column(column);
  if (c.type() == ColumnType::Bool) {
    const auto v = c.bools();
    return {v.begin(), v.end()};
  }
  const std::vector<double> v = numbers(t, column);
  std::vector<uint8_t> out(v.size());
  // NaN != 0 is true, so without the isnan test a missing flag would count as set.
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] != 0 && !std::isnan(v[i]);
  return out;
}

Column sameText(std::string_view text, size_t rows) {
  table::TextColumnBuilder b;
  // The text is entered once and its code repeated for each row; zero rows give an empty column.
  const uint32_t code = b.code(text);
  for (size_t i = 0; i < rows; ++i) b.appendCode(code);
  return b.finish();
}

}  // namespace

std::vector<double> numbers(const Table& t, std::string_view column) {
  const Column& c = t.column(column);
  if (c.type() == ColumnType::Text || c.type() == ColumnType::DateTime)
    throw Error("计算信号：列 '" + std::string(column) + "' 不是数值列");
  // An Object column can mix kinds, so each cell is checked. Missing cells, numbers and booleans
  // pass; one cell of another kind rejects the column.
  if (c.type() == ColumnType::Object) {
    for (const table::Cell& cell : c.cells())
      if (!cell.isNa() && !cell.isNumber() && cell.kind() != table::Cell::Kind::Bool)
        throw Error("计算信号：列 '" + std::string(column) + "' 含有非数值的单元格");
  }
  return table::numbersOrNaN(c);
}

NumberColumn::NumberColumn(const Table& t, std::string_view name) {
  const Column& c = t.column(name);
  if (c.type() == ColumnType::Float64) {
    floats_ = c.float64s();
  } else if (c.type() == ColumnType::Int64) {
    ints_ = c.int64s();
  } else {
    // Other types go through numbers(), which throws for text and dates. converted_ has to be
    // filled before floats_ is set from it.
    converted_ = numbers(t, name);
    floats_ = converted_;
  }
}

Table selectSignals(const Table& measures, const std::vector<std::string>& names, bool columnsWithoutCriteria) {
  std::vector<const Criterion*> chosen;
  for (const std::string& name : names)
    if (const Criterion* c = findCriterion(name)) chosen.push_back(c);
  // Unknown names are skipped. If none is left, the table goes back unchanged, unless the caller
  // wants the extra columns; then all rows stay, with flag 1 and an empty criteria text.
  if (chosen.empty() && !columnsWithoutCriteria) return measures;

  const size_t n = measures.rowCount();
  const NumberColumn a(measures, "a");
  // Both start at 1 and each criterion can only clear them, so a row must meet all the chosen
  // ones. With ROR and MGPS, a = 3 passes both minimum counts, but a = 2 fails ROR and drops out.
  std::vector<uint8_t> any(n, 1), keep(n, 1);
  std::string text;
  for (const Criterion* c : chosen) {
    const std::vector<uint8_t> flag = flags(measures, c->flag);
    const NumberColumn value(measures, c->measure);
    for (size_t i = 0; i < n; ++i) {
      any[i] = any[i] && flag[i];
      keep[i] = keep[i] && a[i] >= c->minimumA && value[i] > c->threshold;
    }
    if (!text.empty()) text += " & ";
    text += c->text;
  }
  Table out = measures;
  // The flags have one entry per unfiltered row, so they are attached before the filter. The
  // criteria text comes after it and takes the new row count.
  out.assign(std::string(kAnySignal), Column::bools(std::move(any)));
  out = out.filter(keep);
  out = table::sortBy(out, {{std::string(kAnySignal), false}});
  out.assign(std::string(kCriteriaText), sameText(text, out.rowCount()));
  return out;
}

Table selectAllPairs(const Table& measures) {
  Table out = measures;
  out.assign(std::string(kAnySignal), Column::bools(std::vector<uint8_t>(out.rowCount(), 1)));
  out.assign(std::string(kCriteriaText), sameText("全部", out.rowCount()));
  return table::sortBy(out, {{"ROR", false}});
}

void addGroupedTag(Table& t, const std::vector<std::string>& columns) {
  t.assign(std::string(kReportTypeColumn), sameText(groupedTag(columns), t.rowCount()));
}

Table comparisonTable(const Table& signal, const std::vector<std::string>& rowColumns,
                      const std::string& objectColumn) {
  static const std::vector<std::string> kValues = {
      "a", "b", "c", "d", "MGPS_E", "ROR", "ROR_CI_95_low", "ROR_CI_95_high", "PRR", "PRR_CI_95_low",
      "PRR_CI_95_high", "MHRA_PRR", "MHRA_chisq", "BCPNN_IC", "BCPNN_IC_CI_95_low", "BCPNN_IC_CI_95_high",
      "MGPS_EBGM", "MGPS_EB05", "MGPS_EB95", "ROR_signal", "PRR_signal", "MHRA_signal", "BCPNN_signal",
      "MGPS_signal", "Any_signal"};
  static const std::vector<std::string> kDroppedTotals = {
      "PRR合计", "ROR合计", "BCPNN_IC合计", "MHRA_PRR合计", "MHRA_chisq合计",
      "MGPS_E合计", "MGPS_EBGM合计", "MGPS_EB05合计", "MGPS_EB95合计"};
  const Table input = signal.has(kCriteriaText) ? signal.drop({std::string(kCriteriaText)}) : signal;
  PivotSpec spec;
  spec.row_labels = rowColumns;
  spec.col_labels = std::vector<std::string>{objectColumn};
  // The kAnySignal column is asked for only if the input has it. agg_methods is sized afterwards,
  // so each value column gets its own "sum".
  for (const std::string& v : kValues)
    if (v != kAnySignal || input.has(kAnySignal)) spec.value_cols.push_back(v);
  spec.agg_methods.assign(spec.value_cols.size(), "sum");
  Table pivot = TOOLS_create_pivot_tool(input, spec).table;
  std::vector<std::string> present;
  // Only totals the pivot really produced are dropped. A name that no longer matches is skipped
  // without an error, so this list has to follow the pivot's naming.
  for (const std::string& name : kDroppedTotals)
    if (pivot.has(name)) present.push_back(name);
  return present.empty() ? pivot : pivot.drop(present);
}

}  // namespace veltora::workbench::signals
