// Saving tables and texts: a table as the one sheet "字典数据" with the row labels first (under an
// empty heading), 报告编码 and 详细描述T as text cells; a ".xls" name gets a real XLS workbook when the
// table fits an XLS sheet (65,535 rows and 255 columns besides the row labels), any other name or
// a larger table an XLSX workbook (io::writeWorkbook), returning the writer's report. A text as
// UTF-8. Both replace the file only once it is complete. The table is not changed. Throw Error with
// the cause; nothing is written then.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "core/io/write.h"
#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kDictionarySheet = "字典数据";

// Rows written so far and all rows, while an XLSX workbook is written (on the calling thread).
using WriteProgress = std::function<void(std::size_t done, std::size_t all)>;
VELTORA_SAVE_REPORT io::WriteReport TOOLS_save_dict(const table::Table& data, const std::filesystem::path& file,
                                                    const WriteProgress& progress = {});

void TOOLS_savetxt(const std::string& data, const std::filesystem::path& filename);

}  // namespace veltora::basicstats
