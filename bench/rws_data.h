// The synthetic study table of the real-world-study benchmarks, and the computations they time:
// eight normal covariates x1…x8, a boolean `flag`, a five-level text column `group`, and one
// outcome per model (y_linear, y_logit, y_count, y_multi) plus a treatment `treat` that depends on
// the covariates. Seeded: the benchmark, the data tool and the comparison script see one table.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/random.h"
#include "core/stats/regression.h"
#include "core/table/table.h"
#include "workbench/rws/regression_run.h"

namespace veltora::bench {

inline const std::vector<std::string> kStudyCovariates{"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "flag"};

// All values come from one generator, row by row, so adding, removing or reordering a draw changes
// everything after it. The row count doesn't enter the draws: with the same seed, a shorter table
// equals the first rows of a longer one.
inline table::Table studyTable(std::size_t rows, uint64_t seed) {
  SplitMix rng(seed);
  // Box-Muller transform, two uniform draws per value. Taking 1 - uniform() turns a draw of 0 into
  // 1, which keeps the logarithm finite.
  auto normal = [&rng] {
    const double u = 1.0 - rng.uniform(), v = rng.uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
  };
  auto sigmoid = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
  std::vector<std::vector<double>> x(8, std::vector<double>(rows));
  std::vector<uint8_t> flag(rows);
  std::vector<std::string> group(rows);
  std::vector<double> yLinear(rows);
  std::vector<int64_t> yLogit(rows), yCount(rows), yMulti(rows), treat(rows);
  const double beta[8] = {0.5, -0.3, 0.2, 0.1, -0.1, 0.05, 0.3, -0.2};
  for (std::size_t i = 0; i < rows; ++i) {
    double linear = 0;
    for (int k = 0; k < 8; ++k) {
      x[static_cast<std::size_t>(k)][i] = normal();
      // The 0.5 halves each beta in the shared predictor: x1 has 0.25 in y_logit, 0.125 in y_count
      // after a further halving, and the full 0.5 in y_linear, which doubles it.
      linear += beta[k] * x[static_cast<std::size_t>(k)][i] * 0.5;
    }
    flag[i] = rng.uniform() < 0.4;
    const std::size_t level = rng.below(5);
    group[i] = "g" + std::to_string(level);
    const double f = flag[i] ? 1.0 : 0.0;
    yLinear[i] = 1.0 + 2 * linear + 0.5 * f + normal();
    yLogit[i] = rng.uniform() < sigmoid(-0.3 + linear + 0.4 * f) ? 1 : 0;
    // Poisson by inversion.
    const double mu = std::exp(0.2 + linear * 0.5 + 0.2 * f);
    // Adds up probabilities until they reach u. With mu = 1 and u = 0.8 the sums are 0.368, 0.736
    // and 0.920, giving a count of 2. The limit of 1000 ends the loop if rounding keeps the sum
    // below u.
    double p = std::exp(-mu), cumulative = p, u = rng.uniform();
    int64_t count = 0;
    while (u > cumulative && count < 1000) {
      ++count;
      p *= mu / static_cast<double>(count);
      cumulative += p;
    }
    yCount[i] = count;
    const double e1 = std::exp(0.2 + linear), e2 = std::exp(-0.3 - linear + 0.3 * f);
    // Scaling the draw by the total weight avoids normalising. With e1 = 1.2 and e2 = 0.7, a
    // uniform 0.5 becomes 1.45, which lies between 1 and 2.2 and gives class 1.
    const double draw = rng.uniform() * (1 + e1 + e2);
    yMulti[i] = draw < 1 ? 0 : draw < 1 + e1 ? 1 : 2;
    // Of the outcomes, only treatment depends on the group: level 4 adds 0.4 to its log-odds.
    treat[i] = rng.uniform() < sigmoid(-0.2 + 0.6 * x[0][i] - 0.4 * x[1][i] + 0.3 * f + 0.1 * static_cast<double>(level))
                   ? 1
                   : 0;
  }
  table::Table t(rows);
  for (int k = 0; k < 8; ++k) t.append("x" + std::to_string(k + 1), table::Column::float64s(x[static_cast<std::size_t>(k)]));
  t.append("flag", table::Column::bools(flag));
  t.append("group", table::Column::texts(group));
  t.append("y_linear", table::Column::float64s(yLinear));
  t.append("y_logit", table::Column::int64s(yLogit));
  t.append("y_count", table::Column::int64s(yCount));
  t.append("y_multi", table::Column::int64s(yMulti));
  t.append("treat", table::Column::int64s(treat));
  return t;
}

enum class StudyModel { Linear, Logistic, Poisson, Multinomial };

// One fit on every row, with the covariates x1…x8 and flag.
inline stats::FitResult studyFit(const table::Table& t, StudyModel model, stats::Optimizer optimizer) {
  std::vector<uint32_t> rows(t.rowCount());
  // Design and outcome are both built from this row list, which keeps them aligned.
  for (uint32_t row = 0; row < rows.size(); ++row) rows[row] = row;
  const stats::Design design = workbench::rws::modelDesign(t, kStudyCovariates, false, rows);
  const char* outcome = model == StudyModel::Linear     ? "y_linear"
                        : model == StudyModel::Logistic ? "y_logit"
                        : model == StudyModel::Poisson  ? "y_count"
                                                        : "y_multi";
  const std::vector<double> y = workbench::rws::numericValues(t, outcome, rows);
  switch (model) {
    // Least squares needs no iteration, so the optimizer is ignored; the other models get a limit
    // of 500.
    case StudyModel::Linear: return stats::fitLeastSquares(design, y);
    case StudyModel::Logistic: return stats::fitLogistic(design, y, optimizer, 500);
    case StudyModel::Poisson: return stats::fitPoisson(design, y, optimizer, 500);
    case StudyModel::Multinomial: return stats::fitMultinomial(design, y, optimizer, 500);
  }
  return {};
}

}  // namespace veltora::bench
