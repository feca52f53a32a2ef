/*
 * Feeds small in-memory tables to four risk functions and compares the results with values worked
 * out by hand. STAT_basic_risk scores counts that are already grouped, while STAT_recent30,
 * STAT_find_risk and STAT_find_keyword_risk start from raw report rows and group them first. In
 * those three, rows sharing a report code count once, and the first row supplies the harm and
 * unit. Most results are compared as text, so rounding and the spelling of nan matter as much as
 * the values. The thirty-day tests depend on the current date and therefore run under a fixed
 * clock.
 */
#include "basicstats/primitives/risk.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace risk_test {

using table::Cell;
using table::Table;
using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;

// Units enter the score as hundredths, the rest as whole points. Row one has 3 reports, 1 of them
// serious, and 2 units: 5 + 0.02 = 5.02. Four reports with none serious earn only 0.01, but five
// reports earn the 5 points without any serious one. Row five adds up as 5 for its reports, 1 for
// 3 serious, 10 for the death and 0.04 for 4 units, giving 16.04.
TEST(BasicRisk, PointsAndUnitFraction) {
  // The score column is already present and filled with 100, so a function that added to the old
  // score instead of replacing it would fail here. The last row has an empty report count: it
  // reaches no threshold on reports but still gets 1 point for its serious count and 0.01 for its
  // unit.
  Table counts = makeTable({{"n", {I(3), I(4), I(5), I(2), I(6), M()}},
                            {"serious", {I(1), I(0), I(0), I(3), I(3), I(9)}},
                            {"deaths", {I(0), I(0), I(0), I(0), I(1), I(0)}},
                            {"units", {I(2), I(1), I(5), I(1), I(4), I(1)}},
                            {"风险评分", {F(100), F(100), F(100), F(100), F(100), F(100)}}});
  STAT_basic_risk(counts, "n", "serious", "deaths", "units");
  EXPECT_EQ(testsupport::column(counts, "风险评分"),
            (std::vector<std::string>{"5.02", "0.01", "5.05", "1.01", "16.04", "1.01"}));
  EXPECT_EQ(counts.columnCount(), 5u);  // recomputed in its place, not added
}

class Recent30Test : public ::testing::Test {
 protected:
  // The clock must be a member, because the platform keeps only the pointer given here while the
  // test body runs. Thirty days before 31 March 2024 is 1 March.
  Recent30Test() : clock(std::chrono::sys_days(std::chrono::year{2024} / 3 / 31) + std::chrono::hours(15)) {
    platform::setClock(&clock);
  }
  // This body runs before the member clock is destroyed, so the pointer is withdrawn while the
  // clock still exists.
  ~Recent30Test() override { platform::setClock(nullptr); }
  // Cells are stamped 09:00, earlier in the day than the clock's 15:00, so a report of 1 March is
  // thirty days and six hours old and falls outside the window.
  static Cell date(unsigned month, unsigned day) { return Cell::datetime(table::makeDateTime(2024, month, day, 9)); }
  platform::FixedClock clock;
};

// For A, r1 is too old, r2 counts through its first row (serious, u1) and r3 adds u2. The leading
// blank in r3's harm text keeps it from counting as serious, hence 2 reports, 1 serious, no deaths
// and 2 units. For B, r5 has no date and drops out, leaving the death in r4: 10 + 0.01. The row
// with an empty 证号 forms no group.
TEST_F(Recent30Test, CountsTheReportsOfTheLastThirtyDays) {
  const Table reports = makeTable({
      {"报告编码", {T("r1"), T("r2"), T("r2"), T("r2"), T("r3"), T("r4"), T("r5"), T("r6")}},
      {"报告日期", {date(3, 1), date(3, 2), date(3, 2), date(3, 5), date(3, 31), date(3, 20), M(), date(3, 20)}},
      {"伤害", {T("死亡"), T("严重伤害"), T("死亡"), T("死亡"), T(" 严重伤害"), T("死亡"), T("死亡"), T("其他")}},
      {"单位名称", {T("u1"), T("u1"), T("u2"), T("u3"), T("u2"), T("u1"), T("u1"), T("u9")}},
      {"证号", {T("A"), T("A"), T("A"), T("A"), T("A"), T("B"), T("B"), M()}},
  });
  const Table out = STAT_recent30(reports, {"证号"});
  EXPECT_EQ(dump(out), (std::vector<std::string>{
                           "证号 | 最近30天报告数 | 最近30天报告严重伤害数 | 最近30天报告死亡数量 | "
                           "最近30天报告单位个数 | 最近30天风险评分",
                           "A | 2 | 1 | 0 | 2 | 0.02",
                           "B | 1 | 0 | 1 | 1 | 10.01",
                       }));
  // Nothing in the window: the columns without rows.
  platform::FixedClock later(std::chrono::sys_days(std::chrono::year{2025} / 1 / 1));
  // Moving the clock, not the data, empties the window; the fixture's destructor withdraws this
  // clock too.
  platform::setClock(&later);
  EXPECT_EQ(STAT_recent30(reports, {"证号"}).rowCount(), 0u);
  // A table with text dates and without the other report columns must raise Error, unlike an empty
  // window, which is a normal result.
  EXPECT_THROW(STAT_recent30(makeTable({{"报告日期", {T("2024-03-01")}}}), {"证号"}), Error);
}

