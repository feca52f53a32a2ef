/*
 * Computes signal measures row by row from the counts a, b, c and d, in two independent entry
 * points. Both read the counts through Counts, which rejects a table without the four columns, and
 * both build result vectors that are moved into a copy of the input at the end. TOOLS_ROR_STAT_0
 * needs a pass over the whole table first, because the prior of its MGPS measures is fitted to all
 * rows; one row's MGPS values therefore depend on the others. TOOLS_bcpnn_gamma treats each row
 * alone. Its IC uses other prior counts and another interval factor, so the two sets of IC values
 * differ for the same counts.
 */
#include "workbench/signals/measures.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/error.h"
#include "core/stats/compensated_sum.h"
#include "core/stats/contingency.h"
#include "core/stats/special.h"
#include "workbench/signals/signal_common.h"

namespace veltora::workbench {
namespace {

using table::Column;
using table::ColumnType;
using table::Table;
using Values = std::vector<double>;
using Flags = std::vector<uint8_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();

using CountColumn = signals::NumberColumn;

// The four count columns; Error(kCountColumnsMessage) when one is missing.
struct Counts {
  // Members are initialized in the order of their declaration, so check() runs while a is built
  // and before any column is looked up. If a were no longer declared first, a missing column could
  // raise a different error.
  explicit Counts(const Table& df) : a(check(df), "a"), b(df, "b"), c(df, "c"), d(df, "d") {}
  CountColumn a, b, c, d;

 private:
  static const Table& check(const Table& df) {
    for (const char* name : {"a", "b", "c", "d"})
      if (!df.has(name)) throw Error(std::string(kCountColumnsMessage));
    return df;
  }
};

// Rounds every decimal column to two places, halves to even; other columns stay as they are.
Table roundedToTwo(const Table& t) {
  // Works on a copy and replaces columns by position, so names and order stay. For example, 0.125
  // becomes 0.12, while integer columns keep their type.
  Table out = t;
  for (size_t p = 0; p < out.columnCount(); ++p) {
    const Column& column = out.column(p);
    if (column.type() != ColumnType::Float64) continue;
    const auto v = column.float64s();
    Values r(v.size());
    for (size_t i = 0; i < v.size(); ++i) r[i] = table::roundHalfEven(v[i], 2);
    out.replace(p, Column::float64s(std::move(r)));
  }
  return out;
}

void put(Table& t, std::string name, Values v) { t.assign(std::move(name), Column::float64s(std::move(v))); }
void putFlags(Table& t, std::string name, Flags v) { t.assign(std::move(name), Column::bools(std::move(v))); }

// Shape and rate of the gamma prior by the method of moments over the ratios a / E of the rows with
// E > 0; shape 1, rate 1 when the ratios give no positive mean and variance.
std::pair<double, double> fitPrior(const CountColumn& a, const Values& expected) {
  // A gamma distribution has mean shape / rate and variance shape / rate², so rate = mean /
  // variance and shape = mean · rate. Ratios 1 and 3 have mean 2 and variance 1, which gives rate
  // 2 and shape 4. A row whose expected count is NaN fails the test > 0 and is left out.
  Values ratios;
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] > 0) ratios.push_back(a[i] / expected[i]);
  if (ratios.size() < 2) return {1.0, 1.0};
  bool allEqual = true;
  stats::CompensatedSum sum;
  for (double r : ratios) {
    sum.add(r);
    allEqual = allEqual && r == ratios.front();
  }
  // Equal ratios are caught by comparison, not by their variance: rounding in the mean could leave
  // a tiny positive variance and so a huge rate.
  if (allEqual) return {1.0, 1.0};
  const double n = static_cast<double>(ratios.size());
  const double m = sum.value() / n;
  stats::CompensatedSum squares;
  for (double r : ratios) squares.add((r - m) * (r - m));
  const double v = squares.value() / n;
  // Written as a negation so that a NaN mean or variance also takes the default.
  if (!(v > 0 && m > 0)) return {1.0, 1.0};
  const double rate = m / v;
  return {m * rate, rate};
}

}  // namespace

