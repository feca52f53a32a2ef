/*
 * Turns text and calendar fields into nanosecond date-times and back, and groups date-times into
 * days, months, quarters or years. Both parsers gather what they read in a Fields and pass it to
 * build, which checks the calendar and leaves the arithmetic to dateTimeFromFields. Text of an
 * unaccepted form, or naming no real date, gives nullopt, while a real date outside the 64-bit
 * span throws an Error, so callers of the parsers must expect both. Periods are plain integers,
 * consecutive within a kind: periodOf produces them, periodText turns them back into labels, and
 * periodCounts relies on both to fill gaps.
 */
#include "core/table/dates.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/table/civil.h"
#include "core/text/excerpt.h"

namespace veltora::table {

namespace {

// What a parser has read so far. The year starts at -1, which build rejects, so a format without a
// year yields no date; month and day start at 1 and the time at zero, so leaving those out means
// the first day and midnight.
struct Fields {
  int64_t year = -1;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
};

// The span in whole seconds, so that both dates the message names are accepted and the second
// before the first one and after the last one are not.
[[noreturn]] void outOfRange(std::string_view text) {
  throw Error("日期 '" + text::boundedExcerpt(text) + "' 超出可处理的范围（1677-09-21 00:12:44 至 2262-04-11 23:47:16）");
}

// The date-time of valid fields; nothing when they name no real date; an Error naming `text` when
// the date is real but a DateTime cannot hold it.
std::optional<DateTime> build(const Fields& f, std::string_view text) {
  if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12) return std::nullopt;
  if (f.day < 1 || f.day > civil::daysInMonth(f.year, f.month)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  std::optional<DateTime> dt = dateTimeFromFields(f.year, f.month, f.day, f.hour, f.minute, f.second, f.nanos);
  // The fields were found valid above, so a failure here can only mean that the date lies outside
  // the span.
  if (!dt) outOfRange(text);
  return dt;
}

// The day number and the nanoseconds into that day, without overflow at either end of the span.
void splitDay(int64_t ns, int64_t& day, int64_t& rest) {
  day = ns / kNsPerDay;
  rest = ns % kNsPerDay;
  // Division truncates toward zero, so a negative remainder is moved to the day before: -1 ns
  // gives day 0 and rest -1, then day -1 and the last nanosecond of that day. The rest therefore
  // always lies in [0, kNsPerDay).
  if (rest < 0) {
    --day;
    rest += kNsPerDay;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads between `minDigits` and `maxDigits` digits (as many as there are, greedily).
bool readNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits, int64_t& out) {
  size_t n = 0;
  int64_t v = 0;
  while (pos + n < text.size() && n < maxDigits && isDigit(text[pos + n])) {
    v = v * 10 + (text[pos + n] - '0');
    ++n;
  }
  // On failure neither `pos` nor `out` is touched, so a caller may try another form from the same
  // place.
  if (n < minDigits) return false;
  pos += n;
  out = v;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Advances `pos` only on a match, which lets callers use it for optional parts by ignoring the
// result. `pos` must not be past the end of `text`, or substr throws.
bool consume(std::string_view text, size_t& pos, std::string_view literal) {
  if (text.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  return true;
}

// Optional time part: hh:mm[:ss[.fraction]] at `pos`, which must reach the end.
bool readTime(std::string_view text, size_t pos, Fields& f) {
  // `pos` is passed by value: the caller learns only whether the whole remainder was accepted. No
  // remainder at all is a date without a time. The ranges of hour, minute and second are left to
  // build.
  if (pos == text.size()) return true;
  if (text[pos] != ' ' && text[pos] != 'T') return false;
  ++pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  int64_t h, m, s = 0;
  if (!readNumber(text, pos, 1, 2, h) || !consume(text, pos, ":") || !readNumber(text, pos, 2, 2, m)) return false;
  if (consume(text, pos, ":")) {
    if (!readNumber(text, pos, 2, 2, s)) return false;
    if (consume(text, pos, ".")) {
      int64_t frac = 0;
      size_t digits = 0;
      while (pos < text.size() && isDigit(text[pos])) {
        // Digits after the ninth are read but dropped, so finer fractions are cut off, not
        // rounded. Shorter ones are scaled up below: ".25" gives 25, then seven zeros, 250000000
        // ns.
        if (digits < 9) {
          frac = frac * 10 + (text[pos] - '0');
          ++digits;
        }
        ++pos;
      }
      if (digits == 0) return false;
      while (digits++ < 9) frac *= 10;
      f.nanos = frac;
    }
  }
  f.hour = static_cast<unsigned>(h);
  f.minute = static_cast<unsigned>(m);
  f.second = static_cast<unsigned>(s);
  return pos == text.size();
}

}  // namespace

// Checks only that the result fits, not that the fields name a real date; the parsers have build
// do that first. Nullopt here means out of span.
std::optional<DateTime> dateTimeFromFields(int64_t year, unsigned month, unsigned day, unsigned hour,
                                           unsigned minute, unsigned second, int64_t nanos) {
  // Far outside the span the day number alone says so (and stays clear of overflow below).
  if (year < 1600 || year > 2300) return std::nullopt;
  const int64_t days = civil::daysFromCivil(year, month, day);
  const int64_t ofDay =
      (static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * kNsPerSecond + nanos;
  // Before 1970 the time of day is counted back from the next midnight: the first day of the span
  // starts after midnight, so its midnight alone would not fit.
  const int64_t midnight = days < 0 ? days + 1 : days;
  // 1969-12-31 18:00 is day -1: its midnight becomes day 0 and the time of day becomes 18 h - 24
  // h, so the sum is -6 h, the same instant as counting from day -1.
  const int64_t sinceMidnight = days < 0 ? ofDay - kNsPerDay : ofDay;
  int64_t ns;
  // The smallest 64-bit value fits but is refused, because a DateTime column would read it as a
  // missing cell.
  if (__builtin_mul_overflow(midnight, kNsPerDay, &ns) || __builtin_add_overflow(ns, sinceMidnight, &ns) ||
      ns == Column::kNaT) {
    return std::nullopt;
  }
  return DateTime{ns};
}

// For fields known to be a real date: the only failure reported is being out of span, thrown with
// the date written out.
DateTime makeDateTime(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
  if (std::optional<DateTime> dt = dateTimeFromFields(year, month, day, hour, minute, second)) return *dt;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(year), month, day,
                hour, minute, second);
  outOfRange(text);
}

std::optional<DateTime> parseDateExact(std::string_view text, std::string_view format) {
  Fields f;
  size_t pos = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the end of the format has no specifier after it and is matched as an ordinary
    // character.
    if (format[i] != '%' || i + 1 == format.size()) {
      if (pos >= text.size() || text[pos] != format[i]) return std::nullopt;
      ++pos;
      continue;
    }
    const char spec = format[++i];
    int64_t v = 0;
    switch (spec) {
      case 'Y':
        if (!readNumber(text, pos, 4, 4, v)) return std::nullopt;
        f.year = v;
        break;
      case 'm':
      // These accept one or two digits, taking two when present: "%Y%m%d" reads "2024115" as month
      // 11, day 5. The conditional below picks the field to assign to.
      case 'd':
      case 'H':
      case 'M':
      case 'S':
        if (!readNumber(text, pos, 1, 2, v)) return std::nullopt;
        (spec == 'm' ? f.month : spec == 'd' ? f.day : spec == 'H' ? f.hour : spec == 'M' ? f.minute : f.second) =
            static_cast<unsigned>(v);
        break;
      case '%':
        if (pos >= text.size() || text[pos] != '%') return std::nullopt;
        ++pos;
        break;
      default: return std::nullopt;
    }
  }
  // Text left over after the format is used up is a mismatch, not ignored.
  if (pos != text.size()) return std::nullopt;
  return build(f, text);
}

std::optional<DateTime> parseDateLenient(std::string_view raw) {
  const std::string_view text = trim(raw);
  if (text.empty()) return std::nullopt;
  Fields f;
  size_t pos = 0;
  int64_t a = 0, b = 0, c = 0;
  // 20240305
  if (text.size() >= 8 && readNumber(text, pos, 8, 8, a) && (pos == text.size() || !isDigit(text[pos]))) {
    // 20240305 splits into 20240305 / 10000 = 2024, 202403 % 100 = 3 and 20240305 % 100 = 5.
    f.year = a / 10000;
    f.month = static_cast<unsigned>(a / 100 % 100);
    f.day = static_cast<unsigned>(a % 100);
    if (!readTime(text, pos, f)) return std::nullopt;
    return build(f, text);
  }
  // The eight-digit attempt may have advanced `pos` before a ninth digit ruled it out, so reading
  // starts over.
  pos = 0;
  if (!readNumber(text, pos, 1, 4, a)) return std::nullopt;
  const size_t firstDigits = pos;
  if (firstDigits == 4) {
    f.year = a;
    // 2024年3月5日
    if (consume(text, pos, "年")) {
      if (!readNumber(text, pos, 1, 2, b) || !consume(text, pos, "月")) return std::nullopt;
      f.month = static_cast<unsigned>(b);
      if (!readNumber(text, pos, 1, 2, c)) return std::nullopt;
      // The result is ignored on purpose: the day sign may be left out.
      consume(text, pos, "日");
      f.day = static_cast<unsigned>(c);
      if (!readTime(text, pos, f)) return std::nullopt;
      return build(f, text);
    }
    if (pos >= text.size()) return std::nullopt;
    const char sep = text[pos];
    if (sep != '-' && sep != '/' && sep != '.') return std::nullopt;
    ++pos;
    if (!readNumber(text, pos, 1, 2, b)) return std::nullopt;
    f.month = static_cast<unsigned>(b);
    if (pos == text.size()) return build(f, text);  // year-month: its first day
    // The second separator must repeat the first, so "2024-3/5" is refused.
    if (text[pos] != sep) return std::nullopt;
    ++pos;
    if (!readNumber(text, pos, 1, 2, c)) return std::nullopt;
    f.day = static_cast<unsigned>(c);
    if (!readTime(text, pos, f)) return std::nullopt;
    return build(f, text);
  }
  // month/day/year
  if (firstDigits > 2 || !consume(text, pos, "/")) return std::nullopt;
  if (!readNumber(text, pos, 1, 2, b) || !consume(text, pos, "/") || !readNumber(text, pos, 4, 4, c)) return std::nullopt;
  f.month = static_cast<unsigned>(a);
  f.day = static_cast<unsigned>(b);
  f.year = c;
  if (!readTime(text, pos, f)) return std::nullopt;
  return build(f, text);
}

// Fractions of a second are dropped. Unknown specifiers are copied with their '%', whereas
// parseDateExact refuses them.
std::string formatDateTime(DateTime value, std::string_view format) {
  int64_t days, rest;
  splitDay(value.ns, days, rest);
  const int64_t secs = rest / kNsPerSecond;
  const civil::Ymd ymd = civil::civilFromDays(days);
  std::string out;
  char buf[32];
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    switch (format[++i]) {
      case 'Y': std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(ymd.year)); break;
      case 'm': std::snprintf(buf, sizeof buf, "%02u", ymd.month); break;
      case 'd': std::snprintf(buf, sizeof buf, "%02u", ymd.day); break;
      case 'H': std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(secs / 3600)); break;
      case 'M': std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(secs / 60 % 60)); break;
      case 'S': std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(secs % 60)); break;
      case '%': std::snprintf(buf, sizeof buf, "%%"); break;
      default: std::snprintf(buf, sizeof buf, "%%%c", format[i]); break;
    }
    out += buf;
  }
  return out;
}

