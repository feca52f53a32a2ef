// The generated national exports the read benchmark (io_read_bench) reads, written once to
// /tmp/veltora_io_read_<shape>_<rows>.<xlsx|xls|csv> (seeded: the same bytes every run), so that a
// benchmark of a step that starts from an export measures reading the very file the read benchmark
// reads, in the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/export_generator.h"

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
  return std::filesystem::temp_directory_path() /
         ("veltora_io_read_" + shape + "_" + std::to_string(rows) + "." + exportExtension(format));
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

}  // namespace veltora::bench
