// Speed of brenvo's cleaning and grouped statistics on a generated 300,000-row device export: the
// common cleaning stage, then df_org, df_user, df_zhenghao, df_pihao, df_chiyouren and df_age on
// the cleaned table, and the warning grades with the digest of "规整查看". Each result is checked once
// before timing. bench/statistics_pandas.py runs the same steps in pandas and prints both with their
// ratio and peak memory.
//
// Usage: statistics_bench [--write FOLDER] [benchmark flags]
//   --write FOLDER   writes the export and the cleaned table as CSV for the comparison, then ends.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/cleaning/grading.h"
#include "basicstats/statistics/countall.h"
#include "bench/checks.h"
#include "core/io/write.h"
#include "core/platform/clock.h"
#include "core/table/dates.h"
#include "tests/support/export_generator.h"

namespace veltora::bench {
namespace {

using table::Table;
using namespace veltora::basicstats;

constexpr std::size_t kRows = 300'000;

// The export as a workbook reader names it: a repeated header's second column gets ".1".
const Table& deviceExport() {
  static const Table data = testing::asRead(testing::generateExport(testing::ExportKind::Device, kRows, 20261217));
  return data;
}

CleaningContext deviceContext() {
  CleaningContext context;
  context.mode = "器械";
  return context;
}

const Table& cleaned() {
  static const Table data = CLEAN_qx(deviceExport(), deviceContext());
  return data;
}

void BM_CleanDevice(benchmark::State& state) {
  const Table once = CLEAN_qx(deviceExport(), deviceContext());
  check(once.rowCount() == kRows && once.has("年龄段") && once.has("伤害（医院上报）"), "cleaned table");
  for (auto _ : state) benchmark::DoNotOptimize(CLEAN_qx(deviceExport(), deviceContext()));
  recordPeak(state);
}

template <class Method>
void statistic(benchmark::State& state, Method method, const char* countColumn) {
  const Countall stats(cleaned(), "器械");
  std::size_t rows = 0;
  {
    // Checked once, then let go: the timed runs hold no earlier result, as the pandas side holds none.
    const Table once = method(stats);
    check(once.rowCount() > 1 && once.has(countColumn), countColumn);
    rows = once.rowCount();
  }
  for (auto _ : state) benchmark::DoNotOptimize(method(stats));
  state.counters["rows"] = static_cast<double>(rows);
  recordPeak(state);
}

void BM_DfOrg(benchmark::State& state) {
  statistic(state, [](const Countall& s) { return s.df_org("监测机构"); }, "报告数量");
}
void BM_DfUser(benchmark::State& state) {
  statistic(state, [](const Countall& s) { return s.df_user(); }, "报告数量");
}
void BM_DfZhenghao(benchmark::State& state) {
  const platform::FixedClock clock(std::chrono::sys_days(std::chrono::year{2025} / 1 / 1));
  platform::setClock(&clock);
  statistic(state, [](const Countall& s) { return s.df_zhenghao(); }, "证号计数");
  platform::setClock(nullptr);
}
void BM_DfPihao(benchmark::State& state) {
  const platform::FixedClock clock(std::chrono::sys_days(std::chrono::year{2025} / 1 / 1));
  platform::setClock(&clock);
  statistic(state, [](const Countall& s) { return s.df_pihao(); }, "批号计数");
  platform::setClock(nullptr);
}
void BM_DfChiyouren(benchmark::State& state) {
  statistic(state, [](const Countall& s) { return s.df_chiyouren(table::makeDateTime(2025, 1, 1)); }, "总报告数");
}
void BM_DfAge(benchmark::State& state) {
  statistic(state, [](const Countall& s) { return s.df_age(); }, "All");
}

void BM_Digest(benchmark::State& state) {
  {
    const std::optional<Table> once = lumoread_sz(cleaned());
    check(once && once->rowCount() == kRows && once->has("深圳规则"), "one digest row per report");
  }
  for (auto _ : state) benchmark::DoNotOptimize(lumoread_sz(cleaned()));
  recordPeak(state);
}

BENCHMARK(BM_CleanDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DfOrg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DfUser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DfZhenghao)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DfPihao)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DfChiyouren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DfAge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Digest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    std::filesystem::create_directories(argv[2]);
    veltora::io::writeCsv(std::filesystem::path(argv[2]) / "export.csv", veltora::bench::deviceExport());
    veltora::io::writeCsv(std::filesystem::path(argv[2]) / "cleaned.csv", veltora::bench::cleaned());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