int64_t dayDifference(DateTime a, DateTime b) {
  // a − b itself may not fit in 64 bits: subtract day numbers and times of day apart.
  int64_t dayA, restA, dayB, restB;
  splitDay(a.ns, dayA, restA);
  splitDay(b.ns, dayB, restB);
  // Whole days of a - b, rounded down: 2 March 06:00 minus 1 March 18:00 is 1 - 1 = 0, and the
  // reverse is -1 - 0 = -1.
  return dayA - dayB - (restA < restB ? 1 : 0);
}

DateTime dateOnly(DateTime value) { return DateTime{civil::floorDiv(value.ns, kNsPerDay) * kNsPerDay}; }

DateTime today() {
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::clock().now());
  std::tm local{};
  // The day is that of the local time zone. tm_year counts from 1900 and tm_mon from 0, hence the
  // additions below.
  localtime_r(&now, &local);
  return makeDateTime(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

Period periodOf(DateTime value, PeriodKind kind) {
  const int64_t days = civil::floorDiv(value.ns, kNsPerDay);
  const civil::Ymd ymd = civil::civilFromDays(days);
  // Months since January 1970: May 2024 is 54 * 12 + 4 = 652, and its quarter is 652 / 3 = 217.
  // Years keep their calendar number instead, and periodText depends on these same origins.
  const int64_t months = (ymd.year - 1970) * 12 + (ymd.month - 1);
  switch (kind) {
    case PeriodKind::Day: return {kind, days};
    case PeriodKind::Month: return {kind, months};
    case PeriodKind::Quarter: return {kind, civil::floorDiv(months, 3)};
    case PeriodKind::Year: return {kind, ymd.year};
  }
  return {};
}

std::string periodText(Period period) {
  char buf[64];
  switch (period.kind) {
    case PeriodKind::Day: return formatDateTime(DateTime{period.ordinal * kNsPerDay}, "%Y-%m-%d");
    case PeriodKind::Month: {
      const int64_t year = 1970 + civil::floorDiv(period.ordinal, 12);
      const int64_t month = period.ordinal - (year - 1970) * 12 + 1;
      std::snprintf(buf, sizeof buf, "%04lld-%02lld", static_cast<long long>(year), static_cast<long long>(month));
      return buf;
    }
    case PeriodKind::Quarter: {
      const int64_t year = 1970 + civil::floorDiv(period.ordinal, 4);
      // Quarter 217 falls in year 1970 + 54 and is 217 - 216 + 1 = 2, giving "2024Q2".
      const int64_t quarter = period.ordinal - (year - 1970) * 4 + 1;
      std::snprintf(buf, sizeof buf, "%04lldQ%lld", static_cast<long long>(year), static_cast<long long>(quarter));
      return buf;
    }
    case PeriodKind::Year:
      std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(period.ordinal));
      return buf;
  }
  return {};
}

