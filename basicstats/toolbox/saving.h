// Saving tables and texts: a table as the one sheet "字典数据" with the row labels first (under an
// empty heading), 报告编码 and 详细描述T as text cells; a ".xls" name gets a real XLS workbook, any
// other name XLSX. A text as UTF-8. Both replace the file only once it is complete. The table is
// not changed. Throw Error with the cause; nothing is written then.
#pragma once

#include <filesystem>
#include <string>

#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kDictionarySheet = "字典数据";

// Throws Error naming the limit and ".xlsx" when a ".xls" name is asked for a table beyond one XLS
// sheet (65,535 rows or 255 columns besides the row labels).
void TOOLS_save_dict(const table::Table& data, const std::filesystem::path& file);

void TOOLS_savetxt(const std::string& data, const std::filesystem::path& filename);

}  // namespace veltora::basicstats
