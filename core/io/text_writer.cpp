/*
 * Lays one table row out as text, a name and a value per column, and hands the whole string to an
 * atomic file write.
 */
#include <string>

#include "core/io/write.h"
#include "core/platform/files.h"

namespace veltora::io {

std::string recordText(const table::Table& table, std::size_t row, std::string_view lineBreak) {
  std::string out;
  for (std::size_t column = 0; column < table.columnCount(); ++column) {
    out += table.name(column);
    out += "：";
    out += table.column(column).text(row);
    // The last column gets a break too; a table without columns gives empty text.
    out += lineBreak;
  }
  return out;
}

void writeRecordText(const std::filesystem::path& file, const table::Table& table, std::size_t row,
                     std::string_view lineBreak, platform::LeftoverSweeps* sweeps) {
  platform::writeFileAtomically(file, recordText(table, row, lineBreak), platform::FileAccess::Default, sweeps);
}

}  // namespace veltora::io
