// XLSX workbooks (internal to core/io; callers use read.h). The sheet XML is parsed as it is
// inflated, one buffer at a time, and each cell goes straight into a TableBuilder: memory holds the
// shared strings, the styles and the table being built, never a document tree of a sheet.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/io/read_options.h"
#include "core/io/read_pass.h"
#include "core/table/table.h"

namespace veltora::io {

class XlsxWorkbook {
 public:
  // Opens the archive and reads the sheet list. Throws Error for a damaged or truncated archive, a
  // missing workbook part or a workbook without sheets.
  XlsxWorkbook(ReadPass pass, const std::filesystem::path& path);
  ~XlsxWorkbook();
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  const std::vector<std::string>& sheetNames() const;
  // The sheet at `index` (< sheetNames().size()). `headerOnly` stops at the end of the first row:
  // the table has the header's columns and no rows, and the rest of the sheet is never parsed.
  table::Table readSheet(size_t index, const std::vector<std::string>& textColumns,
                         bool headerOnly = false);

  // Large sheets are read in stretches of about this many bytes of XML, on the process's threads
  // (0: all on the calling thread). The result does not depend on it. For tests and benchmarks.
  static constexpr size_t kDefaultChunkBytes = size_t{1} << 18;
  void setChunkBytes(size_t bytes) { chunkBytes_ = bytes; }

  // Cells of the common forms are read by a shortcut that gives what the general reading gives;
  // off, every cell is read the general way. For tests.
  void setCellShortcut(bool on) { cellShortcut_ = on; }

  // Inflates the sheet's XML without parsing it and returns its size in bytes (for benchmarks).
  uint64_t inflateSheet(size_t index);

  // Told how far each later readSheet has come (read_options.h).
  void setProgress(ReadProgress progress) { progress_ = std::move(progress); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  size_t chunkBytes_ = kDefaultChunkBytes;
  bool cellShortcut_ = true;
  ReadProgress progress_;
};

}  // namespace veltora::io
