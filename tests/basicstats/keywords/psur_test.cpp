#include "basicstats/keywords/psur.h"

#include <gtest/gtest.h>

#include "basicstats/viewer/drill_down.h"
#include "core/platform/error.h"
#include "tests/basicstats/keywords/keyword_fixture.h"

namespace veltora::basicstats {
namespace psur_test {

using keywordtest::Rule;
using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::T;

struct Report {
  std::string code;
  Cell fault;
  Cell harmSign;
  std::string severity;
};

Table deviceReports(const std::vector<Report>& reports) {
  std::vector<Cell> code, fault, harmSign, use, cause, action, severity;
  for (const Report& r : reports) {
    code.push_back(T(r.code));
    fault.push_back(r.fault);
    harmSign.push_back(r.harmSign);
    use.push_back(M());
    cause.push_back(T("原因"));
    action.push_back(M());
    severity.push_back(T(r.severity));
  }
  return testsupport::makeTable({{"报告编码", code},
                                 {"器械故障表现", fault},
                                 {"伤害表现", harmSign},
                                 {"使用过程", use},
                                 {"事件原因分析描述", cause},
                                 {"初步处置情况", action},
                                 {"伤害", severity}});
}

class PsurTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keywordtest::writeLibrary(folder_.path(),
                              {{"通用监测关键字", "器械故障表现", "断裂|破裂", T("破损")},
                               {"无源", "器械故障表现", "渗漏|漏液"},
                               {"体外诊断试剂", "器械故障表现", "假阳性"},
                               {"有源", "器械故障表现", "黑屏", T("nan")}},
                              {{"通用监测关键字", "器械故障表现", "皮疹|瘙痒"}, {"通用监测关键字", "器械故障表现", "头晕"}});
    context_.peizhidir = folder_.path();
    context_.log = [this](const std::string& text) { log_ += text; };
  }
  testing::TempFolder folder_;
  KeywordContext context_;
  std::string log_;
};

