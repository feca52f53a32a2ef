#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/core/table/helpers.h"

namespace veltora::table {
namespace {

using namespace testing;
using ::testing::ElementsAre;

std::string parsed(std::optional<DateTime> d) { return d ? dateTimeText(*d) : "none"; }

TEST(ParseExact, GateFormatsTakeOneOrTwoDigitFields) {
  struct Case {
    const char* text;
    const char* format;
    const char* expected;
  };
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
  EXPECT_EQ(dayDifference(makeDateTime(2024, 3, 1, 23), makeDateTime(2024, 3, 1, 1)), 0);
  EXPECT_EQ(dayDifference(makeDateTime(2024, 3, 1, 1), makeDateTime(2024, 3, 1, 23)), -1);
  EXPECT_EQ(formatDateTime(makeDateTime(2024, 3, 5, 7, 8, 9), "%Y-%m-%d %H:%M:%S"), "2024-03-05 07:08:09");
}

TEST(Dates, TodayComesFromTheProgramClock) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 17;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const platform::FixedClock fixed(std::chrono::system_clock::from_time_t(std::mktime(&local)));
  platform::setClock(&fixed);
  EXPECT_EQ(dateTimeText(today()), "2026-12-17 00:00:00");
  platform::setClock(nullptr);
}

TEST(Periods, TextsOfEachKind) {
  const DateTime d = makeDateTime(2024, 3, 5, 10);
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Day)), "2024-03-05");
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Month)), "2024-03");
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Quarter)), "2024Q1");
  EXPECT_EQ(periodText(periodOf(makeDateTime(2023, 12, 31), PeriodKind::Quarter)), "2023Q4");
  EXPECT_EQ(periodText(periodOf(d, PeriodKind::Year)), "2024");
  EXPECT_EQ(periodText(periodOf(makeDateTime(1969, 12, 31), PeriodKind::Month)), "1969-12");
}

TEST(Periods, RangesAndCountsFillGapsWithZero) {
  const auto range = periodRange(periodOf(makeDateTime(2023, 11, 1), PeriodKind::Month),
                                 periodOf(makeDateTime(2024, 2, 1), PeriodKind::Month));
  std::vector<std::string> names;
  for (const Period& p : range) names.push_back(periodText(p));
  EXPECT_THAT(names, ElementsAre("2023-11", "2023-12", "2024-01", "2024-02"));
  EXPECT_TRUE(periodRange(range.back(), range.front()).empty());

  const Column dates = Column::datetimes({makeDateTime(2024, 1, 5).ns, Column::kNaT, makeDateTime(2023, 10, 1).ns,
                                          makeDateTime(2024, 2, 29).ns});
  const Table q = periodCounts(dates, PeriodKind::Quarter);
  EXPECT_THAT(texts(q, "period"), ElementsAre("2023Q4", "2024Q1"));
  EXPECT_THAT(texts(q, "count"), ElementsAre("1", "2"));
  const Table m = periodCounts(dates, PeriodKind::Month);
  EXPECT_THAT(texts(m, "count"), ElementsAre("1", "0", "0", "1", "1"));
  EXPECT_EQ(periodCounts(Column::datetimes({}), PeriodKind::Year).rowCount(), 0u);
  EXPECT_THROW(periodCounts(Column::texts({"2024"}), PeriodKind::Year, "报告日期"), Error);
}

}  // namespace
}  // namespace veltora::table
