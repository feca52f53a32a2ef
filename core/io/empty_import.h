// An import that finds nothing to import is a failed import: the one decision every import of the
// programs takes on the files a user chose (tarnix's 载入文件 and batch import into a database,
// brenvo's 导入数据, holvane's import), so that an empty file, a header alone or a sheet without a
// value never replaces the table a program holds with an empty one. Files that cannot be read at
// all (no text, NUL bytes, a damaged workbook) are refused by the readers before this (read.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "core/table/table.h"

namespace veltora::io {

// What an import read from one chosen file.
struct ImportedFile {
  std::filesystem::path path;
  std::size_t columns = 0;  // the columns of its header (0: not even a header)
  std::size_t rows = 0;     // its data rows
};

// Throws Error when none of `files` holds a data row, naming each file and what it holds:
//   文件 <path> 中没有可导入的数据：只有标题行，没有数据行
//   文件 <path> 中没有可导入的数据：表格是空的，连标题行也没有
//   所选的 2 个文件中都没有可导入的数据：<path> 只有标题行，没有数据行；<path> 表格是空的，…
// Returns when one of them holds a row: files that hold nothing beside it add nothing, as a month
// without reports adds nothing to the months around it.
void refuseEmptyImport(std::span<const ImportedFile> files);

// The same for the tables read from `paths`, one each in the same order.
void refuseEmptyImport(std::span<const std::filesystem::path> paths, std::span<const table::Table> tables);

}  // namespace veltora::io
