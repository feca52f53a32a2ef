// Reading tables from files. The format is found from the file's content, not its name: a ZIP
// archive holding xl/workbook.xml is an XLSX workbook, one holding word/document.xml a Word
// document, an OLE2 compound file an XLS workbook (or an encrypted, password-protected XLSX
// workbook), anything else text (CSV). But a file named as an XLSX workbook (".xlsx", ".xlsm", any
// case) whose content is no ZIP archive is refused as a damaged workbook ("文件名是 Excel 工作簿，
// 内容却不是"), never read as text.
//
// Tables come out as the source tool's table library reads them: the first row is the header (an
// empty header cell gives "Unnamed: N", a repeated name "X.1", "X.2", …), trailing empty rows and
// columns are dropped, empty cells are missing, and column types are inferred from the cells as
// Column::fromCells does. A CSV file is one table (see csv_reader.h for its typing).
//
// Workbook cells: a number without a fraction is a whole number; a number whose cell format shows
// a date (built-in formats 14–22 and 45–47, the Chinese-locale date formats 27–36 and 50–58, and
// custom formats with day, month, year, hour or second fields) is a date-time, or the text
// "HH:MM:SS" when it is a time of day alone (below one day), or the date-time's own text
// ("9999-12-31 00:00:00") when a date-time cannot hold it (before 1677-09-21 or after 2262-04-11);
// a whole number too long for 64 bits keeps its digits as text, and whole numbers beyond 2^53 are
// never rounded through a float64 column; an error cell (#N/A, #DIV/0!, …) is
// missing; an empty text is missing; any other text stays text exactly as stored, so long digit
// strings and marks such as "NA" are never turned into numbers or missing values.
//
// Every failure a user can meet (missing or unreadable file, damaged or encrypted workbook, no
// sheets, unknown sheet, undecodable text, a file that is no spreadsheet or text at all, a sheet
// beyond the limits below) throws veltora::Error naming the file and the problem; nothing is
// returned half-read. Functions keep no state and may run on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/named_table.h"
#include "core/io/read_options.h"
#include "core/io/read_pass.h"
#include "core/table/table.h"

namespace veltora::io {

// Limits that keep the work bounded by the data a file holds. A sheet or CSV file wider than
// kMaxColumns columns (the workbook format's own limit) is refused, and so is one whose table would
// hold more than kMaxSheetCells cells: data rows × columns, the empty cells between and around the
// cells present included (a lone cell at the far corner of a worksheet stands for a million rows
// by 16,384 columns). 2^28 cells is a full-height worksheet 256 columns wide, about 2 GiB of
// 8-byte values. Cells without a value cost no more than the inflating of their bytes: a few
// megabytes of archive that inflate to a gigabyte of empty cells are read to their end in about the
// time the inflating takes, and give the table whatever the sheet holds besides them.
constexpr size_t kMaxColumns = 16384;
constexpr size_t kMaxSheetCells = size_t{1} << 28;

enum class FileFormat { Xlsx, Docx, Xls, Text };

// The format of the file's content. Throws Error when the file cannot be opened; a password-
// protected XLSX workbook (an OLE2 file with an encrypted package) throws too, and so does content
// that is no ZIP archive under an XLSX workbook's name.
FileFormat detectFormat(const std::filesystem::path& path);

// The readers take a ReadPass first (read_pass.h): the programs read a table file through its doors,
// a file a user chose through io::TableImport (import.h), a workbook of their own through
// io::OwnFiles (own_files.h).

// The sheet names of a workbook in workbook order; a CSV file has one sheet named after the file
// (its name without the extension). A Word document is refused.
std::vector<std::string> sheetNames(ReadPass pass, const std::filesystem::path& path);

// The first sheet (a CSV file: the file).
table::Table readSheet(ReadPass pass, const std::filesystem::path& path, const ReadOptions& options = {});
// The sheet of that exact name; Error when there is none.
table::Table readSheet(ReadPass pass, const std::filesystem::path& path, std::string_view sheetName,
                       const ReadOptions& options = {});
// The sheet at that 0-based position; Error when there is none.
table::Table readSheet(ReadPass pass, const std::filesystem::path& path, size_t sheetIndex,
                       const ReadOptions& options = {});
// The sheet chosen, by position or by name as above.
table::Table readChosenSheet(ReadPass pass, const std::filesystem::path& path, const SheetChoice& sheet,
                             const ReadOptions& options = {});
// Every sheet in workbook order.
std::vector<NamedTable> readAllSheets(ReadPass pass, const std::filesystem::path& path,
                                      const ReadOptions& options = {});

}  // namespace veltora::io
