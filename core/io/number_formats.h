// Number formats and date serials shared by the workbook readers (internal to core/io).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/table/dates.h"

namespace veltora::io::detail {

// What a number format shows of a date: nothing (a plain number), a date with a time of day (or
// an elapsed time), a calendar date alone, or a time of day alone. Kept one byte per cell format.
enum class DateForm : uint8_t { None, DateTime, Date, Time };

// Built-in number formats that show dates or times: the standard ones and those of the Chinese,
// Japanese and Korean locales, which Excel writes without a format code.
bool builtinDateFormat(int id);
DateForm builtinDateForm(int id);

// A format code shows a date or time when, outside quoted texts, escapes and bracketed sections
// other than elapsed-time ones, its first section uses a day, month, year, hour or second letter.
bool dateFormatCode(std::string_view code);
// Which of them: a date alone when the section has day, month or year fields and no hour, minute,
// second or AM/PM field; a time alone the other way round; "m" is minutes right after an hour or
// right before a second field, else a month. An elapsed-time section ("[h]:mm") is DateTime.
DateForm dateFormOfCode(std::string_view code);

// Cells with a date format hold days since the workbook's epoch. A value below one day is a time
// of day; it becomes the text "HH:MM:SS" as the table library shows a time. A date a DateTime
// cannot hold (before 1677-09-21 or after 2262-04-11, "9999-12-31" among them) becomes its own
// text "YYYY-MM-DD HH:MM:SS[.ffffff]", as the table library keeps a date-time it cannot hold as
// a timestamp. A value that is no date of years 1 to 9999 at all stays a number.
struct SerialDate {
  enum class Kind { DateTime, Time, Text, Number } kind = Kind::Number;
  table::DateTime dateTime;  // DateTime
  std::string text;          // Time and Text
};

SerialDate fromSerial(double serial, bool date1904);

// The date-time of those fields as a DateTime when one can hold it, else as its text
// "YYYY-MM-DD HH:MM:SS[.ffffff]"; nothing when the year is not 1 to 9999. Fields are valid.
struct FieldsDate {
  bool held = false;
  table::DateTime dateTime;
  std::string text;
};
bool fromFields(int64_t year, unsigned month, unsigned day, int64_t nanosOfDay, FieldsDate& out);

}  // namespace veltora::io::detail
