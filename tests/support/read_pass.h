// The tests' pass for the readers of table files (core/io/read_pass.h): the programs read a table
// file only through their doors; the tests of the readers themselves, the fuzz targets and the
// benchmarks read through this one. The readers under their usual names, for them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/csv_chunks.h"
#include "core/io/csv_reader.h"
#include "core/io/json_table.h"
#include "core/io/read.h"

namespace veltora::testing {

// Forwards calls to the table readers in io, putting a newly made io::ReadPass in front of the
// caller's arguments. The wrappers keep no state, so calls need no set order, and an exception
// from a reader goes straight through to the test. They are inline because several test sources
// may include this header.
struct ReadTestPass {
  static io::ReadPass pass() { return {}; }
};

inline std::vector<std::string> sheetNames(const std::filesystem::path& path) {
  return io::sheetNames(ReadTestPass::pass(), path);
}
// The only overload that can be called with the path alone; the other two need a sheet name or
// index.
inline table::Table readSheet(const std::filesystem::path& path, const io::ReadOptions& options = {}) {
  return io::readSheet(ReadTestPass::pass(), path, options);
}
inline table::Table readSheet(const std::filesystem::path& path, std::string_view sheetName,
                              const io::ReadOptions& options = {}) {
  return io::readSheet(ReadTestPass::pass(), path, sheetName, options);
}
// A plain integer picks this overload, and so does a bare {} as second argument, which becomes
// index 0 rather than default options.
inline table::Table readSheet(const std::filesystem::path& path, std::size_t sheetIndex,
                              const io::ReadOptions& options = {}) {
  return io::readSheet(ReadTestPass::pass(), path, sheetIndex, options);
}
inline std::vector<io::NamedTable> readAllSheets(const std::filesystem::path& path,
                                                 const io::ReadOptions& options = {}) {
  return io::readAllSheets(ReadTestPass::pass(), path, options);
}
inline std::vector<std::string> readHeader(const std::filesystem::path& path) {
  return io::readHeader(ReadTestPass::pass(), path);
}
inline table::Table readJsonTable(const std::filesystem::path& path, const io::ReadOptions& options = {}) {
  return io::readJsonTable(ReadTestPass::pass(), path, options);
}
// `text` is the JSON itself: a file name passed here compiles but is parsed as content. `source`
// defaults to an empty path.
inline table::Table parseJsonTable(std::string_view text, const io::ReadOptions& options = {},
                                   const std::filesystem::path& source = {}) {
  return io::parseJsonTable(ReadTestPass::pass(), text, options, source);
}
// `textColumns` has no default, so callers pass an empty list explicitly.
inline table::Table readCsv(const std::filesystem::path& path, const std::vector<std::string>& textColumns,
                            std::size_t chunkBytes = io::kCsvChunkBytes) {
  return io::readCsv(ReadTestPass::pass(), path, textColumns, chunkBytes);
}
// `source` is required here, which makes `chunkBytes` the fourth argument, not the third as in
// readCsv.
inline table::Table parseCsv(std::string_view text, const std::vector<std::string>& textColumns,
                             const std::filesystem::path& source, std::size_t chunkBytes = io::kCsvChunkBytes) {
  return io::parseCsv(ReadTestPass::pass(), text, textColumns, source, chunkBytes);
}

}  // namespace veltora::testing
