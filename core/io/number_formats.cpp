/*
 * Tells whether a spreadsheet number format shows a date, a time or both, and turns serial day
 * numbers and date fields into date values. A format comes as a built-in id or as a code; a code
 * is scanned first for a plain yes or no, then again to find which parts it shows. A serial number
 * is split into days and milliseconds and handed to the field conversion, which falls back to text
 * where no date-time value can hold the result. No state is kept between calls.
 */
#include "core/io/number_formats.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/table/civil.h"

namespace veltora::io::detail {

bool builtinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

DateForm builtinDateForm(int id) {
  if (!builtinDateFormat(id)) return DateForm::None;
  // 14-17 m/d/yyyy, d-mmm-yy, d-mmm, mmm-yy; 18-21 and 45-47 times (46 elapsed); 22 date and time;
  // the East Asian ones: 27-31, 36, 50-54, 57, 58 dates (年月日), 32-35, 55, 56 times (时分秒).
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) || id == 57 ||
      id == 58)
    return DateForm::Date;
  if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47 || id == 55 || id == 56)
    return DateForm::Time;
  // Of the ids that pass the first test, only 22 and 46 get here.
  return DateForm::DateTime;
}

namespace {

// The length of the AM/PM marker ("AM/PM", "A/P", "上午/下午") at `i`, or 0.
size_t ampmAt(std::string_view code, size_t i) {
  for (const std::string_view marker : {std::string_view("AM/PM"), std::string_view("A/P"), std::string_view("上午/下午")}) {
    if (code.size() - i < marker.size()) continue;
    bool same = true;
    for (size_t k = 0; k < marker.size() && same; ++k) {
      const char c = code[i + k];
      // Only ASCII letters are raised to capitals, so "am/pm" matches while the bytes of the
      // Chinese marker are compared as they are.
      same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == marker[k];
    }
    if (same) return marker.size();
  }
  return 0;
}

}  // namespace

DateForm dateFormOfCode(std::string_view code) {
  if (!dateFormatCode(code)) return DateForm::None;
  // Only the first section counts: "yyyy;hh:mm" is a Date.
  code = code.substr(0, code.find(';'));
  bool date = false, time = false;
  // The field letters in order, with whether an "m" run is minutes decided from its neighbours.
  char previous = 0;        // the last field letter before the current one
  bool pendingMonth = false;  // an "m" run whose meaning waits for the next field letter
  auto field = [&](char letter) {
    // An "m" run means minutes after an hour or before seconds, and a month otherwise. In
    // "yyyy-mm-dd hh:mm" the first run waits until "d" makes it a month, and the second follows
    // "h" and is minutes. In "mm:ss" the "s" settles the waiting run as minutes, giving Time.
    if (pendingMonth) {
      if (letter == 's') time = true;
      else date = true;
      pendingMonth = false;
    }
    switch (letter) {
      case 'y':
      case 'd': date = true; break;
      case 'h':
      case 's': time = true; break;
      case 'm':
        if (previous == 'h') time = true;
        else pendingMonth = true;
        break;
      default: break;
    }
    previous = letter;
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      // What was found before an unclosed quote still decides the result.
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      // A bracket of only h, m or s letters is an elapsed time, as in "[h]:mm", and settles the
      // form at once. Others, such as "[Red]", are skipped whole so that their letters are not
      // taken for fields.
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return DateForm::DateTime;
      // Has to come before the letter test: the second "M" of "h AM/PM" would otherwise count as a
      // month and turn a Time into a DateTime.
      i = close;
    } else if (const size_t marker = ampmAt(code, i)) {
      time = true;
      i += marker - 1;
    } else {
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower == 'y' || lower == 'd' || lower == 'h' || lower == 's' || lower == 'm') {
        field(lower);
        while (i + 1 < code.size() && (code[i + 1] == c || code[i + 1] == lower)) ++i;  // the rest of a run
      }
    }
  }
  // No field followed the last "m" run, so it is a month, as in "mmm".
  if (pendingMonth) date = true;
  if (date && time) return DateForm::DateTime;
  if (date) return DateForm::Date;
  if (time) return DateForm::Time;
  return DateForm::DateTime;
}

