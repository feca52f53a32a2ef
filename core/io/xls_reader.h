// Legacy XLS workbooks (internal to core/io; callers use read.h): the Workbook stream of an OLE2
// compound file, in BIFF8 (Excel 97-2003) or BIFF5 (Excel 5.0/95). Opening reads the file and
// the workbook's globals (sheet list, protection, date system, cell formats); the shared string
// table is read when the first sheet is, and stays in memory with the stream while the object
// lives; cells go into a TableBuilder sheet by sheet.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/io/read_options.h"
#include "core/io/read_pass.h"
#include "core/table/table.h"

namespace veltora::io {

class XlsWorkbook {
 public:
  // Throws Error for a damaged file, a password-protected workbook or one without sheets.
  XlsWorkbook(ReadPass pass, const std::filesystem::path& path);
  ~XlsWorkbook();
  XlsWorkbook(const XlsWorkbook&) = delete;
  XlsWorkbook& operator=(const XlsWorkbook&) = delete;

  const std::vector<std::string>& sheetNames() const;
  table::Table readSheet(size_t index, const std::vector<std::string>& textColumns);
  // Told how far each later readSheet has come (read_options.h).
  void setProgress(ReadProgress progress);

 private:
  struct Impl;
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> names_;
};

}  // namespace veltora::io
