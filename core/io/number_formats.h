// Number formats and date serials shared by the workbook readers (internal to core/io).
#pragma once

#include <string>
#include <string_view>

#include "core/table/dates.h"

namespace veltora::io::detail {

// Built-in number formats that show dates or times: the standard ones and those of the Chinese,
// Japanese and Korean locales, which Excel writes without a format code.
bool builtinDateFormat(int id);

// A format code shows a date or time when, outside quoted texts, escapes and bracketed sections
// other than elapsed-time ones, its first section uses a day, month, year, hour or second letter.
bool dateFormatCode(std::string_view code);

// Cells with a date format hold days since the workbook's epoch. A value below one day is a time
// of day; it becomes the text "HH:MM:SS" as the table library shows a time.
struct SerialDate {
  bool isTime = false;
  table::DateTime dateTime;
  std::string time;
};

SerialDate fromSerial(double serial, bool date1904);

}  // namespace veltora::io::detail
