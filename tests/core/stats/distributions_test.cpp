/*
 * Compares quantiles, count summaries and 2×2 table measures with reference values, many of which
 * can be worked out by hand. It also fixes what happens at the edges: NaN where a result is
 * undefined, infinity for a division by an empty cell.
 */
#include "core/stats/contingency.h"
#include "core/stats/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veltora::stats {
namespace distributions_test {

TEST(Distributions, QuantilesOfTAndNormal) {
  EXPECT_NEAR(studentTQuantile(0.975, 1), 12.7062047, 1e-6);
  EXPECT_NEAR(studentTQuantile(0.975, 2), 4.3026527, 1e-6);
  EXPECT_NEAR(studentTQuantile(0.975, 28), 2.0484071, 1e-6);
  EXPECT_NEAR(normalQuantile(0.975), 1.959964, 1e-6);
  EXPECT_TRUE(std::isnan(studentTQuantile(0.975, 0)));
  EXPECT_TRUE(std::isnan(normalQuantile(1)));
}

TEST(Distributions, CountSummariesSwitchToTheNormalAtThirtyValues) {
  const auto summary = [](std::vector<double> counts) { return summariseCounts(counts); };
  CountSummary two = summary({2, 4});
  EXPECT_DOUBLE_EQ(two.mean, 3);
  EXPECT_NEAR(two.std, std::sqrt(2.0), 1e-12);
  // The standard error is √2/√2 = 1, so the limit is the mean plus the t quantile for one degree
  // of freedom.
  EXPECT_NEAR(two.upper95, 3 + 12.7062047, 1e-6);

  CountSummary months = summary({1, 1, 4});
  EXPECT_DOUBLE_EQ(months.mean, 2);
  // Squared deviations 1 + 1 + 4 over 2 give a variance of 3 and a standard error of 1, hence 2 +
  // 4.303.
  EXPECT_NEAR(months.upper95, 6.3, 0.005);

  // 29 values: t with 28 degrees of freedom; 30 values: the normal quantile.
  std::vector<double> counts;
  for (int i = 0; i < 29; ++i) counts.push_back(i % 2 ? 1 : 3);
  CountSummary t29 = summariseCounts(counts);
  EXPECT_NEAR(t29.upper95, t29.mean + 2.0484071 * t29.std / std::sqrt(29.0), 1e-6);
  counts.push_back(1);
  CountSummary z30 = summariseCounts(counts);
  EXPECT_NEAR(z30.upper95, z30.mean + 1.959964 * z30.std / std::sqrt(30.0), 1e-6);

  CountSummary none = summary({});
  EXPECT_TRUE(std::isnan(none.mean) && std::isnan(none.std) && std::isnan(none.upper95));
  CountSummary one = summary({4});
  EXPECT_EQ(one.mean, 4);
  EXPECT_TRUE(std::isnan(one.std) && std::isnan(one.upper95));
  CountSummary equal = summary({3, 3, 3});
  EXPECT_EQ(equal.std, 0);
  // Without spread there is no limit, rather than one equal to the mean.
  EXPECT_TRUE(std::isnan(equal.upper95));
}

TEST(Contingency, MeasuresOfATwoByTwoTable) {
  const TwoByTwo plain{6, 24, 20, 400};
  EXPECT_EQ(withZeroCellCorrection(plain).a, 6);
  // (6/24) / (20/400) = 0.25 / 0.05 = 5; the proportional ratio below divides by row totals:
  // (6/30) / (20/420) = 4.2.
  EXPECT_NEAR(reportingOddsRatio(plain, OddsForm::RatioOfRatios), 5.0, 1e-12);
  EXPECT_NEAR(reportingOddsRatio(plain, OddsForm::CrossProducts), 5.0, 1e-12);
  EXPECT_NEAR(lowerLimit(5.0, rorLogStandardError(plain)), 1.84, 0.005);
  EXPECT_NEAR(proportionalReportingRatio(plain), 4.2, 1e-12);
  EXPECT_NEAR(lowerLimit(4.2, prrLogStandardError(plain)), 1.82, 0.005);
  EXPECT_NEAR(pearsonChiSquare(plain), 11.94, 0.005);

  // One empty cell adds 1 to all four, giving 3·101 / (1·6) = 50.5.
  const TwoByTwo corrected = withZeroCellCorrection({2, 0, 5, 100});
  EXPECT_EQ(corrected.a, 3);
  EXPECT_EQ(corrected.b, 1);
  EXPECT_EQ(corrected.c, 6);
  EXPECT_EQ(corrected.d, 101);
  EXPECT_NEAR(reportingOddsRatio(corrected, OddsForm::RatioOfRatios), 50.5, 1e-9);
  EXPECT_NEAR(pearsonChiSquare(corrected), 24.92, 0.005);
  // Counts beyond 64-bit products stay finite.
  EXPECT_TRUE(std::isfinite(pearsonChiSquare({3e6, 4e6, 5e6, 6e6})));
  // Uncorrected, the empty cell makes the divisor 0.
  EXPECT_TRUE(std::isinf(reportingOddsRatio({1, 0, 1, 1}, OddsForm::CrossProducts)));
}

}  // namespace distributions_test
}  // namespace veltora::stats