// The second row of code c belongs to product X and is a death. As the first row of c wins, X gets
// no result row and no death is counted. Report g has no month: it counts in P's total of 7 but in
// no month, so the mean is 6 / 3 = 2.0.
Table historyReports() {
  // Product P: months 1, 1 and 4 reports (one report code doubled); product Q: one month only.
  return makeTable({
      {"报告编码", {T("a"), T("b"), T("c"), T("c"), T("d"), T("e"), T("f"), T("g"), T("h"), T("i")}},
      {"注册证号", {T("P"), T("P"), T("P"), T("X"), T("P"), T("P"), T("P"), T("P"), T("Q"), M()}},
      {"月份", {T("01"), T("02"), T("03"), T("03"), T("03"), T("03"), T("03"), M(), T("05"), T("01")}},
      {"伤害", {T("其他"), T("其他"), T("其他"), T("死亡"), T("其他"), T("其他"), T("其他"), T("其他"), T("严重伤害"),
               T("死亡")}},
      {"单位名称", {T("u1"), T("u1"), T("u1"), T("u1"), T("u1"), T("u1"), T("u1"), T("u2"), T("u3"), T("u1")}},
  });
}

// The bound is the mean plus Student's t times the standard error. For P the sample deviation is
// 1.73, the error 1.73 / √3 = 1, and t for two degrees of freedom 4.30, giving 6.3. Month 03 with
// 4 reports lies above the mean but below the bound and gains 1 point. Q has a single month, so
// its deviation and bound are nan and neither comparison earns it anything.
TEST(FindRisk, ScoresClassesAgainstTheProductsHistory) {
  const Table out = STAT_find_risk(historyReports(), {"注册证号"}, "注册证号", "月份");
  EXPECT_EQ(dump(out),
            (std::vector<std::string>{
                "注册证号 | 月份 | 计数 | 严重伤害数 | 死亡数量 | 单位个数 | 单位列表 | 证号总数量 | 包含元素个数 | "
                "包含元素 | 均值 | 标准差 | CI上限 | 风险评分 | 报表类型",
                "P | 03 | 4 | 0 | 0 | 1 | {'u1': 4} | 7 | 3 | {'03': 4, '01': 1, '02': 1} | 2.0 | 1.73 | 6.3 | 1.01 | "
                "dfx_findrisk月份",
                "P | 01 | 1 | 0 | 0 | 1 | {'u1': 1} | 7 | 3 | {'03': 4, '01': 1, '02': 1} | 2.0 | 1.73 | 6.3 | 0.01 | "
                "dfx_findrisk月份",
                "P | 02 | 1 | 0 | 0 | 1 | {'u1': 1} | 7 | 3 | {'03': 4, '01': 1, '02': 1} | 2.0 | 1.73 | 6.3 | 0.01 | "
                "dfx_findrisk月份",
                "Q | 05 | 1 | 1 | 0 | 1 | {'u3': 1} | 1 | 1 | {'05': 1} | 1.0 | nan | nan | 0.01 | dfx_findrisk月份",
            }));
}

