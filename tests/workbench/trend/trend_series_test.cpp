#include "workbench/trend/trend_series.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(TrendSeries, WorkedExampleInBothFamiliesWithMonthEndLabels) {
  Table df = reports({"2024-01-10", "2024-01-20", "2024-02-05", "2024-04-02"}, {"a", "b", "c", "d"});
  const Table iqr = TOOLS_trend_analysis_with_1_5IQR(df, "报告日期", "报告编码", 3, "count", "ME");
  EXPECT_EQ(iqr.names(), (Texts{"Date", "月度 Counts", "Rolling Mean", "Rolling 25th Percentile", "Rolling Median",
                                "Rolling 75th Percentile", "UCL (1.5 IQR)", "LCL (1.5 IQR)"}));
  EXPECT_EQ(texts(iqr, "Date"), (Texts{"2024-01-31 00:00:00", "2024-02-29 00:00:00", "2024-03-31 00:00:00",
                                       "2024-04-30 00:00:00"}));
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
  t.append("日期", Column::fromCells({Cell::text("2024-05-01"), Cell::text("2024-05-31 14:00:00"),
                                     Cell::text("2024-05-20"), Cell::text("2024-06-01"), Cell::text(""), Cell()}));
  t.append("编码", Column::fromCells({Cell::text("A"), Cell::text("A"), Cell(), Cell::text("B"), Cell::text("C"),
                                     Cell::text("D")}));
  t.append("金额", Column::fromCells({Cell::number(1.5), Cell::number(2), Cell(), Cell::number(4), Cell::number(8),
                                     Cell::number(16)}));
  Table a = t, b = t, c = t, d = t, e = t;
  EXPECT_EQ(texts(TOOLS_trend_analysis_with_1_5IQR(a, "日期", "编码", 2, "count", "M"), "月度 Counts"),
            (Texts{"2", "1"}));
  EXPECT_EQ(texts(TOOLS_trend_analysis_with_1_5IQR(b, "日期", "编码", 2, "nunique", "ME"), "月度 Counts"),
            (Texts{"1", "1"}));
  // 31 May 14:00 counts under 2024-05-31 with the other May rows; undated rows count nowhere.
  const Table sum = TOOLS_trend_analysis_with_1_5IQR(c, "日期", "金额", 2, "sum", "M");
  EXPECT_EQ(texts(sum, "Date"), (Texts{"2024-05-31 00:00:00", "2024-06-30 00:00:00"}));
  EXPECT_EQ(texts(sum, "月度 Counts"), (Texts{"3.5", "4.0"}));
  // "M" and "ME" are the same months.
  Table m = t, me = t;
  const Table byM = TOOLS_trend_analysis_with_3_sd(m, "日期", "编码", 1, "count", "M");
  const Table byME = TOOLS_trend_analysis_with_3_sd(me, "日期", "编码", 1, "count", "ME");
  EXPECT_EQ(byM.names(), byME.names());
  EXPECT_EQ(texts(byM, "Date"), texts(byME, "Date"));
  EXPECT_EQ(texts(byM, "月度 Counts"), texts(byME, "月度 Counts"));
  // Quarters: both codes name 季度 Counts and label the quarter by its last day.
  for (const char* freq : {"Q", "QE"}) {
    Table q = t;
    const Table quarters = TOOLS_trend_analysis_with_3_sd(q, "日期", "编码", 1, "count", freq);
    EXPECT_EQ(quarters.name(1), "季度 Counts");
    EXPECT_EQ(texts(quarters, "Date"), (Texts{"2024-06-30 00:00:00"}));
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
  EXPECT_NE(message([&] { Table x = t; TOOLS_trend_analysis_with_1_5IQR(x, "日期", "编码", 2, "count", "W"); }).find("'W'"),
            std::string::npos);
  EXPECT_NE(message([&] { Table x = t; TOOLS_trend_analysis_with_1_5IQR(x, "日期", "编码", 2, "mean", "M"); }).find("'mean'"),
            std::string::npos);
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

TEST(TrendPick, PeriodRowsRunFromTheFirstDayToTheNextPeriod) {
  Table df = reports({"2024-01-01", "2024-01-31 14:00:00", "2024-02-01", "2023-12-31 23:59:59", "2024-04-01", ""},
                     {"start", "late", "next", "before", "april", "undated"});
  const TrendRun run = runTrend(Family::Iqr, df, "报告日期", "报告编码", 2, "count", "M");
  ASSERT_EQ(texts(run.result_df, "Date"),
            (Texts{"2023-12-31 00:00:00", "2024-01-31 00:00:00", "2024-02-29 00:00:00", "2024-03-31 00:00:00",
                   "2024-04-30 00:00:00"}));
  EXPECT_EQ(texts(periodRows(run, 1), "报告编码"), (Texts{"start", "late"}));
  EXPECT_EQ(periodRows(run, 1).rowLabel(0), Cell::integer(0));  // the rows keep their labels
  EXPECT_EQ(texts(periodRows(run, 2), "报告编码"), (Texts{"next"}));
  const Table empty = periodRows(run, 3);
  EXPECT_EQ(empty.rowCount(), 0u);
  EXPECT_EQ(empty.names(), df.names());
  EXPECT_THROW(periodRows(run, 5), Error);

  Table q = reports({"2024-03-31", "2024-04-01", "2024-01-01"}, {"q1-end", "q2", "q1-start"});
  const TrendRun quarters = runTrend(Family::Sd, q, "报告日期", "报告编码", 2, "count", "QE");
  EXPECT_EQ(texts(periodRows(quarters, 0), "报告编码"), (Texts{"q1-start", "q1-end"}));
  EXPECT_EQ(quarterText(quarters.result_df.at(0, "Date").asDateTime()), "2024Q1");
  EXPECT_EQ(quarterText(quarters.result_df.at(1, "Date").asDateTime()), "2024Q2");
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

// On each export the report code column is preset, so the monthly counts are the reports of each
// month (the second column would count report types on a cosmetic export, drug rows on a drug one).
TEST(TrendDialogModel, TheReportCodePresetCountsTheReportsOfEachExport) {
  const std::pair<testing::ExportKind, const char*> cases[] = {{testing::ExportKind::Device, "报告编码"},
                                                               {testing::ExportKind::Drug, "报告表编码"},
                                                               {testing::ExportKind::Cosmetic, "报告表编号"}};
  for (const auto& [kind, code] : cases) {
    Table data = testing::generateExport(kind, 3000, 5);
    const TrendPresets presets = trendPresets(data.names());
    EXPECT_EQ(presets.event_column, code);
    // The reports of each month, counted by hand.
    std::map<std::string, std::set<std::string>> byMonth;
    for (size_t row = 0; row < data.rowCount(); ++row) {
      if (data.at(row, "报告日期").isNa()) continue;
      byMonth[data.column("报告日期").text(row).substr(0, 7)].insert(data.column(code).text(row));
    }
    const Table counts =
        TOOLS_trend_analysis_with_3_sd(data, "报告日期", presets.event_column, 12, "nunique", "M");
    ASSERT_EQ(counts.rowCount(), byMonth.size()) << code;
    size_t row = 0;
    for (const auto& [month, codes] : byMonth) {
      EXPECT_EQ(counts.column("Date").text(row).substr(0, 7), month) << code;
      EXPECT_EQ(counts.column("月度 Counts").text(row), std::to_string(codes.size())) << code << " " << month;
      ++row;
    }
    EXPECT_GT(byMonth.begin()->second.size(), 20u) << code;
  }
}

}  // namespace trend_series_test
}  // namespace veltora::workbench::trend