// Three rules plus the catch-all over device reports: an excluded report, a report in two classes,
// a report listed twice, a death, a report matched by no rule.
TEST_F(PsurTest, DeviceClassesSeveritiesAndCountMaps) {
  const Table reports = deviceReports({{"1", T("断裂"), T("出血"), "严重伤害"},
                                       {"2", T("破裂;破损"), M(), "其他"},
                                       {"3", T("渗漏、断裂"), M(), "其他"},
                                       {"3", T("渗漏、断裂"), M(), "其他"},
                                       {"4", T("黑屏"), M(), "死亡"},
                                       {"5", M(), T("其他问题"), "其他"}});
  const PsurResult result = df_psur(reports, "器械", {}, context_);
  ASSERT_FALSE(result.noRule());
  const Table& t = *result.table;
  EXPECT_EQ(t.names(), (std::vector<std::string>{"关键字标记", "一般", "新的一般", "严重", "新的严重", "总数量", "总数量占比",
                                                 "严重比", "事件分类", "不良事件总例次", "构成比", "该类别不良事件计数",
                                                 "同时存在的其他类别不良事件计数", "死亡(仅支持器械)",
                                                 "国家故障术语集（大类）", "国家故障术语集（小类）", "IMDRF有关术语（故障）",
                                                 "国家伤害术语集（大类）", "国家伤害术语集（小类）", "IMDRF有关术语（伤害）",
                                                 "排除值", "RPN", "故障原因", "可造成的伤害", "应采取的措施", "发生率", "报表类型"}));
  const std::string catchAll = "-其他关键字-不含：|断裂|破裂|渗漏|漏液|黑屏";
  EXPECT_EQ(column(t, "关键字标记"), (std::vector<std::string>{"断裂|破裂", "渗漏|漏液", "黑屏", catchAll}));
  EXPECT_EQ(column(t, "一般"), (std::vector<std::string>{"1", "1", "0", "1"}));
  EXPECT_EQ(column(t, "严重"), (std::vector<std::string>{"1", "0", "0", "0"}));
  EXPECT_EQ(column(t, "新的严重"), (std::vector<std::string>{"0", "0", "0", "0"}));
  EXPECT_EQ(column(t, "总数量"), (std::vector<std::string>{"2", "1", "1", "1"}));
  EXPECT_EQ(column(t, "总数量占比"), (std::vector<std::string>{"40.0", "20.0", "20.0", "20.0"}));
  EXPECT_EQ(column(t, "严重比"), (std::vector<std::string>{"50.0", "0.0", "100.0", "0.0"}));
  EXPECT_EQ(column(t, "死亡(仅支持器械)"), (std::vector<std::string>{"nan", "nan", "1.0", "nan"}));
  EXPECT_EQ(column(t, "事件分类"), (std::vector<std::string>{"断裂", "渗漏", "黑屏", "-其他关键字-不含："}));
  EXPECT_EQ(column(t, "该类别不良事件计数"),
            (std::vector<std::string>{"{'断裂': 3}", "{'渗漏': 2}", "{'黑屏': 1}", "{'nan': 1}"}));
  EXPECT_EQ(column(t, "同时存在的其他类别不良事件计数"),
            (std::vector<std::string>{"{'渗漏': 2}", "{'断裂': 2}", "{}", "{'nan': 1}"}));
  EXPECT_EQ(column(t, "不良事件总例次"), (std::vector<std::string>{"3", "2", "1", "1"}));
  EXPECT_EQ(column(t, "构成比"), (std::vector<std::string>{"42.86", "28.57", "14.29", "14.29"}));
  EXPECT_EQ(column(t, "排除值"), (std::vector<std::string>{"破损", "没有排除值", "没有排除值", "没有排除值"}));
  // The catch-all row carries the last rule's terms.
  EXPECT_EQ(column(t, "国家故障术语集（大类）"),
            (std::vector<std::string>{"国家故障术语集（大类）-1", "国家故障术语集（大类）-2", "国家故障术语集（大类）-4",
                                      "国家故障术语集（大类）-4"}));
  EXPECT_EQ(column(t, "RPN"), std::vector<std::string>(4, "未定义"));
  EXPECT_EQ(column(t, "报表类型"), std::vector<std::string>(4, "PSUR"));
  EXPECT_NE(log_.find("器械默认查找列为器械故障表现+伤害表现+使用过程+事件原因分析描述+初步处置情况"), std::string::npos);
}

TEST_F(PsurTest, RuleSetChoices) {
  const Table reports = deviceReports({{"1", T("假阳性"), M(), "其他"}, {"2", T("渗漏"), M(), "其他"}});
  const auto marks = [&](const PsurRequest& request) {
    const PsurResult result = df_psur(reports, "器械", request, context_);
    return result.noRule() ? std::vector<std::string>{"0"} : column(*result.table, "关键字标记");
  };
  // The default set leaves out the in-vitro rule even though a report mentions it.
  EXPECT_EQ(marks({}), (std::vector<std::string>{"渗漏|漏液", "-其他关键字-不含：|断裂|破裂|渗漏|漏液|黑屏"}));
  EXPECT_EQ(marks({"体外诊断试剂"}), (std::vector<std::string>{"假阳性", "-其他关键字-不含：|假阳性"}));
  EXPECT_EQ(marks({"通用有源"}).front(), "-其他关键字-不含：|断裂|破裂|黑屏");
  EXPECT_EQ(marks({"特定品种", std::string("骨科")}), std::vector<std::string>{"0"});
  // A product's class is found literally, so "(" selects no rule instead of failing; without a
  // class the default set holds.
  EXPECT_EQ(marks({"特定品种", std::string("(")}), std::vector<std::string>{"0"});
  EXPECT_EQ(marks({"特定品种"}).size(), 2u);
  Table given = keywordtest::sheetOf({{"骨科", "器械故障表现", "假阳", T("nan")}}, keywordtest::kDeviceTerms);
  EXPECT_EQ(marks({"特定品种作为通用关键字", std::nullopt, given}),
            (std::vector<std::string>{"假阳", "-其他关键字-不含：|假阳"}));
}

