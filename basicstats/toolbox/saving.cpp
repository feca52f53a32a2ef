#include "basicstats/toolbox/saving.h"

#include <algorithm>
#include <cctype>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"

namespace veltora::basicstats {

using table::Column;
using table::Table;

void TOOLS_save_dict(const Table& data, const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool xls = extension == ".xls";
  if (xls && (data.rowCount() + 1 > io::kMaxXlsRows || data.columnCount() + 1 > io::kMaxXlsColumns))
    throw Error("表格超出 .xls 工作表的上限（65535 行、255 列），请另存为 .xlsx");
  Table sheet(data.rowCount());
  sheet.append("", data.rowLabels());
  for (size_t position = 0; position < data.columnCount(); ++position) sheet.append(data.name(position), data.column(position));
  io::WorkbookOptions options;
  for (const char* name : {"详细描述T", "报告编码"})
    if (data.has(name)) options.textColumns.push_back(name);
  const std::vector<io::NamedTable> sheets = {{kDictionarySheet, sheet}};
  if (xls) {
    io::writeXls(file, sheets, options);
  } else {
    io::writeXlsx(file, sheets, options);
  }
}

void TOOLS_savetxt(const std::string& data, const std::filesystem::path& filename) {
  if (filename.empty()) throw Error("保存失败：没有文件名");
  platform::writeFileAtomically(filename, data);
}

}  // namespace veltora::basicstats