// The 10 points for a death are added after step 4 and cannot help to reach its seven points.
// Otherwise this key would score 17.02 instead of 5 + 1 + 10 + 0.02 = 16.02.
TEST(FindRisk, StepFourNeedsThreeSeriousReportsAndSevenPoints) {
  // One key: a month of 5 reports (serious ones as given, 1 death, 2 units) and two months of 1.
  const auto reports = [](int serious) {
    std::vector<Cell> codes, keys, months, harm, units;
    for (int i = 0; i < 7; ++i) {
      codes.push_back(T("r" + std::to_string(i)));
      keys.push_back(T("P"));
      months.push_back(T(i < 5 ? "03" : (i == 5 ? "01" : "02")));
      // Report 0 is the death, so reports 1 to `serious` are the serious ones; the argument must
      // stay below 5 to keep them all inside month 03.
      harm.push_back(T(i == 0 ? "死亡" : (i <= serious ? "严重伤害" : "其他")));
      units.push_back(T(i % 2 ? "u1" : "u2"));
    }
    return makeTable({{"报告编码", codes}, {"注册证号", keys}, {"月份", months}, {"伤害", harm}, {"单位名称", units}});
  };
  // Mean 2.33, deviation 2.31, bound 8.07: 5 reports pass step 2 but not step 3, so 5 + 1 = 6 < 7.
  EXPECT_EQ(STAT_find_risk(reports(3), {"注册证号"}, "注册证号", "月份").text(0, 13), "16.02");
}

TEST(FindKeywordRisk, ElementRowsWithTheirProductStatistics) {
  Table reports = historyReports();
  reports.append("关键字", table::Column::texts(std::vector<std::string>(reports.rowCount(), "头痛")));
  // The last argument is not computed from the table: it reappears unchanged as 证号总数 in each row.
  const Table out = STAT_find_keyword_risk(reports, {"注册证号", "关键字"}, "关键字", "月份", I(120));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"注册证号", "关键字", "月份", "计数", "严重伤害数", "死亡数量", "单位个数",
                                                   "单位列表", "证号总数", "证号关键字总数量", "包含元素个数", "包含元素",
                                                   "数量均值", "数量标准差", "数量CI"}));
  ASSERT_EQ(out.rowCount(), 4u);
  EXPECT_EQ(testsupport::column(out, "月份"), (std::vector<std::string>{"01", "02", "03", "05"}));
  EXPECT_EQ(testsupport::column(out, "证号总数"), (std::vector<std::string>{"120", "120", "120", "120"}));
  // These totals, unlike the month counts, include the report without a month: months of 1, 1 and
  // 4 reports, yet 7.
  EXPECT_EQ(testsupport::column(out, "证号关键字总数量"), (std::vector<std::string>{"7", "7", "7", "1"}));
  EXPECT_EQ(testsupport::column(out, "数量标准差"), (std::vector<std::string>{"1.73", "1.73", "1.73", "nan"}));

  // No report with every grouping value: no rows and no statistics columns.
  Table none = historyReports();
  none.append("关键字", table::Column::fromCells(std::vector<Cell>(none.rowCount(), M())));
  EXPECT_FALSE(STAT_find_keyword_risk(none, {"注册证号", "关键字"}, "关键字", "月份", I(1)).has("数量CI"));
}

}  // namespace risk_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace risk_test {

// The window has only a lower limit. The report of 15 April, two weeks after the fixed date, is
// counted, while the one of 1 March is too old.
TEST_F(Recent30Test, ReportsDatedAfterTodayStayInTheWindow) {
  const Table reports = makeTable({{"报告编码", {T("r1"), T("r2")}},
                                   {"报告日期", {date(4, 15), date(3, 1)}},
                                   {"伤害", {T("其他"), T("其他")}},
                                   {"单位名称", {T("u1"), T("u1")}},
                                   {"证号", {T("A"), T("A")}}});
  EXPECT_EQ(testsupport::column(STAT_recent30(reports, {"证号"}), "最近30天报告数"), std::vector<std::string>{"1"});
}

// One key P whose classes c0, c1, … hold `counts` reports; the first `deaths` reports of c0 are
// deaths and the next `serious` serious injuries, c0's reports come from `units` units.
Table keyHistory(const std::vector<int>& counts, int serious, int deaths, int units) {
  std::vector<Cell> codes, keys, classes, harm, unitNames;
  for (size_t index = 0; index < counts.size(); ++index)
    for (int report = 0; report < counts[index]; ++report) {
      // The number runs on across classes, so no code repeats and no report is lost as a
      // duplicate.
      codes.push_back(T("r" + std::to_string(codes.size())));
      keys.push_back(T("P"));
      classes.push_back(T("c" + std::to_string(index)));
      const bool first = index == 0;
      harm.push_back(T(first && report < deaths ? "死亡" : first && report < deaths + serious ? "严重伤害" : "其他"));
      unitNames.push_back(T(first ? "u" + std::to_string(report % units) : "u0"));
    }
  return makeTable({{"报告编码", codes}, {"注册证号", keys}, {"类", classes}, {"伤害", harm}, {"单位名称", unitNames}});
}

