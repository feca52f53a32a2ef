// Reading generated national exports (tests/support/export_generator) of three shapes:
//   0 "national"  the device export as wide as one downloaded in full (61 columns),
//   1 "drug"      the drug export with the columns of its full download (57 columns),
//   2 "long"      the 61-column device export whose free-text columns hold narratives of a few
//                 hundred characters, nearly all distinct (ExportOptions::longTexts);
// CSV and XLSX of 100,000 and 300,000 rows (read on all of the process's threads: the counter
// "pool_threads" says how many), with the floors for XLSX: inflating the sheet's XML without parsing
// it, as the reader inflates it (ISA-L) and with zlib alone. On the table read from the CSV: the
// steps that share the readers' worker pool (whole-row de-duplication, grouping, pivot). Besides:
// XLS of 65,535 rows (the most an XLS sheet holds under its header row) and a workbook of one cell
// with a long formula and comment (io_read_formula_<MiB>.xlsx), whose reading time
// should grow in proportion to its inflated size; and a workbook of 7 MB inflating to 1 GiB of empty
// cells, with one header cell before them (io_read_header_empty_cells.xlsx) or
// without (io_read_empty_cells.xlsx), read to its end beside the time merely inflating
// its whole sheet takes: empty cells are read at the speed of the inflating.
//
// The files are written once by this program (seeded, so every run and the pandas comparison read
// the same files) to io_read_<shape>_<rows>.<xlsx|xls|csv> in the run's folder: $VELTORA_BENCH_DIR,
// which bench/io_read_pandas.py sets for all its runs, or a fresh temporary folder removed at the end
// (bench/run_folder.h).
//
// Usage: io_read_bench [--spin N] [benchmark flags]
//        io_read_bench --write SHAPE ROWS FORMAT   only writes that export (when missing); prints its path
//                                                  (keep it with VELTORA_BENCH_DIR: the run's own folder
//                                                  goes when the program ends)
//        io_read_bench --digest FILE SHAPE         reads FILE and prints, per column, its name, kind,
//                                                  cell count and the CRC-32 of its cells' text forms
//        io_read_bench --read FILE SHAPE N         reads FILE N times and prints each read's wall time
//                                                  and the process's CPU time over it (for profilers),
//                                                  then the process's peak resident memory
//        io_read_bench --spin N --hold             only spins (see below) until it is stopped
//   --spin N   starts N threads that spin for the whole run: N other cores kept busy, as a browser
//              or a mail client keeps them on a user's machine.
// Each benchmark reports the process's peak resident memory ("peak_MB") over all its runs; run one
// benchmark per process (--benchmark_filter) to read it for that benchmark alone. The peak of a
// single read is that of --read FILE SHAPE 1 (bench/io_read_pandas.py compares that with pandas').
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/io/inflate.h"
#include "core/io/read.h"
#include "core/io/xlsx_reader.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/platform/zip.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/table/pivot.h"
#include "bench/export_files.h"
#include "tests/support/export_generator.h"
#include "tests/support/workbook_bomb.h"
#include "tests/support/read_pass.h"

namespace {

namespace fs = std::filesystem;
using veltora::testing::ExportFormat;
using veltora::testing::ExportKind;
using veltora::testing::ExportOptions;

constexpr uint64_t kSeed = veltora::bench::kExportSeed;

// What each shape is made of, and the columns a user's reading and grouping name.
struct Shape {
  const char* name;
  ExportKind kind;
  ExportOptions options;
  std::vector<std::string> codes;  // read as text (report codes, as users read them)
  std::string product, label;      // grouping key and pivot label
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"national", ExportKind::Device, {.nationalWidth = true}, {"报告编码", "报告编码.1", "合并报告编码"}, "产品名称",
       "伤害"},
      {"drug", ExportKind::Drug, {.qualityColumns = true}, {"报告表编码"}, "通用名称", "报告类型-严重程度"},
      {"long", ExportKind::Device, {.nationalWidth = true, .longTexts = true}, {"报告编码", "报告编码.1", "合并报告编码"},
       "产品名称", "伤害"},
  };
  return all;
}

