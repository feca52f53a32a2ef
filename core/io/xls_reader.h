// Legacy XLS (BIFF) workbooks on FreeXL (internal to core/io; callers use read.h). Opening reads
// the workbook's structure (sheet names, protection); the first sheet read loads the whole
// workbook into memory, where it stays while the object lives; cells go into a TableBuilder
// sheet by sheet.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::io {

class XlsWorkbook {
 public:
  // Throws Error for a damaged file, a password-protected workbook or one without sheets.
  explicit XlsWorkbook(const std::filesystem::path& path);
  ~XlsWorkbook();
  XlsWorkbook(const XlsWorkbook&) = delete;
  XlsWorkbook& operator=(const XlsWorkbook&) = delete;

  const std::vector<std::string>& sheetNames() const;
  table::Table readSheet(size_t index, const std::vector<std::string>& textColumns);

 private:
  std::filesystem::path path_;
  const void* handle_ = nullptr;  // structure only until a sheet is read, then the whole workbook
  bool cellsLoaded_ = false;
  std::vector<std::string> names_;
};

}  // namespace veltora::io
