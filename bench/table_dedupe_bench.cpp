// Whole-row de-duplication of generated national device exports (all 61 columns of the export) of
// 100,000 and 300,000 rows, where every seventh row repeats the row three places above it; on one
// thread and on all of the machine's threads. bench/table_pandas.py builds the same tables from the
// CSV written by bench/export_data and times pandas drop_duplicates on them.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/checks.h"
#include "core/platform/thread_pool.h"
#include "core/table/ops.h"
#include "tests/support/export_generator.h"

namespace veltora::bench {
namespace {

constexpr uint64_t kSeed = 20261217;

// The export with every seventh row replaced by a copy of the row three above it.
table::Table exportWithRepeats(size_t rows) {
  const table::Table source = testing::generateExport(testing::ExportKind::Device, rows, kSeed, {.nationalWidth = true});
  std::vector<uint32_t> order(rows);
  for (uint32_t i = 0; i < rows; ++i) order[i] = i % 7 == 6 ? i - 3 : i;
  return source.take(order);
}

const table::Table& exportOf(size_t rows) {
  static const table::Table small = exportWithRepeats(100'000);
  static const table::Table large = exportWithRepeats(300'000);
  return rows == 100'000 ? small : large;
}

// Arguments: rows, threads (0 = all of the machine's).
void BM_DropDuplicates(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const table::Table& t = exportOf(rows);
  platform::setThreadCount(static_cast<size_t>(state.range(1)));
  {
    const table::Table out = table::dropDuplicates(t);
    check(out.rowCount() == rows - (rows + 1) / 7, "one row of each repeat dropped");
    check(out.rowLabel(6).asInt() == 7, "labels kept");
  }
  for (auto _ : state) benchmark::DoNotOptimize(table::dropDuplicates(t));
  state.counters["pool_threads"] = static_cast<double>(platform::threadCount());
  state.counters["columns"] = static_cast<double>(t.columnCount());
  recordPeak(state);
  platform::setThreadCount(0);
}
BENCHMARK(BM_DropDuplicates)
    ->ArgsProduct({{100'000, 300'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace veltora::bench