const Shape* shapeNamed(const std::string& name) {
  for (const Shape& shape : shapes()) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

fs::path ensureExport(const Shape& shape, size_t rows, ExportFormat format) {
  return veltora::bench::ensureExportFile(shape.name, shape.kind, shape.options, rows, format);
}

size_t columnCount(const Shape& shape) {
  return veltora::testing::generateExport(shape.kind, 0, kSeed, shape.options).columnCount();
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Arguments: shape, rows.
void readBenchmark(benchmark::State& state, ExportFormat format) {
  const Shape& shape = shapes().at(static_cast<size_t>(state.range(0)));
  const size_t rows = static_cast<size_t>(state.range(1));
  const fs::path path = ensureExport(shape, rows, format);
  const size_t columns = columnCount(shape);
  const veltora::io::ReadOptions options{shape.codes};
  for (auto _ : state) {
    veltora::table::Table t = veltora::testing::readSheet(path, options);
    if (t.rowCount() != rows || t.columnCount() != columns) state.SkipWithError("wrong shape");
    benchmark::DoNotOptimize(t);
  }
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  state.counters["pool_threads"] = static_cast<double>(veltora::platform::threadCount());
}

void BM_ReadXlsx(benchmark::State& state) { readBenchmark(state, ExportFormat::Xlsx); }
void BM_ReadCsv(benchmark::State& state) { readBenchmark(state, ExportFormat::Csv); }

// The floor: the sheet's XML inflated and thrown away, as the reader inflates it (ISA-L when the
// build has it).
void BM_InflateXlsxSheet(benchmark::State& state) {
  const Shape& shape = shapes().at(static_cast<size_t>(state.range(0)));
  const fs::path path = ensureExport(shape, static_cast<size_t>(state.range(1)), ExportFormat::Xlsx);
  uint64_t bytes = 0;
  for (auto _ : state) {
    veltora::io::XlsxWorkbook book(veltora::testing::ReadTestPass::pass(), path);
    bytes = book.inflateSheet(0);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["isal"] = veltora::io::hasFastInflate() ? 1 : 0;
}

// The same sheet inflated by zlib alone: the floor of a reader that inflates with zlib.
void BM_InflateXlsxSheetZlib(benchmark::State& state) {
  const Shape& shape = shapes().at(static_cast<size_t>(state.range(0)));
  const fs::path path = ensureExport(shape, static_cast<size_t>(state.range(1)), ExportFormat::Xlsx);
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = veltora::io::inflateMember(path, "xl/worksheets/sheet1.xml", veltora::io::Inflater::Zlib);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = peakMegabytes();
}

// ---- the steps that share the readers' pool, on the table read from the CSV ----

const veltora::table::Table& readTable(const Shape& shape, size_t rows) {
  static std::vector<std::pair<std::pair<const Shape*, size_t>, veltora::table::Table>> read;
  for (const auto& [key, table] : read) {
    if (key.first == &shape && key.second == rows) return table;
  }
  const fs::path path = ensureExport(shape, rows, ExportFormat::Csv);
  read.push_back({{&shape, rows}, veltora::testing::readSheet(path, veltora::io::ReadOptions{shape.codes})});
  return read.back().second;
}

template <typename Step>
void stepBenchmark(benchmark::State& state, Step&& step) {
  const Shape& shape = shapes().at(static_cast<size_t>(state.range(0)));
  const veltora::table::Table& t = readTable(shape, static_cast<size_t>(state.range(1)));
  for (auto _ : state) step(shape, t);
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["pool_threads"] = static_cast<double>(veltora::platform::threadCount());
}

void BM_DropDuplicates(benchmark::State& state) {
  stepBenchmark(state, [&](const Shape&, const veltora::table::Table& t) {
    const veltora::table::Table out = veltora::table::dropDuplicates(t);
    if (out.rowCount() == 0 || out.rowCount() > t.rowCount()) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(out);
  });
}

// Reports and distinct report codes per product.
void BM_GroupBy(benchmark::State& state) {
  using veltora::table::Agg;
  stepBenchmark(state, [&](const Shape& shape, const veltora::table::Table& t) {
    const veltora::table::Table out = veltora::table::groupBy(
        t, {shape.product}, {{shape.codes.front(), Agg::Count, "报告数"}, {shape.codes.front(), Agg::NUnique, "编码数"}});
    if (out.rowCount() == 0) state.SkipWithError("no groups");
    benchmark::DoNotOptimize(out);
  });
}

// Distinct report codes by product × label, with totals.
void BM_Pivot(benchmark::State& state) {
  using veltora::table::Agg;
  stepBenchmark(state, [&](const Shape& shape, const veltora::table::Table& t) {
    veltora::table::PivotRequest request;
    request.rows = {shape.product};
    request.labels = {shape.label};
    request.values = {{shape.codes.front(), Agg::NUnique}};
    request.totals = true;
    const veltora::table::PivotResult out = veltora::table::pivot(t, request);
    if (out.rowCount == 0 || out.labelCount == 0) state.SkipWithError("empty pivot");
    benchmark::DoNotOptimize(out);
  });
}

// ---- others ----

void BM_ReadXls(benchmark::State& state) {
  const Shape& shape = shapes().front();
  const size_t rows = static_cast<size_t>(state.range(0));
  const fs::path path = ensureExport(shape, rows, ExportFormat::Xls);
  for (auto _ : state) {
    veltora::table::Table t = veltora::testing::readSheet(path, veltora::io::ReadOptions{shape.codes});
    if (t.rowCount() != rows) state.SkipWithError("wrong shape");
    benchmark::DoNotOptimize(t);
  }
  state.counters["peak_MB"] = peakMegabytes();
}

// Listing the sheets of the XLS export (what a sheet picker needs before any sheet is read).
void BM_XlsSheetNames(benchmark::State& state) {
  const fs::path path = ensureExport(shapes().front(), static_cast<size_t>(state.range(0)), ExportFormat::Xls);
  for (auto _ : state) {
    auto names = veltora::testing::sheetNames(path);
    if (names.size() != 1) state.SkipWithError("wrong sheets");
    benchmark::DoNotOptimize(names);
  }
}

// A small workbook whose one cell holds a formula text of N MiB, then an XML comment of N MiB: the
// time to read it should grow in proportion to N (the text crosses N × 4 pieces of the inflater).
void BM_ReadXlsxLongFormula(benchmark::State& state) {
  const size_t mebibytes = static_cast<size_t>(state.range(0));
  const fs::path path = veltora::bench::runFolder() / ("io_read_formula_" + std::to_string(mebibytes) + ".xlsx");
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
    veltora::table::Table t = veltora::testing::readSheet(path);
    if (t.rowCount() != 1 || t.column("公式").at(0) != veltora::table::Cell::integer(1)) state.SkipWithError("wrong table");
    benchmark::DoNotOptimize(t);
  }
  state.counters["file_KB"] = static_cast<double>(fs::file_size(path)) / 1e3;
}

// A sheet of 1 GiB of empty cells within the archive's ratio bound, as a file built to hold the
// reader has, with one header cell before them (argument 1) or without (0).
const fs::path& emptyCellsWorkbook(bool header) {
  static const fs::path paths[2] = {veltora::bench::runFolder() / "io_read_empty_cells.xlsx",
                                    veltora::bench::runFolder() / "io_read_header_empty_cells.xlsx"};
  static bool written[2] = {false, false};
  const fs::path& file = paths[header];
  if (!written[header]) {
    veltora::testing::writeEmptyCellsWorkbook(file, 1024, std::nullopt, {},
                                              header ? veltora::testing::kHeaderCellRow : std::string());
    written[header] = true;
  }
  return file;
}

// Reading the sheet to its end: a table of the header's one column (or of none) and no rows.
void BM_ReadXlsxEmptyCells(benchmark::State& state) {
  const bool header = state.range(0) != 0;
  const fs::path& file = emptyCellsWorkbook(header);
  for (auto _ : state) {
    const veltora::table::Table read = veltora::testing::readSheet(file);
    if (read.columnCount() != (header ? 1u : 0u) || read.rowCount() != 0) state.SkipWithError("wrong table");
    benchmark::DoNotOptimize(read);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

// Merely inflating the same sheet, as the reader inflates it.
void BM_InflateXlsxEmptyCells(benchmark::State& state) {
  const fs::path& file = emptyCellsWorkbook(state.range(0) != 0);
  uint64_t bytes = 0;
  for (auto _ : state) {
    veltora::io::XlsxWorkbook book(veltora::testing::ReadTestPass::pass(), file);
    bytes = book.inflateSheet(0);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
}

const std::vector<std::vector<int64_t>> kShapesAndRows = {{0, 1, 2}, {100000, 300000}};
BENCHMARK(BM_ReadCsv)->ArgsProduct(kShapesAndRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadXlsx)->ArgsProduct(kShapesAndRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateXlsxSheet)->ArgsProduct(kShapesAndRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateXlsxSheetZlib)->ArgsProduct(kShapesAndRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DropDuplicates)->ArgsProduct(kShapesAndRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupBy)->ArgsProduct(kShapesAndRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pivot)->ArgsProduct(kShapesAndRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadXls)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsSheetNames)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadXlsxLongFormula)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadXlsxEmptyCells)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateXlsxEmptyCells)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the comparison's helpers ----

// The kind of a column as the comparison names it.
const char* kindName(veltora::table::ColumnType type) {
  using veltora::table::ColumnType;
  switch (type) {
    case ColumnType::Int64: return "int";
    case ColumnType::Float64: return "float";
    case ColumnType::Bool: return "bool";
    case ColumnType::DateTime: return "datetime";
    case ColumnType::Text: return "text";
    case ColumnType::Object: return "object";
  }
  return "?";
}

// Per column: name, kind, cells, and the CRC-32 of the cells' text forms joined by "\x1f", a cell
// with no value written as "\x1e" (bench/io_read_pandas.py forms the same from pandas' frame).
int digest(const fs::path& path, const Shape& shape) {
  const veltora::table::Table t = veltora::testing::readSheet(path, veltora::io::ReadOptions{shape.codes});
  for (size_t c = 0; c < t.columnCount(); ++c) {
    const veltora::table::Column& column = t.column(c);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t row = 0; row < column.size(); ++row) {
      const std::string text = row > 0 ? "\x1f" + (column.isNa(row) ? "\x1e" : column.text(row))
                                       : (column.isNa(row) ? "\x1e" : column.text(row));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    }
    std::printf("%s\t%s\t%zu\t%08lx\n", t.name(c).c_str(), kindName(column.type()), column.size(), crc);
  }
  return 0;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int readTimes(const fs::path& path, const Shape& shape, size_t times) {
  for (size_t i = 0; i < times; ++i) {
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const veltora::table::Table t = veltora::testing::readSheet(path, veltora::io::ReadOptions{shape.codes});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu rows: %.1f ms wall, %.1f ms CPU, pool %zu threads\n", t.rowCount(), wall * 1e3,
                (cpuSeconds() - cpuBefore) * 1e3, veltora::platform::threadCount());
  }
  std::printf("peak %.1f MB\n", peakMegabytes());
  return 0;
}

