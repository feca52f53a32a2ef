#include "workbench/signals/measures.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/error.h"
#include "core/stats/special.h"

namespace veltora::workbench {
namespace {

using table::Column;
using table::ColumnType;
using table::Table;
using Values = std::vector<double>;
using Flags = std::vector<uint8_t>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The count column `name` as double-precision values (missing → NaN).
Values countValues(const Table& df, std::string_view name) {
  const Column& column = df.column(name);
  const size_t n = column.size();
  Values out(n);
  switch (column.type()) {
    case ColumnType::Int64: {
      const auto v = column.int64s();
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<double>(v[i]);
      return out;
    }
    case ColumnType::Float64: {
      const auto v = column.float64s();
      return Values(v.begin(), v.end());
    }
    case ColumnType::Bool: {
      const auto v = column.bools();
      for (size_t i = 0; i < n; ++i) out[i] = v[i] ? 1.0 : 0.0;
      return out;
    }
    case ColumnType::Object: {
      const auto cells = column.cells();
      for (size_t i = 0; i < n; ++i) {
        const table::Cell& cell = cells[i];
        if (cell.isNa()) {
          out[i] = kNaN;
        } else if (cell.isNumber() || cell.kind() == table::Cell::Kind::Bool) {
          out[i] = cell.asFloat();
        } else {
          throw Error("计算信号：列 '" + std::string(name) + "' 含有非数值的单元格");
        }
      }
      return out;
    }
    case ColumnType::Text:
    case ColumnType::DateTime:
      break;
  }
  throw Error("计算信号：列 '" + std::string(name) + "' 不是数值列");
}

struct Counts {
  Values a, b, c, d;
};

Counts readCounts(const Table& df) {
  for (const char* name : {"a", "b", "c", "d"})
    if (!df.has(name)) throw Error(std::string(kCountColumnsMessage));
  return {countValues(df, "a"), countValues(df, "b"), countValues(df, "c"), countValues(df, "d")};
}

// Rounds every decimal column to two places, halves to even; other columns stay as they are.
Table roundedToTwo(const Table& t) {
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
std::pair<double, double> fitPrior(const Values& a, const Values& expected) {
  Values ratios;
  for (size_t i = 0; i < a.size(); ++i)
    if (expected[i] > 0) ratios.push_back(a[i] / expected[i]);
  if (ratios.size() < 2) return {1.0, 1.0};
  bool allEqual = true;
  double sum = 0;
  for (double r : ratios) {
    sum += r;
    allEqual = allEqual && r == ratios.front();
  }
  if (allEqual) return {1.0, 1.0};
  const double n = static_cast<double>(ratios.size());
  const double m = sum / n;
  double squares = 0;
  for (double r : ratios) squares += (r - m) * (r - m);
  const double v = squares / n;
  if (!(v > 0 && m > 0)) return {1.0, 1.0};
  const double rate = m / v;
  return {m * rate, rate};
}

}  // namespace

Table TOOLS_ROR_STAT_0(const Table& df) {
  const Counts k = readCounts(df);
  const size_t n = df.rowCount();

  Values N(n);
  Values ror(n), rorSe(n), rorLow(n), rorHigh(n), prr(n), prrSe(n), prrLow(n), prrHigh(n), chisq(n);
  Values eic(n), vic(n), icLow(n), icHigh(n), expected(n);
  Flags rorSignal(n), prrSignal(n), mhraSignal(n), bcpnnSignal(n);
  constexpr double g11 = 1, a1 = 1, b1 = 1, alpha = 2, beta = 2;
  const double ln2sq = std::numbers::ln2 * std::numbers::ln2;

  for (size_t i = 0; i < n; ++i) {
    const double a = k.a[i], b = k.b[i], c = k.c[i], d = k.d[i];
    N[i] = a + b + c + d;

    ror[i] = (a * d) / (b * c);
    rorSe[i] = std::sqrt(1 / a + 1 / b + 1 / c + 1 / d);
    rorLow[i] = std::exp(std::log(ror[i]) - 1.96 * rorSe[i]);
    rorHigh[i] = std::exp(std::log(ror[i]) + 1.96 * rorSe[i]);
    rorSignal[i] = a >= 3 && rorLow[i] > 1;

    prr[i] = (a / (a + b)) / (c / (c + d));
    prrSe[i] = std::sqrt(1 / a - 1 / (a + b) + 1 / c - 1 / (c + d));
    prrLow[i] = std::exp(std::log(prr[i]) - 1.96 * prrSe[i]);
    prrHigh[i] = std::exp(std::log(prr[i]) + 1.96 * prrSe[i]);
    prrSignal[i] = a >= 3 && prrLow[i] > 1;

    const double cross = a * d - b * c;
    chisq[i] = N[i] * (cross * cross) / ((a + b) * (c + d) * (a + c) * (b + d));
    mhraSignal[i] = a >= 3 && prr[i] >= 2 && chisq[i] >= 4;

    const double C = N[i], Cx = a + b, Cy = a + c, Cxy = a;
    const double gamma = g11 * (C + alpha) * (C + beta) / ((Cx + a1) * (Cy + b1));
    eic[i] = std::log2((Cxy + g11) * (C + alpha) * (C + beta) / ((Cx + a1) * (Cy + b1) * (C + gamma)));
    const double term1 = (C - Cxy + gamma - g11) / ((Cxy + g11) * (1 + C + gamma));
    const double term2 = (C - Cx + alpha - a1) / ((Cx + a1) * (1 + C + alpha));
    const double term3 = (C - Cy + beta - b1) / ((Cy + b1) * (1 + C + beta));
    vic[i] = (term1 + term2 + term3) / ln2sq;
    icLow[i] = eic[i] - 2 * std::sqrt(vic[i]);
    icHigh[i] = eic[i] + 2 * std::sqrt(vic[i]);
    bcpnnSignal[i] = a >= 3 && icLow[i] > 0;

    expected[i] = (a + b) * (a + c) / N[i];
  }

  const auto [priorShape, priorRate] = fitPrior(k.a, expected);
  Values alphaPost(n), betaPost(n), ebgm(n), logMean(n), logVar(n), eb05(n), eb95(n);
  Flags mgpsSignal(n);
  for (size_t i = 0; i < n; ++i) {
    alphaPost[i] = priorShape + k.a[i];
    betaPost[i] = priorRate + expected[i];
    const double psi = stats::digamma(alphaPost[i]);
    logMean[i] = psi - std::log(betaPost[i]);
    ebgm[i] = std::exp(logMean[i]);
    logVar[i] = stats::trigamma(alphaPost[i]);
    eb05[i] = std::exp(logMean[i] - 1.645 * std::sqrt(logVar[i]));
    eb95[i] = std::exp(logMean[i] + 1.645 * std::sqrt(logVar[i]));
    mgpsSignal[i] = k.a[i] >= 2 && eb05[i] > 2;
  }

  Table out = df;
  out.assign("N", Column::float64s(std::move(N)));
  const Values mhraPrr = prr;
  put(out, "ROR", std::move(ror));
  put(out, "ROR_se", std::move(rorSe));
  put(out, "ROR_CI_95_low", std::move(rorLow));
  put(out, "ROR_CI_95_high", std::move(rorHigh));
  putFlags(out, "ROR_signal", std::move(rorSignal));
  put(out, "PRR", std::move(prr));
  put(out, "PRR_se", std::move(prrSe));
  put(out, "PRR_CI_95_low", std::move(prrLow));
  put(out, "PRR_CI_95_high", std::move(prrHigh));
  putFlags(out, "PRR_signal", std::move(prrSignal));
  put(out, "MHRA_PRR", mhraPrr);
  put(out, "MHRA_chisq", std::move(chisq));
  putFlags(out, "MHRA_signal", std::move(mhraSignal));
  const Values ic = eic;
  put(out, "BCPNN_EIC", std::move(eic));
  put(out, "BCPNN_VIC", std::move(vic));
  put(out, "BCPNN_IC", ic);
  put(out, "BCPNN_IC_CI_95_low", std::move(icLow));
  put(out, "BCPNN_IC_CI_95_high", std::move(icHigh));
  putFlags(out, "BCPNN_signal", std::move(bcpnnSignal));
  put(out, "MGPS_E", std::move(expected));
  put(out, "MGPS_alpha_post", std::move(alphaPost));
  put(out, "MGPS_beta_post", std::move(betaPost));
  put(out, "MGPS_EBGM", std::move(ebgm));
  put(out, "MGPS_log_mean", std::move(logMean));
  put(out, "MGPS_log_var", std::move(logVar));
  put(out, "MGPS_EB05", std::move(eb05));
  put(out, "MGPS_EB95", std::move(eb95));
  putFlags(out, "MGPS_signal", std::move(mgpsSignal));
  return roundedToTwo(out.drop({"N"}));
}

Table TOOLS_bcpnn_gamma(const Table& df) {
  const Counts k = readCounts(df);
  const size_t n = df.rowCount();
  const double ln2sq = std::numbers::ln2 * std::numbers::ln2;
  Values ic(n), icVar(n), low(n), high(n);
  table::TextColumnBuilder level;
  level.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const double a = k.a[i], b = k.b[i], c = k.c[i], d = k.d[i];
    const double N = a + b + c + d;
    ic[i] = std::log2((a + 1) * (N + 2) / ((a + b + 2) * (a + c + 1)));
    const double v1 = (N - a + 1) / ((a + 1) * (N + 3));
    const double v2 = (N - a - b) / ((a + b + 2) * (N + 3));
    const double v3 = (N - a - c + 1) / ((a + c + 1) * (N + 3));
    icVar[i] = (v1 + v2 + v3) / ln2sq;
    low[i] = ic[i] - 1.96 * std::sqrt(icVar[i]);
    high[i] = ic[i] + 1.96 * std::sqrt(icVar[i]);
    if (a == 0) low[i] = -kInf;
    const bool signal = low[i] > 0 && a >= 3;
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
  out.assign("N", Column::float64s(Values(n)));
  put(out, "IC", std::move(ic));
  put(out, "IC_var", std::move(icVar));
  put(out, "IC_CI_95_low", std::move(low));
  put(out, "IC_CI_95_high", std::move(high));
  out.assign("BCPNN_signal_level", level.finish());
  return out.drop({"N"});
}

}  // namespace veltora::workbench
