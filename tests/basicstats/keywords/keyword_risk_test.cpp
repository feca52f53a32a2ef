#include "basicstats/keywords/keyword_risk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

#include "basicstats/primitives/count_statistics.h"
#include "basicstats/viewer/drill_down.h"
#include "core/platform/thread_pool.h"
#include "tests/basicstats/keywords/keyword_fixture.h"

namespace veltora::basicstats {
namespace keyword_risk_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::T;

struct Report {
  std::string registration;
  std::string month;
  std::string fault;
  std::string harm = "其他";
  std::string unit = "U1";
};

Table reportsOf(const std::vector<Report>& reports) {
  std::vector<Cell> code, holder, category, name, registration, month, fault, harmSign, harm, unit;
  int number = 0;
  for (const Report& r : reports) {
    code.push_back(T(std::to_string(++number)));
    holder.push_back(T("持有人"));
    category.push_back(T("无源"));
    name.push_back(T("输液器"));
    registration.push_back(T(r.registration));
    month.push_back(T(r.month));
    fault.push_back(r.fault.empty() ? M() : T(r.fault));
    harmSign.push_back(T("无"));
    harm.push_back(T(r.harm));
    unit.push_back(T(r.unit));
  }
  return testsupport::makeTable({{"报告编码", code},
                                 {"上市许可持有人名称", holder},
                                 {"产品类别", category},
                                 {"产品名称", name},
                                 {"注册证编号/曾用注册证编号", registration},
                                 {"事件发生月份", month},
                                 {"器械故障表现", fault},
                                 {"伤害表现", harmSign},
                                 {"伤害", harm},
                                 {"单位名称", unit}});
}

class KeywordRiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keywordtest::writeLibrary(folder_.path(), {{"通用", "器械故障表现|伤害表现", "断裂|破裂"},
                                               {"有源", "器械故障表现", "渗漏"},
                                               {"输液", "器械故障表现", "渗漏", T("nan")}});
    context_.peizhidir = folder_.path();
  }
  testing::TempFolder folder_;
  KeywordContext context_;
};

// A keyword in six months with 5, 1, 1, 1, 1 and 1 reports; the month of 5 has 8 reports, 3 units
// and a death: 3 + 1 + 1 + 1 + 0 + 1 + 10 + 0.03.
TEST_F(KeywordRiskTest, AKeywordOverSixMonthsIsScoredAndDrillsDown) {
  std::vector<Report> reports = {{"R1", "2024-01", "断裂", "死亡", "U1"}, {"R1", "2024-01", "破裂", "其他", "U2"},
                                 {"R1", "2024-01", "断裂", "其他", "U3"}, {"R1", "2024-01", "断裂", "其他", "U1"},
                                 {"R1", "2024-01", "断裂", "其他", "U2"}, {"R1", "2024-01", "渗漏"},
                                 {"R1", "2024-01", ""},                   {"R1", "2024-01", "渗漏"}};
  for (const char* month : {"2024-02", "2024-03", "2024-04", "2024-05", "2024-06"}) reports.push_back({"R1", month, "断裂"});
  const Table source = reportsOf(reports);
  const Table t = df_find_all_keword_risk(source, "事件发生月份", std::nullopt, context_);
  ASSERT_EQ(t.names().size(), 25u);
  EXPECT_EQ(t.name(5), "事件发生月份");
  EXPECT_EQ(t.name(24), "报表类型");
  ASSERT_EQ(t.rowCount(), 7u);
  EXPECT_EQ(t.column("风险评分").text(0), "17.03");
  EXPECT_EQ(t.column("关键字").text(0), "断裂");
  EXPECT_EQ(t.column("关键字组合").text(0), "断裂|破裂");
  EXPECT_EQ(t.column("数量均值").text(0), "1.67");
  EXPECT_EQ(t.column("数量标准差").text(0), "1.63");
  EXPECT_EQ(t.column("该元素总数量").text(0), "8");
  EXPECT_EQ(t.column("关键字数量比例").text(0), "0.62");
  EXPECT_EQ(t.column("证号总数").text(0), "13");
  EXPECT_EQ(t.column("报表类型").text(0), "keyword_findrisk事件发生月份");
  // The second rule is for active devices only; the third applies by name ("输液" in 输液器) and
  // its exclusion text nan excludes nothing.
  EXPECT_EQ(t.column("关键字").text(6), "渗漏");
  EXPECT_EQ(t.column("计数").text(6), "2");
  EXPECT_EQ(t.column("数量标准差").text(6), "nan");
  for (size_t row = 0; row < t.rowCount(); ++row) {
    const auto result = std::get<DrillResult>(trefun_1({t, row, source, 1, "器械"}));
    EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), t.at(row, "计数").asInt()) << row;
  }
}

