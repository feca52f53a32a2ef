// Speed of the per-event chi-square (with and without Yates' correction) and Fisher exact tests on
// 10,000 generated events with the bases 200,000 and 300,000, the whole result table as the dialog
// gets it. Before timing, every 997th row's chi-square is checked against its closed form and its
// Fisher p for being a probability; bench/two_group_scipy.py compares every value with SciPy and
// prints both timings.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/checks.h"
#include "bench/two_group_data.h"
#include "core/stats/contingency.h"
#include "workbench/stattests/two_group.h"

namespace veltora::bench {
namespace {

using table::Cell;
using table::Table;

void BM_ChiSquareAndFisherPerEvent(benchmark::State& state) {
  static const Table events = makeEventTable();
  const Table result = workbench::TOOLS_drug_reaction_CH2(events, "A频次", "B频次", Cell::integer(kBaseA), Cell::integer(kBaseB));
  check(result.rowCount() == kEventRows && result.columnCount() == 16, "one row per event, 13 result columns");
  for (std::size_t row = 0; row < result.rowCount(); row += 997) {
    const double a = static_cast<double>(events.at(row, "A频次").asInt()), b = static_cast<double>(events.at(row, "B频次").asInt());
    const stats::TwoByTwo cells{a, kBaseA - a, b, kBaseB - b};
    check(std::fabs(result.at(row, "chi2").asFloat() - stats::pearsonChiSquare(cells)) <=
              1e-9 * std::max(1.0, stats::pearsonChiSquare(cells)),
          "chi-square against the closed form");
    const double p = result.at(row, "fisher_p_value").asFloat();
    check(p > 0 && p <= 1, "Fisher p within (0, 1]");
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(
        workbench::TOOLS_drug_reaction_CH2(events, "A频次", "B频次", Cell::integer(kBaseA), Cell::integer(kBaseB)));
  state.counters["us_per_row"] = benchmark::Counter(static_cast<double>(kEventRows),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  recordPeak(state);
}
BENCHMARK(BM_ChiSquareAndFisherPerEvent)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
