// An import that finds nothing to import is a failed import: the one decision every import of the
// programs takes on the files a user chose, so that an empty file, a header alone or rows without a
// value never replace the table a program holds with an empty one. The import door (import.h)
// takes it for every entry that reads a user's table; files that cannot be read at all (no text,
// NUL bytes, a damaged workbook) are refused by the readers before this (read.h).
//
// Nothing to import means no value: a file holds something to import when one of its data cells
// holds a value. A missing cell holds none, and neither does a text that is empty or white space
// alone (spaces, tabs, the ideographic space …, as text::isPySpace has it): a CSV file of commas, a
// header above lines of commas or blanks, and a sheet of cells without values are empty files. An
// error cell (#N/A) is read as a missing value and holds none either.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::io {

// What an import read from one chosen file.
struct ImportedFile {
  std::filesystem::path path;
  bool header = false;   // a header cell holds a name
  std::size_t rows = 0;  // its data rows
  bool values = false;   // a data cell holds a value
};

// True when `text` holds something other than white space.
bool textHoldsValue(std::string_view text);
// True when a cell of `column` holds a value.
bool columnHoldsValue(const table::Column& column);

// What `table`, read from `path`, holds.
ImportedFile importedFile(const std::filesystem::path& path, const table::Table& table);
// A file of the column names `header` whose rows are still to come (addPiece).
ImportedFile importedFile(const std::filesystem::path& path, const std::vector<std::string>& header);
// A file read in pieces: each piece's rows (the pieces share the file's header) added to `file`.
void addPiece(ImportedFile& file, const table::Table& piece);

// Throws Error when none of `files` holds a value in a data cell, naming each file and what it holds:
//   文件 <path> 中没有可导入的数据：只有标题行，没有数据行
//   文件 <path> 中没有可导入的数据：只有标题行，数据行中没有任何值
//   文件 <path> 中没有可导入的数据：表格是空的，连标题行也没有
//   所选的 2 个文件中都没有可导入的数据：<path> 只有标题行，没有数据行；<path> 表格是空的，…
// Returns when one of them holds a value: files that hold nothing beside it add nothing, as a month
// without reports adds nothing to the months around it.
void refuseEmptyImport(std::span<const ImportedFile> files);

}  // namespace veltora::io
