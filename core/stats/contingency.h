// The arithmetic of a 2x2 count table: a (exposed with the event), b (exposed without it), c (the
// event without exposure), d (neither). Which zero-cell correction, which form of the odds ratio and
// what rounding apply is the caller's choice; nothing here rounds or corrects on its own. Counts are
// doubles, so large tables never wrap; zero cells give IEEE infinities or NaN. Pure functions.
#pragma once

#include <array>

namespace veltora::stats {

struct TwoByTwo {
  double a = 0, b = 0, c = 0, d = 0;
  double total() const { return a + b + c + d; }
};

// `added` added to all four cells when any of them is 0 (tested cell by cell); otherwise unchanged.
TwoByTwo withZeroCellCorrection(const TwoByTwo& cells, double added = 1);

// The two written forms of the reporting odds ratio; equal in exact arithmetic, they differ in the
// last bits of a double, which rounding to two places can show.
enum class OddsForm {
  CrossProducts,  // (a·d) / (b·c)
  RatioOfRatios,  // (a/c) / (b/d)
};
double reportingOddsRatio(const TwoByTwo& cells, OddsForm form);
// √(1/a + 1/b + 1/c + 1/d): the standard error of ln ROR.
double rorLogStandardError(const TwoByTwo& cells);

// (a / (a + b)) / (c / (c + d)).
double proportionalReportingRatio(const TwoByTwo& cells);
// √(1/a − 1/(a + b) + 1/c − 1/(c + d)): the standard error of ln PRR.
double prrLogStandardError(const TwoByTwo& cells);

// exp(ln measure ∓ z · se): the limits of a ratio's confidence interval.
double lowerLimit(double measure, double logStandardError, double z = 1.96);
double upperLimit(double measure, double logStandardError, double z = 1.96);

// Pearson's chi-square without continuity correction: N (a·d − b·c)² / ((a+b)(c+d)(a+c)(b+d)).
double pearsonChiSquare(const TwoByTwo& cells);

// The expected counts of the four cells under independence, row total × column total / grand
// total, in the order a, b, c, d.
std::array<double, 4> expectedCounts(const TwoByTwo& cells);

// Pearson's chi-square test of independence of a 2x2 table, as the sum over the cells of
// (|observed − expected| − reduction)² / expected, with 1 degree of freedom and the upper-tail
// p-value. With `yates`, each absolute difference is reduced by 0.5, but never below zero. The
// caller checks that the cells are not negative and no expected count is 0 (else NaN or infinity).
struct ChiSquareTest {
  double statistic = 0;
  double pValue = 0;
  int degreesOfFreedom = 1;
  std::array<double, 4> expected{};
};
ChiSquareTest chiSquareTest(const TwoByTwo& cells, bool yates);

// Fisher's exact test of a 2x2 table of whole counts, two-sided: the probability, under the
// hypergeometric distribution of the tables with the same margins, of every table no more probable
// than the observed one (within a relative tolerance of 1e-7), as the share of those tables in the
// sum over all tables of their probabilities relative to the mode's; accurate to about 1e-13
// relative for totals in the tens of millions. At most 1 (exactly 1 when every table counts, as
// when the observed table is as probable as the mode). The odds ratio is a·d / (b·c), positive
// infinity when b·c is 0.
struct FisherTest {
  double oddsRatio = 0;
  double pValue = 1;
};
FisherTest fisherExact(const TwoByTwo& cells);

}  // namespace veltora::stats
