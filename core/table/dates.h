// Dates and periods: exact and lenient parsing, day differences, month/quarter/year periods and
// period counts with zero fill. Date-times are naive (no time zone). "Today" comes from the
// program's injectable clock (core/platform/clock.h), read in local time. Pure functions, safe on
// any thread (today() as safe as the clock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::table {

// A DateTime counts nanoseconds in a signed 64-bit number whose smallest value is NaT, so it holds
// 1677-09-21 00:12:43.145224193 to 2262-04-11 23:47:16.854775807 and nothing else. A real date
// outside that span is never wrapped round into it: it has no DateTime, and the functions below
// say so (nothing, or an Error naming the value, as each one states).

// The date-time of those fields, or nothing when a DateTime cannot hold it. Fields are not
// checked (callers pass valid ones; `nanos` below one second).
std::optional<DateTime> dateTimeFromFields(int64_t year, unsigned month, unsigned day, unsigned hour = 0,
                                           unsigned minute = 0, unsigned second = 0, int64_t nanos = 0);

// A date-time from its fields; fields are not checked (callers pass valid ones). Throws Error when
// a DateTime cannot hold it.
DateTime makeDateTime(int64_t year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                      unsigned second = 0);

// Parses the whole of `text` in `format`, with strptime's fields: %Y four digits; %m, %d, %H, %M,
// %S one or two digits; %% a percent sign; any other character matches itself. Gives nothing when
// the text does not match or names no real date (2023-02-30, 24:00:00). A real date a DateTime
// cannot hold ("9999-12-31") throws Error naming the text.
// "%Y-%m-%d" takes 2024-3-5 and 2024-03-05; "%Y-%m-%d %H:%M:%S" takes 2024-3-5 8:05:09.
std::optional<DateTime> parseDateExact(std::string_view text, std::string_view format);

// Reads the common ways of writing a date, blanks around it ignored: year-month-day with "-", "/"
// or "." between the fields, 2024年3月5日, 20240305, month/day/year (3/5/2024), year-month
// (2024-03, read as its first day), each optionally followed by a blank or "T" and a time
// hh:mm[:ss[.fraction]]. Gives nothing for anything else; a real date a DateTime cannot hold
// throws Error naming the text, as parseDateExact does.
std::optional<DateTime> parseDateLenient(std::string_view text);

// Writes a date-time with %Y, %m, %d, %H, %M, %S (zero-padded) and %%.
std::string formatDateTime(DateTime value, std::string_view format);

// Whole days from `b` to `a` (a − b), rounded down; exact over the whole span (no overflow).
int64_t dayDifference(DateTime a, DateTime b);

// The date part (midnight of the same day).
DateTime dateOnly(DateTime value);

// Today's date at midnight, by the program clock in local time.
DateTime today();

enum class PeriodKind { Day, Month, Quarter, Year };

struct Period {
  PeriodKind kind = PeriodKind::Day;
  int64_t ordinal = 0;  // days since 1970-01-01, months since 1970-01, quarters since 1970Q1, or the year
  friend bool operator==(const Period&, const Period&) = default;
};

Period periodOf(DateTime value, PeriodKind kind);
// "2024-03-05", "2024-03", "2024Q1", "2024".
std::string periodText(Period period);
// Every period from `first` to `last` inclusive (empty when last is before first). Both of one kind.
std::vector<Period> periodRange(Period first, Period last);

// Counts the dates of a DateTime column per period, from the earliest period present to the latest,
// periods without dates counted 0: columns "period" (text) and "count". Missing dates are not
// counted; a column of another type is an Error naming `name`.
Table periodCounts(const Column& dates, PeriodKind kind, std::string_view name = {});

}  // namespace veltora::table