// Looks for a field letter outside quotes, escapes and brackets in the first section. "General"
// has none, and the "d" in 0" days" is quoted, so both give false.
bool dateFormatCode(std::string_view code) {
  size_t semicolon = code.find(';');
  code = code.substr(0, semicolon);
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after a backslash, underscore or asterisk is a literal, a width or a fill,
      // never a field: "0\d" is no date.
      ++i;
    } else if (c == '[') {
      size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = close;
    } else {
      switch (c) {
        case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y': case 'h': case 'H':
        case 's': case 'S': return true;
        default: break;
      }
    }
  }
  return false;
}

// Returns false only for a year outside 1 to 9999, leaving `out` untouched. Otherwise `held` tells
// which member is filled, dateTime or text.
bool fromFields(int64_t year, unsigned month, unsigned day, int64_t nanosOfDay, FieldsDate& out) {
  if (year < 1 || year > 9999) return false;
  const int64_t seconds = nanosOfDay / 1000000000;
  const int64_t nanos = nanosOfDay % 1000000000;
  if (auto dt = table::dateTimeFromFields(year, month, day, static_cast<unsigned>(seconds / 3600),
                                          static_cast<unsigned>(seconds / 60 % 60),
                                          static_cast<unsigned>(seconds % 60), nanos)) {
    out.held = true;
    out.dateTime = *dt;
    return true;
  }
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(year),
                        month, day, static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                        static_cast<long long>(seconds % 60));
  // Text carries microseconds: half a second is written ".500000", and a remainder below 1000
  // nanoseconds is dropped.
  if (nanos / 1000) std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%06lld", static_cast<long long>(nanos / 1000));
  out.held = false;
  out.text = buffer;
  return true;
}

// The range test is phrased so that NaN fails it as well; such input returns the result as
// default-built.
SerialDate fromSerial(double serial, bool date1904) {
  SerialDate out;
  // Years 1 to 9999 lie within ±3.7 million days of either epoch; anything else is no date.
  if (!(serial > -1e7 && serial < 1e7)) return out;
  double day = std::floor(serial);
  // floor keeps the fraction from going negative: -0.25 splits into day -1 and 0.75.
  double fraction = serial - day;
  int64_t ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
  // A serial below one day is a time alone: 0.75 gives "18:00:00". One that rounds up to the full
  // 86400000 ms is left to the day branch.
  if (serial >= 0 && serial < 1 && ms < 86400000) {
    int64_t s = ms / 1000;
    char buffer[32];
    if (ms % 1000) {
      std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%06lld", (long long)(s / 3600),
                    (long long)(s / 60 % 60), (long long)(s % 60), (long long)(ms % 1000 * 1000));
    } else {
      std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", (long long)(s / 3600),
                    (long long)(s / 60 % 60), (long long)(s % 60));
    }
    out.kind = SerialDate::Kind::Time;
    out.text = buffer;
    return out;
  }
  int64_t days = static_cast<int64_t>(day);
  int64_t epoch;
  if (date1904) {
    epoch = table::civil::daysFromCivil(1904, 1, 1);
  } else {
    epoch = table::civil::daysFromCivil(1899, 12, 30);
    // From 61 on, the epoch of 30 December 1899 fits unchanged; below 60 a day is added, so that
    // serial 1 is 1 January 1900 (1 + 1 days after the epoch) and 59 is 28 February.
    if (serial > 0 && serial < 60) days += 1;  // the 1900 calendar's missing 29 February
  }
  // A fraction rounding up to a whole day moves to the next day.
  days += ms / 86400000;
  ms %= 86400000;
  // For example, 45356.5 gives 5 March 2024 with 43200000 ms, which is 12:00:00.
  const table::civil::Ymd ymd = table::civil::civilFromDays(epoch + days);
  FieldsDate date;
  if (!fromFields(ymd.year, ymd.month, ymd.day, ms * 1000000, date)) return out;
  if (date.held) {
    out.kind = SerialDate::Kind::DateTime;
    out.dateTime = date.dateTime;
  } else {
    out.kind = SerialDate::Kind::Text;
    out.text = std::move(date.text);
  }
  return out;
}

}  // namespace veltora::io::detail
