// Calendar arithmetic shared by the table sources (internal): proleptic Gregorian days since
// 1970-01-01 and back. Not part of the public interface.
#pragma once

#include <cstdint>

#include "core/table/cell.h"

namespace veltora::table::civil {

inline int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01: era 4, day 135,080 of the era, 584,388 + 135,080 - 719,468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Ymd {
  int64_t year;
  unsigned month;
  unsigned day;
};

inline Ymd civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

inline bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

inline unsigned daysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the array directly.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Floor division for day numbers of negative times.
inline int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division cuts towards zero, so -1 / 86,400 gives 0 and is stepped down to -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace veltora::table::civil
