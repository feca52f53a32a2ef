// ROR and PRR of one product against one event keyword: the measures of a 2x2 table and the signal
// row the keyword signal tables store. Pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "core/table/table.h"

namespace veltora::basicstats {

// ROR, its lower 95 % limit, PRR, its lower 95 % limit and the chi-square, unrounded. When any cell
// is 0, all four are raised by 1 first. ROR is (a/c)/(b/d); the limits use the factor 1.96.
struct RorMeasures {
  double ror, rorLow, prr, prrLow, chiSquare;
};
RorMeasures STAT_PPR_ROR_0(int64_t a, int64_t b, int64_t c, int64_t d);

// The signal row: the keyword as passed, a, the share of the exposed rows that match (percent),
// the five measures (whole zeros when a is 0), all rounded to two decimals from the exact value,
// and the counted cells as "(a, b, c, d)".
struct SignalRow {
  std::string keyword;
  int64_t frequency = 0;
  double share = 0;
  double ror = 0, rorLow = 0, prr = 0, prrLow = 0, chiSquare = 0;
  bool measured = false;  // false: a was 0 and the measures are the whole number 0
  std::string cells;
};
// Exposed rows: `expose_columns` equal to `expose_value` (an empty cell is never exposed). A row
// matches when its `keyword_columns` cell is text in which the pattern `keyword_value` is found
// (case-sensitive, under the regex limits). Throws Error for an unknown column or a bad pattern.
SignalRow STAT_PPR_ROR_1(const std::string& expose_columns, const table::Cell& expose_value,
                         const std::string& keyword_columns, const std::string& keyword_value,
                         const table::Table& data);

}  // namespace veltora::basicstats