// A product of 2 reports is not evaluated, but its reports count for a kept group of the same
// registration number (grouped under its own holder, code-point order); a scope narrows the rules;
// nothing kept gives the empty table.
TEST_F(KeywordRiskTest, GroupsByRegistrationAndScope) {
  Table reports = reportsOf({{"R1", "2024-01", "断裂"}, {"R1", "2024-01", "断裂"}, {"R1", "2024-02", "断裂"},
                             {"R1", "2024-02", "断裂"}, {"R1", "2024-02", "断裂"}});
  std::vector<std::string> holders = {"甲", "甲", "甲", "乙", "乙"};
  reports.assign("上市许可持有人名称", table::Column::texts(holders));
  const Table t = df_find_all_keword_risk(reports, "事件发生月份", std::nullopt, context_);
  EXPECT_EQ(column(t, "上市许可持有人名称"), (std::vector<std::string>{"乙", "甲", "甲"}));
  EXPECT_EQ(column(t, "计数"), (std::vector<std::string>{"2", "2", "1"}));
  EXPECT_EQ(column(t, "证号总数"), (std::vector<std::string>(3, "3")));
  const Table none = df_find_all_keword_risk(reports, "事件发生月份", std::string("有源"), context_);
  EXPECT_EQ(none.rowCount(), 0u);
  EXPECT_EQ(none.columnCount(), 25u);
}

// Many products, some registration numbers under two holders: the table is the same on 1 and 8
// threads, and every row carries the statistics of its own 包含元素.
TEST_F(KeywordRiskTest, SameOnAnyThreadCountWithEachRowsStatistics) {
  std::mt19937 random(11);
  const char* const faults[] = {"断裂", "破裂", "渗漏", "", "断裂；渗漏", "其他"};
  const char* const harms[] = {"其他", "严重伤害", "死亡"};
  std::vector<Report> reports;
  for (int product = 0; product < 60; ++product)
    for (unsigned report = 0, count = 2 + random() % 25; report < count; ++report)
      reports.push_back({"R" + std::to_string(product), "2024-0" + std::to_string(1 + random() % 7), faults[random() % 6],
                         harms[random() % 3], "U" + std::to_string(random() % 5)});
  Table source = reportsOf(reports);
  std::vector<std::string> holders;
  for (size_t row = 0; row < source.rowCount(); ++row) holders.push_back(row % 7 == 0 ? "乙" : "甲");
  source.assign("上市许可持有人名称", table::Column::texts(holders));
  std::vector<std::string> first;
  for (const size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    const Table t = df_find_all_keword_risk(source, "事件发生月份", std::nullopt, context_);
    ASSERT_GT(t.rowCount(), 100u);
    if (first.empty()) first = testsupport::dump(t);
    EXPECT_EQ(testsupport::dump(t), first) << threads << " threads";
    std::set<std::string> holdersSeen;
    for (size_t row = 0; row < t.rowCount(); ++row) {
      holdersSeen.insert(t.column("上市许可持有人名称").text(row));
      const StatisticsTriple triple = STAT_get_mean_std_ci(t.at(row, "包含元素"), 1);
      const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
      ASSERT_TRUE(same(t.at(row, "数量均值").asFloat(), triple.mean)) << row;
      ASSERT_TRUE(same(t.at(row, "数量标准差").asFloat(), triple.std)) << row;
      ASSERT_TRUE(same(t.at(row, "数量CI").asFloat(), triple.upper95)) << row;
    }
    EXPECT_EQ(holdersSeen.size(), 2u);
  }
  platform::setThreadCount(0);
}

}  // namespace keyword_risk_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace keyword_risk_test {

// Two kept groups of one registration number (two holders of 3 reports each) are each evaluated over
// all 6 reports: every row appears once per group, with that group's 总数量 as 证号总数.
TEST_F(KeywordRiskTest, GroupsSharingARegistrationAreEachEvaluated) {
  Table reports = reportsOf(std::vector<Report>(6, {"R1", "2024-01", "断裂"}));
  reports.assign("上市许可持有人名称", table::Column::texts({"甲", "甲", "甲", "乙", "乙", "乙"}));
  const Table t = df_find_all_keword_risk(reports, "事件发生月份", std::nullopt, context_);
  EXPECT_EQ(column(t, "上市许可持有人名称"), (std::vector<std::string>{"乙", "甲", "乙", "甲"}));
  EXPECT_EQ(column(t, "证号总数"), (std::vector<std::string>(4, "3")));
  EXPECT_EQ(column(t, "计数"), (std::vector<std::string>(4, "3")));
}

