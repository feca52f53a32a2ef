#include "core/io/write.h"
#include "core/platform/paths.h"
#include "core/text/unicode.h"

namespace veltora::io {

WorkbookFormat workbookFormatFor(const std::filesystem::path& file, std::span<const NamedTable> sheets) {
  if (text::asciiLower(platform::pathToUtf8(file.extension())) != ".xls") return WorkbookFormat::Xlsx;
  for (const NamedTable& sheet : sheets) {
    if (sheet.table.rowCount() + 1 > kMaxXlsRows || sheet.table.columnCount() > kMaxXlsColumns) {
      return WorkbookFormat::Xlsx;
    }
  }
  return WorkbookFormat::Xls;
}

WriteReport writeWorkbook(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                          const WorkbookOptions& options) {
  return workbookFormatFor(file, sheets) == WorkbookFormat::Xls ? writeXls(file, sheets, options)
                                                                 : writeXlsx(file, sheets, options);
}

}  // namespace veltora::io