// Threads that spin until the process ends.
void startSpinning(size_t threads) {
  static std::atomic<uint64_t> sink{0};
  for (size_t i = 0; i < threads; ++i) {
    std::thread([] {
      uint64_t x = 1;
      for (;;) {
        for (int k = 0; k < 1 << 20; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
        sink.fetch_add(x, std::memory_order_relaxed);
      }
    }).detach();
  }
}

ExportFormat formatNamed(const std::string& name) {
  return name == "xls" ? ExportFormat::Xls : name == "csv" ? ExportFormat::Csv : ExportFormat::Xlsx;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 5 && std::strcmp(argv[1], "--write") == 0) {
      const Shape* shape = shapeNamed(argv[2]);
      if (!shape) throw std::invalid_argument(std::string("unknown shape ") + argv[2]);
      std::printf("%s\n", ensureExport(*shape, std::strtoull(argv[3], nullptr, 10), formatNamed(argv[4])).c_str());
      return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--digest") == 0) {
      const Shape* shape = shapeNamed(argv[3]);
      if (!shape) throw std::invalid_argument(std::string("unknown shape ") + argv[3]);
      return digest(argv[2], *shape);
    }
    if (argc >= 5 && std::strcmp(argv[1], "--read") == 0) {
      const Shape* shape = shapeNamed(argv[3]);
      if (!shape) throw std::invalid_argument(std::string("unknown shape ") + argv[3]);
      return readTimes(argv[2], *shape, std::strtoull(argv[4], nullptr, 10));
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--spin") == 0) {
    startSpinning(std::strtoull(argv[2], nullptr, 10));
    if (argc >= 4 && std::strcmp(argv[3], "--hold") == 0) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // The two arguments are this program's, not the benchmark library's.
    for (int i = 3; i < argc; ++i) argv[i - 2] = argv[i];
    argc -= 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
