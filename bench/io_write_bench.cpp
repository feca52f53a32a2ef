// Speed of the core/io writers on a generated device export of 61 columns: 100,000 rows to XLSX, 100,000 and
// 300,000 rows to CSV (on one thread and on all of the machine's), and 65,535 rows (the most an XLS
// sheet holds under its header row) to XLS; and the table brenvo's report viewer exports (the
// prepared national device export, 100,000 rows) to XLSX as its "导出" writes it, on one thread, two and all
// of the machine's. Each benchmark checks its file once before timing. bench/io_write_pandas.py
// makes the same writes with pandas, and the viewer's table with Python's xlsxwriter.
#include <benchmark/benchmark.h>
#include <freexl.h>
#include <sys/resource.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/thread_pool.h"
#include "core/platform/zip.h"
#include "tests/support/export_generator.h"

namespace veltora::bench {
namespace {

using testing::ExportKind;

constexpr std::size_t kRows = 100'000;
constexpr std::size_t kXlsRows = 65'535;
constexpr std::size_t kLargeRows = 300'000;
constexpr uint64_t kSeed = 20261217;
// The device export as wide as a national export downloaded in full (61 columns).
constexpr testing::ExportOptions kNational{.nationalWidth = true};

const table::Table& deviceExport() {
  static const table::Table table = testing::generateExport(ExportKind::Device, kRows, kSeed, kNational);
  return table;
}

const table::Table& xlsExport() {
  static const table::Table table = testing::generateExport(ExportKind::Device, kXlsRows, kSeed, kNational);
  return table;
}

struct TempPath {
  std::filesystem::path path;
  explicit TempPath(const char* suffix) : path(platform::createTempFile(suffix)) {}
  ~TempPath() { std::filesystem::remove(path); }
};

void BM_WriteXlsx(benchmark::State& state) {
  const table::Table& table = deviceExport();
  const std::vector<io::NamedTable> sheets{{"Sheet1", table}};
  TempPath file(".xlsx");
  io::writeXlsx(file.path, sheets);
  {
    platform::ZipReader zip(file.path);
    bool found = false;
    for (const auto& member : zip.members()) found = found || member.name == "xl/worksheets/sheet1.xml";
    check(found, "XLSX has its sheet");
  }
  for (auto _ : state) io::writeXlsx(file.path, sheets);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file.path)) / 1e6;
  recordPeak(state);
}
BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

const table::Table& viewerTable() {
  static const table::Table table = testing::generatePrepared(ExportKind::Device, kRows, kSeed, kNational);
  return table;
}

// Argument: threads (0 = all of the machine's).
void BM_WriteViewerXlsx(benchmark::State& state) {
  const table::Table& table = viewerTable();
  platform::setThreadCount(static_cast<std::size_t>(state.range(0)));
  const std::vector<io::NamedTable> sheets{{"字典数据", table}};
  io::WorkbookOptions options;
  options.textColumns = {"详细描述T", "报告编码"};
  TempPath file(".xlsx");
  io::writeXlsx(file.path, sheets, options);
  {
    platform::ZipReader zip(file.path);
    bool found = false;
    for (const auto& member : zip.members()) {
      if (member.name == "xl/worksheets/sheet1.xml") {
        found = member.size > table.rowCount() * table.columnCount() * 10;
      }
    }
    check(found, "XLSX has its whole sheet");
  }
  for (auto _ : state) io::writeXlsx(file.path, sheets, options);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file.path)) / 1e6;
  state.counters["rows"] = static_cast<double>(table.rowCount());
  state.counters["columns"] = static_cast<double>(table.columnCount());
  state.counters["pool_threads"] = static_cast<double>(platform::threadCount());
  recordPeak(state);
  platform::setThreadCount(0);
}
BENCHMARK(BM_WriteViewerXlsx)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteXls(benchmark::State& state) {
  const table::Table& table = xlsExport();
  const std::vector<io::NamedTable> sheets{{"Sheet1", table}};
  TempPath file(".xls");
  io::writeXls(file.path, sheets);
  {
    const void* handle = nullptr;
    check(freexl_open(file.path.c_str(), &handle) == FREEXL_OK, "FreeXL opens the XLS");
    freexl_select_active_worksheet(handle, 0);
    unsigned int rows = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rows, &columns);
    freexl_close(handle);
    check(rows == kXlsRows + 1 && columns == table.columnCount(), "XLS dimensions");
  }
  for (auto _ : state) io::writeXls(file.path, sheets);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file.path)) / 1e6;
  recordPeak(state);
}
BENCHMARK(BM_WriteXls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

const table::Table& largeExport() {
  static const table::Table table = testing::generateExport(ExportKind::Device, kLargeRows, kSeed, kNational);
  return table;
}

// Arguments: rows (100,000 or 300,000), threads (0 = all of the machine's).
void BM_WriteCsv(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const table::Table& table = rows == kRows ? deviceExport() : largeExport();
  platform::setThreadCount(static_cast<std::size_t>(state.range(1)));
  TempPath file(".csv");
  io::writeCsv(file.path, table);
  const std::string text = platform::readFile(file.path);
  check(std::count(text.begin(), text.end(), '\n') >= static_cast<long>(rows + 1), "CSV lines");
  for (auto _ : state) io::writeCsv(file.path, table);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file.path)) / 1e6;
  state.counters["pool_threads"] = static_cast<double>(platform::threadCount());
  recordPeak(state);
  platform::setThreadCount(0);
}
BENCHMARK(BM_WriteCsv)
    ->ArgsProduct({{static_cast<long>(kRows), static_cast<long>(kLargeRows)}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The CSV text alone, without the file (whose writing ends with the disk flush that makes it
// durable).
void BM_CsvText(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const table::Table& table = rows == kRows ? deviceExport() : largeExport();
  platform::setThreadCount(static_cast<std::size_t>(state.range(1)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    io::WriteReport report;
    const std::string text = io::csvText(table, report);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  check(bytes > rows * table.columnCount(), "CSV text size");
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["pool_threads"] = static_cast<double>(platform::threadCount());
  recordPeak(state);
  platform::setThreadCount(0);
}
BENCHMARK(BM_CsvText)
    ->ArgsProduct({{static_cast<long>(kRows), static_cast<long>(kLargeRows)}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace veltora::bench
