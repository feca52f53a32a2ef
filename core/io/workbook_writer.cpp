/*
 * Merges and words the warnings a save leaves behind, and picks between the XLS and XLSX writers
 * from the file's extension and the size of its sheets.
 */
#include "core/io/write.h"

#include <algorithm>

#include "core/platform/paths.h"
#include "core/text/unicode.h"

namespace veltora::io {

void WriteReport::add(const WriteReport& other, std::string_view file) {
  for (const std::string& warning : other.warnings) {
    warnings.push_back(file.empty() ? warning : std::string(file) + "：" + warning);
  }
}

std::string warningLines(const WriteReport& report) {
  std::string lines;
  for (const std::string& warning : report.warnings) lines += "警告：" + warning + "\n";
  return lines;
}

std::string savedText(std::string_view message, const WriteReport& report) {
  std::string text(message);
  if (report.warnings.empty()) return text;
  text += "\n\n以下内容未能按原样写入：";
  // With 12 warnings, 10 are listed and the closing line counts the other 2; with exactly 10 there
  // is no closing line.
  const std::size_t shown = std::min(report.warnings.size(), kShownWarnings);
  for (std::size_t k = 0; k < shown; ++k) text += "\n" + report.warnings[k];
  if (shown < report.warnings.size()) text += "\n……另有 " + std::to_string(report.warnings.size() - shown) + " 条";
  return text;
}

WorkbookFormat workbookFormatFor(const std::filesystem::path& file, std::span<const NamedTable> sheets) {
  // A file named just ".xls" has an empty extension() and so becomes XLSX.
  if (text::asciiLower(platform::pathToUtf8(file.extension())) != ".xls") return WorkbookFormat::Xlsx;
  for (const NamedTable& sheet : sheets) {
    // The + 1 is the header row: 65535 data rows still fit, 65536 do not. One sheet too large
    // turns the whole workbook into XLSX.
    if (sheet.table.rowCount() + 1 > kMaxXlsRows || sheet.table.columnCount() > kMaxXlsColumns) {
      return WorkbookFormat::Xlsx;
    }
  }
  return WorkbookFormat::Xls;
}

WriteReport writeWorkbook(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                          const WorkbookOptions& options) {
  // `file` is passed on unchanged, so XLSX content can end up under an ".xls" name.
  return workbookFormatFor(file, sheets) == WorkbookFormat::Xls ? writeXls(file, sheets, options)
                                                                 : writeXlsx(file, sheets, options);
}

}  // namespace veltora::io
