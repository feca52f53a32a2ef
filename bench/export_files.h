// The generated national exports the read benchmark (io_read_bench) reads, written once per run to
// io_read_<shape>_<rows>.<xlsx|xls|csv> in the run's folder (bench/run_folder.h; seeded: the same
// bytes every run), so that a benchmark of a step that starts from an export measures reading the
// very file the read benchmark reads.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "core/io/read.h"
#include "tests/support/export_generator.h"
#include "tests/support/read_pass.h"

namespace veltora::bench {

inline constexpr uint64_t kExportSeed = 20261217;

inline const char* exportExtension(testing::ExportFormat format) {
  switch (format) {
    case testing::ExportFormat::Xlsx: return "xlsx";
    case testing::ExportFormat::Xls: return "xls";
    case testing::ExportFormat::Csv: return "csv";
  }
  return "";
}

inline std::filesystem::path exportFile(const std::string& shape, std::size_t rows, testing::ExportFormat format) {
  return runFolder() / ("io_read_" + shape + "_" + std::to_string(rows) + "." + exportExtension(format));
}

// Writes the export of `kind` with `options` as the file of `shape` when it is not there yet (to a
// side name first, so an interrupted run leaves no partial file under the real name).
inline std::filesystem::path ensureExportFile(const std::string& shape, testing::ExportKind kind,
                                              const testing::ExportOptions& options, std::size_t rows,
                                              testing::ExportFormat format) {
  const std::filesystem::path path = exportFile(shape, rows, format);
  if (!std::filesystem::exists(path)) {
    const std::filesystem::path side = path.string() + ".part." + exportExtension(format);
    testing::writeExport(side, testing::generateExport(kind, rows, kExportSeed, options), format);
    std::filesystem::rename(side, path);
  }
  return path;
}

// The national device export of `rows` rows as XLSX: the file io_read_bench reads as
// BM_ReadXlsx/0/<rows>, written once.
inline std::filesystem::path nationalDeviceExport(std::size_t rows) {
  return ensureExportFile("national", testing::ExportKind::Device, {.nationalWidth = true}, rows, testing::ExportFormat::Xlsx);
}

// Times a read of the first sheet of `path` with `options` in each iteration (manual time), each
// checked to hold `rows` rows; returns the mean time in seconds (0 when nothing ran). The benchmark
// of a step that starts from that file sets its own time beside it.
inline double timeFirstSheetReads(benchmark::State& state, const std::filesystem::path& path,
                                  const io::ReadOptions& options, std::size_t rows) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const table::Table read = veltora::testing::readSheet(path, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check(read.rowCount() == rows, "every row read");
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  return runs ? total / runs : 0;
}

}  // namespace veltora::bench
