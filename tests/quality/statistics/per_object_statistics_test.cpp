#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/error.h"
#include "quality/statistics/score_statistics.h"
#include "tests/support/table_fixture.h"

namespace veltora::quality {
namespace per_object_statistics_test {

using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

TEST(Ttolvex2Test, AveragesAndTotalsRoundTheStoredValueHalfEven) {
  // Each object has one report, so its averages are the points rounded to two decimals.
  table::Table data = make({{"质量评估模式", {T("甲"), T("乙"), T("丙")}},
                            {"专家打分-伤害", {F(0.125), F(0.375), F(2.675)}},
                            {"专家打分-产品名称", {F(0.0), F(0.0), F(0.0)}}});
  const table::Table result = Ttolvex2(data);
  // 0.125 and 0.375 are stored exactly and go to the even neighbour; 2.675 is stored just below
  // 2.675 and goes down.
  EXPECT_EQ(column(result, "评估对象"),
            (std::vector<std::string>{"丙", "乙", "甲", "平均分(非加权)", "标准差(非加权)"}));
  EXPECT_EQ(column(result, "专家打分-伤害"), (std::vector<std::string>{"2.67", "0.38", "0.12", "1.06", "1.15"}));
  EXPECT_EQ(column(result, "总分"), (std::vector<std::string>{"2.67", "0.38", "0.12", "1.06", "1.15"}));
  EXPECT_EQ(column(result, "报告数量小计"), (std::vector<std::string>{"1.0", "1.0", "1.0", "1.0", "0.0"}));
  EXPECT_EQ(result.names(),
            (std::vector<std::string>{"评估对象", "专家打分-伤害", "专家打分-产品名称", "报告数量小计", "总分"}));
  // The input gains the count column.
  EXPECT_EQ(column(data, "报告数量小计"), (std::vector<std::string>{"1", "1", "1"}));
}

TEST(Ttolvex2Test, GroupsAveragePerReportAndTheSummaryRowsAreUnweighted) {
  // 甲: 1, 1 and 2 → 1.33; 乙 has no score on 伤害 at all. The mean of 1.33 and 0 is stored just
  // above 0.665 and goes up.
  table::Table data = make({{"质量评估模式", {T("甲"), T("甲"), T("甲"), T("乙"), T("乙"), M()}},
                            {"专家打分-伤害", {F(1), F(1), F(2), M(), M(), F(9)}},
                            {"专家打分-产品名称", {F(89), F(89), F(89), F(80), F(80), F(9)}}});
  const table::Table result = Ttolvex2(data);
  EXPECT_EQ(testsupport::dump(result),
            (std::vector<std::string>{"评估对象 | 专家打分-伤害 | 专家打分-产品名称 | 报告数量小计 | 总分",
                                      "甲 | 1.33 | 89.0 | 3.0 | 90.33",
                                      "乙 | 0.0 | 80.0 | 2.0 | 80.0",
                                      "平均分(非加权) | 0.67 | 84.5 | 2.5 | 85.16",
                                      "标准差(非加权) | 0.67 | 4.5 | 0.5 | 5.17"}));

  // Totals 90 and 80: mean 85, and the deviation over 90, 80 and 85 with divisor 2 is 5.
  table::Table two = make({{"质量评估模式", {T("A"), T("B")}}, {"专家打分-x", {F(80), F(90)}}});
  const table::Table twoResult = Ttolvex2(two);
  EXPECT_EQ(column(twoResult, "总分"), (std::vector<std::string>{"90.0", "80.0", "85.0", "5.0"}));

  // One object: the mean repeats it and the deviation is 0.
  table::Table one = make({{"质量评估模式", {T("A"), T("A")}}, {"专家打分-x", {F(3), F(4)}}});
  EXPECT_EQ(column(Ttolvex2(one), "专家打分-x"), (std::vector<std::string>{"3.5", "3.5", "0.0"}));
}

TEST(Ttolvex2Test, EqualTotalsKeepAscendingObjectOrderAndTheSortedTableIsPrinted) {
  table::Table data = make({{"质量评估模式", {T("丁"), T("乙"), T("甲"), T("丙")}}, {"专家打分-x", {F(5), F(5), F(7), F(5)}}});
  std::ostringstream console;
  const table::Table result = Ttolvex2(data, &console);
  EXPECT_EQ(column(result, "评估对象"),
            (std::vector<std::string>{"甲", "丁", "丙", "乙", "平均分(非加权)", "标准差(非加权)"}));
  EXPECT_NE(console.str().find("甲"), std::string::npos);
  EXPECT_EQ(console.str().find("平均分"), std::string::npos);
}

TEST(Ttolvex2Test, DeviceReportsGetTheFixedItemsAndTimeLimitPoints) {
  // One object per report, so each average is that report's points.
  struct Case {
    const char* harm;
    table::Cell days;
    const char* points;
  };
  const std::vector<Case> cases = {{"死亡", I(7), "5.0"},      {"死亡", I(8), "0.0"},    {"严重伤害", I(20), "5.0"},
                                   {"其他", I(30), "5.0"},     {"其他", I(31), "0.0"},   {"其他", M(), "0.0"},
                                   {"死亡", F(-3), "5.0"},     {"一般", I(1), "0.0"},    {"严重伤害", T(" 21 "), "0.0"}};
  std::vector<table::Cell> objects, harm, days, named;
  for (size_t i = 0; i < cases.size(); ++i) {
    objects.push_back(T("对象" + std::to_string(i)));
    harm.push_back(T(cases[i].harm));
    days.push_back(cases[i].days);
    named.push_back(F(0));  // an expert's points, replaced by the fixed 2
  }
  table::Table data = make({{"质量评估模式", objects}, {"伤害", harm}, {"报告时限", days},
                            {"器械故障表现", std::vector<table::Cell>(cases.size(), T("无"))},
                            {"专家打分-姓名和既往病史", named}});
  const table::Table result = Ttolvex2(data);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string object = "对象" + std::to_string(i);
    size_t row = 0;
    while (result.text(row, 0) != object) ++row;
    SCOPED_TRACE(object);
    EXPECT_EQ(result.column("专家打分-报告时限").text(row), cases[i].points);
    EXPECT_EQ(result.column("专家打分-姓名和既往病史").text(row), "2.0");
    EXPECT_EQ(result.column("专家打分-报告日期").text(row), "1.0");
  }
  // New columns come after the existing ones in the order named.
  EXPECT_EQ(data.names(), (std::vector<std::string>{"质量评估模式", "伤害", "报告时限", "器械故障表现",
                                                    "专家打分-姓名和既往病史", "报告数量小计", "专家打分-报告日期",
                                                    "专家打分-报告时限"}));
}

TEST(Ttolvex2Test, FlatTimeLimitMarkerAndTheItemThatScoresItself) {
  const auto device = [](std::vector<std::pair<std::string, std::vector<table::Cell>>> extra) {
    std::vector<std::pair<std::string, std::vector<table::Cell>>> columns = {
        {"质量评估模式", {T("A")}}, {"伤害", {T("死亡")}}, {"报告时限", {I(100)}}, {"器械故障表现", {T("无")}}};
    for (auto& column : extra) columns.push_back(std::move(column));
    return make(columns);
  };
  // 事件原因分析.1 gives 10 whatever step 2 computed.
  table::Table flat = device({{"专家打分-事件原因分析.1", {F(3)}}});
  EXPECT_EQ(Ttolvex2(flat).column("专家打分-报告时限").text(0), "10.0");
  // A scored 报告时限情况 leaves the time limit to the experts.
  table::Table rated = device({{"专家打分-报告时限情况", {F(3)}}});
  EXPECT_FALSE(Ttolvex2(rated).has("专家打分-报告时限"));
  // modex: no fixed device items at all.
  table::Table holder = device({{"modex", {I(1)}}, {"专家打分-关联性评价", {F(3)}}});
  const table::Table holderResult = Ttolvex2(holder);
  EXPECT_FALSE(holderResult.has("专家打分-报告时限"));
  EXPECT_FALSE(holderResult.has("专家打分-姓名和既往病史"));
  EXPECT_EQ(holderResult.column("总分").text(0), "3.0");
}

TEST(Ttolvex2Test, RefusesTablesItCannotAggregate) {
  table::Table noScores = make({{"质量评估模式", {T("A")}}, {"伤害", {T("死亡")}}});
  EXPECT_THROW(Ttolvex2(noScores), Error);
  table::Table noObject = make({{"专家打分-x", {F(1)}}});
  EXPECT_THROW(Ttolvex2(noObject), Error);
  table::Table textScore = make({{"质量评估模式", {T("A")}}, {"专家打分-x", {T("四")}}});
  EXPECT_THROW(Ttolvex2(textScore), Error);
  table::Table textDays = make({{"质量评估模式", {T("A")}}, {"伤害", {T("死亡")}}, {"报告时限", {T("-未填写-")}},
                                {"器械故障表现", {T("无")}}});
  EXPECT_THROW(Ttolvex2(textDays), Error);
  table::Table noHarm = make({{"质量评估模式", {T("A")}}, {"报告时限", {I(1)}}, {"器械故障表现", {T("无")}}});
  EXPECT_THROW(Ttolvex2(noHarm), Error);
}

}  // namespace per_object_statistics_test
}  // namespace veltora::quality
