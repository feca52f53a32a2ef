// Reading the first sheet of generated national device exports of 61 columns
// (tests/support/export_generator):
// XLSX of 100,000 and 300,000 rows, XLS of 65,535 rows (the most an XLS sheet holds under its
// header row), CSV of 100,000 and 300,000 rows (read on all of the machine's threads: the "threads"
// counter says how many); and the floors for XLSX: inflating the sheet's XML without
// parsing it, as the reader inflates it (ISA-L) and with zlib alone. The files are written once by
// this program (seeded, so every run and the pandas comparison read the same files) to
// /tmp/veltora_io_read_national_<rows>.<xlsx|xls|csv>. And a workbook of one cell with a long formula
// and comment (/tmp/veltora_io_read_formula_<MiB>.xlsx): reading it takes time in proportion to its
// inflated size.
//
// Usage: io_read_bench [--write ROWS FORMAT] [benchmark flags]
//   --write ROWS FORMAT   only writes that export (xlsx, xls or csv; when missing) and prints its path.
// Each benchmark reports the process's peak resident memory ("peak_MB"); run one benchmark per
// process (--benchmark_filter) to read it for that benchmark alone (bench/io_read_pandas.py does).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io/inflate.h"
#include "core/io/read.h"
#include "core/io/xlsx_reader.h"
#include "core/platform/thread_pool.h"
#include "core/platform/zip.h"
#include "tests/support/export_generator.h"

namespace {

namespace fs = std::filesystem;
using veltora::testing::ExportFormat;
using veltora::testing::ExportKind;

constexpr uint64_t kSeed = 20261217;
// The device export as wide as a national export downloaded in full (61 columns).
constexpr veltora::testing::ExportOptions kNational{.nationalWidth = true};

const char* extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Xlsx: return "xlsx";
    case ExportFormat::Xls: return "xls";
    case ExportFormat::Csv: return "csv";
  }
  return "";
}

fs::path exportPath(size_t rows, ExportFormat format) {
  return fs::temp_directory_path() /
         ("veltora_io_read_national_" + std::to_string(rows) + "." + extension(format));
}

// Writes the export when it is not there yet (to a side name first, so an interrupted run leaves
// no partial file under the real name).
const fs::path& ensureExport(size_t rows, ExportFormat format) {
  static std::vector<std::pair<std::pair<size_t, ExportFormat>, fs::path>> made;
  for (const auto& [key, path] : made) {
    if (key.first == rows && key.second == format) return path;
  }
  const fs::path path = exportPath(rows, format);
  if (!fs::exists(path)) {
    const fs::path side = path.string() + ".part." + extension(format);
    veltora::testing::writeExport(side, veltora::testing::generateExport(ExportKind::Device, rows, kSeed, kNational), format);
    fs::rename(side, path);
  }
  made.push_back({{rows, format}, path});
  return made.back().second;
}

// The report codes, read as text (the device export repeats 报告编码).
const veltora::io::ReadOptions& readOptions() {
  static const veltora::io::ReadOptions options{{"报告编码", "报告编码.1"}};
  return options;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void readBenchmark(benchmark::State& state, ExportFormat format) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const fs::path& path = ensureExport(rows, format);
  const size_t columns = veltora::testing::generateExport(ExportKind::Device, 0, kSeed, kNational).columnCount();
  for (auto _ : state) {
    veltora::table::Table t = veltora::io::readSheet(path, readOptions());
    if (t.rowCount() != rows || t.columnCount() != columns) state.SkipWithError("wrong shape");
    benchmark::DoNotOptimize(t);
  }
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  state.counters["pool_threads"] = static_cast<double>(veltora::platform::threadCount());
}

void BM_ReadXlsx(benchmark::State& state) { readBenchmark(state, ExportFormat::Xlsx); }
void BM_ReadXls(benchmark::State& state) { readBenchmark(state, ExportFormat::Xls); }
void BM_ReadCsv(benchmark::State& state) { readBenchmark(state, ExportFormat::Csv); }

// Listing the sheets of the XLS export (what a sheet picker needs before any sheet is read).
void BM_XlsSheetNames(benchmark::State& state) {
  const fs::path& path = ensureExport(static_cast<size_t>(state.range(0)), ExportFormat::Xls);
  for (auto _ : state) {
    auto names = veltora::io::sheetNames(path);
    if (names.size() != 1) state.SkipWithError("wrong sheets");
    benchmark::DoNotOptimize(names);
  }
}

// The floor: the sheet's XML inflated and thrown away, as the reader inflates it (ISA-L when the
// build has it).
void BM_InflateXlsxSheet(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const fs::path& path = ensureExport(rows, ExportFormat::Xlsx);
  uint64_t bytes = 0;
  for (auto _ : state) {
    veltora::io::XlsxWorkbook book(path);
    bytes = book.inflateSheet(0);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["isal"] = veltora::io::hasFastInflate() ? 1 : 0;
}

// The same sheet inflated by zlib alone: the floor of a reader that inflates with zlib.
void BM_InflateXlsxSheetZlib(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const fs::path& path = ensureExport(rows, ExportFormat::Xlsx);
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = veltora::io::inflateMember(path, "xl/worksheets/sheet1.xml", veltora::io::Inflater::Zlib);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = peakMegabytes();
}

// A small workbook whose one cell holds a formula text of N MiB, then an XML comment of N MiB: the
// time to read it should grow in proportion to N (the text crosses N × 4 pieces of the inflater).
void BM_ReadXlsxLongFormula(benchmark::State& state) {
  const size_t mebibytes = static_cast<size_t>(state.range(0));
  const fs::path path = fs::temp_directory_path() / ("veltora_io_read_formula_" + std::to_string(mebibytes) + ".xlsx");
  if (!fs::exists(path)) {
    const std::string text(mebibytes << 20, 'A');
    veltora::platform::ZipWriter zip(path);
    zip.addBytes("xl/workbook.xml",
                 "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
    zip.addBytes("xl/_rels/workbook.xml.rels",
                 "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.addBytes("xl/worksheets/sheet1.xml",
                 "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>公式</t></is></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><f>" + text + "</f><v>1</v></c></row></sheetData><!--" + text +
                     "--></worksheet>");
    zip.close();
  }
  for (auto _ : state) {
    veltora::table::Table t = veltora::io::readSheet(path);
    if (t.rowCount() != 1 || t.column("公式").at(0) != veltora::table::Cell::integer(1)) state.SkipWithError("wrong table");
    benchmark::DoNotOptimize(t);
  }
  state.counters["file_KB"] = static_cast<double>(fs::file_size(path)) / 1e3;
}

BENCHMARK(BM_ReadXlsx)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateXlsxSheet)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateXlsxSheetZlib)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadXls)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsSheetNames)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCsv)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadXlsxLongFormula)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--write") == 0) {
    const size_t rows = std::strtoull(argv[2], nullptr, 10);
    const std::string name = argv[3];
    const ExportFormat format = name == "xls" ? ExportFormat::Xls : name == "csv" ? ExportFormat::Csv : ExportFormat::Xlsx;
    try {
      std::printf("%s\n", ensureExport(rows, format).c_str());
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
