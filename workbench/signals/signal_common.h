// What the signal tables from a report table and from a database share: the signal criteria, their
// selection on the measures table, the drill-down tag and the comparison table. Internal to
// workbench/signals.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench::signals {

inline constexpr std::string_view kAnySignal = "Any_signal";
inline constexpr std::string_view kCriteriaText = "信号判断标准";
inline constexpr std::string_view kComparisonMode = "对比表";

// x rounded to two decimals, halves to even, exactly as table::roundHalfEven(x, 2) (x·100 rounded
// to a whole number, divided by 100) but without a library call: the whole number comes from adding
// and removing 1.5·2^52 in the default rounding mode, keeping the sign of zero. Values of x·100
// beyond 2^51 are whole already; ±∞ and NaN pass unchanged.
inline double roundTwo(double x) {
  const double t = x * 100;
  if (!(std::abs(t) < 0x1p51)) return t / 100;
  const double shifted = t + 0x1.8p52;  // IEEE arithmetic: never folded without -ffast-math
  return std::copysign(shifted - 0x1.8p52, t) / 100;
}

// A count or measure column as double-precision values (missing → NaN); Error when it holds
// something other than numbers.
std::vector<double> numbers(const table::Table& t, std::string_view column);

// The same, read in place when the column holds decimals or whole numbers (converted otherwise).
class NumberColumn {
 public:
  NumberColumn(const table::Table& t, std::string_view name);
  NumberColumn(const NumberColumn&) = delete;  // may point into its own storage
  NumberColumn& operator=(const NumberColumn&) = delete;
  double operator[](size_t i) const { return ints_.empty() ? floats_[i] : static_cast<double>(ints_[i]); }

 private:
  std::span<const double> floats_;
  std::span<const int64_t> ints_;
  std::vector<double> converted_;
};

// Keeps the rows of the measures table that meet every known criterion of `names` ("ROR", "PRR",
// "BCPNN", "MGPS"; others skipped), read on the rounded measures, and adds `Any_signal` (the AND of
// the criteria's flag columns, computed before filtering) and `信号判断标准` (the criterion texts
// joined by " & "); the kept rows are ordered by Any_signal, true first (stable). Without a known
// name nothing is removed, and the two columns are added only when `columnsWithoutCriteria`
// (Any_signal then true everywhere, 信号判断标准 the empty text).
table::Table selectSignals(const table::Table& measures, const std::vector<std::string>& names,
                           bool columnsWithoutCriteria);

// Every row, Any_signal true, 信号判断标准 "全部", ordered by ROR, highest first (NaN last).
table::Table selectAllPairs(const table::Table& measures);

// Appends `报表类型` = {'grouped':[...]} for the drill-down by these columns.
void addGroupedTag(table::Table& t, const std::vector<std::string>& columns);

// The comparison table: the signal table without 信号判断标准 pivoted with rows `rowColumns`, one
// column per value of `objectColumn` for each count, measure and flag (sums), without the nine
// totals of ratios and estimates.
table::Table comparisonTable(const table::Table& signal, const std::vector<std::string>& rowColumns,
                             const std::string& objectColumn);

}  // namespace veltora::workbench::signals
