#include "core/stats/contingency.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

namespace {

// ln of the hypergeometric probability of the first cell `a` of a table with the first row total
// `rowA`, the second `rowB` and the first column total `column`, as
// ln C(column, a) + Σ_{i<a} ln((rowA − i) / (N − i)) + Σ_{j<c} ln((rowB − j) / (N − a − j)),
// c = column − a, which stays exact to a few units in the last place for the large totals and small
// columns of per-event tables (where ln Γ of the totals would lose about 1e-9).
double logHypergeometric(double a, double rowA, double rowB, double column) {
  const double total = rowA + rowB, c = column - a;
  double sum = std::lgamma(column + 1) - std::lgamma(a + 1) - std::lgamma(c + 1);
  for (double i = 0; i < a; i += 1) sum += std::log((rowA - i) / (total - i));
  for (double j = 0; j < c; j += 1) sum += std::log((rowB - j) / (total - a - j));
  return sum;
}

}  // namespace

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
  const double mode = std::clamp(std::floor((column + 1) * (rowA + 1) / (rowA + rowB + 2)), lo, hi);
  // Probabilities relative to the mode's, walking out from it: r(x + 1) / r(x) and r(x − 1) / r(x).
  const auto up = [&](double x) { return (rowA - x) * (column - x) / ((x + 1) * (rowB - column + x + 1)); };
  const auto down = [&](double x) { return x * (rowB - column + x) / ((rowA - x + 1) * (column - x + 1)); };
  double observed = 1;  // r(a)
  if (a > mode) {
    for (double x = mode; x < a; x += 1) observed *= up(x);
  } else {
    for (double x = mode; x > a; x -= 1) observed *= down(x);
  }
  const double limit = observed * (1 + 1e-7);
  bool every = 1 <= limit;  // every table counts: p is 1
  double sum = every ? 1 : 0;
  double r = 1;
  for (double x = mode; x < hi && r > 0; x += 1) {
    r *= up(x);
    if (r <= limit) sum += r;
  }
  r = 1;
  for (double x = mode; x > lo && r > 0; x -= 1) {
    r *= down(x);
    if (r <= limit) sum += r;
  }
  if (every) {
    out.pValue = 1;
    return out;
  }
  // p = P(a) · Σ r(x) / r(a), with P(a) computed directly.
  const double pObserved = std::exp(logHypergeometric(a, rowA, rowB, column));
  out.pValue = observed > 0 ? std::min(1.0, pObserved * (sum / observed)) : 0.0;
  return out;
}

}  // namespace veltora::stats
