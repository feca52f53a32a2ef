// brenvo's "导入数据" beside the read it starts with, in one run:
//   BM_ReadExport  reads the generated national device export of 100,000 rows (the XLSX file
//                  io_read_bench reads as BM_ReadXlsx/0/100000) as the import reads a workbook's first
//                  sheet (report codes as text);
//   BM_Import      the import of that file as the program runs it on its worker: the first sheets,
//                  the sheets of a holder-side export and of a saved table looked for, the device
//                  cleaning with the rule normalisations of the default configuration package, and
//                  the per-registration-number table. Its counter "vs_read" is its time over
//                  BM_ReadExport's mean time in the same run; "reading_ms", "cleaning_ms" and
//                  "counting_ms" are the mean times of its three parts, as its progress tells them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "basicstats/cleaning/cleaning_window.h"
#include "basicstats/importing/import.h"
#include "basicstats/statistics/countall.h"
#include "bench/checks.h"
#include "bench/export_files.h"
#include "bench/run_folder.h"
#include "core/io/read.h"
#include "core/platform/zip.h"

namespace veltora::bench {
namespace {

using table::Table;
using namespace veltora::basicstats;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRows = 100'000;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The read benchmark's mean time, once it has run.
double g_readSeconds = 0;

// As the import reads a workbook's first sheet.
void BM_ReadExport(benchmark::State& state) {
  g_readSeconds = timeFirstSheetReads(state, nationalDeviceExport(kRows), io::ReadOptions{{"报告编码", "报告表编码"}}, kRows);
}
BENCHMARK(BM_ReadExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Import(benchmark::State& state) {
  const std::filesystem::path config = runFolder() / "config";
  std::filesystem::remove_all(config);
  platform::extractArchive(std::filesystem::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip", config);
  // The pipeline as the program installs it.
  ImportServices services;
  installCleaning(services);
  services.pipeline.completion = [](const Table& data) { return Countall(data, "器械").df_zhenghao(); };

  double total = 0, reading = 0, cleaning = 0, counting = 0;
  int runs = 0;
  for (auto _ : state) {
    // The parts begin where the progress says so.
    Clock::time_point cleaned{}, counted{};
    ImportRun run;
    run.peizhidir = config;
    run.progress = [&](double, const std::string& doing) {
      if (doing == kCleaningText && cleaned == Clock::time_point{}) cleaned = Clock::now();
      if (doing == kCountingText && counted == Clock::time_point{}) counted = Clock::now();
    };
    const auto start = Clock::now();
    const ImportResult result = importWorkbooks({nationalDeviceExport(kRows)}, services.pipeline, run);
    const auto end = Clock::now();
    check(result.mode == "器械" && result.table.has("数据清洗完成标记") && result.byRegistration, "a cleaned device export");
    check(cleaned != Clock::time_point{} && counted != Clock::time_point{}, "the progress names every part");
    state.SetIterationTime(seconds(end - start));
    total += seconds(end - start);
    reading += seconds(cleaned - start);
    cleaning += seconds(counted - cleaned);
    counting += seconds(end - counted);
    ++runs;
  }
  if (runs == 0) return;
  state.counters["reading_ms"] = reading / runs * 1000;
  state.counters["cleaning_ms"] = cleaning / runs * 1000;
  state.counters["counting_ms"] = counting / runs * 1000;
  if (g_readSeconds > 0) state.counters["vs_read"] = total / runs / g_readSeconds;
  recordPeak(state);
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace veltora::bench
