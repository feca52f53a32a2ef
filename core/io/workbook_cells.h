// Shared by the XLSX and XLS writers: how a table's cells become workbook cells. Internal to
// core/io.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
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

// What a writer gathers, while it writes, of the cells it cannot write as they were, and turns into
// its report once the file is written (write.h: one line per sheet, column and kind). `sheet` and
// `column` are positions; `row` counts the sheet's rows from 1, the header row being row 1. Blocks
// of rows written apart each gather their own, merged in row order.
class LossTally {
 public:
  // A text of `length` UTF-16 units, cut to kMaxCellTextLength.
  void cutText(std::size_t sheet, std::size_t column, std::size_t row, std::size_t length);
  // A whole number written as the nearest double, which is another number.
  void roundedInteger(std::size_t sheet, std::size_t column, std::size_t row, int64_t value);
  // A text that lost its NUL characters.
  void droppedNul(std::size_t sheet, std::size_t column, std::size_t row);
  // Adds the tally of rows after this one's.
  void merge(const LossTally& later);

  // The report's lines; `sheets` give the names (an empty sheet name, as of a CSV file, names the
  // column alone).
  WriteReport report(std::span<const NamedTable> sheets) const;

 private:
  enum class Kind : uint8_t { CutText, RoundedInteger, DroppedNul };
  struct Entry {
    std::size_t count = 0;
    std::size_t firstRow = 0;
    int64_t first = 0;  // the first cell's text length or whole number
  };
  void add(std::size_t sheet, std::size_t column, Kind kind, std::size_t row, int64_t first);
  std::map<std::tuple<std::size_t, std::size_t, Kind>, Entry> entries_;
};

// True when the double nearest to `value` is another number (beyond 2^53 only).
inline bool changedAsDouble(int64_t value) {
  constexpr int64_t kExact = int64_t{1} << 53;
  if (value >= -kExact && value <= kExact) return false;
  const double nearest = static_cast<double>(value);
  // 2^63 itself has no int64_t.
  return nearest >= 9223372036854775808.0 || static_cast<int64_t>(nearest) != value;
}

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