// Drug reports: severities from 伤害PSUR, marks removed from the reaction names, a missing reaction
// name in the catch-all, the given rules ignored, and a term with a quote written as a literal.
TEST_F(PsurTest, DrugSeveritiesAndTerms) {
  const Table reports = testsupport::makeTable({{"报告编码", {T("1"), T("2"), T("3"), T("4"), T("5")}},
                                                {"报告类型-新的", {T("新的"), T(" "), T("新的"), T(" "), T(" ")}},
                                                {"器械故障表现",
                                                 {T("皮疹（严重）；瘙痒"), T("皮疹"), T("头晕"), T("it's 头晕"), M()}},
                                                {"伤害PSUR", {T("新的严重"), T(" 一般"), T("新的一般"), T(" 严重"), T(" 一般")}},
                                                {"伤害", {T("严重伤害"), T("所有一般"), T("所有一般"), T("严重伤害"), T("所有一般")}}});
  Table given = keywordtest::sheetOf({{"骨科", "器械故障表现", "假阳", T("nan")}}, keywordtest::kDeviceTerms);
  const PsurResult result = df_psur(reports, "药品", {"特定品种作为通用关键字", std::nullopt, given}, context_);
  const Table& t = *result.table;
  EXPECT_FALSE(t.has("死亡(仅支持器械)"));
  EXPECT_EQ(column(t, "关键字标记"), (std::vector<std::string>{"皮疹|瘙痒", "头晕", "-其他关键字-不含：|皮疹|瘙痒|头晕"}));
  EXPECT_EQ(column(t, "一般"), (std::vector<std::string>{"1", "0", "1"}));
  EXPECT_EQ(column(t, "新的一般"), (std::vector<std::string>{"0", "1", "0"}));
  EXPECT_EQ(column(t, "严重"), (std::vector<std::string>{"0", "1", "0"}));
  EXPECT_EQ(column(t, "新的严重"), (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(column(t, "严重比"), (std::vector<std::string>{"50.0", "50.0", "0.0"}));
  EXPECT_EQ(column(t, "该类别不良事件计数"),
            (std::vector<std::string>{"{'皮疹': 2, '瘙痒': 1}", "{'头晕': 1, \"it's 头晕\": 1}", "{'nan': 1}"}));
  EXPECT_EQ(column(t, "PT"), (std::vector<std::string>{"PT-1", "PT-2", "PT-2"}));
}

// Two rules with one 值: each row keeps its own rule's 排除值, so each drills to what it counts.
TEST_F(PsurTest, SameKeywordRulesKeepTheirExclusions) {
  keywordtest::writeLibrary(folder_.path(), {{"通用监测关键字", "器械故障表现", "断裂", T("钢")}, {"无源", "器械故障表现", "断裂"}});
  const Table reports = deviceReports({{"1", T("断裂钢"), M(), "其他"}, {"2", T("断裂"), M(), "其他"}, {"3", T("渗漏"), M(), "其他"}});
  const Table t = *df_psur(reports, "器械", {}, context_).table;
  EXPECT_EQ(column(t, "关键字标记"), (std::vector<std::string>{"断裂", "断裂", "-其他关键字-不含：|断裂|断裂"}));
  EXPECT_EQ(column(t, "总数量"), (std::vector<std::string>{"2", "1", "1"}));
  EXPECT_EQ(column(t, "排除值"), (std::vector<std::string>{"没有排除值", "钢", "没有排除值"}));
  for (size_t row = 0; row < t.rowCount(); ++row) {
    const auto result = std::get<DrillResult>(trefun_1({t, row, reports, 10, "器械"}));
    EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), t.at(row, "总数量").asInt()) << row;
  }
}