std::vector<Period> periodRange(Period first, Period last) {
  std::vector<Period> out;
  // Both ends are included, and a first period after the last gives an empty list. The kind comes
  // from `first` alone, so both must be of one kind.
  for (int64_t o = first.ordinal; o <= last.ordinal; ++o) out.push_back({first.kind, o});
  return out;
}

Table periodCounts(const Column& dates, PeriodKind kind, std::string_view name) {
  if (dates.type() != ColumnType::DateTime)
    throw Error("按时间统计失败：列 '" + std::string(name) + "' 不是日期列");
  bool any = false;
  int64_t lo = 0, hi = 0;
  std::vector<int64_t> ordinals;
  for (int64_t ns : dates.int64s()) {
    if (ns == Column::kNaT) continue;
    const int64_t o = periodOf(DateTime{ns}, kind).ordinal;
    ordinals.push_back(o);
    // The first value seeds both bounds, since the initial 0 is itself a valid ordinal and would
    // stretch the range to 1970.
    lo = any ? std::min(lo, o) : o;
    hi = any ? std::max(hi, o) : o;
    any = true;
  }
  // One slot for every period from the earliest to the latest, so periods without dates appear
  // with a count of 0: two dates in January 2024 and one in March (ordinals 648, 648, 650) give 2,
  // 0, 1. The table's length follows the span of the dates, not their number.
  std::vector<int64_t> counts(any ? static_cast<size_t>(hi - lo + 1) : 0, 0);
  for (int64_t o : ordinals) ++counts[static_cast<size_t>(o - lo)];
  std::vector<std::string> labels;
  // With no dates present, lo and hi are both 0 and would still name one period, so the labels are
  // skipped to stay as empty as the counts.
  if (any)
    for (const Period& p : periodRange({kind, lo}, {kind, hi})) labels.push_back(periodText(p));
  Table out(0);
  out.append("period", Column::texts(labels));
  out.append("count", Column::int64s(std::move(counts)));
  return out;
}

}  // namespace veltora::table
