/*
 * Checks reading dates from text, strictly by a format or leniently in common forms, then day
 * differences, today's date and calendar periods. Two kinds of failure are kept apart: text that
 * is not a valid date gives an empty optional, while a real date outside the span throws an Error.
 * That span comes from holding a DateTime as signed 64-bit nanoseconds counted from 1970. The
 * period tests build on the same values, turning each into a day, month, quarter or year and
 * counting them per period.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/core/table/helpers.h"

namespace veltora::table {
namespace dates_test {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Turns an empty result into "none" so that the case tables can hold successes and failures as
// plain text. An Error thrown by the parser is not caught here.
std::string parsed(std::optional<DateTime> d) { return d ? dateTimeText(*d) : "none"; }

TEST(ParseExact, GateFormatsTakeOneOrTwoDigitFields) {
  struct Case {
    const char* text;
    const char* format;
    const char* expected;
  };
  // The format must account for the whole text: a trailing space or a leftover time gives none.
  // Month and day take one or two digits, so "003" fails, and the year needs four. Dates the
  // calendar lacks, such as 29 February 2023, also give none and not an Error.
  const Case cases[] = {
      {"2024-03-05", "%Y-%m-%d", "2024-03-05 00:00:00"},
      {"2024-3-5", "%Y-%m-%d", "2024-03-05 00:00:00"},
      {"2024-12-31", "%Y-%m-%d", "2024-12-31 00:00:00"},
      {"2024-02-29", "%Y-%m-%d", "2024-02-29 00:00:00"},
      {"2023-02-29", "%Y-%m-%d", "none"},
      {"2024-13-01", "%Y-%m-%d", "none"},
      {"2024-03-05 ", "%Y-%m-%d", "none"},
      {"2024-03-05 10:00:00", "%Y-%m-%d", "none"},
      {"24-03-05", "%Y-%m-%d", "none"},
      {"2024/03/05", "%Y-%m-%d", "none"},
      {"2024-003-05", "%Y-%m-%d", "none"},
      {"", "%Y-%m-%d", "none"},
      {"2024-3-5 8:05:09", "%Y-%m-%d %H:%M:%S", "2024-03-05 08:05:09"},
      {"2024-03-05 23:59:59", "%Y-%m-%d %H:%M:%S", "2024-03-05 23:59:59"},
      {"2024-03-05 24:00:00", "%Y-%m-%d %H:%M:%S", "none"},
      {"2024-03-05", "%Y-%m-%d %H:%M:%S", "none"},
      {"2024/3/5", "%Y/%m/%d", "2024-03-05 00:00:00"},
      {"2024-03-05", "%Y/%m/%d", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(parseDateExact(c.text, c.format)), c.expected) << c.text << " " << c.format;
}

TEST(ParseLenient, CommonForms) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Surrounding spaces are ignored, and a missing day means the 1st. "3/5/2024" is read month
  // first, as 5 March. The two separators must agree, so "2024/03-05" gives none, and so does a
  // cell holding two dates.
  const Case cases[] = {
      {"2024-03-05", "2024-03-05 00:00:00"},
      {" 2024/3/5 ", "2024-03-05 00:00:00"},
      {"2024.03.05", "2024-03-05 00:00:00"},
      {"2024年3月5日", "2024-03-05 00:00:00"},
      {"2024年3月5", "2024-03-05 00:00:00"},
      {"20240305", "2024-03-05 00:00:00"},
      {"3/5/2024", "2024-03-05 00:00:00"},
      {"2024-03", "2024-03-01 00:00:00"},
      {"2024-03-05 8:05", "2024-03-05 08:05:00"},
      {"2024-03-05T08:05:09", "2024-03-05 08:05:09"},
      {"2024-03-05 08:05:09.25", "2024-03-05 08:05:09.250000"},
      {"2024-03-05;2024-06-01", "none"},
      {"2024-02-30", "none"},
      {"2024/03-05", "none"},
      {"nan", "none"},
      {"", "none"},
      {"abc", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(parseDateLenient(c.text)), c.expected) << c.text;
}

TEST(Dates, DayDifferenceRoundsDown) {
  const DateTime a = makeDateTime(2024, 3, 1), b = makeDateTime(2024, 2, 1);
  EXPECT_EQ(dayDifference(a, b), 29);
  EXPECT_EQ(dayDifference(b, a), -29);
  // Both pairs lie 22 hours apart. Forward that is 0 whole days; backward, -22 hours rounds down
  // to -1, where cutting towards zero would give 0.
  EXPECT_EQ(dayDifference(makeDateTime(2024, 3, 1, 23), makeDateTime(2024, 3, 1, 1)), 0);
  EXPECT_EQ(dayDifference(makeDateTime(2024, 3, 1, 1), makeDateTime(2024, 3, 1, 23)), -1);
  EXPECT_EQ(formatDateTime(makeDateTime(2024, 3, 5, 7, 8, 9), "%Y-%m-%d %H:%M:%S"), "2024-03-05 07:08:09");
}

// "9999-12-31" (a common "no expiry") must never wrap round to a date of the 19th century: a real
// date beyond what a DateTime holds is an error naming the value, at both ends of the span.
TEST(Dates, RealDatesOutsideTheNanosecondSpanAreErrorsNotWrapped) {
  struct Case {
    const char* text;
    const char* expected;  // the parsed date-time, or "error"
  };
  // The largest value, 2^63 - 1 nanoseconds, is 2262-04-11 23:47:16.854775807, so 23:47:16 fits
  // and 23:47:17 does not. At the lower end midnight of 1677-09-21 is already too early, while
  // 00:12:44 on that day fits.
  const Case cases[] = {
      {"9999-12-31", "error"},
      {"2262-04-12", "error"},
      {"2262-04-11 23:47:17", "error"},
      {"1677-09-21", "error"},
      {"0001-01-01", "error"},
      {"99991231", "error"},
      {"12/31/9999", "error"},
      {"9999年12月31日", "error"},
      {"2262-04-11 23:47:16", "2262-04-11 23:47:16"},
      {"2262-04-11", "2262-04-11 00:00:00"},
      {"1677-09-22", "1677-09-22 00:00:00"},
      {"1677-09-21 00:12:44", "1677-09-21 00:12:44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The string_view makes this a comparison of characters; two const char pointers would be
    // compared by address.
    if (std::string_view(c.expected) != "error") {
      EXPECT_EQ(parsed(parseDateLenient(c.text)), c.expected);
      continue;
    }
    try {
      parseDateLenient(c.text);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The message must quote the text as it was written, not a normalised date, so that the user
      // can find the cell.
      EXPECT_THAT(e.what(), HasSubstr(std::string("'") + c.text + "'"));
    }
  }
  EXPECT_THROW(parseDateExact("9999-12-31", "%Y-%m-%d"), Error);
  EXPECT_THROW(makeDateTime(9999, 12, 31), Error);
  // One nanosecond decides: a fraction of 854775808 would need 2^63, and 854775807 gives exactly
  // INT64_MAX. This function reports the overflow with an empty optional, where makeDateTime
  // throws.
  EXPECT_FALSE(dateTimeFromFields(2262, 4, 11, 23, 47, 16, 854775808).has_value());
  EXPECT_EQ(dateTimeFromFields(2262, 4, 11, 23, 47, 16, 854775807)->ns, INT64_MAX);

  // Differences across the whole span do not overflow.
  const DateTime first{Column::kNaT + 1}, last{INT64_MAX};
  EXPECT_EQ(formatDateTime(first, "%Y-%m-%d %H:%M:%S"), "1677-09-21 00:12:43");
  EXPECT_EQ(dayDifference(last, first), 213503);
  EXPECT_EQ(dayDifference(first, last), -213504);
}

// The range the message names is the range the parser takes: both ends are read, and one second
// beyond either end is refused.
TEST(Dates, TheOutOfRangeMessageNamesTheSpanItChecks) {
  std::string message;
  try {
    parseDateLenient("9999-12-31");
  } catch (const Error& e) {
    message = e.what();
  }
  const size_t open = message.find("（"), middle = message.find(" 至 "), close = message.find("）");
  // Has to stop the test here: the offsets below make sense only if all three marks were found. An
  // empty message, left when nothing was thrown, fails here too.
  ASSERT_TRUE(open != std::string::npos && middle != std::string::npos && close != std::string::npos) << message;
  // The offsets are in UTF-8 bytes: the full-width bracket takes 3, and 至 with its two spaces
  // takes 5.
  const std::string first = message.substr(open + 3, middle - open - 3);
  const std::string last = message.substr(middle + 5, close - middle - 5);
  EXPECT_EQ(parsed(parseDateLenient(first)), first);
  EXPECT_EQ(parsed(parseDateLenient(last)), last);
  // One second moved on the seconds field (no carry at either end).
  auto shifted = [](std::string text, int by) {
    const int seconds = std::stoi(text.substr(text.size() - 2)) + by;
    text.replace(text.size() - 2, 2, (seconds < 10 ? "0" : "") + std::to_string(seconds));
    return text;
  };
  EXPECT_THROW(parseDateLenient(shifted(first, -1)), Error);
  EXPECT_THROW(parseDateLenient(shifted(last, +1)), Error);
}

TEST(Dates, TodayComesFromTheProgramClock) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so 11 is December. A tm_isdst of -1 leaves
  // it to mktime to work out daylight saving time.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 17;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const platform::FixedClock fixed(std::chrono::system_clock::from_time_t(std::mktime(&local)));
  platform::setClock(&fixed);
  EXPECT_EQ(dateTimeText(today()), "2026-12-17 00:00:00");
  // The clock was set by the address of a local object, so it has to be cleared before that object
  // is destroyed. EXPECT_EQ does not end the test on a mismatch, so this line is still reached.
  platform::setClock(nullptr);
}

TEST(Periods, TextsOfEachKind) {
  const DateTime d = makeDateTime(2024, 3, 5, 10);
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Day)), "2024-03-05");
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Month)), "2024-03");
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Quarter)), "2024Q1");
  EXPECT_EQ(periodText(periodOf(makeDateTime(2023, 12, 31), PeriodKind::Quarter)), "2023Q4");
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Year)), "2024");
  // A date before 1970 has a negative count, and it must still land in December 1969 and not be
  // rounded up into January 1970.
  EXPECT_EQ(periodText(periodOf(makeDateTime(1969, 12, 31), PeriodKind::Month)), "1969-12");
}

TEST(Periods, RangesAndCountsFillGapsWithZero) {
  const auto range = periodRange(periodOf(makeDateTime(2023, 11, 1), PeriodKind::Month),
                                 periodOf(makeDateTime(2024, 2, 1), PeriodKind::Month));
  std::vector<std::string> names;
  for (const Period& p : range) names.push_back(periodText(p));
  EXPECT_THAT(names, ElementsAre("2023-11", "2023-12", "2024-01", "2024-02"));
  // A range includes both ends; with the ends reversed it is empty and not an error.
  EXPECT_TRUE(periodRange(range.back(), range.front()).empty());

  // The dates are out of order and one is missing. Counting runs from the earliest period to the
  // latest, so the months are October 2023 to February 2024 with zeros for November and December,
  // and the missing date is counted nowhere.
  const Column dates = Column::datetimes({makeDateTime(2024, 1, 5).ns, Column::kNaT, makeDateTime(2023, 10, 1).ns,
                                          makeDateTime(2024, 2, 29).ns});
  const Table q = periodCounts(dates, PeriodKind::Quarter);
  EXPECT_THAT(texts(q, "period"), ElementsAre("2023Q4", "2024Q1"));
  EXPECT_THAT(texts(q, "count"), ElementsAre("1", "2"));
  const Table m = periodCounts(dates, PeriodKind::Month);
  EXPECT_THAT(texts(m, "count"), ElementsAre("1", "0", "0", "1", "1"));
  EXPECT_EQ(periodCounts(Column::datetimes({}), PeriodKind::Year).rowCount(), 0u);
  // A text column is refused even though its text looks like a year: the caller has to convert it
  // to dates first.
  EXPECT_THROW(periodCounts(Column::texts({"2024"}), PeriodKind::Year, "报告日期"), Error);
}

}  // namespace dates_test
}  // namespace veltora::table
