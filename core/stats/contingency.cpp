#include "core/stats/contingency.h"

#include <cmath>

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
