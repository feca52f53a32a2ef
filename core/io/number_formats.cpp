#include "core/io/number_formats.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/table/civil.h"

namespace veltora::io::detail {

namespace {
constexpr int64_t kNsPerDay = int64_t{86400} * 1000000000;
}  // namespace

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

SerialDate fromSerial(double serial, bool date1904) {
  SerialDate out;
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
    out.isTime = true;
    out.time = buffer;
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
  out.dateTime.ns = (epoch + days) * kNsPerDay + ms * 1000000;
  return out;
}

}  // namespace veltora::io::detail
