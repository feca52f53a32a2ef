// Writing tables to files: XLSX and XLS workbooks, CSV and plain-text record files.
//
// Every writer builds the whole file aside and moves it into place only when it is complete, so a
// failed write leaves neither a partial file nor a changed old file. Failures throw veltora::Error
// naming the file (and sheet where it applies). Thread-safe: calls on different files are
// independent; the tables are only read.
//
// Cells in the workbooks: whole and decimal numbers as numbers, booleans as booleans, date-times as
// numbers with a date format ("yyyy-mm-dd" for a column whose dates all fall at midnight, else
// "yyyy-mm-dd hh:mm:ss"), texts as texts; missing values and None as empty cells; an infinite
// number as the text "inf" or "-inf" (a workbook has no number for it); lists and mappings as their
// text form. The first row holds the column names; row labels are not written.
// What is written reads back as it was (through read.h), but where the format cannot hold it: a
// decimal comes back bit for bit and a whole number of an integer column (or cell) digit for digit
// in XLSX; in XLS a whole number beyond 2^53 comes back as the nearest double (reported). Texts keep
// every character (XLSX writes those XML cannot carry, and a "_" that would begin one, as "_xHHHH_"
// escapes); invalid UTF-8 becomes U+FFFD, and a text beyond kMaxCellTextLength is cut (reported).
// A date-time column whose times are all 00:00 is written with the date format and reads back as
// a column of dates.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/named_table.h"
#include "core/table/table.h"

namespace veltora::platform {
class LeftoverSweeps;
}  // namespace veltora::platform

namespace veltora::io {

// The most characters (UTF-16 units) a workbook cell holds; longer texts are cut to it.
inline constexpr std::size_t kMaxCellTextLength = 32767;
// XLS (BIFF8) sheet limits; the row limit counts the header row.
inline constexpr std::size_t kMaxXlsRows = 65536;
inline constexpr std::size_t kMaxXlsColumns = 256;
// XLSX sheet limits; the row limit counts the header row.
inline constexpr std::size_t kMaxXlsxRows = 1048576;
inline constexpr std::size_t kMaxXlsxColumns = 16384;

struct WorkbookOptions {
  // Columns (by name, in every sheet) whose cells are written as text cells in their text form
  // (core/table textForm), whatever their type; missing cells stay empty.
  std::vector<std::string> textColumns;
  // Called on the calling thread as the rows go to the file: rows written so far and all rows of
  // all sheets (XLSX only).
  std::function<void(std::size_t done, std::size_t all)> progress = {};
};

// In the programs a save's report cannot be dropped: core/platform/forbidden_calls.h, which every
// source of the programs includes first, defines VELTORA_PROGRAM_SOURCE, and there a call that
// ignores a WriteReport, casts it to void or keeps it in a variable that is never read fails to
// compile (the programs' flags make these warnings errors; tests/source_checks tries the ways round).
// VELTORA_SAVE_REPORT marks every function that returns one, here and in the programs.
#ifdef VELTORA_PROGRAM_SOURCE
#define VELTORA_SAVE_REPORT_TYPE [[nodiscard, gnu::warn_unused]]
#define VELTORA_SAVE_REPORT [[gnu::warn_unused_result]]
#else
#define VELTORA_SAVE_REPORT_TYPE
#define VELTORA_SAVE_REPORT
#endif

// What a writer reports besides success: what it could not write as it was, one line per sheet,
// column and kind (in that order), naming the column, counting its cells and giving the row of the
// first (rows counted from 1, the header row being row 1):
//   a text over kMaxCellTextLength characters, cut to it (workbooks);
//   a whole number beyond 2^53 of an integer column or cell, written as the nearest double (XLS);
//   a NUL character, left out (CSV).
// Every save tells the user these lines after the file is written (core/ui/save_report.h).
struct VELTORA_SAVE_REPORT_TYPE WriteReport {
  std::vector<std::string> warnings;