// "通用" rules apply to every product without a scope and are dropped by the scope "无源"; an
// exclusion that removes every labelled report leaves its rule without a row.
TEST_F(KeywordRiskTest, ScopesGeneralRulesAndExclusions) {
  keywordtest::writeLibrary(folder_.path(), {{"通用", "器械故障表现", "断裂"},
                                             {"无源", "器械故障表现", "渗漏"},
                                             {"无源", "器械故障表现", "破裂", T("破")}});
  const Table reports = reportsOf({{"R1", "2024-01", "断裂"}, {"R1", "2024-01", "渗漏"}, {"R1", "2024-02", "破裂"}});
  const auto keywords = [](const Table& t) {
    std::set<std::string> labels;
    for (size_t row = 0; row < t.rowCount(); ++row) labels.insert(t.column("关键字").text(row));
    return labels;
  };
  EXPECT_EQ(keywords(df_find_all_keword_risk(reports, "事件发生月份", std::nullopt, context_)),
            (std::set<std::string>{"断裂", "渗漏"}));
  EXPECT_EQ(keywords(df_find_all_keword_risk(reports, "事件发生月份", std::string("无源"), context_)),
            (std::set<std::string>{"渗漏"}));
}

// The share point needs more than half of the period's reports: 3 of 6 (0.5) earns none, 3 of 5
// (0.6) earns one.
TEST_F(KeywordRiskTest, SharePointAboveOneHalf) {
  std::vector<Report> reports(3, {"R1", "2024-01", "断裂"});
  for (int i = 0; i < 3; ++i) reports.push_back({"R1", "2024-01", "渗漏"});
  for (int i = 0; i < 3; ++i) reports.push_back({"R1", "2024-02", "断裂"});
  for (int i = 0; i < 2; ++i) reports.push_back({"R1", "2024-02", "渗漏"});
  const Table t = df_find_all_keword_risk(reportsOf(reports), "事件发生月份", std::nullopt, context_);
  std::map<std::string, std::pair<std::string, std::string>> byMonth;
  for (size_t row = 0; row < t.rowCount(); ++row)
    if (t.column("关键字").text(row) == "断裂")
      byMonth[t.column("事件发生月份").text(row)] = {t.column("关键字数量比例").text(row), t.column("风险评分").text(row)};
  // 3 points for the count, 1 each for the two history tests (3 ≥ 3 + 0 and no bound), the units.
  EXPECT_EQ(byMonth["2024-01"], (std::pair<std::string, std::string>{"0.5", "4.01"}));
  EXPECT_EQ(byMonth["2024-02"], (std::pair<std::string, std::string>{"0.6", "5.01"}));
}

// Search texts keep the fields apart: a pattern spanning the end of one field and the start of the
// next matches nothing, and an empty field adds no "nan".
TEST_F(KeywordRiskTest, SearchTextsKeepFieldsApart) {
  keywordtest::writeLibrary(folder_.path(), {{"通用", "器械故障表现|伤害表现", "裂无"}, {"通用", "器械故障表现|伤害表现", "nan"}});
  const Table reports = reportsOf({{"R1", "2024-01", "断裂"}, {"R1", "2024-01", "断裂"}, {"R1", "2024-01", ""}});
  EXPECT_EQ(df_find_all_keword_risk(reports, "事件发生月份", std::nullopt, context_).rowCount(), 0u);
}

// The progress bar moves only once a run has lasted the delay.
TEST_F(KeywordRiskTest, ProgressOnlyAfterTheDelay) {
  const Table reports = reportsOf(std::vector<Report>(3, {"R1", "2024-01", "断裂"}));
  int steps = 0;
  context_.progress = [&steps](double, double) { ++steps; };
  df_find_all_keword_risk(reports, "事件发生月份", std::nullopt, context_);
  EXPECT_EQ(steps, 0);
  context_.progressDelaySeconds = 0;
  df_find_all_keword_risk(reports, "事件发生月份", std::nullopt, context_);
  EXPECT_EQ(steps, 1);
}

}  // namespace keyword_risk_test
}  // namespace veltora::basicstats
