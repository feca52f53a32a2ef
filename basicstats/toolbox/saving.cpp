/*
 * Rebuilds a table as one sheet for the workbook writer, and passes texts to the atomic file
 * writer.
 */
#include "basicstats/toolbox/saving.h"

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"

namespace veltora::basicstats {

using table::Column;
using table::Table;

io::WriteReport TOOLS_save_dict(const Table& data, const std::filesystem::path& file, const WriteProgress& progress) {
  Table sheet(data.rowCount());
  // Row labels are not a column of the table, so they are copied in as one, ahead of the data.
  sheet.append("", data.rowLabels());
  for (size_t position = 0; position < data.columnCount(); ++position) sheet.append(data.name(position), data.column(position));
  io::WorkbookOptions options;
  // Only columns the table has are named to the writer.
  for (const char* name : {"详细描述T", "报告编码"})
    if (data.has(name)) options.textColumns.push_back(name);
  options.progress = progress;
  const std::vector<io::NamedTable> sheets = {{kDictionarySheet, sheet}};
  return io::writeWorkbook(file, sheets, options);
}

void TOOLS_savetxt(const std::string& data, const std::filesystem::path& filename) {
  // An empty name is refused before the file system is touched.
  if (filename.empty()) throw Error("保存失败：没有文件名");
  platform::writeFileAtomically(filename, data);
}

}  // namespace veltora::basicstats
