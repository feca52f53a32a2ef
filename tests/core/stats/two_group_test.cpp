// Chi-square and Fisher tests of 2x2 tables, the normal and chi-square tails, and average ranks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/stats/contingency.h"
#include "core/stats/distributions.h"
#include "core/stats/ranks.h"

namespace veltora::stats {
namespace two_group_test {

TEST(Tails, NormalAndChiSquare) {
  EXPECT_NEAR(normalUpperTail(1.959963984540054), 0.025, 1e-15);
  EXPECT_NEAR(normalUpperTail(-1.0), 0.8413447460685429, 1e-15);
  EXPECT_TRUE(std::isnan(normalUpperTail(std::nan(""))));
  // With 1 degree of freedom the tail is erfc(√(x/2)).
  for (double x : {0.001, 0.5, 3.84, 20.0, 200.0})
    EXPECT_NEAR(chiSquareUpperTail(x, 1) / std::erfc(std::sqrt(x / 2)), 1.0, 1e-13) << x;
  EXPECT_NEAR(chiSquareUpperTail(5.991464547107979, 2), 0.05, 1e-15);
  EXPECT_EQ(chiSquareUpperTail(0, 1), 1.0);
  EXPECT_EQ(chiSquareUpperTail(std::numeric_limits<double>::infinity(), 1), 0.0);
  EXPECT_TRUE(std::isnan(chiSquareUpperTail(1, 0)));
}

struct TableCase {
  TwoByTwo cells;
  double expected[4];
  double chi2, chi2P, yates, yatesP, odds, fisherP;
};

TEST(Contingency, ChiSquareAndFisherOfTwoTables) {
  const double inf = std::numeric_limits<double>::infinity();
  const TableCase cases[] = {
      {{10, 90, 20, 80}, {15, 85, 15, 85}, 3.9216, 0.0477, 3.1765, 0.0747, 0.4444, 0.0734},
      {{2, 8, 0, 10}, {1, 9, 1, 9}, 2.2222, 0.1360, 0.5556, 0.4561, inf, 0.4737},
  };
  for (const TableCase& w : cases) {
    const ChiSquareTest plain = chiSquareTest(w.cells, false), fixed = chiSquareTest(w.cells, true);
    for (int cell = 0; cell < 4; ++cell) {
      EXPECT_DOUBLE_EQ(plain.expected[cell], w.expected[cell]);
      EXPECT_DOUBLE_EQ(fixed.expected[cell], w.expected[cell]);
    }
    EXPECT_NEAR(plain.statistic, w.chi2, 5e-5);
    EXPECT_NEAR(plain.pValue, w.chi2P, 5e-5);
    EXPECT_NEAR(fixed.statistic, w.yates, 5e-5);
    EXPECT_NEAR(fixed.pValue, w.yatesP, 5e-5);
    EXPECT_EQ(plain.degreesOfFreedom, 1);
    // Without correction the sum over the cells equals the closed form.
    EXPECT_NEAR(plain.statistic, pearsonChiSquare(w.cells), 1e-12);
    const FisherTest fisher = fisherExact(w.cells);
    if (std::isinf(w.odds)) {
      EXPECT_EQ(fisher.oddsRatio, inf);
    } else {
      EXPECT_NEAR(fisher.oddsRatio, w.odds, 5e-5);
    }
    EXPECT_NEAR(fisher.pValue, w.fisherP, 5e-5);
  }
}

TEST(Contingency, YatesReductionStopsAtZero) {
  // Every observed count lies 0.25 from its expected count: the corrected statistic is 0, not
  // (0.25)² / e summed.
  const TwoByTwo cells{5.25 + 0.25, 5.25 - 0.25, 5.25 - 0.25, 5.25 + 0.25};
  EXPECT_EQ(chiSquareTest(cells, true).statistic, 0.0);
  EXPECT_EQ(chiSquareTest(cells, true).pValue, 1.0);
  EXPECT_GT(chiSquareTest(cells, false).statistic, 0.0);
}

// Fisher's two-sided p by enumerating every table with the margins of `t`.
double naiveFisher(const TwoByTwo& t) {
  const double rowA = t.a + t.b, rowB = t.c + t.d, column = t.a + t.c;
  const auto logChoose = [](double n, double k) { return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1); };
  const auto logPmf = [&](double x) {
    return logChoose(rowA, x) + logChoose(rowB, column - x) - logChoose(rowA + rowB, column);
  };
  const double limit = std::exp(logPmf(t.a)) * (1 + 1e-7);
  double p = 0;
  for (double x = std::max(0.0, column - rowB); x <= std::min(column, rowA); x += 1) {
    const double term = std::exp(logPmf(x));
    if (term <= limit) p += term;
  }
  return std::min(p, 1.0);
}

TEST(Contingency, FisherAgreesWithEnumerationOnRandomTables) {
  std::mt19937 random(29);
  std::uniform_int_distribution<int> cell(0, 60);
  for (int round = 0; round < 400; ++round) {
    const TwoByTwo t{double(cell(random)), double(cell(random)), double(cell(random)), double(cell(random))};
    if (t.a + t.c == 0 || t.b + t.d == 0) continue;
    EXPECT_NEAR(fisherExact(t).pValue, naiveFisher(t), 1e-9 * std::max(1e-300, naiveFisher(t)) + 1e-13)
        << t.a << " " << t.b << " " << t.c << " " << t.d;
  }
  // Large bases, small event counts, as the per-event comparisons have them.
  for (const TwoByTwo& t : {TwoByTwo{7, 199993, 31, 299969}, TwoByTwo{40, 199960, 2, 299998}, TwoByTwo{0, 200000, 3, 299997}})
    EXPECT_NEAR(fisherExact(t).pValue / naiveFisher(t), 1.0, 1e-8);
  // The observed table at the mode, and one as probable as the mode: p is 1.
  EXPECT_EQ(fisherExact({5, 5, 5, 5}).pValue, 1.0);
  EXPECT_EQ(fisherExact({1, 1, 1, 1}).pValue, 1.0);
}

// Two-sided p-values of large tables against their exact values (computed with 45-digit
// arithmetic): totals of 869,320 and of 2 × 10^7 near the mode and far out in a tail, small events
// on large bases. scipy's fisher_exact is 5e-12 off at the first table and 2e-9 at the third.
TEST(Contingency, FisherOfLargeTablesKeepsItsDigits) {
  struct Case {
    TwoByTwo cells;
    double exact;
  };
  const Case cases[] = {
      {{215768, 502934, 45245, 105373}, 0.89180971500278194448},
      {{214900, 503802, 46113, 104505}, 3.9465184973769368822e-8},
      {{4962664, 11567482, 1040635, 2423579}, 0.51420441750145356601},
      {{4962700, 11567446, 1040600, 2423614}, 0.54372813649581762144},
      {{4960000, 11570146, 1043299, 2420915}, 0.000044022253076553823469},
      {{7, 199993, 31, 299969}, 0.0072502755467033031755},
      {{40, 199960, 2, 299998}, 3.8625202818833193052e-14},
      {{1500, 98500, 1380, 98620}, 0.025494610576585145571},
  };
  for (const Case& c : cases) {
    const double p = fisherExact(c.cells).pValue;
    EXPECT_NEAR(p / c.exact, 1.0, 1e-13) << c.cells.a << " " << c.cells.b << " " << c.cells.c << " " << c.cells.d;
    // The rows or the columns swapped give the same p.
    EXPECT_NEAR(fisherExact({c.cells.c, c.cells.d, c.cells.a, c.cells.b}).pValue / c.exact, 1.0, 1e-13);
    EXPECT_NEAR(fisherExact({c.cells.b, c.cells.a, c.cells.d, c.cells.c}).pValue / c.exact, 1.0, 1e-13);
  }
}

TEST(Ranks, TiesTakeTheirAverageRank) {
  const std::vector<double> untied{3, 5, 7, 2, 4};
  EXPECT_EQ(averageRanks(untied), (std::vector<double>{2, 4, 5, 1, 3}));
  const std::vector<double> tied{0, 0, 1, 2, 0, 1, 1, 3};
  EXPECT_EQ(averageRanks(tied), (std::vector<double>{2, 2, 5, 7, 2, 5, 5, 8}));
  EXPECT_EQ(averageRanks(std::vector<double>{}), std::vector<double>{});
  // The ranks always add up to N(N + 1) / 2.
  double sum = 0;
  for (double rank : averageRanks(tied)) sum += rank;
  EXPECT_EQ(sum, 36);
}

}  // namespace two_group_test
}  // namespace veltora::stats
