// Speed of brenvo's import, normalisations, batch filter, masking and risk primitives on synthetic
// data: importing three 100,000-row device exports (XLSX) and three 65,535-row ones (XLS) — read,
// join, de-duplicate, recognise —; modes 2 (units), 3 (products) and "课题" (50 category rules) on a
// 300,000-row device table with 500 units; the batch filter, also with a list of a million plain
// values; masking three columns; the history risk and the 30-day counts. Each result is checked once before timing. bench/basicstats_pandas.py runs
// the same steps in pandas, one process per step, and prints both with their peak memory.
//
// Usage: basicstats_bench [--write FOLDER] [benchmark flags]
//   --write FOLDER   writes the CSV data and the export workbooks the comparison reads, then ends.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basicstats/importing/batch_filter.h"
#include "basicstats/importing/import.h"
#include "basicstats/importing/masking.h"
#include "basicstats/importing/normalisation.h"
#include "basicstats/importing/workbook_reading.h"
#include "basicstats/primitives/risk.h"
#include "bench/basicstats_data.h"
#include "bench/checks.h"
#include "bench/run_folder.h"
#include "core/platform/clock.h"
#include "tests/support/export_generator.h"

namespace veltora::bench {
namespace {

namespace fs = std::filesystem;
using table::Table;
using namespace veltora::basicstats;

// The checks below compare results with this count: the batch filters must return fewer rows, and
// normalising products must return exactly as many.
constexpr size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;
// Set before main runs, so the folder given to --write does not change it: the workbooks go here,
// and only the CSV files go to the named folder.
const fs::path kExports = runFolder();

// The data is built on the first call and then shared by reference. Each benchmark calls this
// before its timed loop, so building it is not measured. It has to stay const, as a change made by
// one benchmark would reach the next.
const BrenvoBenchData& benchData() {
  static const BrenvoBenchData data = makeBrenvoBenchData(kRows, kSeed);
  return data;
}

// Gives, for example, device_100000_1.xlsx to device_100000_3.xlsx. The number before the
// extension is the generator seed, which writeExports repeats as `i + 1`; the two must stay in
// step.
std::vector<fs::path> exportFiles(const char* extension, size_t rows) {
  std::vector<fs::path> files;
  for (uint64_t seed = 1; seed <= 3; ++seed)
    files.push_back(kExports / ("device_" + std::to_string(rows) + "_" + std::to_string(seed) + extension));
  return files;
}

// The pairs of extension and row count have to match those passed to importExports, or it looks
// for files that were not written. With its header line, an export of 65,535 rows fills the 65,536
// rows an XLS sheet can hold.
void writeExports() {
  fs::create_directories(kExports);
  for (const auto& [extension, rows, format] :
       {std::tuple{".xlsx", size_t{100'000}, testing::ExportFormat::Xlsx},
        std::tuple{".xls", size_t{65'535}, testing::ExportFormat::Xls}}) {
    const std::vector<fs::path> files = exportFiles(extension, rows);
    for (size_t i = 0; i < files.size(); ++i) {
      // A workbook that is already there is used as it is, so a change to the generator shows only
      // once the old files are removed from the folder.
      if (!fs::exists(files[i])) testing::writeExport(files[i], testing::generateExport(testing::ExportKind::Device, rows, i + 1), format);
    }
  }
}

void importExports(benchmark::State& state, const char* extension, size_t rows) {
  writeExports();
  const std::vector<fs::path> files = exportFiles(extension, rows);
  const auto run = [&] {
    Table joined = withoutUnnamedColumns(Useful_tools_openfiles(files, size_t{0}));
    // Part of `run`, so this marker test belongs to the measured work, unlike the row check below.
    check(joined.has("UDI"), "device marker");
    return joined;
  };
  const Table once = run();
  // For 100,000 rows a file, the join must have more than 200,000 and at most 300,000. Two files
  // cannot reach that, so the third must have been joined, while de-duplication may still drop
  // rows.
  check(once.rowCount() > 2 * rows && once.rowCount() <= 3 * rows, "joined rows");
  // The temporary table is destroyed at the end of each pass, so freeing it is measured too.
  // DoNotOptimize keeps the compiler from dropping the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.counters["rows"] = static_cast<double>(once.rowCount());
  recordPeak(state);
}

void BM_ImportDeviceXlsx(benchmark::State& state) { importExports(state, ".xlsx", 100'000); }
void BM_ImportDeviceXls(benchmark::State& state) { importExports(state, ".xls", 65'535); }

void BM_Mode2Units(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  const Table once = normaliseUnits(d.reports, d.units, d.institutions, d.cities);
  // `rfind(x, 0) == 0` is a prefix test: searching back from position 0 can match only there.
  // "旧单位007" fails it, because it starts with "旧".
  check(once.column("单位名称").text(0).rfind("单位", 0) == 0, "former names replaced");
  // A thousand rows are enough to meet both cases: about one in five holds a former unit name and
  // about one in three a former institution name.
  for (size_t row = 0; row < 1000; ++row) {
    check(once.column("单位名称").text(row).rfind("旧", 0) != 0, "no former unit name left");
    check(once.column("监测机构").text(row).rfind("旧", 0) != 0, "no former institution left");
    check(once.column("市级监测机构").text(row) != "-未规整的-", "every region has its city");
  }
  for (auto _ : state) benchmark::DoNotOptimize(normaliseUnits(d.reports, d.units, d.institutions, d.cities));
  recordPeak(state);
}

void BM_Mode3Products(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  const Table once = normaliseProducts(d.reports);
  check(once.has("产品名称（规整前）") && once.rowCount() == kRows, "product fields");
  for (auto _ : state) benchmark::DoNotOptimize(normaliseProducts(d.reports));
  recordPeak(state);
}

void BM_CategoryRules(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  const Table once = applyRuleWorkbook(d.reports, d.rules, {});
  // The result must have the column the rules assign to, and the lookup column must not be left in
  // it.
  check(once.has("规整后品类") && !once.has(kLookupColumn), "category rules");
  for (auto _ : state) benchmark::DoNotOptimize(applyRuleWorkbook(d.reports, d.rules, {}));
  recordPeak(state);
}

void BM_BatchFilter(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  const Table once = batchFilter(d.reports, d.filter);
  // The sheet lists 30 of the 500 units, so an empty result or a full table both mean the filter
  // did not work.
  check(once.rowCount() > 0 && once.rowCount() < kRows, "filtered rows");
  state.counters["selected"] = static_cast<double>(once.rowCount());
  for (auto _ : state) benchmark::DoNotOptimize(batchFilter(d.reports, d.filter));
  recordPeak(state);
}

// A list as long as a workbook column holds (1,048,575 values) of plain registration numbers, every
// tenth one in the table, over the 300,000 reports.
void BM_BatchFilterMillionValues(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  const table::Column& registrations = d.reports.column("注册证编号/曾用注册证编号");
  std::vector<std::string> listed;
  // Takes rows 0, 10, 20 and so on until 1,000 values are listed. A registration number can be
  // listed more than once.
  for (std::size_t row = 0; row < registrations.size() && listed.size() < 1000; row += 10)
    if (!registrations.isNa(row)) listed.emplace_back(registrations.textAt(row));
  // The filler cannot match a report: generated numbers start with "国械注准2018", these with
  // "国械注准2099". Starting at 1000000 keeps every number seven digits long, up to 2047574.
  for (int number = 0; listed.size() < 1'048'575; ++number) listed.push_back("国械注准2099" + std::to_string(1000000 + number));
  Table filter(listed.size());
  filter.append("注册证编号/曾用注册证编号", table::Column::texts(listed));
  const Table once = batchFilter(d.reports, filter);
  check(once.rowCount() > 0 && once.rowCount() < kRows, "filtered rows");
  state.counters["selected"] = static_cast<double>(once.rowCount());
  for (auto _ : state) benchmark::DoNotOptimize(batchFilter(d.reports, filter));
  recordPeak(state);
}

void BM_Masking(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  const auto mask = [&] {
    // Masking works on a local table because the shared reports are read by the other benchmarks.
    // Making the copy counts in the measured time.
    Table masked = d.reports;
    for (const std::string& name : d.maskedColumns)
      masked.replace(masked.position(name), maskedColumn(masked.column(name)));
    return masked;
  };
  check(mask().column("单位名称").text(0).rfind("□", 0) == 0, "masked");
  for (auto _ : state) benchmark::DoNotOptimize(mask());
  recordPeak(state);
}

void BM_FindRisk(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  // The data holds at most 4,000 combinations of these keys: a registration number fixes the
  // product and its category, which leaves 2,000 numbers with two possible holders each.
  const std::vector<std::string> keys = {"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"};
  const Table once = STAT_find_risk(d.reports, keys, "注册证编号/曾用注册证编号", "事件发生月份");
  check(once.rowCount() > 1000 && once.has("风险评分"), "history risk");
  for (auto _ : state)
    benchmark::DoNotOptimize(STAT_find_risk(d.reports, keys, "注册证编号/曾用注册证编号", "事件发生月份"));
  recordPeak(state);
}

void BM_Recent30(benchmark::State& state) {
  const BrenvoBenchData& d = benchData();
  // Today is the day after the last report date of the data.
  const platform::FixedClock clock(std::chrono::sys_days(std::chrono::year{2025} / 1 / 1));
  // The clock is a local object passed by address, so it has to be taken out again with
  // setClock(nullptr) before this function returns.
  platform::setClock(&clock);
  const Table once = STAT_recent30(d.reports, {"注册证编号/曾用注册证编号"});
  check(once.rowCount() > 100 && once.has("最近30天风险评分"), "30-day counts");
  for (auto _ : state) benchmark::DoNotOptimize(STAT_recent30(d.reports, {"注册证编号/曾用注册证编号"}));
  platform::setClock(nullptr);
  recordPeak(state);
}

// The two imports get one timed pass each, after the untimed `once` run has already read the same
// files.
BENCHMARK(BM_ImportDeviceXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportDeviceXls)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Mode2Units)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode3Products)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchFilterMillionValues)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Masking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recent30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench

int main(int argc, char** argv) {
  // Only this exact form, with a folder, writes data; any other arguments go to the benchmark
  // library.
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    veltora::bench::writeBrenvoBenchData(veltora::bench::benchData(), argv[2]);
    veltora::bench::writeExports();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
