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
  if (nanos / 1000) std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%06lld", static_cast<long long>(nanos / 1000));
  out.held = false;
  out.text = buffer;
  return true;
}

SerialDate fromSerial(double serial, bool date1904) {
  SerialDate out;
  // Years 1 to 9999 lie within ±3.7 million days of either epoch; anything else is no date.
  if (!(serial > -1e7 && serial < 1e7)) return out;
  double day = std::floor(serial);
  double fraction = serial - day;
  int64_t ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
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
    if (serial > 0 && serial < 60) days += 1;  // the 1900 calendar's missing 29 February
  }
  // A fraction rounding up to a whole day moves to the next day.
  days += ms / 86400000;
  ms %= 86400000;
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
