// Speed of the real-world-study tools on a generated 300,000-row study table: the four regression
// runs as the window starts them (design, fit, summary and odds-ratio table; Newton, and BFGS and
// L-BFGS for the logistic model), the propensity run (score model, AUC, nearest-neighbour matching,
// five strata, clipped weights), the four encodings and the refusal of a long binning rule. Each
// result is checked once before timing.
// bench/rws_statsmodels.py runs the same in statsmodels, scipy and pandas and compares results.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/checks.h"
#include "bench/rws_study.h"
#include "core/platform/error.h"
#include "workbench/rws/encoding.h"

namespace veltora::bench {
namespace {

using table::Table;
namespace rws = workbench::rws;

constexpr std::size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;

const Table& study() {
  static const Table table = studyTable(kRows, kSeed);
  return table;
}

void runFit(benchmark::State& state, const std::string& model, const std::string& outcome, const std::string& method) {
  const rws::RegressionRequest request{model, outcome, "x1",
                                       {"x2", "x3", "x4", "x5", "x6", "x7", "x8", "flag"}, "500", method};
  const rws::RegressionOutcome first = rws::run_regression(study(), request);
  check(first.table.rowCount() >= 10 && first.runText.find("Converged:            False") == std::string::npos,
        "a converged fit with its table");
  for (auto _ : state) benchmark::DoNotOptimize(rws::run_regression(study(), request));
  recordPeak(state);
}

void BM_LinearFit(benchmark::State& state) { runFit(state, "linear", "y_linear", "bfgs"); }
void BM_LogitNewton(benchmark::State& state) { runFit(state, "logistic", "y_logit", "newton"); }
void BM_LogitBfgs(benchmark::State& state) { runFit(state, "logistic", "y_logit", "bfgs"); }
void BM_LogitLbfgs(benchmark::State& state) { runFit(state, "logistic", "y_logit", "lbfgs"); }
void BM_PoissonNewton(benchmark::State& state) { runFit(state, "poisson", "y_count", "newton"); }
void BM_MultinomialNewton(benchmark::State& state) { runFit(state, "multinomial", "y_multi", "newton"); }
BENCHMARK(BM_LinearFit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LogitNewton)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LogitBfgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LogitLbfgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PoissonNewton)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MultinomialNewton)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PropensityRun(benchmark::State& state) {
  const PropensityResult first = propensityRun(study());
  check(first.auc > 0.5 && first.auc < 1 && first.matched.rowCount() % 2 == 0, "AUC and matched pairs");
  for (auto _ : state) benchmark::DoNotOptimize(propensityRun(study()));
  recordPeak(state);
}
BENCHMARK(BM_PropensityRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// Code mapping of `group`, binning of the counts y_count by their starting text (a range has no
// room for a negative bound), one-hot of `group`, and scalings of x1 and x2.
Table encodeAll(const Table& t) {
  Table out = rws::applyEncoding(t, {"group", "none", "g0:0\ng1:1\ng2:2\ng3:3\ng4:4", ""}).table;
  out = rws::applyEncoding(out, {"y_count", "binning", rws::ruleTemplate(t, "y_count", "binning", ""), ""}).table;
  out = rws::applyEncoding(out, {"group", "one_hot", "", ""}).table;
  out = rws::applyEncoding(out, {"x1", "scaling", "", "标准化"}).table;
  out = rws::applyEncoding(out, {"x2", "scaling", "", "归一化"}).table;
  return out;
}

void BM_Encodings(benchmark::State& state) {
  const Table first = encodeAll(study());
  check(first.columnCount() == study().columnCount() + 8, "eight new columns");
  for (auto _ : state) benchmark::DoNotOptimize(encodeAll(study()));
  recordPeak(state);
}
BENCHMARK(BM_Encodings)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 300 KB binning rule of one range full of dashes ("1e-5-1e-5-…-2"), refused after one pass
// over it.
void BM_BinningRuleRefused(benchmark::State& state) {
  std::string rule;
  while (rule.size() < 300'000) rule += "1e-5-";
  rule += "2:x";
  auto refused = [&rule] {
    try {
      rws::parseBinningRules(rule);
    } catch (const Error&) {
      return true;
    }
    return false;
  };
  check(refused(), "the range is refused");
  for (auto _ : state) benchmark::DoNotOptimize(refused());
}
BENCHMARK(BM_BinningRuleRefused)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace veltora::bench
