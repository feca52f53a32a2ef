// Speed of the import of two device exports of 100,000 rows each (CSV files; the same columns, then
// columns that differ) and of the workbook export of the merged 200,000 rows. Each benchmark checks
// its result once before timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "core/io/read.h"
#include "core/platform/files.h"
#include "tests/support/export_generator.h"
#include "workbench/tables/helpers_files.h"
#include "tests/support/read_pass.h"

namespace veltora::bench {
namespace {

namespace fs = std::filesystem;
using testing::ExportKind;

constexpr std::size_t kRows = 100'000;
constexpr uint64_t kSeed = 20261217;

// Owns one temporary file from construction to destruction. Don't copy it: the copy would hold the
// same path, and whichever dies first would delete the file under the other.
struct TempPath {
  fs::path path;
  explicit TempPath(const char* suffix) : path(platform::createTempFile(suffix)) {}
  ~TempPath() { fs::remove(path); }
};

// Two CSV exports: the second lacks one column, so their merge is a compatible import.
struct Files {
  TempPath full{".csv"};
  TempPath narrow{".csv"};
  // The narrow file is made from the full file as read back, not from the generated table, so the
  // two differ by just the dropped last column as the reader sees it.
  Files() {
    const table::Table table = testing::generateExport(ExportKind::Device, kRows, kSeed);
    testing::writeExport(full.path, table, testing::ExportFormat::Csv);
    const table::Table read = veltora::testing::readSheet(full.path);
    testing::writeExport(narrow.path, read.drop({read.names().back()}), testing::ExportFormat::Csv);
  }
};

// Built on the first call and shared by the benchmarks below; the files go at program exit. Each
// benchmark calls it before its loop, which keeps generating and writing them out of the timing.
const Files& files() {
  static const Files made;
  return made;
}

void BM_ImportSameColumns(benchmark::State& state) {
  // The same path twice gives identical columns and 2 × 100,000 = 200,000 rows. The callback
  // answers false, and the check still demands a merged table.
  const std::vector<fs::path> paths{files().full.path, files().full.path};
  const auto merged = workbench::importFiles(paths, [] { return false; }, nullptr);
  check(merged && merged->rowCount() == 2 * kRows && merged->column("报告编码").type() == table::ColumnType::Text,
        "plain import");
  for (auto _ : state) benchmark::DoNotOptimize(workbench::importFiles(paths, [] { return false; }, nullptr));
}
// A fixed count also stops the library from calling the function again with growing counts, which
// would repeat the untimed import and check.
BENCHMARK(BM_ImportSameColumns)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportCompatible(benchmark::State& state) {
  const std::vector<fs::path> paths{files().full.path, files().narrow.path};
  const auto merged = workbench::importFiles(paths, [] { return true; }, nullptr);
  // Here the callback answers true, and the merged table must end with the source-file column.
  check(merged && merged->rowCount() == 2 * kRows && merged->names().back() == workbench::kSourceFileColumn,
        "compatible import");
  for (auto _ : state) benchmark::DoNotOptimize(workbench::importFiles(paths, [] { return true; }, nullptr));
}
BENCHMARK(BM_ImportCompatible)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MergeCompatibleOnly(benchmark::State& state) {
  // Both files are read before the loop, so the time is that of the merge without the reading.
  const std::vector<table::Table> tables{workbench::readImportFile(files().full.path),
                                         workbench::readImportFile(files().narrow.path)};
  const std::vector<std::string> names{"a.csv", "b.csv"};
  check(workbench::mergeImportCompatible(tables, names).rowCount() == 2 * kRows, "merge");
  for (auto _ : state) benchmark::DoNotOptimize(workbench::mergeImportCompatible(tables, names));
}
BENCHMARK(BM_MergeCompatibleOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SaveXlsx(benchmark::State& state) {
  const auto merged = workbench::importFiles({files().full.path, files().narrow.path}, [] { return true; }, nullptr);
  TempPath file(".xlsx");
  workbench::saveTableWorkbook(file.path, *merged);
  check(veltora::testing::sheetNames(file.path) == std::vector<std::string>{workbench::kExportSheetName}, "export sheet");
  for (auto _ : state) workbench::saveTableWorkbook(file.path, *merged);
  // Every save writes to the same path, so this is the size of one workbook, in units of 1,000,000
  // bytes.
  state.counters["MB"] = static_cast<double>(fs::file_size(file.path)) / 1e6;
}
BENCHMARK(BM_SaveXlsx)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace veltora::bench
