/*
 * Runs TOOLS_ROR_STAT_0 and TOOLS_bcpnn_gamma on small count tables and checks columns, values,
 * signal flags and error cases. Expected numbers are rounded literals, formulas worked out again
 * in the test, or results of the special functions in stats. Tables come from countTable and are
 * read back with num, flag and text. The first function gives values at two decimals, so its
 * comparisons allow for rounding; the second is checked to four. The last test compares the two
 * rounding routines with each other.
 */
#include "workbench/signals/measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/stats/special.h"
#include "tests/workbench/signals/helpers.h"
#include "workbench/signals/signal_common.h"

namespace veltora::workbench {
namespace measures_test {

using table::Column;
using table::Table;
using namespace testing;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Order matters: the single-row test compares the whole name list, input columns first and then
// these. A measure added, moved or renamed in the output has to change here too, and the
// empty-table test relies on the size.
const std::vector<std::string> kMeasureColumns = {
    "ROR", "ROR_se", "ROR_CI_95_low", "ROR_CI_95_high", "ROR_signal", "PRR", "PRR_se", "PRR_CI_95_low",
    "PRR_CI_95_high", "PRR_signal", "MHRA_PRR", "MHRA_chisq", "MHRA_signal", "BCPNN_EIC", "BCPNN_VIC",
    "BCPNN_IC", "BCPNN_IC_CI_95_low", "BCPNN_IC_CI_95_high", "BCPNN_signal", "MGPS_E", "MGPS_alpha_post",
    "MGPS_beta_post", "MGPS_EBGM", "MGPS_log_mean", "MGPS_log_var", "MGPS_EB05", "MGPS_EB95", "MGPS_signal"};

// Expected rounded values of one row, by column; booleans as 1 and 0.
void expectRow(const Table& t, size_t row, const std::map<std::string, double>& expected) {
  for (const auto& [column, value] : expected) {
    SCOPED_TRACE(column);
    const table::Cell cell = t.at(row, column);
    // The kind of the cell picks the comparison, not the column name, so a flag that turned into a
    // number would still pass as 1 or 0.
    if (cell.kind() == table::Cell::Kind::Bool) {
      EXPECT_EQ(cell.asBool(), value != 0);
    } else {
      EXPECT_DOUBLE_EQ(cell.asFloat(), value);
    }
  }
}

TEST(Measures, ColumnsAndTheSingleRowExample) {
  const Table input = countTable({{10, 20, 30, 1000}});
  const Table m = TOOLS_ROR_STAT_0(input);
  std::vector<std::string> names = {"药品", "a", "b", "c", "d"};
  names.insert(names.end(), kMeasureColumns.begin(), kMeasureColumns.end());
  EXPECT_EQ(m.names(), names);
  // By hand: ROR = (10 / 30) / (20 / 1000) = 16.67 and PRR = (10 / 30) / (30 / 1030) = 11.44.
  // MGPS_E = 30 · 40 / 1060 = 1.13, and the posterior adds the counts to the prior: shape 1 + 10 =
  // 11, rate 1 + 1.13 = 2.13.
  expectRow(m, 0,
            {{"ROR", 16.67}, {"ROR_se", 0.43}, {"ROR_CI_95_low", 7.18}, {"ROR_CI_95_high", 38.66}, {"ROR_signal", 1},
             {"PRR", 11.44}, {"PRR_se", 0.31}, {"PRR_CI_95_low", 6.18}, {"PRR_CI_95_high", 21.21}, {"PRR_signal", 1},
             {"MHRA_PRR", 11.44}, {"MHRA_chisq", 74.29}, {"MHRA_signal", 1}, {"BCPNN_EIC", 2.33},
             {"BCPNN_IC", 2.33}, {"BCPNN_VIC", 0.30}, {"BCPNN_IC_CI_95_low", 1.23}, {"BCPNN_IC_CI_95_high", 3.42},
             {"BCPNN_signal", 1}, {"MGPS_E", 1.13},
             // A single fitted row: the prior falls back to shape 1, rate 1.
             {"MGPS_alpha_post", 11.00}, {"MGPS_beta_post", 2.13}, {"MGPS_EBGM", 4.93}, {"MGPS_log_mean", 1.59},
             {"MGPS_log_var", 0.10}, {"MGPS_EB05", 2.97}, {"MGPS_EB95", 8.18}, {"MGPS_signal", 1}});
  // Counts stay whole numbers; the caller's table is unchanged.
  EXPECT_EQ(m.column("a").type(), table::ColumnType::Int64);
  EXPECT_EQ(input.columnCount(), 5u);
}

TEST(Measures, PriorFittedByMomentsOverTwoRows) {
  const Table m = TOOLS_ROR_STAT_0(countTable({{10, 20, 30, 1000}, {2, 50, 40, 2000}}));
  // Ratios 8.8333 and 1.9158: m = 5.3745, population variance 11.9632, shape 2.4145, rate 0.4493.
  expectRow(m, 0, {{"MGPS_alpha_post", 12.41}, {"MGPS_beta_post", 1.58}, {"MGPS_EBGM", 7.54}, {"MGPS_EB05", 4.68},
                   {"MGPS_EB95", 12.14}, {"MGPS_signal", 1}});
  // ROR = (2 / 40) / (50 / 2000) = 2.00, yet a = 2 is under the three reports that ROR, PRR, MHRA
  // and BCPNN need, and the lower ROR limit is below 1 as well.
  expectRow(m, 1, {{"ROR", 2.00}, {"ROR_CI_95_low", 0.47}, {"ROR_CI_95_high", 8.51}, {"MGPS_E", 1.04},
                   {"MGPS_EBGM", 2.63}, {"MGPS_EB05", 1.15}, {"MGPS_EB95", 6.02}, {"ROR_signal", 0},
                   {"PRR_signal", 0}, {"MHRA_signal", 0}, {"BCPNN_signal", 0}, {"MGPS_signal", 0}});
  // Repeats the fit from unrounded ratios a / E. The shape is mean² / variance = 28.886 / 11.963 =
  // 2.4145, and row 1 adds its a of 2 to give 4.41. The variance divides by the number of rows;
  // dividing by one less would halve the shape here to 1.21.
  const double r1 = 10 / (30.0 * 40 / 1060), r2 = 2 / (52.0 * 42 / 2092);
  const double mean = (r1 + r2) / 2, var = ((r1 - mean) * (r1 - mean) + (r2 - mean) * (r2 - mean)) / 2;
  EXPECT_NEAR(num(m, 1, "MGPS_alpha_post"), table::roundHalfEven(mean * mean / var + 2, 2), 1e-12);
}

TEST(Measures, DegenerateRowsKeepInfinitiesAndNaN) {
  struct Case {
    Counts counts;
    double ror, rorSe, rorLow, rorHigh, prr, prrLow, prrHigh;
  };
  const double nan = NAN;
  // With a = 0 or d = 0 the log of ROR is −∞ and its error +∞: the lower limit is exp(−∞ − ∞) = 0
  // and the upper exp(−∞ + ∞) = NaN. With b = 0 or c = 0 the log is +∞, which gives NaN below and
  // infinity above. A prrLow of −1 stands for a finite limit whose value is not compared.
  const std::vector<Case> cases = {
      {{0, 5, 7, 100}, 0, kInf, 0, nan, 0, 0, nan},
      {{4, 0, 7, 100}, kInf, kInf, nan, kInf, 4 / (4.0) / (7.0 / 107), -1, -1},
      {{4, 5, 0, 100}, kInf, kInf, nan, kInf, kInf, nan, kInf},
      {{4, 5, 7, 0}, 0, kInf, 0, nan, -1, -1, -1},
      {{0, 0, 0, 0}, nan, kInf, nan, nan, nan, nan, nan},
  };
  std::vector<Counts> rows;
  for (const Case& c : cases) rows.push_back(c.counts);
  const Table m = TOOLS_ROR_STAT_0(countTable(rows));
  // NaN equals nothing, itself included, so it needs its own branch. Other expectations are
  // rounded the way the columns are, and an infinity must come through that rounding unchanged to
  // match.
  auto same = [](double got, double want) {
    return std::isnan(want) ? std::isnan(got) : got == table::roundHalfEven(want, 2);
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_TRUE(same(num(m, i, "ROR"), c.ror)) << num(m, i, "ROR");
    EXPECT_TRUE(same(num(m, i, "ROR_se"), c.rorSe));
    EXPECT_TRUE(same(num(m, i, "ROR_CI_95_low"), c.rorLow)) << num(m, i, "ROR_CI_95_low");
    EXPECT_TRUE(same(num(m, i, "ROR_CI_95_high"), c.rorHigh)) << num(m, i, "ROR_CI_95_high");
    if (c.prrLow != -1) {
      EXPECT_TRUE(same(num(m, i, "PRR"), c.prr));
      EXPECT_TRUE(same(num(m, i, "PRR_CI_95_low"), c.prrLow));
      EXPECT_TRUE(same(num(m, i, "PRR_CI_95_high"), c.prrHigh));
    } else {
      EXPECT_TRUE(std::isfinite(num(m, i, "PRR_CI_95_low")));
    }
    // BCPNN stays finite for every row of non-negative counts.
    EXPECT_TRUE(std::isfinite(num(m, i, "BCPNN_IC_CI_95_low")));
    EXPECT_TRUE(std::isfinite(num(m, i, "BCPNN_VIC")));
    // A zero cell leaves the lower ROR limit at 0 or NaN, and neither is greater than 1, so no row
    // here may signal whatever its a.
    EXPECT_FALSE(flag(m, i, "ROR_signal"));
    // Rows with a finite PRR limit are not held to this: (4, 0, 7, 100) has a PRR of 15.29 and a
    // lower limit near 7.5, well above 1.
    if (std::isnan(c.prrLow) || c.prrLow == 0) {
      EXPECT_FALSE(flag(m, i, "PRR_signal"));
    }
  }
  // c = 0: MHRA_PRR infinite and the MHRA signal can be true.
  EXPECT_EQ(num(m, 2, "MHRA_PRR"), kInf);
  // An infinite PRR passes the ≥ 2 test, a = 4 is enough, and the chi-square is 109 · 400² / (9 ·
  // 100 · 4 · 105) ≈ 46.1, over the 4 required.
  EXPECT_TRUE(flag(m, 2, "MHRA_signal"));
  // All zero: BCPNN_EIC 0; no expected count, so the row is out of the fit and its MGPS numbers NaN
  // except the posterior shape and its trigamma.
  EXPECT_EQ(num(m, 4, "BCPNN_EIC"), 0);
  EXPECT_TRUE(std::isnan(num(m, 4, "MHRA_chisq")));
  EXPECT_TRUE(std::isnan(num(m, 4, "MGPS_E")));
  EXPECT_TRUE(std::isnan(num(m, 4, "MGPS_EBGM")));
  EXPECT_TRUE(std::isnan(num(m, 4, "MGPS_EB05")));
  const double shape = num(m, 4, "MGPS_alpha_post");
  EXPECT_TRUE(std::isfinite(shape));
  EXPECT_EQ(num(m, 0, "MGPS_alpha_post"), shape);  // a = 0 gets the prior shape too
  for (const char* column : {"MGPS_beta_post", "MGPS_log_mean", "MGPS_EB95"}) EXPECT_TRUE(std::isnan(num(m, 4, column))) << column;
  // The shape was read back at two decimals and the column is rounded too, so the tolerance has to
  // cover both roundings.
  EXPECT_NEAR(num(m, 4, "MGPS_log_var"), stats::trigamma(shape), 0.02);  // ψ1 of the prior shape
  // Rows with one zero cell but the all-zero row: a finite chi-square, BCPNN and MGPS.
  for (size_t i = 0; i < 4; ++i) {
    // A single zero cell still leaves all four margins above zero, so E and the chi-square have no
    // zero divisor. For (4, 5, 7, 0) the margins are 9, 7, 11 and 5.
    SCOPED_TRACE(i);
    for (const char* column : {"MHRA_chisq", "BCPNN_EIC", "BCPNN_IC_CI_95_high", "MGPS_E", "MGPS_EBGM", "MGPS_EB05",
                               "MGPS_EB95", "MGPS_log_var"})
      EXPECT_TRUE(std::isfinite(num(m, i, column))) << column;
  }
}

TEST(Measures, AllZeroTableFallsBackToTheUnitPrior) {
  // No rows still means a full set of columns, so callers can look up a measure by name without
  // checking for an empty table first.
  const Table empty = TOOLS_ROR_STAT_0(countTable({}));
  EXPECT_EQ(empty.rowCount(), 0u);
  EXPECT_EQ(empty.columnCount(), 5u + kMeasureColumns.size());
  const Table m = TOOLS_ROR_STAT_0(countTable({{0, 0, 0, 0}, {0, 0, 0, 0}}));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(num(m, i, "MGPS_alpha_post"), 1.0);
    // Neither row has an expected count to fit, so shape 1 stays as it is with a = 0 added, and
    // trigamma(1) = π² / 6 = 1.645 shows as 1.64.
    EXPECT_EQ(num(m, i, "MGPS_log_var"), 1.64);
    for (const char* column : {"MGPS_E", "MGPS_beta_post", "MGPS_EBGM", "MGPS_log_mean", "MGPS_EB05", "MGPS_EB95"})
      EXPECT_TRUE(std::isnan(num(m, i, column))) << column;
    EXPECT_FALSE(flag(m, i, "MGPS_signal"));
  }
}

TEST(Measures, ThresholdsStrictForLimitsInclusiveForCountsAndMhra) {
  // (6, 0, 3, 3): PRR exactly 2 and chi-square exactly 4, a ≥ 3 → MHRA signal.
  // (3, 1, 34, 113): ROR lower limit 1.0042 → signal decided before rounding, shown as 1.0.
  // (2, 1, 1, 1000): a = 2 never gives ROR, PRR, MHRA or BCPNN signals, whatever the limits.
  const Table m = TOOLS_ROR_STAT_0(countTable({{6, 0, 3, 3}, {3, 1, 34, 113}, {2, 1, 1, 1000}}));
  // PRR = (6 / 6) / (3 / 6) = 2 and chi-square = 12 · 18² / (6 · 6 · 9 · 3) = 4. A continuity
  // correction would give 12 · 12² / 972 = 1.78 and lose the signal.
  EXPECT_EQ(num(m, 0, "MHRA_PRR"), 2.0);
  EXPECT_EQ(num(m, 0, "MHRA_chisq"), 4.0);
  EXPECT_TRUE(flag(m, 0, "MHRA_signal"));
  // A flag worked out from the rounded column would be false, since 1.0 > 1 does not hold.
  // selectSignals does compare the rounded columns, so a row like this can carry a true flag and
  // still be filtered out there.
  EXPECT_EQ(num(m, 1, "ROR_CI_95_low"), 1.0);
  EXPECT_TRUE(flag(m, 1, "ROR_signal"));
  // These three checks show that the limits and the chi-square are all passed, so only the count
  // of 2 can hold the flags back. MGPS is not in the list because its criterion accepts a = 2.
  EXPECT_GT(num(m, 2, "ROR_CI_95_low"), 1.0);
  EXPECT_GT(num(m, 2, "PRR_CI_95_low"), 1.0);
  EXPECT_GT(num(m, 2, "MHRA_chisq"), 4.0);
  for (const char* f : {"ROR_signal", "PRR_signal", "MHRA_signal", "BCPNN_signal"}) EXPECT_FALSE(flag(m, 2, f)) << f;
}

TEST(Measures, InputColumnsRoundedReplacedOrDropped) {
  Table input = countTable({{10, 20, 30, 1000}, {5, 7, 9, 500}});
  input.append("N", Column::float64s({1.0, 2.0}));
  // The caller's own ROR column is text and sits between the label and the counts, which tells
  // replacement in place apart from appending at the end.
  input.insert(1, "ROR", Column::texts({"x", "y"}));
  input.append("权重", Column::float64s({1.23456, 2.675}));
  const Table m = TOOLS_ROR_STAT_0(input);
  EXPECT_FALSE(m.has("N"));
  EXPECT_EQ(m.position("ROR"), 1u);  // replaced in its own place
  EXPECT_EQ(m.positions("ROR").size(), 1u);
  EXPECT_DOUBLE_EQ(num(m, 0, "ROR"), 16.67);
  EXPECT_DOUBLE_EQ(num(m, 0, "权重"), 1.23);
  // 2.675 is stored slightly below its decimal value, but times 100 it comes to exactly 267.5 in
  // double arithmetic. Rounding the stored value itself would give 2.67.
  EXPECT_DOUBLE_EQ(num(m, 1, "权重"), 2.68);  // 267.5 rounds to the even 268
  EXPECT_EQ(text(m, 1, "药品"), "P1");
  EXPECT_EQ(input.column("ROR").type(), table::ColumnType::Text);  // the input is untouched
}

TEST(Measures, MissingOrNonNumericCountColumns) {
  Table noC = countTable({{1, 2, 3, 4}}).drop({"c"});
  try {
    TOOLS_ROR_STAT_0(noC);
    // FAIL returns from the test, so the message is compared only when an Error was thrown.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "输入必须是一个包含a, b, c, d四列的DataFrame");
  }
  EXPECT_THROW(TOOLS_ROR_STAT_0(Table()), Error);
  EXPECT_THROW(TOOLS_bcpnn_gamma(noC), Error);
  Table textual = countTable({{1, 2, 3, 4}});
  // Here d exists but holds text, so a check for the column names alone would let it through.
  textual.replace(textual.position("d"), Column::texts({"many"}));
  EXPECT_THROW(TOOLS_ROR_STAT_0(textual), Error);
}

// ---- Independent cross-check against the textbook formulas ----

struct Textbook {
  double ror, rorLow, rorHigh, prr, prrLow, prrHigh, chisq, ic;
};

// ROR and PRR with Woolf / Katz log intervals, Pearson's chi-square as Σ (O − E)² / E over the four
// cells, and the BCPNN information component as log2 of the posterior cell probability over the
// product of the marginal ones (Dirichlet and beta priors of one per cell and two per margin).
Textbook textbook(double a, double b, double c, double d) {
  // Needs a, b and c and d above zero, because it divides by each and takes logs; the cases given
  // to it keep to that. Results stay unrounded.
  Textbook t{};
  const double z = 1.96;
  t.ror = (a / c) / (b / d);
  const double lse = std::sqrt(1 / a + 1 / b + 1 / c + 1 / d);
  t.rorLow = std::exp(std::log(t.ror) - z * lse);
  t.rorHigh = std::exp(std::log(t.ror) + z * lse);
  const double p1 = a / (a + b), p0 = c / (c + d);
  t.prr = p1 / p0;
  // Equals the usual 1/a − 1/(a + b) + 1/c − 1/(c + d), since (1 − p1) / a = 1/a − 1/(a + b).
  const double pse = std::sqrt((1 - p1) / a + (1 - p0) / c);
  t.prrLow = t.prr * std::exp(-z * pse);
  t.prrHigh = t.prr * std::exp(z * pse);
  const double n = a + b + c + d;
  const double observed[4] = {a, b, c, d};
  const double expected[4] = {(a + b) * (a + c) / n, (a + b) * (b + d) / n, (c + d) * (a + c) / n,
                              (c + d) * (b + d) / n};
  t.chisq = 0;
  for (int k = 0; k < 4; ++k) t.chisq += (observed[k] - expected[k]) * (observed[k] - expected[k]) / expected[k];
  // E[p11] with gamma11 chosen so that the prior of the joint cell equals the product of the priors
  // of the margins: gamma = (n + 2)² / ((a + b + 1)(a + c + 1)).
  const double gamma = (n + 2) * (n + 2) / ((a + b + 1) * (a + c + 1));
  // For (10, 20, 30, 1000) gamma is 1062² / (31 · 41) = 887.4, so pJoint = 11 / 1947.4 = 0.00565.
  // The margins give 31 / 1062 · 41 / 1062 = 0.001127; the ratio is 5.01 and its log2 2.33, as in
  // the single-row test.
  const double pJoint = (a + 1) / (n + gamma), pObject = (a + b + 1) / (n + 2), pEvent = (a + c + 1) / (n + 2);
  t.ic = std::log(pJoint / (pObject * pEvent)) / std::numbers::ln2;
  return t;
}

TEST(Measures, AgreeWithTextbookFormulas) {
  const std::vector<Counts> cases = {
      {10, 20, 30, 1000}, {3, 97, 50, 9850},  {25, 475, 100, 19400}, {1, 9, 1, 989},    {7, 13, 210, 4000},
      {40, 60, 40, 860},  {5, 995, 5, 98995}, {12, 88, 300, 21000},  {100, 900, 100, 8900}, {4, 6, 8, 1982},
      {9, 1, 91, 899},    {2, 3, 4, 5},       {30, 70, 600, 50000},  {6, 594, 60, 99340}, {15, 35, 45, 905},
      {8, 92, 2, 898},    {50, 50, 50, 50},   {3, 300, 3, 30000},    {17, 83, 1000, 8900}, {11, 4, 23, 962},
      {60, 1940, 140, 97860}, {4, 1, 200, 3000},
  };
  const Table m = TOOLS_ROR_STAT_0(countTable(cases));
  // Half a unit of the second decimal covers the rounding, and the relative term covers
  // floating-point error in large values.
  auto close = [](double engine, double exact) { return std::abs(engine - exact) <= 0.005 + 1e-9 * std::abs(exact); };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto [a, b, c, d] = cases[i];
    SCOPED_TRACE(::testing::Message() << a << " " << b << " " << c << " " << d);
    const Textbook t = textbook(a, b, c, d);
    EXPECT_PRED2(close, num(m, i, "ROR"), t.ror);
    EXPECT_PRED2(close, num(m, i, "ROR_CI_95_low"), t.rorLow);
    EXPECT_PRED2(close, num(m, i, "ROR_CI_95_high"), t.rorHigh);
    EXPECT_PRED2(close, num(m, i, "PRR"), t.prr);
    EXPECT_PRED2(close, num(m, i, "PRR_CI_95_low"), t.prrLow);
    EXPECT_PRED2(close, num(m, i, "PRR_CI_95_high"), t.prrHigh);
    EXPECT_PRED2(close, num(m, i, "MHRA_chisq"), t.chisq);
    EXPECT_PRED2(close, num(m, i, "BCPNN_IC"), t.ic);
    // Uses the unrounded limits, as the engine decides before rounding. (1, 9, 1, 989) has a lower
    // ROR limit near 6.4 and still must not signal, because a = 1.
    EXPECT_EQ(flag(m, i, "ROR_signal"), a >= 3 && t.rorLow > 1);
    EXPECT_EQ(flag(m, i, "PRR_signal"), a >= 3 && t.prrLow > 1);
    EXPECT_EQ(flag(m, i, "MHRA_signal"), a >= 3 && t.prr >= 2 && t.chisq >= 4);
  }
}

