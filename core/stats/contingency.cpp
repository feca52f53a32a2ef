#include "core/stats/contingency.h"

#include <algorithm>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/policies/policy.hpp>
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

namespace {

using Quiet = boost::math::policies::policy<boost::math::policies::domain_error<boost::math::policies::ignore_error>,
                                            boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
                                            boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

}  // namespace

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
  // The count x of the first cell ranges over [lo, hi] with the margins fixed; its probabilities
  // rise to the mode and fall after it.
  const auto rowA = static_cast<unsigned>(t.a + t.b), rowB = static_cast<unsigned>(t.c + t.d),
             column = static_cast<unsigned>(t.a + t.c);
  const unsigned total = rowA + rowB;
  const unsigned lo = column > rowB ? column - rowB : 0, hi = std::min(column, rowA);
  const auto observed = static_cast<unsigned>(t.a);
  const boost::math::hypergeometric_distribution<double, Quiet> law(rowA, column, total);
  const auto pmf = [&](unsigned x) { return boost::math::pdf(law, x); };
  const unsigned mode = std::clamp(static_cast<unsigned>((static_cast<double>(column) + 1) * (rowA + 1) / (total + 2)), lo, hi);
  const double pObserved = pmf(observed);
  const double limit = pObserved * (1 + 1e-7);
  if (observed == mode || pmf(mode) <= limit) {
    out.pValue = 1;
    return out;
  }
  double p = 0;
  if (observed < mode) {
    p = boost::math::cdf(law, observed);
    // The first x above the mode no more probable than the observed table.
    if (pmf(hi) <= limit) {
      unsigned below = mode, above = hi;  // pmf(below) > limit >= pmf(above)
      while (above - below > 1) {
        const unsigned middle = below + (above - below) / 2;
        (pmf(middle) > limit ? below : above) = middle;
      }
      p += boost::math::cdf(boost::math::complement(law, above - 1));
    }
  } else {
    p = boost::math::cdf(boost::math::complement(law, observed - 1));
    if (pmf(lo) <= limit) {
      unsigned below = lo, above = mode;  // pmf(below) <= limit < pmf(above)
      while (above - below > 1) {
        const unsigned middle = below + (above - below) / 2;
        (pmf(middle) > limit ? above : below) = middle;
      }
      p += boost::math::cdf(law, below);
    }
  }
  out.pValue = std::min(p, 1.0);
  return out;
}

}  // namespace veltora::stats
