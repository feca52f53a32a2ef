#include "workbench/trend/trend_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/export_generator.h"
#include "workbench/trend/trend_dialog_model.h"

namespace veltora::workbench::trend {
namespace trend_series_test {

using table::Cell;
using table::Column;
using table::Table;

Table reports(const std::vector<std::string>& dates, const std::vector<std::string>& codes) {
  Table t;
  t.append("报告编码", Column::texts(codes));
  t.append("报告日期", Column::texts(dates));
  return t;
}

// Texts of a column, with missing decimals as "nan".
std::vector<std::string> texts(const Table& t, const std::string& name) {
  std::vector<std::string> out;
  for (size_t row = 0; row < t.rowCount(); ++row) out.push_back(t.column(name).text(row));
  return out;
}

double at(const Table& t, const std::string& name, size_t row) { return t.at(row, name).isNa() ? NAN : t.at(row, name).asFloat(); }

using Texts = std::vector<std::string>;

TEST(TrendSeries, MonthEndPeriodsAndRollingLimitsInBothFamilies) {
  // Each period starts at its month end: 10 and 20 January lie in the period labelled 31 December.
  Table df = reports({"2024-01-10", "2024-01-20", "2024-02-05", "2024-04-02"}, {"a", "b", "c", "d"});
  const Table iqr = TOOLS_trend_analysis_with_1_5IQR(df, "报告日期", "报告编码", 3, "count", "ME");
  EXPECT_EQ(iqr.names(), (Texts{"Date", "月度 Counts", "Rolling Mean", "Rolling 25th Percentile", "Rolling Median",
                                "Rolling 75th Percentile", "UCL (1.5 IQR)", "LCL (1.5 IQR)"}));
  EXPECT_EQ(texts(iqr, "Date"), (Texts{"2023-12-31 00:00:00", "2024-01-31 00:00:00", "2024-02-29 00:00:00",
                                       "2024-03-31 00:00:00"}));
  EXPECT_EQ(texts(iqr, "月度 Counts"), (Texts{"2", "1", "0", "1"}));
  EXPECT_EQ(texts(iqr, "Rolling Mean")[0], "nan");
  EXPECT_EQ(texts(iqr, "UCL (1.5 IQR)")[1], "nan");
  EXPECT_DOUBLE_EQ(at(iqr, "Rolling Mean", 2), 1.0);
  EXPECT_NEAR(at(iqr, "Rolling Mean", 3), 2.0 / 3, 1e-12);
  EXPECT_EQ(texts(iqr, "Rolling 25th Percentile"), (Texts{"nan", "nan", "0.5", "0.5"}));
  EXPECT_EQ(texts(iqr, "Rolling Median"), (Texts{"nan", "nan", "1.0", "1.0"}));
  EXPECT_EQ(texts(iqr, "Rolling 75th Percentile"), (Texts{"nan", "nan", "1.5", "1.0"}));
  EXPECT_EQ(texts(iqr, "UCL (1.5 IQR)"), (Texts{"nan", "nan", "3.0", "1.75"}));
  EXPECT_EQ(texts(iqr, "LCL (1.5 IQR)"), (Texts{"nan", "nan", "-1.0", "-0.25"}));
  // The caller's date column now holds dates.
  EXPECT_EQ(df.column("报告日期").type(), table::ColumnType::DateTime);

  Table again = reports({"2024-01-10", "2024-01-20", "2024-02-05", "2024-04-02"}, {"a", "b", "c", "d"});
  const Table sd = TOOLS_trend_analysis_with_3_sd(again, "报告日期", "报告编码", 3, "count", "ME");
  EXPECT_EQ(sd.names(), (Texts{"Date", "月度 Counts", "Rolling Mean", "UCL (2 SD)", "LCL (2 SD)", "UCL (3 SD)",
                               "LCL (3 SD)"}));
  EXPECT_EQ(texts(sd, "UCL (2 SD)")[2], "3.0");
  EXPECT_EQ(texts(sd, "LCL (2 SD)")[2], "-1.0");
  EXPECT_EQ(texts(sd, "UCL (3 SD)")[2], "4.0");
  EXPECT_EQ(texts(sd, "LCL (3 SD)")[2], "-2.0");
  EXPECT_NEAR(at(sd, "UCL (2 SD)", 3), 1.8214, 1e-4);
  EXPECT_NEAR(at(sd, "LCL (2 SD)", 3), -0.4880, 1e-4);
  EXPECT_NEAR(at(sd, "UCL (3 SD)", 3), 2.3987, 1e-4);
  EXPECT_NEAR(at(sd, "LCL (3 SD)", 3), -1.0654, 1e-4);
  EXPECT_EQ(texts(sd, "月度 Counts"), (Texts{"2", "1", "0", "1"}));
}

// Every period runs from its anchor (a month end, or a quarter end, at 00:00) to the next one, and
// a row belongs to the latest anchor at or before its date-time.
TEST(TrendSeries, PeriodsStartAtTheirAnchor) {
  struct Case {
    const char* freq;
    Texts dates;
    Texts labels, counts;
  };
  const Case cases[] = {
      {"ME", {"2024-01-10", "2024-01-20", "2024-02-05", "2024-04-02"},
       {"2023-12-31", "2024-01-31", "2024-02-29", "2024-03-31"}, {"2", "1", "0", "1"}},
      {"QE", {"2024-01-10", "2024-03-30", "2024-03-31", "2024-11-02"},
       {"2023-12-31", "2024-03-31", "2024-06-30", "2024-09-30"}, {"2", "1", "0", "1"}},
      // 15 January in December's period; on the anchor at 00:00 and at 14:00 in January's; one
      // second before the anchor still in December's.
      {"M", {"2024-01-15", "2024-01-31 00:00:00", "2024-01-31 14:00:00", "2024-01-30 23:59:59"},
       {"2023-12-31", "2024-01-31"}, {"2", "2"}},
      {"Q", {"2024-06-29 23:59:59", "2024-06-30", "2024-09-29"}, {"2024-03-31", "2024-06-30"}, {"1", "2"}},
      // Leap days, a year's turn, and dates before 1970.
      {"M", {"2024-02-29", "2023-02-28", "2023-03-30"}, {"2023-02-28", "2023-03-31", "2023-04-30", "2023-05-31",
                                                         "2023-06-30", "2023-07-31", "2023-08-31", "2023-09-30",
                                                         "2023-10-31", "2023-11-30", "2023-12-31", "2024-01-31",
                                                         "2024-02-29"},
       {"2", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"}},
      {"ME", {"2023-12-31", "2024-01-01", "2024-01-30"}, {"2023-12-31"}, {"3"}},
      {"QE", {"1969-12-30", "1969-12-31", "1970-03-31"}, {"1969-09-30", "1969-12-31", "1970-03-31"}, {"1", "1", "1"}},
      // Weeks start on Sundays at 00:00: a Saturday in the week before, Sunday 00:00 and 14:00 in
      // their own week, an empty week with 0; and before 1970.
      {"W", {"2024-01-06", "2024-01-07 00:00:00", "2024-01-07 14:00:00", "2024-01-17", "2024-01-28"},
       {"2023-12-31", "2024-01-07", "2024-01-14", "2024-01-21", "2024-01-28"}, {"1", "2", "1", "0", "1"}},
      {"W", {"1970-01-03 23:59:59", "1970-01-04"}, {"1969-12-28", "1970-01-04"}, {"1", "1"}},
  };
  for (const Case& c : cases) {
    Texts codes;
    for (size_t i = 0; i < c.dates.size(); ++i) codes.push_back("r" + std::to_string(i));
    Table df = reports(c.dates, codes);
    const Table t = TOOLS_trend_analysis_with_3_sd(df, "报告日期", "报告编码", 2, "nunique", c.freq);
    Texts labels;
    for (const std::string& label : texts(t, "Date")) labels.push_back(label.substr(0, 10));
    EXPECT_EQ(labels, c.labels) << c.freq << " " << c.dates.front();
    EXPECT_EQ(texts(t, countColumnName(c.freq)), c.counts) << c.freq << " " << c.dates.front();
  }
}

TEST(TrendSeries, WindowOneAndWindowLongerThanTheSeries) {
  Table df = reports({"2024-01-10", "2024-03-05", "2024-03-06"}, {"a", "b", "c"});
  Table copy = df;
  const Table one = TOOLS_trend_analysis_with_1_5IQR(df, "报告日期", "报告编码", 1, "nunique", "M");
  EXPECT_EQ(texts(one, "月度 Counts"), (Texts{"1", "0", "2"}));  // the empty February is there with 0
  EXPECT_EQ(texts(one, "Rolling Median"), (Texts{"1.0", "0.0", "2.0"}));
  EXPECT_EQ(texts(one, "UCL (1.5 IQR)"), (Texts{"1.0", "0.0", "2.0"}));
  EXPECT_EQ(texts(one, "LCL (1.5 IQR)"), (Texts{"1.0", "0.0", "2.0"}));
  Table sdCopy = copy;
  const Table sdOne = TOOLS_trend_analysis_with_3_sd(sdCopy, "报告日期", "报告编码", 1, "nunique", "M");
  EXPECT_EQ(texts(sdOne, "Rolling Mean"), (Texts{"1.0", "0.0", "2.0"}));
  EXPECT_EQ(texts(sdOne, "UCL (2 SD)"), (Texts{"nan", "nan", "nan"}));

  const Table longer = TOOLS_trend_analysis_with_3_sd(copy, "报告日期", "报告编码", 12, "nunique", "M");
  EXPECT_EQ(texts(longer, "月度 Counts"), (Texts{"1", "0", "2"}));
  for (const char* name : {"Rolling Mean", "UCL (2 SD)", "LCL (3 SD)"})
    EXPECT_EQ(texts(longer, name), (Texts{"nan", "nan", "nan"})) << name;
}

TEST(TrendSeries, LowerLimitsStayNegative) {
  // Monthly counts 1, 2, 3, 10: quartiles 1.75, 2.5, 4.75, limits 9.25 and −2.75.
  std::vector<std::string> dates, codes;
  const std::pair<const char*, int> months[] = {{"2024-01-15", 1}, {"2024-02-15", 2}, {"2024-03-15", 3}, {"2024-04-15", 10}};
  for (const auto& [date, n] : months)
    for (int i = 0; i < n; ++i) {
      dates.push_back(date);
      codes.push_back(std::string(date) + std::to_string(i));
    }
  Table df = reports(dates, codes);
  const Table t = TOOLS_trend_analysis_with_1_5IQR(df, "报告日期", "报告编码", 4, "count", "M");
  EXPECT_EQ(texts(t, "Rolling 25th Percentile")[3], "1.75");
  EXPECT_EQ(texts(t, "Rolling Median")[3], "2.5");
  EXPECT_EQ(texts(t, "Rolling 75th Percentile")[3], "4.75");
  EXPECT_EQ(texts(t, "UCL (1.5 IQR)")[3], "9.25");
  EXPECT_EQ(texts(t, "LCL (1.5 IQR)")[3], "-2.75");
}

TEST(TrendSeries, MethodsFrequenciesAndPeriodEdges) {
  // count against nunique: A, A and an empty cell in one period.
  Table t;
  t.append("日期", Column::fromCells({Cell::text("2024-05-31"), Cell::text("2024-06-01 14:00:00"),
                                     Cell::text("2024-06-20"), Cell::text("2024-05-20"), Cell::text(""), Cell()}));
  t.append("编码", Column::fromCells({Cell::text("A"), Cell::text("A"), Cell(), Cell::text("B"), Cell::text("C"),
                                     Cell::text("D")}));
  t.append("金额", Column::fromCells({Cell::number(1.5), Cell::number(2), Cell(), Cell::number(4), Cell::number(8),
                                     Cell::number(16)}));
  Table a = t, b = t, c = t;
  EXPECT_EQ(texts(TOOLS_trend_analysis_with_1_5IQR(a, "日期", "编码", 2, "count", "M"), "月度 Counts"),
            (Texts{"1", "2"}));
  EXPECT_EQ(texts(TOOLS_trend_analysis_with_1_5IQR(b, "日期", "编码", 2, "nunique", "ME"), "月度 Counts"),
            (Texts{"1", "1"}));
  // 20 May counts under 30 April, the rest under 31 May; undated rows count nowhere.
  const Table sum = TOOLS_trend_analysis_with_1_5IQR(c, "日期", "金额", 2, "sum", "M");
  EXPECT_EQ(texts(sum, "Date"), (Texts{"2024-04-30 00:00:00", "2024-05-31 00:00:00"}));
  EXPECT_EQ(texts(sum, "月度 Counts"), (Texts{"4.0", "3.5"}));
  // "M" and "ME" are the same months.
  Table m = t, me = t;
  const Table byM = TOOLS_trend_analysis_with_3_sd(m, "日期", "编码", 1, "count", "M");
  const Table byME = TOOLS_trend_analysis_with_3_sd(me, "日期", "编码", 1, "count", "ME");
  EXPECT_EQ(byM.names(), byME.names());
  EXPECT_EQ(texts(byM, "Date"), texts(byME, "Date"));
  EXPECT_EQ(texts(byM, "月度 Counts"), texts(byME, "月度 Counts"));
  // Quarters: both codes name 季度 Counts; every dated row lies after 31 March and before 30 June.
  for (const char* freq : {"Q", "QE"}) {
    Table q = t;
    const Table quarters = TOOLS_trend_analysis_with_3_sd(q, "日期", "编码", 1, "count", freq);
    EXPECT_EQ(quarters.name(1), "季度 Counts");
    EXPECT_EQ(texts(quarters, "Date"), (Texts{"2024-03-31 00:00:00"}));
    EXPECT_EQ(texts(quarters, "季度 Counts"), (Texts{"3"}));
  }
  // Refusals, each naming what was wrong.
  const auto message = [](auto&& run) {
    try {
      run();
    } catch (const Error& failure) {
      return std::string(failure.what());
    }
    return std::string("no error");
  };
  // Weeks name their counts 月度 Counts like months; a code beyond the five is refused by name.
  EXPECT_EQ(countColumnName("W"), "月度 Counts");
  EXPECT_NE(message([&] { Table x = t; TOOLS_trend_analysis_with_1_5IQR(x, "日期", "编码", 2, "count", "D"); }).find("'D'"),
            std::string::npos);
  EXPECT_NE(message([&] { Table x = t; TOOLS_trend_analysis_with_1_5IQR(x, "日期", "编码", 2, "mean", "M"); }).find("'mean'"),
            std::string::npos);
  // A method the analysis refuses fails after the dates were converted in the caller's table.
  {
    Table x = t;
    EXPECT_THROW(TOOLS_trend_analysis_with_3_sd(x, "日期", "编码", 2, "mean", "M"), Error);
    EXPECT_EQ(x.column("日期").type(), table::ColumnType::DateTime);
  }
  EXPECT_NE(message([&] { Table x = t; TOOLS_trend_analysis_with_1_5IQR(x, "日期", "编码", 2, "sum", "M"); }).find("'编码'"),
            std::string::npos);
  EXPECT_NE(message([&] { Table x = t; TOOLS_trend_analysis_with_1_5IQR(x, "编码", "日期", 2, "count", "M"); }).find("'A'"),
            std::string::npos);
  EXPECT_NE(message([&] { Table x = t; TOOLS_trend_analysis_with_1_5IQR(x, "无此列", "编码", 2, "count", "M"); }).find("无此列"),
            std::string::npos);
}

TEST(TrendSeries, NoRowsOrNoDatesGiveAnEmptyTableWithAllColumns) {
  for (const Texts& dates : {Texts{}, Texts{"", " "}}) {
    Table df = reports(dates, Texts(dates.size(), "x"));
    const Table t = TOOLS_trend_analysis_with_1_5IQR(df, "报告日期", "报告编码", 3, "nunique", "M");
    EXPECT_EQ(t.rowCount(), 0u);
    EXPECT_EQ(t.columnCount(), 8u);
  }
}

// The drill-down of a point: the rows from its label, included, to the next period's label.
TEST(TrendPick, PeriodRowsRunFromTheAnchorToTheNextAnchor) {
  Table df = reports({"2024-01-01", "2024-01-31 14:00:00", "2024-02-01", "2023-12-31 00:00:00", "2024-04-01",
                      "2024-02-29 00:00:00", "2024-01-30 23:59:59", ""},
                     {"start", "late", "next", "anchor", "april", "leap", "before", "undated"});
  const TrendRun run = runTrend(Family::Iqr, df, "报告日期", "报告编码", 2, "count", "M");
  ASSERT_EQ(texts(run.result_df, "Date"),
            (Texts{"2023-12-31 00:00:00", "2024-01-31 00:00:00", "2024-02-29 00:00:00", "2024-03-31 00:00:00"}));
  struct Case {
    size_t index;
    std::string from, to;
    Texts rows;
  };
  const Case cases[] = {
      {0, "2023-12-31", "2024-01-31", {"anchor", "start", "before"}},
      {1, "2024-01-31", "2024-02-29", {"late", "next"}},
      {2, "2024-02-29", "2024-03-31", {"leap"}},
      {3, "2024-03-31", "2024-04-30", {"april"}},
  };
  for (const Case& c : cases) {
    const auto [from, to] = periodWindow(run, c.index);
    EXPECT_EQ(table::formatDateTime(from, "%Y-%m-%d %H:%M:%S"), c.from + " 00:00:00");
    EXPECT_EQ(table::formatDateTime(to, "%Y-%m-%d %H:%M:%S"), c.to + " 00:00:00");
    EXPECT_EQ(texts(periodRows(run, c.index), "报告编码"), c.rows) << c.index;
  }
  EXPECT_EQ(periodRows(run, 0).rowLabel(0), Cell::integer(3));  // the rows keep their labels
  EXPECT_EQ(periodRows(run, 0).names(), df.names());
  EXPECT_THROW(periodRows(run, 4), Error);

  // Outside a leap year the period labelled 31 January ends before 28 February.
  Table plain = reports({"2023-01-31", "2023-02-27 23:59:59", "2023-02-28"}, {"a", "b", "c"});
  const TrendRun months = runTrend(Family::Iqr, plain, "报告日期", "报告编码", 1, "count", "ME");
  EXPECT_EQ(table::formatDateTime(periodWindow(months, 0).second, "%Y-%m-%d"), "2023-02-28");
  EXPECT_EQ(texts(periodRows(months, 0), "报告编码"), (Texts{"a", "b"}));

  // Quarters: the period labelled 31 December runs to 30 March; its tick reads 2023Q4.
  Table q = reports({"2024-03-31", "2024-04-01", "2024-01-01", "2024-03-30 23:00:00", "2024-06-30"},
                    {"q1-end", "q2", "q1-start", "q4-late", "q2-end"});
  const TrendRun quarters = runTrend(Family::Sd, q, "报告日期", "报告编码", 2, "count", "QE");
  EXPECT_EQ(texts(periodRows(quarters, 0), "报告编码"), (Texts{"q1-start", "q4-late"}));
  EXPECT_EQ(texts(periodRows(quarters, 1), "报告编码"), (Texts{"q1-end", "q2"}));
  EXPECT_EQ(texts(periodRows(quarters, 2), "报告编码"), (Texts{"q2-end"}));
  EXPECT_EQ(table::formatDateTime(periodWindow(quarters, 0).second, "%Y-%m-%d"), "2024-03-31");
  EXPECT_EQ(quarterText(quarters.result_df.at(0, "Date").asDateTime()), "2023Q4");
  EXPECT_EQ(quarterText(quarters.result_df.at(1, "Date").asDateTime()), "2024Q1");
  EXPECT_EQ(quarterText(quarters.result_df.at(2, "Date").asDateTime()), "2024Q2");

  // Weeks: from a Sunday, included, to the next Sunday.
  Table w = reports({"2024-01-13 23:59:59", "2024-01-07", "2024-01-14", "2024-01-06"}, {"sat", "sun", "next", "before"});
  const TrendRun weeks = runTrend(Family::Iqr, w, "报告日期", "报告编码", 1, "count", "W");
  const auto [from, to] = periodWindow(weeks, 1);
  EXPECT_EQ(table::formatDateTime(from, "%Y-%m-%d %H:%M:%S"), "2024-01-07 00:00:00");
  EXPECT_EQ(table::formatDateTime(to, "%Y-%m-%d %H:%M:%S"), "2024-01-14 00:00:00");
  EXPECT_EQ(texts(periodRows(weeks, 0), "报告编码"), (Texts{"before"}));
  EXPECT_EQ(texts(periodRows(weeks, 1), "报告编码"), (Texts{"sun", "sat"}));
  EXPECT_EQ(texts(periodRows(weeks, 2), "报告编码"), (Texts{"next"}));
}

TEST(TrendDialogModel, ObjectItemsPresetsAndWindows) {
  Table df;
  df.append("城市", Column::fromCells({Cell::text("上海"), Cell::text("北京"), Cell(), Cell::text("北京"),
                                       Cell::text("北京")}));
  df.append("数", Column::fromCells({Cell::integer(5), Cell::integer(7), Cell::integer(5), Cell::integer(5),
                                      Cell::integer(9)}));
  const std::vector<ObjectItem> items = update_unique_values(df, "城市");
  std::vector<std::string> shown;
  for (const ObjectItem& item : items) shown.push_back(item.text);
  EXPECT_EQ(shown, (Texts{"['北京', 3, '60.00%']", "['上海', 1, '20.00%']", "['-未填写-', 1, '20.00%']"}));
  EXPECT_EQ(texts(df, "城市")[2], "-未填写-");
  // The filled cell is an ordinary value now; choosing its item selects exactly that row.
  EXPECT_EQ(selectRows(df, "城市", items[2].text, items).rowLabel(0), Cell::integer(2));
  EXPECT_EQ(selectRows(df, "城市", "['上海'", items).rowCount(), 1u);
  EXPECT_THROW(selectRows(df, "城市", "", items), Error);
  EXPECT_EQ(selectRows(df, kNoFilter, "whatever", items).rowCount(), 5u);
  // Numbers bare, and choosing an item selects the rows holding that number.
  const std::vector<ObjectItem> numbers = update_unique_values(df, "数");
  EXPECT_EQ(numbers[0].text, "[5, 3, '60.00%']");
  EXPECT_EQ(selectRows(df, "数", numbers[0].text, numbers).rowCount(), 3u);

  // Shares with two decimals, exact halves to the even digit.
  Table shares;
  std::vector<std::string> values(32, "b");
  values[0] = "a";
  shares.append("v", Column::texts(values));
  EXPECT_EQ(update_unique_values(shares, "v")[1].text, "['a', 1, '3.12%']");
  Table every;
  every.append("v", Column::texts({"z", "z"}));
  EXPECT_EQ(update_unique_values(every, "v")[0].text, "['z', 2, '100.00%']");
  // Choosing the filter column again: the same list; the cells filled the first time count under
  // "-未填写-" as before.
  const std::vector<ObjectItem> again = update_unique_values(df, "城市");
  ASSERT_EQ(again.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(again[i].text, items[i].text);
  Table thirds;
  thirds.append("v", Column::texts({"x", "y", "y"}));
  const std::vector<ObjectItem> third = update_unique_values(thirds, "v");
  EXPECT_EQ(third[0].text, "['y', 2, '66.67%']");
  EXPECT_EQ(third[1].text, "['x', 1, '33.33%']");
  Table none;
  none.append("v", Column::texts({}));
  EXPECT_TRUE(update_unique_values(none, "v").empty());

  EXPECT_EQ(parseWindows(" 6 "), 6);
  EXPECT_EQ(parseWindows("0"), 12);
  EXPECT_EQ(parseWindows("+3"), 3);
  for (const char* bad : {"", "2.5", "abc", "- 3"}) EXPECT_THROW(parseWindows(bad), Error) << bad;

  EXPECT_EQ(trendPresets({"报告日期", "事件发生日期", "报告编码"}).date_column, "事件发生日期");
  EXPECT_EQ(trendPresets({"A", "B", "C"}).date_column, "报告日期");
  EXPECT_EQ(trendPresets({"A", "B", "C"}).event_column, "B");
  EXPECT_EQ(trendPresets({"A"}).event_column, "");
  // The first report code name the table has, wherever it stands.
  EXPECT_EQ(trendPresets({"序号", "报告表编号", "报告表编码"}).event_column, "报告表编码");
  EXPECT_EQ(trendPresets({"报告表编号", "报告类型", "报告编码"}).event_column, "报告编码");
}

// The month-end anchor at or before a date, worked out from its calendar fields: its own month's
// last day when the date lies on or after it, else the previous month's; "YYYY-MM-DD".
std::string monthAnchorOf(table::DateTime value) {
  const std::string day = table::formatDateTime(value, "%Y-%m-%d");
  int year = std::stoi(day.substr(0, 4)), month = std::stoi(day.substr(5, 2));
  const auto lastDay = [](int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 29 : days[m - 1];
  };
  if (std::stoi(day.substr(8, 2)) < lastDay(year, month) && --month == 0) {
    month = 12;
    --year;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, lastDay(year, month));
  return text;
}

// On each export the report code column is preset, so the monthly counts are the reports of each
// period (the second column would count report types on a cosmetic export, drug rows on a drug
// one); the periods and their limits follow the month-end anchors.
TEST(TrendDialogModel, TheReportCodePresetCountsTheReportsOfEachExport) {
  const std::pair<testing::ExportKind, const char*> cases[] = {{testing::ExportKind::Device, "报告编码"},
                                                               {testing::ExportKind::Drug, "报告表编码"},
                                                               {testing::ExportKind::Cosmetic, "报告表编号"}};
  for (const auto& [kind, code] : cases) {
    Table data = testing::generateExport(kind, 3000, 5);
    const TrendPresets presets = trendPresets(data.names());
    EXPECT_EQ(presets.event_column, code);
    // The reports of each period, counted by hand; the months between without reports count 0.
    std::map<std::string, std::set<std::string>> byPeriod;
    for (size_t row = 0; row < data.rowCount(); ++row) {
      if (data.at(row, "报告日期").isNa()) continue;
      byPeriod[monthAnchorOf(data.at(row, "报告日期").asDateTime())].insert(data.column(code).text(row));
    }
    Table copy = data;
    const Table counts = TOOLS_trend_analysis_with_3_sd(data, "报告日期", presets.event_column, 12, "nunique", "M");
    const Table quartiles = TOOLS_trend_analysis_with_1_5IQR(copy, "报告日期", presets.event_column, 12, "nunique", "M");
    ASSERT_GE(counts.rowCount(), byPeriod.size()) << code;
    std::vector<double> series;
    for (size_t row = 0; row < counts.rowCount(); ++row) {
      const std::string label = counts.column("Date").text(row).substr(0, 10);
      // Every label is an anchor of its own.
      EXPECT_EQ(monthAnchorOf(counts.at(row, "Date").asDateTime()), label);
      const auto found = byPeriod.find(label);
      const size_t expected = found == byPeriod.end() ? 0 : found->second.size();
      EXPECT_EQ(counts.column("月度 Counts").text(row), std::to_string(expected)) << code << " " << label;
      series.push_back(static_cast<double>(expected));
    }
    EXPECT_EQ(counts.column("Date").text(0).substr(0, 10), byPeriod.begin()->first) << code;
    EXPECT_EQ(counts.column("Date").text(counts.rowCount() - 1).substr(0, 10), byPeriod.rbegin()->first) << code;
    EXPECT_GT(byPeriod.begin()->second.size(), 20u) << code;

    // The limits of every full window, recomputed from the hand counts.
    for (size_t i = 11; i < series.size(); ++i) {
      std::vector<double> window(series.begin() + static_cast<std::ptrdiff_t>(i - 11),
                                 series.begin() + static_cast<std::ptrdiff_t>(i + 1));
      double mean = 0, squares = 0;
      for (double v : window) mean += v / 12;
      for (double v : window) squares += (v - mean) * (v - mean);
      const double sd = std::sqrt(squares / 11);
      std::sort(window.begin(), window.end());
      const auto q = [&](double p) {
        const double h = p * 11;
        return window[size_t(h)] + (h - std::floor(h)) * (window[size_t(std::ceil(h))] - window[size_t(h)]);
      };
      EXPECT_NEAR(at(counts, "UCL (3 SD)", i), mean + 3 * sd, 1e-9) << code << " " << i;
      EXPECT_NEAR(at(counts, "LCL (2 SD)", i), mean - 2 * sd, 1e-9) << code << " " << i;
      EXPECT_NEAR(at(quartiles, "UCL (1.5 IQR)", i), q(0.75) + 1.5 * (q(0.75) - q(0.25)), 1e-9) << code << " " << i;
      EXPECT_NEAR(at(quartiles, "LCL (1.5 IQR)", i), q(0.25) - 1.5 * (q(0.75) - q(0.25)), 1e-9) << code << " " << i;
    }
    for (size_t i = 0; i < std::min<size_t>(11, series.size()); ++i) EXPECT_TRUE(std::isnan(at(counts, "UCL (3 SD)", i)));
  }
}

}  // namespace trend_series_test
}  // namespace veltora::workbench::trend