Table TOOLS_ROR_STAT_0(const Table& df) {
  const Counts k(df);
  const size_t n = df.rowCount();

  // The expected counts first: the prior is fitted to all of them.
  Values expected(n);
  for (size_t i = 0; i < n; ++i) {
    const double a = k.a[i], b = k.b[i], c = k.c[i], d = k.d[i];
    // Row total times column total over the grand total: a=10, b=90, c=20, d=880 gives 100 · 30 /
    // 1000 = 3. With all four counts zero this is 0 / 0, NaN.
    expected[i] = (a + b) * (a + c) / (a + b + c + d);
  }
  const auto [priorShape, priorRate] = fitPrior(k.a, expected);

  // One pass over the rows; every value is decided unrounded and stored rounded.
  enum Number {
    // The enumerators are indexes into v, and kNumbers, last in the list, is its size; new entries
    // go before it. kFlags does the same for f.
    kRor, kRorSe, kRorLow, kRorHigh, kPrr, kPrrSe, kPrrLow, kPrrHigh, kChisq, kEic, kVic, kIcLow, kIcHigh,
    kMhraPrr, kIc, kExpected, kAlphaPost, kBetaPost, kEbgm, kLogMean, kLogVar, kEb05, kEb95, kNumbers
  };
  enum Flag { kRorSignal, kPrrSignal, kMhraSignal, kBcpnnSignal, kMgpsSignal, kFlags };
  std::vector<Values> v(kNumbers);
  for (Values& column : v) column.resize(n);
  std::vector<Flags> f(kFlags);
  for (Flags& column : f) column.resize(n);
  constexpr double g11 = 1, a1 = 1, b1 = 1, alpha = 2, beta = 2;
  const double ln2sq = std::numbers::ln2 * std::numbers::ln2;
  const auto r2 = signals::roundTwo;

  for (size_t i = 0; i < n; ++i) {
    const double a = k.a[i], b = k.b[i], c = k.c[i], d = k.d[i];
    const double N = a + b + c + d;

    const stats::TwoByTwo cells{a, b, c, d};

    const double ror = stats::reportingOddsRatio(cells, stats::OddsForm::CrossProducts);
    const double rorSe = stats::rorLogStandardError(cells);
    const double rorLow = stats::lowerLimit(ror, rorSe);
    const double rorHigh = stats::upperLimit(ror, rorSe);
    // Decided on the unrounded limit: 1.004 raises the flag although the table shows 1.00.
    f[kRorSignal][i] = a >= 3 && rorLow > 1;
    v[kRor][i] = r2(ror);
    v[kRorSe][i] = r2(rorSe);
    v[kRorLow][i] = r2(rorLow);
    v[kRorHigh][i] = r2(rorHigh);

    const double prr = stats::proportionalReportingRatio(cells);
    const double prrSe = stats::prrLogStandardError(cells);
    const double prrLow = stats::lowerLimit(prr, prrSe);
    const double prrHigh = stats::upperLimit(prr, prrSe);
    f[kPrrSignal][i] = a >= 3 && prrLow > 1;
    // Stored twice because each vector is moved into its own output column at the end; kEic and
    // kIc are paired for the same reason.
    v[kPrr][i] = v[kMhraPrr][i] = r2(prr);
    v[kPrrSe][i] = r2(prrSe);
    v[kPrrLow][i] = r2(prrLow);
    v[kPrrHigh][i] = r2(prrHigh);

    const double chisq = stats::pearsonChiSquare(cells);
    f[kMhraSignal][i] = a >= 3 && prr >= 2 && chisq >= 4;
    v[kChisq][i] = r2(chisq);

    const double C = N, Cx = a + b, Cy = a + c, Cxy = a;
    // With the counts 10, 90, 20 and 880, gamma is 1002 · 1002 / (101 · 31), about 320.67, and eic
    // about 1.42.
    const double gamma = g11 * (C + alpha) * (C + beta) / ((Cx + a1) * (Cy + b1));
    const double eic = std::log2((Cxy + g11) * (C + alpha) * (C + beta) / ((Cx + a1) * (Cy + b1) * (C + gamma)));
    const double term1 = (C - Cxy + gamma - g11) / ((Cxy + g11) * (1 + C + gamma));
    const double term2 = (C - Cx + alpha - a1) / ((Cx + a1) * (1 + C + alpha));
    const double term3 = (C - Cy + beta - b1) / ((Cy + b1) * (1 + C + beta));
    // Dividing by the squared ln 2 turns a variance on the natural log scale into one for log2,
    // the scale of eic. In the same example vic is about 0.27, the spread 1.04 and the lower limit
    // 0.38, so the BCPNN flag is set.
    const double vic = (term1 + term2 + term3) / ln2sq;
    const double icSpread = 2 * std::sqrt(vic);
    const double icLow = eic - icSpread;
    const double icHigh = eic + icSpread;
    f[kBcpnnSignal][i] = a >= 3 && icLow > 0;
    v[kEic][i] = v[kIc][i] = r2(eic);
    v[kVic][i] = r2(vic);
    v[kIcLow][i] = r2(icLow);
    v[kIcHigh][i] = r2(icHigh);

    // The count is added to the prior's shape and the expected count to its rate. A prior of 4 and
    // 2 with a = 10 and an expected count of 3 gives 14 and 5, an EBGM of about 2.70 and an EB05
    // of about 1.73, which is not above 2: no signal.
    const double alphaPost = priorShape + a;
    const double betaPost = priorRate + expected[i];
    const double logMean = stats::digamma(alphaPost) - std::log(betaPost);
    const double logVar = stats::trigamma(alphaPost);
    const double logSpread = 1.645 * std::sqrt(logVar);
    const double eb05 = std::exp(logMean - logSpread);
    const double eb95 = std::exp(logMean + logSpread);
    f[kMgpsSignal][i] = a >= 2 && eb05 > 2;
    v[kExpected][i] = r2(expected[i]);
    v[kAlphaPost][i] = r2(alphaPost);
    v[kBetaPost][i] = r2(betaPost);
    v[kEbgm][i] = r2(std::exp(logMean));
    v[kLogMean][i] = r2(logMean);
    v[kLogVar][i] = r2(logVar);
    v[kEb05][i] = r2(eb05);
    v[kEb95][i] = r2(eb95);
  }

  // The input's own decimal columns are rounded too; `N` is not kept.
  Table out = roundedToTwo(df.has("N") ? df.drop({"N"}) : df);
  put(out, "ROR", std::move(v[kRor]));
  put(out, "ROR_se", std::move(v[kRorSe]));
  put(out, "ROR_CI_95_low", std::move(v[kRorLow]));
  put(out, "ROR_CI_95_high", std::move(v[kRorHigh]));
  putFlags(out, "ROR_signal", std::move(f[kRorSignal]));
  put(out, "PRR", std::move(v[kPrr]));
  put(out, "PRR_se", std::move(v[kPrrSe]));
  put(out, "PRR_CI_95_low", std::move(v[kPrrLow]));
  put(out, "PRR_CI_95_high", std::move(v[kPrrHigh]));
  putFlags(out, "PRR_signal", std::move(f[kPrrSignal]));
  put(out, "MHRA_PRR", std::move(v[kMhraPrr]));
  put(out, "MHRA_chisq", std::move(v[kChisq]));
  putFlags(out, "MHRA_signal", std::move(f[kMhraSignal]));
  put(out, "BCPNN_EIC", std::move(v[kEic]));
  put(out, "BCPNN_VIC", std::move(v[kVic]));
  put(out, "BCPNN_IC", std::move(v[kIc]));
  put(out, "BCPNN_IC_CI_95_low", std::move(v[kIcLow]));
  put(out, "BCPNN_IC_CI_95_high", std::move(v[kIcHigh]));
  putFlags(out, "BCPNN_signal", std::move(f[kBcpnnSignal]));
  put(out, "MGPS_E", std::move(v[kExpected]));
  put(out, "MGPS_alpha_post", std::move(v[kAlphaPost]));
  put(out, "MGPS_beta_post", std::move(v[kBetaPost]));
  put(out, "MGPS_EBGM", std::move(v[kEbgm]));
  put(out, "MGPS_log_mean", std::move(v[kLogMean]));
  put(out, "MGPS_log_var", std::move(v[kLogVar]));
  put(out, "MGPS_EB05", std::move(v[kEb05]));
  put(out, "MGPS_EB95", std::move(v[kEb95]));
  putFlags(out, "MGPS_signal", std::move(f[kMgpsSignal]));
  return out;
}

