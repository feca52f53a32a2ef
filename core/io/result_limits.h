// The readers' limits (read.h) applied to tables that an operation widens: a result that a reader
// would refuse to read back is refused before it is built.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/io/read.h"

namespace veltora::io {

// Why a table of `rows` rows and `columns` columns would be beyond kMaxColumns or kMaxSheetCells,
// as the end of an error text ("结果将有 17005 列，超过 16384 列的上限"); nothing when it fits.
inline std::optional<std::string> tableSizeExcess(std::size_t rows, std::size_t columns) {
  if (columns > kMaxColumns) {
    return "结果将有 " + std::to_string(columns) + " 列，超过 " + std::to_string(kMaxColumns) + " 列的上限";
  }
  if (columns != 0 && rows > kMaxSheetCells / columns) {
    return "结果将有 " + std::to_string(rows) + " 行 × " + std::to_string(columns) + " 列，超过 " +
           std::to_string(kMaxSheetCells) + " 个单元格的上限";
  }
  return std::nullopt;
}

}  // namespace veltora::io