  // Adds the warnings of another file of the same save, each after that file's name when given
  // ("<file>：<warning>").
  void add(const WriteReport& other, std::string_view file = {});
};

// The warnings as console or log lines: "警告：<warning>" each, every line ending with "\n"; empty
// when there are none.
std::string warningLines(const WriteReport& report);

// The text of the box that follows a save: `message`, then, when the writer could not write
// everything as it was, a blank line, "以下内容未能按原样写入：" and the warnings one a line (the
// first kShownWarnings, then "……另有 N 条" for the others, which the console lines list).
inline constexpr std::size_t kShownWarnings = 10;
std::string savedText(std::string_view message, const WriteReport& report);

// Writes the tables as the sheets of an XLSX workbook, in order, replacing `file`; the rows are
// turned into the sheet's XML and compressed on the process's worker threads. Sheet names must
// be valid workbook sheet names (1 to 31 characters, none of []:*?/\, not beginning or ending with
// "'", no two equal ignoring case); a sheet over kMaxXlsxRows rows or kMaxXlsxColumns columns is
// refused before anything is written.
VELTORA_SAVE_REPORT WriteReport writeXlsx(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                      const WorkbookOptions& options = {});

// Writes the tables as the sheets of an XLS (Excel 97-2003, BIFF8) workbook, replacing `file`. Same
// sheet-name rules as writeXlsx; a sheet over kMaxXlsRows rows (header row included) or
// kMaxXlsColumns columns is refused with an Error naming the limit before anything is written.
VELTORA_SAVE_REPORT WriteReport writeXls(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                     const WorkbookOptions& options = {});

// The workbook a save under `file`'s name gets: an XLS workbook for a ".xls" name (any case) when
// every sheet fits an XLS sheet (kMaxXlsRows rows with the header row, kMaxXlsColumns columns), an
// XLSX workbook otherwise (a longer or wider table under a ".xls" name too, so that no save is
// refused for its size). The programs save tables through this.
enum class WorkbookFormat { Xls, Xlsx };
WorkbookFormat workbookFormatFor(const std::filesystem::path& file, std::span<const NamedTable> sheets);
VELTORA_SAVE_REPORT WriteReport writeWorkbook(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                          const WorkbookOptions& options = {});

// The bytes of an XLS workbook of these sheets (what writeXls writes), for packers that put the
// workbook inside another file, and its report in `report`. `label` names the workbook in error
// messages.
std::string xlsBytes(std::span<const NamedTable> sheets, const WorkbookOptions& options,
                     std::string_view label, WriteReport& report);

// CSV as the table library writes it: UTF-8 without a byte-order mark, "," between fields, a header
// line of the column names, "\n" after every line, no row labels. A field holding ",", a double
// quote, "\r" or "\n" is enclosed in double quotes with its quotes doubled. Cells are written in
// their text form (Column::text: whole numbers as their digits, decimals in their shortest form
// that reads back to the same double), missing values and None as empty fields, and a date-time
// column whose dates all fall at midnight as dates only ("2024-03-05"). A NUL character is left
// out (reported in `report`): a file holding one is no text to the readers.
std::string csvText(const table::Table& table, WriteReport& report);
VELTORA_SAVE_REPORT WriteReport writeCsv(const std::filesystem::path& file, const table::Table& table);

// One row of a table as a text record: one line per column in table order, the column name, the
// full-width colon "：" and the cell's text form (Column::text: a missing value "nan", a missing
// date "NaT", None "None"), every line ending with `lineBreak`.
std::string recordText(const table::Table& table, std::size_t row, std::string_view lineBreak = "\n");
// Writes recordText(table, row, lineBreak) to `file` (UTF-8, no byte-order mark), replacing it; a
// run that writes many records into a folder shares `sweeps` (platform::LeftoverSweeps).
void writeRecordText(const std::filesystem::path& file, const table::Table& table, std::size_t row,
                     std::string_view lineBreak = "\n", platform::LeftoverSweeps* sweeps = nullptr);

}  // namespace veltora::io
