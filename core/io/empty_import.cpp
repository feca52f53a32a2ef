/*
 * Finds out whether an import brought in any value, and throws one Error saying what the files
 * held when none did. Each file's record starts from its column names, takes in its tables piece
 * by piece, and is judged together with the others at the end. refuseEmptyImport must therefore
 * run after the last addPiece, and a single file with a value lets the whole set through.
 */
#include "core/io/empty_import.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/io/missing_marks.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/text/pyformat.h"
#include "core/text/unicode.h"

namespace veltora::io {

namespace {

// Asked only about files without a value, so a nonzero row count here means rows of blanks.
std::string holds(const ImportedFile& file) {
  if (!file.header) return "表格是空的，连标题行也没有";
  return file.rows == 0 ? "只有标题行，没有数据行" : "只有标题行，数据行中没有任何值";
}

// The readers name a column whose header cell holds nothing "Unnamed: N" after its position.
bool namesAHeaderCell(const std::string& name, std::size_t position) {
  // At position 2, "Unnamed: 2" counts as an empty header cell; at position 0 the same text is a
  // real name.
  return name != "Unnamed: " + std::to_string(position) && textHoldsValue(name);
}

}  // namespace

bool textHoldsValue(std::string_view text) { return !text::strip(text).empty(); }

// Header names skip the mark test: a not-available mark is nothing in a cell but still names a
// column.
bool cellTextHoldsValue(std::string_view text) { return !isNotAvailableMark(text) && textHoldsValue(text); }

bool columnHoldsValue(const table::Column& column) {
  using table::ColumnType;
  const std::size_t rows = column.size();
  switch (column.type()) {
    case ColumnType::Text: {
      // Each distinct text is looked at once, when a row first holds it.
      const table::TextDictionary& dictionary = column.dictionary();
      std::vector<char> blank(dictionary.size());  // 1: looked at, white space alone
      const table::CodeReader codes = column.codeReader();
      for (std::size_t row = 0; row < rows; ++row) {
        const std::uint32_t code = codes[row];
        // The missing code is tested first because it is no index into `blank`.
        if (code == table::Column::kMissingCode || blank[code]) continue;
        if (cellTextHoldsValue(dictionary.at(code))) return true;
        blank[code] = 1;
      }
      return false;
    }
    case ColumnType::Object:
      for (const table::Cell& cell : column.cells()) {
        if (cell.isNa()) continue;
        // A cell that is neither missing nor text counts as a value, even a zero.
        if (!cell.isText() || cellTextHoldsValue(cell.asText())) return true;
      }
      return false;
    default:
      for (std::size_t row = 0; row < rows; ++row) {
        if (!column.isNa(row)) return true;
      }
      return false;
  }
}

ImportedFile importedFile(const std::filesystem::path& path, const table::Table& table) {
  ImportedFile file = importedFile(path, table.names());
  addPiece(file, table);
  return file;
}

ImportedFile importedFile(const std::filesystem::path& path, const std::vector<std::string>& header) {
  ImportedFile file{path};
  for (std::size_t position = 0; position < header.size() && !file.header; ++position) {
    file.header = namesAHeaderCell(header[position], position);
  }
  return file;
}

void addPiece(ImportedFile& file, const table::Table& piece) {
  file.rows += piece.rowCount();
  // Once a value is found, later pieces add only their row counts.
  for (std::size_t position = 0; position < piece.columnCount() && !file.values; ++position) {
    file.values = columnHoldsValue(piece.column(position));
  }
}

void refuseEmptyImport(std::span<const ImportedFile> files) {
  // An empty list returns here too, so front() below has an element.
  if (files.empty() || std::any_of(files.begin(), files.end(), [](const ImportedFile& f) { return f.values; })) return;
  if (files.size() == 1) {
    throw Error("文件 " + platform::pathToUtf8(files.front().path) + " 中没有可导入的数据：" + holds(files.front()));
  }
  std::string each;
  for (const ImportedFile& file : files.first(std::min(files.size(), kNamedEmptyFiles))) {
    each += (each.empty() ? "" : "；") + platform::pathToUtf8(file.path) + " " + holds(file);
  }
  if (files.size() > kNamedEmptyFiles) {
    each += "；另有 " + text::groupedDigits(files.size() - kNamedEmptyFiles) + " 个文件也没有可导入的数据";
  }
  throw Error("所选的 " + text::groupedDigits(files.size()) + " 个文件中都没有可导入的数据：" + each);
}

}  // namespace veltora::io