TEST_F(PsurTest, ZeroEventsGiveNoCompositionAndFailuresThrow) {
  // A rule matching through the harm text only: the class has reports but none of its items
  // carries the keyword.
  keywordtest::writeLibrary(folder_.path(), {{"无源", "伤害表现", "出血"}});
  const Table reports = deviceReports({{"1", T("断裂"), T("出血"), "其他"}});
  const Table t = *df_psur(reports, "器械", {}, context_).table;
  EXPECT_EQ(column(t, "该类别不良事件计数"), (std::vector<std::string>{"{}"}));
  EXPECT_EQ(column(t, "不良事件总例次"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(column(t, "构成比"), (std::vector<std::string>{"nan"}));
  keywordtest::writeLibrary(folder_.path(), {{"无源", "伤害表现", "出血("}});
  EXPECT_THROW(df_psur(reports, "器械", {}, context_), Error);
  std::filesystem::remove(folder_ / "0（范例）比例失衡关键字库.xls");
  EXPECT_THROW(df_psur(reports, "器械", {}, context_), Error);
}

// Reports are told apart by the text of their code (a missing code reads "nan", 1 and "1" are one
// report); fault items are counted per row, whatever the report.
TEST_F(PsurTest, ReportsByTheTextOfTheirCode) {
  const struct {
    std::vector<Cell> codes;
    const char* total;
  } cases[] = {{{M(), T("nan"), T("1"), T("1")}, "2"},
               {{testsupport::I(1), T("1"), testsupport::F(1.5), T("1.5")}, "2"},
               {{T("a"), T("b"), T("c"), T("d")}, "4"}};
  for (const auto& c : cases) {
    Table reports = deviceReports({{"x", T("断裂"), M(), "其他"}, {"x", T("断裂"), M(), "其他"},
                                   {"x", T("断裂"), M(), "其他"}, {"x", T("断裂"), M(), "其他"}});
    reports.assign("报告编码", table::Column::fromCells(c.codes));
    const PsurResult result = df_psur(reports, "器械", {}, context_);
    const Table& t = *result.table;
    ASSERT_EQ(t.column("关键字标记").text(0), "断裂|破裂");
    EXPECT_EQ(t.column("总数量").text(0), c.total);
    EXPECT_EQ(t.column("总数量占比").text(0), "100.0");
    EXPECT_EQ(t.column("该类别不良事件计数").text(0), "{'断裂': 4}");
  }
}

}  // namespace psur_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace psur_test {

// Patterns that stay inside one field are matched per distinct cell; the rows are those the joined
// search text gives.
TEST(RuleMatcherTest, FieldLocalPatternsMatchAsTheSearchText) {
  const Table reports = testsupport::makeTable({{"a", {T("断裂"), M(), T(""), T("x"), M()}},
                                                {"b", {M(), T("渗漏"), M(), T("y"), M()}}});
  const struct {
    const char* pattern;
    bool local;
    std::vector<uint8_t> rows;
  } cases[] = {{"断裂|渗漏", true, {1, 1, 0, 0, 0}}, {"x.*y", true, {0, 0, 0, 0, 0}}, {"x\\sy", false, {0, 0, 0, 1, 0}},
               {"", true, {1, 1, 1, 1, 0}},         {"^y", false, {0, 0, 0, 0, 0}},   {"[^a]y", false, {0, 0, 0, 1, 0}},
               {"(?s)x.y", false, {0, 0, 0, 1, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(RuleMatcher::withinOneField(c.pattern), c.local) << c.pattern;
    RuleMatcher matcher(reports);
    matcher.searchColumn("a|b");
    EXPECT_EQ(matcher.matches("\x1f" "a|b", c.pattern), c.rows) << c.pattern;
  }
}

}  // namespace psur_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace psur_test {

// Device reports without a death: no death column, and the serious share is 严重 over 总数量.
TEST_F(PsurTest, DeviceTableWithoutDeaths) {
  const Table reports = deviceReports({{"1", T("断裂"), M(), "严重伤害"}, {"2", T("断裂"), M(), "其他"},
                                       {"3", T("断裂"), M(), "其他"}, {"4", T("渗漏"), M(), "严重伤害"}});
  const Table t = *df_psur(reports, "器械", {}, context_).table;
  EXPECT_FALSE(t.has("死亡(仅支持器械)"));
  // Every report matches a rule: the catch-all class has none and no row.
  EXPECT_EQ(column(t, "关键字标记"), (std::vector<std::string>{"断裂|破裂", "渗漏|漏液"}));
  EXPECT_EQ(column(t, "严重比"), (std::vector<std::string>{"33.33", "100.0"}));
}

}  // namespace psur_test
}  // namespace veltora::basicstats
