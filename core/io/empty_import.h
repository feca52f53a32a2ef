// An import that finds nothing to import is a failed import: the one decision every import of the
// programs takes on the files a user chose, so that an empty file, a header alone or rows without a
// value never replace the table a program holds with an empty one. The import door (import.h)
// takes it for every entry that reads a user's table; files that cannot be read at all (no text,
// NUL bytes, a damaged workbook) are refused by the readers before this (read.h).
//
// Nothing to import means no value: a file holds something to import when one of its data cells
// holds a value. A missing cell holds none, and neither does a text that is empty or white space
// alone (spaces, tabs, the ideographic space …, as text::isPySpace has it), nor one of the marks
// that stand for no value ("NA", "nan", "NULL", "None", "#N/A", …: missing_marks.h), whichever
// door reads it (a CSV file read whole reads them as missing cells, read in pieces it keeps them
// as texts, a workbook or a JSON table keeps them as texts): a CSV file of commas, a header above
// lines of commas, blanks or such marks, and a sheet of cells without values are empty files. An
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
// True when `text`, a data cell's text, holds a value: something other than white space, and not a
// mark of no value.
bool cellTextHoldsValue(std::string_view text);
// True when a cell of `column` holds a value.
bool columnHoldsValue(const table::Column& column);

// What `table`, read from `path`, holds.
ImportedFile importedFile(const std::filesystem::path& path, const table::Table& table);
// A file of the column names `header` whose rows are still to come (addPiece).
ImportedFile importedFile(const std::filesystem::path& path, const std::vector<std::string>& header);
// A file read in pieces: each piece's rows (the pieces share the file's header) added to `file`.
void addPiece(ImportedFile& file, const table::Table& piece);

// Throws Error when none of `files` holds a value in a data cell, naming the file and what it holds,
// or for several the first kNamedEmptyFiles of them and how many more there are (so that the box
// fits a screen however many files were chosen):
//   文件 <path> 中没有可导入的数据：只有标题行，没有数据行
//   文件 <path> 中没有可导入的数据：只有标题行，数据行中没有任何值
//   文件 <path> 中没有可导入的数据：表格是空的，连标题行也没有
//   所选的 2 个文件中都没有可导入的数据：<path> 只有标题行，没有数据行；<path> 表格是空的，…
//   所选的 1,000 个文件中都没有可导入的数据：<path> …；<path> …；<path> …；另有 997 个文件也没有
//   可导入的数据
// Returns when one of them holds a value: files that hold nothing beside it add nothing, as a month
// without reports adds nothing to the months around it.
inline constexpr std::size_t kNamedEmptyFiles = 3;
void refuseEmptyImport(std::span<const ImportedFile> files);

}  // namespace veltora::io