// The MGPS numbers follow from the posterior with the engine's special functions, and the series
// give the same rounded values.
TEST(Measures, MgpsFromThePosterior) {
  const Table m = TOOLS_ROR_STAT_0(countTable({{10, 20, 30, 1000}, {2, 50, 40, 2000}, {7, 13, 210, 4000}}));
  for (size_t i = 0; i < 3; ++i) {
    // The log of a gamma variable has mean ψ(shape) − ln(rate) and variance ψ1(shape). With shape
    // 11 and rate 2.13 that is 2.35 − 0.76 = 1.59.
    const double shape = num(m, i, "MGPS_alpha_post");
    // Rounded shape and rate only approximate the unrounded ones: compare loosely.
    const double logMean = stats::digammaSeries(shape) - std::log(num(m, i, "MGPS_beta_post"));
    EXPECT_NEAR(num(m, i, "MGPS_log_mean"), logMean, 0.02);
    EXPECT_NEAR(num(m, i, "MGPS_log_var"), stats::trigammaSeries(shape), 0.01);
  }
}

// ---- Graded BCPNN ----

TEST(BcpnnGamma, GradedVectors) {
  // A −1 means the value is not compared, except in low, where it asks for a limit above zero.
  struct Case {
    Counts counts;
    double ic, var, low, high;
    const char* level;
  };
  // This IC is log2((a + 1)(n + 2) / ((a + b + 2)(a + c + 1))), not the BCPNN_IC of the other
  // function. For (20, 180, 480, 9320) it is log2(21 · 10002 / (202 · 501)) = 1.0534, and the
  // limits lie 1.96 · √0.1129 = 0.6586 to either side. With a = 0 the lower limit is −∞. The row
  // with a = 2 gets no grade despite a limit of 5.27.
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, 0, 1.3876, -kInf, 2.3088, "0"},
      {{3, 0, 0, 1000}, 7.6511, 1.4493, 5.2915, 10.0106, "强信号"},
      {{2, 0, 0, 1000}, 7.9715, -1, 5.27, -1, "0"},
      {{20, 180, 480, 9320}, 1.0534, 0.1129, 0.3948, 1.7121, "弱信号"},
      {{10, 90, 190, 9710}, 2.4240, 0.2193, 1.5060, 3.3419, "中信号"},
      {{5, 45, 95, 9855}, 3.5143, 0.4069, 2.2641, 4.7645, "强信号"},
      {{0, 10, 10, 1000}, -1, -1, -kInf, -1, "0"},
      // An IC of exactly 3 (4 · 40 / (5 · 4) = 8) is a medium signal.
      {{3, 0, 0, 35}, 3.0, -1, -1, -1, "中信号"},
  };
  std::vector<Counts> rows;
  for (const Case& c : cases) rows.push_back(c.counts);
  Table input = countTable(rows);
  input.insert(1, "IC", Column::texts(std::vector<std::string>(rows.size(), "旧")));
  input.append("N", Column::float64s(std::vector<double>(rows.size(), 9.0)));
  const Table g = TOOLS_bcpnn_gamma(input);
  EXPECT_EQ(g.names(), (std::vector<std::string>{"药品", "IC", "a", "b", "c", "d", "IC_var", "IC_CI_95_low",
                                                 "IC_CI_95_high", "BCPNN_signal_level"}));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // Compared exactly, because an IC even slightly above 3 would turn the medium grade into a
    // strong one.
    if (c.ic == 3.0) {
      EXPECT_EQ(num(g, i, "IC"), 3.0);
    } else if (c.ic != -1) {
      EXPECT_NEAR(num(g, i, "IC"), c.ic, 1e-4);
    }
    if (c.var != -1) { EXPECT_NEAR(num(g, i, "IC_var"), c.var, 1e-4); }
    // EXPECT_NEAR cannot match infinities, as their difference is NaN.
    if (std::isinf(c.low)) {
      EXPECT_EQ(num(g, i, "IC_CI_95_low"), c.low);
    } else if (c.low == -1) {
      EXPECT_GT(num(g, i, "IC_CI_95_low"), 0);
    } else {
      // The 5.27 is given to two decimals only, hence the wider tolerance.
      EXPECT_NEAR(num(g, i, "IC_CI_95_low"), c.low, c.low == 5.27 ? 5e-3 : 1e-4);
    }
    if (c.high != -1) { EXPECT_NEAR(num(g, i, "IC_CI_95_high"), c.high, 1e-4); }
    EXPECT_EQ(text(g, i, "BCPNN_signal_level"), c.level);
  }
  EXPECT_EQ(g.column("BCPNN_signal_level").type(), table::ColumnType::Text);
  EXPECT_EQ(input.column("IC").type(), table::ColumnType::Text);  // the input is untouched
  EXPECT_TRUE(input.has("N"));
}