// The history statistics and the score of class c0, for histories that reach each step of the
// score or just miss it.
TEST(FindRisk, HistoryStatisticsAndTheScoreOfEachStep) {
  const struct {
    const char* name;
    std::vector<int> counts;
    int serious, deaths, units;
    const char *mean, *deviation, *bound, *score;
  } cases[] = {
      {"months of 4, 1, 1: step 2 only", {4, 1, 1}, 0, 0, 1, "2.0", "1.73", "6.3", "1.01"},
      {"a 1-report month of that key", {1, 4, 1}, 0, 0, 1, "2.0", "1.73", "6.3", "0.01"},
      // 5 reports, 3 serious, a death, 2 units, above both history thresholds: 5 + 1 + 1 + 1 + 10.
      {"every step", {5, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 1, 2, "1.4", "1.26", "2.3", "18.02"},
      {"two serious reports miss step 4", {5, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, 1, 2, "1.4", "1.26", "2.3", "17.02"},
      // 3 serious reports but 6 points before step 4 (the bound is not reached).
      {"six points before step 4", {5, 1, 1}, 3, 1, 2, "2.33", "2.31", "8.07", "16.02"},
      {"6, 1, 1 with 3 serious and 4 units", {6, 1, 1}, 3, 0, 4, "2.67", "2.89", "9.84", "6.04"},
      {"8 and nine 1s with 3 serious", {8, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 0, 1, "1.7", "2.21", "3.28", "8.01"},
      {"one class: steps 1, 5 and 6 alone", {3}, 1, 0, 1, "3.0", "nan", "nan", "5.01"},
      {"a single death", {1}, 0, 1, 1, "1.0", "nan", "nan", "10.01"},
      {"equal classes: step 2, never step 3", {2, 2, 2}, 0, 0, 1, "2.0", "0.0", "nan", "1.01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Table out = STAT_find_risk(keyHistory(c.counts, c.serious, c.deaths, c.units), {"注册证号"}, "注册证号", "类");
    size_t row = 0;
    while (row < out.rowCount() && out.text(row, out.position("类")) != "c0") ++row;
    ASSERT_LT(row, out.rowCount());
    EXPECT_EQ(out.text(row, out.position("均值")), c.mean);
    EXPECT_EQ(out.text(row, out.position("标准差")), c.deviation);
    EXPECT_EQ(out.text(row, out.position("CI上限")), c.bound);
    EXPECT_EQ(out.text(row, out.position("风险评分")), c.score);
    EXPECT_EQ(out.text(row, out.position("报表类型")), "dfx_findrisk类");
  }
}

// Report codes and harm texts as the keyword history counts them: empty codes are one report, and
// a harm text with a trailing blank counts as neither serious nor death.
TEST(FindKeywordRisk, EmptyCodesAndInexactHarm) {
  const Table reports = makeTable({
      {"报告编码", {M(), M(), T("a"), T("b")}},
      {"注册证号", {T("P"), T("P"), T("P"), T("P")}},
      {"关键字", {T("头痛"), T("头痛"), T("头痛"), T("头痛")}},
      {"月份", {T("01"), T("01"), T("01"), T("02")}},
      {"伤害", {T("死亡"), T("死亡"), T("严重伤害 "), T("死亡 ")}},
      {"单位名称", {T("u1"), T("u2"), T("u1"), M()}},
  });
  const Table out = STAT_find_keyword_risk(reports, {"注册证号", "关键字"}, "关键字", "月份", T("全部"));
  EXPECT_EQ(testsupport::column(out, "计数"), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(testsupport::column(out, "死亡数量"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(testsupport::column(out, "严重伤害数"), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(testsupport::column(out, "单位个数"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(testsupport::column(out, "证号总数"), (std::vector<std::string>{"全部", "全部"}));
  EXPECT_EQ(testsupport::column(out, "证号关键字总数量"), (std::vector<std::string>{"3", "3"}));

  // All reports in one element: one row whose statistics are those of a single count.
  const Table single = STAT_find_keyword_risk(reports.take(std::vector<uint32_t>{2}), {"注册证号", "关键字"}, "关键字",
                                              "月份", I(5));
  EXPECT_EQ(dump(single).back(), "P | 头痛 | 01 | 1 | 0 | 0 | 1 | {'u1': 1} | 5 | 1 | 1 | {'01': 1} | 1.0 | nan | nan");
}

}  // namespace risk_test
}  // namespace veltora::basicstats