Table TOOLS_bcpnn_gamma(const Table& df) {
  const Counts k(df);
  const size_t n = df.rowCount();
  const double ln2sq = std::numbers::ln2 * std::numbers::ln2;
  Values ic(n), icVar(n), low(n), high(n);
  table::TextColumnBuilder level;
  level.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const double a = k.a[i], b = k.b[i], c = k.c[i], d = k.d[i];
    const double N = a + b + c + d;
    // The added prior counts keep the logarithm finite for a = 0. For the counts 10, 90, 20 and
    // 880 this is log2(11 · 1002 / (102 · 31)), about 1.80.
    ic[i] = std::log2((a + 1) * (N + 2) / ((a + b + 2) * (a + c + 1)));
    const double v1 = (N - a + 1) / ((a + 1) * (N + 3));
    const double v2 = (N - a - b) / ((a + b + 2) * (N + 3));
    const double v3 = (N - a - c + 1) / ((a + c + 1) * (N + 3));
    icVar[i] = (v1 + v2 + v3) / ln2sq;
    low[i] = ic[i] - 1.96 * std::sqrt(icVar[i]);
    high[i] = ic[i] + 1.96 * std::sqrt(icVar[i]);
    // This changes only the reported limit; the grade needs a >= 3 in any case.
    if (a == 0) low[i] = -kInf;
    const bool signal = low[i] > 0 && a >= 3;
    // The upper bounds belong to the lower grade: an IC of exactly 1.5 is 弱信号 and exactly 3 is
    // 中信号. The example with IC 1.80 has a lower limit of about 0.78 and is graded 中信号.
    if (signal && ic[i] <= 1.5) {
      level.append("弱信号");
    } else if (signal && ic[i] > 1.5 && ic[i] <= 3) {
      level.append("中信号");
    } else if (signal && ic[i] > 3) {
      level.append("强信号");
    } else {
      level.append("0");
    }
  }
  Table out = df;
  // A placeholder that guarantees a column N, so the drop at the end has one to remove whether or
  // not the input brought its own.
  out.assign("N", Column::float64s(Values(n)));
  put(out, "IC", std::move(ic));
  put(out, "IC_var", std::move(icVar));
  put(out, "IC_CI_95_low", std::move(low));
  put(out, "IC_CI_95_high", std::move(high));
  out.assign("BCPNN_signal_level", level.finish());
  return out.drop({"N"});
}

}  // namespace veltora::workbench
