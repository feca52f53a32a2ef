#include "core/stats/contingency.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/stats/compensated_sum.h"
#include "core/stats/distributions.h"

namespace veltora::stats {

TwoByTwo withZeroCellCorrection(const TwoByTwo& cells, double added) {
  if (cells.a != 0 && cells.b != 0 && cells.c != 0 && cells.d != 0) return cells;
  return {cells.a + added, cells.b + added, cells.c + added, cells.d + added};
}

double reportingOddsRatio(const TwoByTwo& t, OddsForm form) {
  return form == OddsForm::CrossProducts ? (t.a * t.d) / (t.b * t.c) : (t.a / t.c) / (t.b / t.d);
}

double rorLogStandardError(const TwoByTwo& t) { return std::sqrt(1 / t.a + 1 / t.b + 1 / t.c + 1 / t.d); }

double proportionalReportingRatio(const TwoByTwo& t) { return (t.a / (t.a + t.b)) / (t.c / (t.c + t.d)); }

double prrLogStandardError(const TwoByTwo& t) {
  return std::sqrt(1 / t.a - 1 / (t.a + t.b) + 1 / t.c - 1 / (t.c + t.d));
}

double lowerLimit(double measure, double logStandardError, double z) {
  return std::exp(std::log(measure) - z * logStandardError);
}

double upperLimit(double measure, double logStandardError, double z) {
  return std::exp(std::log(measure) + z * logStandardError);
}

double pearsonChiSquare(const TwoByTwo& t) {
  const double cross = t.a * t.d - t.b * t.c;
  return t.total() * (cross * cross) / ((t.a + t.b) * (t.c + t.d) * (t.a + t.c) * (t.b + t.d));
}

}  // namespace veltora::stats

namespace veltora::stats {

std::array<double, 4> expectedCounts(const TwoByTwo& t) {
  const double n = t.total();
  const double rowA = t.a + t.b, rowB = t.c + t.d, withEvent = t.a + t.c, without = t.b + t.d;
  return {rowA * withEvent / n, rowA * without / n, rowB * withEvent / n, rowB * without / n};
}

ChiSquareTest chiSquareTest(const TwoByTwo& t, bool yates) {
  ChiSquareTest out;
  out.expected = expectedCounts(t);
  const double observed[4] = {t.a, t.b, t.c, t.d};
  double sum = 0;
  for (int cell = 0; cell < 4; ++cell) {
    double difference = std::fabs(observed[cell] - out.expected[cell]);
    if (yates) difference = std::max(0.0, difference - 0.5);
    sum += difference * difference / out.expected[cell];
  }
  out.statistic = sum;
  out.pValue = chiSquareUpperTail(sum, 1);
  return out;
}

FisherTest fisherExact(const TwoByTwo& t) {
  FisherTest out;
  const double divisor = t.b * t.c;
  out.oddsRatio = divisor == 0 ? std::numeric_limits<double>::infinity() : (t.a * t.d) / divisor;
  // The tables with these margins differ in the first cell x; with the smaller column as the first
  // (swapping the columns maps x to its partner and keeps every probability).
  double a = t.a, rowA = t.a + t.b, rowB = t.c + t.d, column = t.a + t.c;
  if (t.b + t.d < column) {
    a = t.b;
    column = t.b + t.d;
  }
  const double lo = std::max(0.0, column - rowB), hi = std::min(column, rowA);
  if (hi <= lo) {
    out.pValue = 1;
    return out;
  }
  // Every probability is taken relative to the mode's, r(x) = P(x) / P(mode), by the ratios of
  // neighbouring tables, and p is the sum of the r(x) no greater than r(a) over the sum of all of
  // them. No probability is computed on its own: ln Γ of totals in the millions would lose nine
  // digits, while each ratio loses half a unit in the last place and the sums run over the few
  // thousand tables around the mode that carry any weight.
  const double mode = std::clamp(std::floor((column + 1) * (rowA + 1) / (rowA + rowB + 2)), lo, hi);
  const auto up = [&](double x) { return (rowA - x) * (column - x) / ((x + 1) * (rowB - column + x + 1)); };
  const auto down = [&](double x) { return x * (rowB - column + x) / ((rowA - x + 1) * (column - x + 1)); };
  double observed = 1;  // r(a)
  if (a > mode) {
    for (double x = mode; x < a && observed > 0; x += 1) observed *= up(x);
  } else {
    for (double x = mode; x > a && observed > 0; x -= 1) observed *= down(x);
  }
  const double limit = observed * (1 + 1e-7);
  // Beyond this share of the sums the tables far out in the tails change nothing.
  constexpr double kNegligible = 1e-20;
  CompensatedSum total, tail;
  total.add(1);
  if (1 <= limit) tail.add(1);
  // The side of a first, so that the tail sum holds r(a) before the other side is cut off.
  for (const bool upward : a > mode ? std::array{true, false} : std::array{false, true}) {
    double r = 1;
    for (double x = mode; upward ? x < hi : x > lo;) {
      r *= upward ? up(x) : down(x);
      x += upward ? 1 : -1;
      if (!(r > 0)) break;
      total.add(r);
      if (r <= limit) tail.add(r);
      const bool pastObserved = r <= limit;
      if (pastObserved && r < kNegligible * tail.value()) break;
    }
  }
  out.pValue = std::min(1.0, tail.value() / total.value());
  return out;
}

}  // namespace veltora::stats