TEST(BcpnnGamma, MissingCountGivesNaNAndNoGrade) {
  Table input = countTable({{5, 45, 95, 9855}, {0, 45, 95, 9855}});
  // The missing counts are put in as a float column, since int64 has no NaN.
  input.replace(input.position("b"), Column::float64s({NAN, NAN}));
  const Table g = TOOLS_bcpnn_gamma(input);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::isnan(num(g, i, "IC")));
    EXPECT_TRUE(std::isnan(num(g, i, "IC_var")));
    EXPECT_TRUE(std::isnan(num(g, i, "IC_CI_95_high")));
    EXPECT_EQ(text(g, i, "BCPNN_signal_level"), "0");
  }
  EXPECT_TRUE(std::isnan(num(g, 0, "IC_CI_95_low")));
  EXPECT_EQ(num(g, 1, "IC_CI_95_low"), -kInf);  // a = 0 keeps its lower limit of −∞
}

}  // namespace measures_test
}  // namespace veltora::workbench

namespace veltora::workbench {
namespace measures_test {

// The measures' fast rounding agrees with the table's half-even rounding everywhere.
TEST(Measures, FastRoundingAgreesWithTheTable) {
  // 0.125 and 0.375 are exact ties that go down to 0.12 and up to 0.38. 4.5e13 times 100 is just
  // under 2^52, where doubles run out of fractional bits.
  std::vector<double> values = {0.125, 0.375, 2.675, -2.675, 1.005, -0.001, 0.0, -0.0, 1e300, -1e300,
                                0.005, 0.015, 0.025, 123456.785, 4.5e13, 2.2250738585072014e-308,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same values on every
  // run.
  uint64_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 53 bits and divides by 2^53, so unit lies in [0, 1) with no rounding.
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
    // Scales run from 1e-6 to 1e12. The cast comes before the subtraction, which would otherwise
    // wrap in unsigned arithmetic.
    const double scale = std::pow(10.0, static_cast<int>(state % 19) - 6);
    values.push_back((unit - 0.5) * scale);
    // About one in ten of these lands on a half: 12.34 + 0.005 = 12.345, or 1234.5 hundredths.
    values.push_back(std::round(unit * 100000) / 1000 + 0.005);  // near halves
  }
  for (double x : values) {
    const double want = table::roundHalfEven(x, 2), got = signals::roundTwo(x);
    // The sign is compared separately because −0.0 == 0.0, and −0.001 has to round to the same
    // signed zero in both.
    ASSERT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << x << " " << got << " " << want;
  }
  EXPECT_TRUE(std::isnan(signals::roundTwo(NAN)));
}

}  // namespace measures_test
}  // namespace veltora::workbench
