// Speed of the database tools on a generated 300,000-row device export: the batch import of the
// export as CSV and as XLSX (chunks of 10,000 rows, every column TEXT), saving the loaded table as a
// database (its peak memory counted from the loaded table on), and a grouping by holder and product
// with nunique, ValueCounts and count_all, its value lists also alone and the file read alone, and
// the value lists of a crafted file whose pages are reached many times over; and on a database of
// three 61-column exports: their batch import, the backup (beside a plain copy of the file), the
// de-duplication by report code and by every column, and the signal table of every product. Each
// benchmark checks its result once. The inputs are written to the run's folder (bench/run_folder.h)
// when missing; the import and grouping results are kept there for bench/database_pandas.py, which
// names that folder for all its runs, compares them with pandas' and prints both timings.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "core/io/read.h"
#include "core/io/write.h"
#include "tests/support/export_generator.h"
#include "tests/workbench/database/crafted_database.h"
#include "workbench/signals/signal_database.h"
#include "workbench/database/batch_import.h"
#include "workbench/database/pivot_tool.h"
#include "workbench/database/record_scan.h"
#include "workbench/database/table_writer.h"
#include "tests/support/read_pass.h"

namespace veltora::bench {
namespace {

namespace fs = std::filesystem;
using namespace workbench::database;

constexpr std::size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;
const fs::path kCsv = runFolder() / "veltora_database_bench.csv";
const fs::path kXlsx = runFolder() / "veltora_database_bench.xlsx";
const fs::path kImported = runFolder() / "veltora_database_bench_import.db";
const fs::path kSaved = runFolder() / "veltora_database_bench_save.db";
const fs::path kGrouped = runFolder() / "veltora_database_bench_grouping.csv";

const table::Table& deviceExport() {
  static const table::Table table = testing::generateExport(testing::ExportKind::Device, kRows, kSeed);
  return table;
}

void ensureInputs() {
  if (!fs::exists(kCsv)) testing::writeExport(kCsv, deviceExport(), testing::ExportFormat::Csv);
  if (!fs::exists(kXlsx)) testing::writeExport(kXlsx, deviceExport(), testing::ExportFormat::Xlsx);
}

int64_t import(const fs::path& input, const fs::path& target) {
  std::ostringstream console;
  const std::vector<fs::path> paths{input};
  return importFiles(paths, checkImportFiles(paths), target, console);
}

void BM_BatchImportCsv(benchmark::State& state) {
  ensureInputs();
  check(import(kCsv, kImported) == static_cast<int64_t>(kRows), "all rows imported");
  for (auto _ : state) import(kCsv, kImported);
  recordPeak(state);
}

void BM_BatchImportXlsx(benchmark::State& state) {
  ensureInputs();
  const fs::path target = runFolder() / "veltora_database_bench_import_xlsx.db";
  check(import(kXlsx, target) == static_cast<int64_t>(kRows), "all rows imported");
  for (auto _ : state) import(kXlsx, target);
  fs::remove(target);
  recordPeak(state);
}

// Starts the peak memory count again from what is resident now (both sides do this once the table
// is loaded, so that the save's peak is not the reading's).
void restartPeak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

void BM_SaveTable(benchmark::State& state) {
  ensureInputs();
  const table::Table loaded = veltora::testing::readSheet(kCsv);
  restartPeak();
  std::ostringstream console;
  saveTableAsDatabase(kSaved, loaded, "table1", console);
  check(SQL_PivotTool(kSaved.string()).columns().size() == loaded.columnCount(), "saved columns");
  // A new file each time, as the pandas side writes one.
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(kSaved);
    state.ResumeTiming();
    saveTableAsDatabase(kSaved, loaded, "table1", console);
  }
  recordPeak(state);
}

PivotRequest groupingRequest() {
  PivotRequest request;
  request.groupColumns = {"上市许可持有人名称", "产品名称"};
  request.values = {{"报告编码", "nunique"}, {"伤害表现", "ValueCounts"}, {"伤害表现", "count_all"}};
  return request;
}

void BM_Grouping(benchmark::State& state) {
  ensureInputs();
  if (!fs::exists(kImported)) import(kCsv, kImported);
  const SQL_PivotTool tool(kImported.string());
  const table::Table result = tool.create_pivot_tool(tool.table_name(), groupingRequest());
  check(result.rowCount() > 0 && result.has("伤害表现_count_all"), "grouped");
  io::writeCsv(kGrouped, result);
  for (auto _ : state) benchmark::DoNotOptimize(tool.create_pivot_tool(tool.table_name(), groupingRequest()));
  recordPeak(state);
}

void BM_MultiValueCounting(benchmark::State& state) {
  ensureInputs();
  if (!fs::exists(kImported)) import(kCsv, kImported);
  const SQL_PivotTool tool(kImported.string());
  const std::vector<std::string> groups = {"上市许可持有人名称", "产品名称"};
  check(!tool.ValueCounts(tool.table_name(), "伤害表现", true, groups).empty(), "counted");
  for (auto _ : state) benchmark::DoNotOptimize(tool.ValueCounts(tool.table_name(), "伤害表现", true, groups));
  recordPeak(state);
}

// The file read alone: the three columns of every row decoded, nothing counted.
void BM_RecordScan(benchmark::State& state) {
  ensureInputs();
  if (!fs::exists(kImported)) import(kCsv, kImported);
  const SQL_PivotTool tool(kImported.string());
  const std::vector<std::string> columns = {"上市许可持有人名称", "产品名称", "伤害表现"};
  size_t rows = 0;
  auto count = [&rows](const RecordValue*) { ++rows; };
  check(scanColumns(tool.connection().handle(), tool.table_name(), columns, count) && rows == kRows, "scanned");
  for (auto _ : state) benchmark::DoNotOptimize(scanColumns(tool.connection().handle(), tool.table_name(), columns, count));
  recordPeak(state);
}

// A crafted 1 MB file of 512-byte pages: 84 cells of the root and its right child all name one
// leaf, whose 84 cells are one record of a 1 MB blob, its overflow chain one page that names
// itself. SQLite reads its 7,140 rows (column a) in milliseconds; the grouping must end in about
// that time, not follow the chain once per row.
const fs::path kLooping = runFolder() / "veltora_database_bench_looping.db";

void ensureLooping() {
  if (fs::exists(kLooping)) return;
  CraftedDatabase file(2048);
  file.interior(2, 84, 3);
  file.leaf(3, 84, 999'767, 4);  // a size whose part on the page is the least one
  file.overflowPage(4, 4);
  file.write(kLooping);
}

void BM_GroupingLoopingPages(benchmark::State& state) {
  ensureLooping();
  const SQL_PivotTool tool(kLooping.string());
  const std::vector<GroupCounts> lists = tool.ValueCounts("t", "a", false, {"a"});
  check(lists.size() == 1 && lists[0].text == "abc（7140）", "every row counted once");
  for (auto _ : state) benchmark::DoNotOptimize(tool.ValueCounts("t", "a", false, {"a"}));
}

// SQLite's own reading of the same rows, for comparison.
void BM_SelectLoopingPages(benchmark::State& state) {
  ensureLooping();
  const SQL_PivotTool tool(kLooping.string());
  auto rows = [&tool] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(tool.connection().handle(), "SELECT a FROM t", -1, &stmt, nullptr);
    size_t count = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++count;
    sqlite3_finalize(stmt);
    return count;
  };
  check(rows() == 7140, "SQLite reads every row");
  for (auto _ : state) benchmark::DoNotOptimize(rows());
}

// ---- the database tools on a national-width database ----
// Three device exports of 100,000 rows and 61 columns as workbooks, the second starting with the
// last 15,000 rows of the first (downloads that overlap), imported into one 300,000-row database
// of 61 TEXT columns; the backup, the de-duplication and the signal table run on that file. The
// exports and the database are kept in the run's folder for bench/database_pandas.py.
constexpr std::size_t kExportRows = 100'000;
constexpr std::size_t kOverlap = 15'000;
const std::vector<fs::path> kExports = {runFolder() / "veltora_database_bench_national_1.xlsx",
                                        runFolder() / "veltora_database_bench_national_2.xlsx",
                                        runFolder() / "veltora_database_bench_national_3.xlsx"};
const fs::path kNational = runFolder() / "veltora_database_bench_national.db";
const fs::path kNationalImport = runFolder() / "veltora_database_bench_national_import.db";
const fs::path kWorkCopy = runFolder() / "veltora_database_bench_national_work.db";

void ensureNational() {
  testing::ExportOptions options;
  options.nationalWidth = true;
  if (!std::all_of(kExports.begin(), kExports.end(), [](const fs::path& p) { return fs::exists(p); })) {
    // One run of 185,000 rows cut into two exports that share 15,000 rows.
    const table::Table rows =
        testing::generateExport(testing::ExportKind::Device, 2 * kExportRows - kOverlap, kSeed, options);
    auto stretch = [&rows](std::size_t from) {
      std::vector<uint32_t> picked(kExportRows);
      for (std::size_t i = 0; i < kExportRows; ++i) picked[i] = static_cast<uint32_t>(from + i);
      table::Table part = rows.take(picked);
      part.resetRowLabels();
      return part;
    };
    const table::Table first = stretch(0), second = stretch(kExportRows - kOverlap);
    const table::Table third = testing::generateExport(testing::ExportKind::Device, kExportRows, kSeed + 2, options);
    testing::writeExport(kExports[0], first, testing::ExportFormat::Xlsx);
    testing::writeExport(kExports[1], second, testing::ExportFormat::Xlsx);
    testing::writeExport(kExports[2], third, testing::ExportFormat::Xlsx);
    fs::remove(kNational);
  }
  if (!fs::exists(kNational)) {
    std::ostringstream console;
    importFiles(kExports, checkImportFiles(kExports), kNational, console);
  }
}

void BM_BatchImportThreeExports(benchmark::State& state) {
  ensureNational();
  std::ostringstream console;
  const std::vector<std::string> columns = checkImportFiles(kExports);
  check(columns.size() == 61, "61 columns");
  for (auto _ : state) check(importFiles(kExports, columns, kNationalImport, console) == 3 * kExportRows, "rows");
  fs::remove(kNationalImport);
  recordPeak(state);
}

void removeBackups(const fs::path& path) {
  for (const fs::path& backup : {fs::path(path.string() + ".backup"), fs::path(path.string() + ".backup.1")})
    fs::remove(backup);
}

// Writes out what earlier benchmarks left to the disk, so that a copy is not held up by their pages
// (the backup and the plain copy start alike).
void startClean() { ::sync(); }

// The backup of the database; `flushed`: put on the disk as well, as it is before the file is
// changed.
void backUp(benchmark::State& state, bool flushed) {
  ensureNational();
  for (auto _ : state) {
    state.PauseTiming();
    removeBackups(kNational);
    startClean();
    state.ResumeTiming();
    const fs::path backup = createBackup(kNational);
    if (flushed) flushBackup(backup);
    check(backup == kNational.string() + ".backup", "backup name");
  }
  check(fs::file_size(kNational.string() + ".backup") == fs::file_size(kNational), "whole copy");
  removeBackups(kNational);
}

void BM_Backup(benchmark::State& state) { backUp(state, false); }
void BM_BackupFlushed(benchmark::State& state) { backUp(state, true); }

// A plain file copy of the same file, for comparison.
void BM_PlainCopy(benchmark::State& state) {
  ensureNational();
  const fs::path copy = kWorkCopy;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(copy);
    startClean();
    state.ResumeTiming();
    fs::copy_file(kNational, copy);
  }
  fs::remove(copy);
}

