// Shared by the XLSX and XLS writers: how a table's cells become workbook cells. Internal to
// core/io.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/named_table.h"
#include "core/io/write.h"
#include "core/table/column.h"

namespace veltora::io::detail {

// Number formats of date cells.
inline constexpr const char* kDateFormat = "yyyy-mm-dd";
inline constexpr const char* kDateTimeFormat = "yyyy-mm-dd hh:mm:ss";

// True when every date of a DateTime column (missing ones aside) falls at midnight.
bool datesOnly(const table::Column& column);

// The workbook serial number of a date-time (days since 1899-12-30, with the fraction of the day),
// or nothing for a date before 1900-03-01, which the 1900 date system cannot hold faithfully.
std::optional<double> workbookSerial(int64_t nanoseconds);

// `text` made safe for a workbook cell: invalid UTF-8 replaced by U+FFFD and the result cut to
// kMaxCellTextLength UTF-16 units at a character boundary. Sets *cut when it was cut. Every other
// character stays: an XLS cell holds any, and the XLSX writer escapes those XML cannot carry.
std::string cellText(std::string_view text, bool* cut);

// True when cellText would give `text` back unchanged: valid UTF-8 and not longer than a cell
// holds. A quick test that lets a writer use such a text as it is.
bool isCleanCellText(std::string_view text);

// The same for headers, which need no cut report (their length is checked apart).
std::string validText(std::string_view text);

// True when XML 1.0 carries every character of valid UTF-8 `text` as it stands: no control
// character but tab, line feed and carriage return, and neither U+FFFE nor U+FFFF.
bool xmlCarries(std::string_view text);

// The warning for a cut text, naming the sheet, the row and the column; `row` counts workbook rows
// from 1 (the header is row 1).
std::string cutWarning(std::string_view sheet, std::size_t row, std::string_view column, std::size_t length);

// Checks the sheet names (see writeXlsx) and throws Error("<action> <file>: <cause>") otherwise.
void checkSheetNames(std::span<const NamedTable> sheets, const std::string& action, const std::string& file);

// Throws Error(failurePrefix + cause) for the first sheet of more than `maxRows` rows with its header
// row, or `maxColumns` columns, in a workbook of `format` ("XLSX", "XLS"): "工作表“S”有 N 行数据
// （另有标题行 1 行），XLSX 工作表最多 M 行（含标题行，即 M − 1 行数据）". `advice` ends the cause.
void checkSheetSizes(std::span<const NamedTable> sheets, const std::string& failurePrefix, std::string_view format,
                     std::size_t maxRows, std::size_t maxColumns, std::string_view advice = {});

// Which columns of `table` are written as text by `options`.
std::vector<bool> textColumnFlags(const table::Table& table, const WorkbookOptions& options);

// The length of a UTF-8 text in UTF-16 units.
std::size_t utf16Length(std::string_view text);

}  // namespace veltora::io::detail