// De-duplication on a fresh copy of the database each time, keeping the first row of each group.
// The copy is put on the disk before the clock starts, as a user's file is (its backup was flushed
// before), so that the commit's flush does not write out the copy as well.
void deduplicate(benchmark::State& state, const std::vector<std::string>& columns, int64_t expectedAfter) {
  ensureNational();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(kNational, kWorkCopy, fs::copy_options::overwrite_existing);
    startClean();
    state.ResumeTiming();
    const auto [before, after] = remove_duplicates(kWorkCopy, columns, true);
    check(before == static_cast<int64_t>(3 * kExportRows), "rows before");
    if (expectedAfter >= 0) check(after == expectedAfter, "rows after");
    state.counters["rows_after"] = static_cast<double>(after);
  }
  fs::remove(kWorkCopy);
  recordPeak(state);
}

void BM_DeduplicateByReportCode(benchmark::State& state) { deduplicate(state, {"报告编码"}, -1); }

void BM_DeduplicateByEveryColumn(benchmark::State& state) {
  ensureNational();
  std::vector<std::string> columns;
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(kNational.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    columns = tableColumns(db, "table1");
    sqlite3_close(db);
  }
  deduplicate(state, columns, static_cast<int64_t>(3 * kExportRows - kOverlap));
}

// ROR和PRR计算(db) with every product as a target and no condition.
void BM_SignalsFromDatabase(benchmark::State& state) {
  ensureNational();
  const workbench::SignalDatabase conn(kNational.string());
  std::ostringstream console;
  auto run = [&] {
    return workbench::TOOLS_ROR_from_DB(conn, "产品名称", "伤害表现", "伤害", "报告编码", "",
                                        workbench::SignalSelection::all(), "详细表", "count", "", "", &console);
  };
  const workbench::DatabaseSignals first = run();
  check(first.source.rowCount() > 0 && first.table.rowCount() > 0, "signals");
  state.counters["source_rows"] = static_cast<double>(first.source.rowCount());
  state.counters["pairs"] = static_cast<double>(first.table.rowCount());
  for (auto _ : state) benchmark::DoNotOptimize(run());
  recordPeak(state);
}

BENCHMARK(BM_BatchImportThreeExports)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BackupFlushed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeduplicateByReportCode)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DeduplicateByEveryColumn)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SignalsFromDatabase)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(BM_BatchImportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BatchImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Grouping)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MultiValueCounting)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupingLoopingPages)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SelectLoopingPages)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace veltora::bench
