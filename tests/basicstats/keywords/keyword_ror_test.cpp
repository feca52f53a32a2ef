#include "basicstats/keywords/keyword_ror.h"

#include <gtest/gtest.h>

#include "basicstats/viewer/drill_down.h"
#include "core/platform/error.h"
#include "tests/basicstats/keywords/keyword_fixture.h"

namespace veltora::basicstats {
namespace keyword_ror_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// Reports of one category: `matching` of `count` mention 断裂; units U0, U1, … up to `units`.
struct Block {
  std::string category;
  Cell target;
  int count;
  int matching;
  int units;
};

Table reportsOf(const std::vector<Block>& blocks) {
  std::vector<Cell> code, category, target, harm, unit, fault, harmSign;
  int number = 0;
  for (const Block& block : blocks)
    for (int i = 0; i < block.count; ++i) {
      code.push_back(T(std::to_string(++number)));
      category.push_back(T(block.category));
      target.push_back(block.target);
      harm.push_back(T(i == 0 ? "严重伤害" : "其他"));
      unit.push_back(T("U" + std::to_string(i % block.units)));
      fault.push_back(T(i < block.matching ? "导管断裂" : "渗漏"));
      harmSign.push_back(T("无"));
    }
  return testsupport::makeTable({{"报告编码", code},
                                 {"产品类别", category},
                                 {"产品名称", target},
                                 {"伤害", harm},
                                 {"单位名称", unit},
                                 {"器械故障表现", fault},
                                 {"伤害表现", harmSign}});
}

class KeywordRorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keywordtest::writeLibrary(folder_.path(), {{"无源", "器械故障表现|伤害表现", "断裂|破裂"},
                                               {"有源", "器械故障表现", "渗漏"},
                                               {"无源", "器械故障表现", "渗漏", T("漏")}});
    context_.peizhidir = folder_.path();
    context_.log = [this](const std::string& text) { log_ += text; };
    context_.console = &console_;
  }
  testing::TempFolder folder_;
  KeywordContext context_;
  std::string log_;
  std::ostringstream console_;
};

// Raw grouping over two categories: a target with 2 of 5 reports matching against 20 that never
// match scores 2.05; 3 of 3 against a category where nearly everything matches scores 3.01; a
// category of 2 reports is not compared; every row drills to its 出现频次 reports.
TEST_F(KeywordRorTest, ScoresCellsAndDrillDown) {
  const Table reports = reportsOf({{"无源甲", T("A"), 5, 2, 5},
                                   {"无源甲", T("B"), 20, 0, 1},
                                   {"无源乙", T("C"), 3, 3, 1},
                                   {"无源乙", T("D"), 22, 20, 2},
                                   {"无源丙", T("E"), 2, 2, 1}});
  const Table t = df_ror(reports, {{"产品类别", "产品名称"}}, context_);
  EXPECT_EQ(log_, "\n目前结果为未进行名称规整的结果！\n");
  EXPECT_EQ(column(t, "产品名称"), (std::vector<std::string>{"D", "C", "A"}));
  EXPECT_EQ(column(t, "四分表"), (std::vector<std::string>{"(20, 2, 3, 0)", "(3, 0, 20, 2)", "(2, 3, 0, 20)"}));
  EXPECT_EQ(column(t, "风险评分"), (std::vector<std::string>{"3.02", "3.01", "2.05"}));
  EXPECT_EQ(column(t, "该元素总数量"), (std::vector<std::string>{"22", "3", "5"}));
  EXPECT_EQ(column(t, "所有元素总数量"), (std::vector<std::string>{"25", "25", "25"}));
  EXPECT_EQ(column(t, "该元素单位列表").back(), "{'U0': 1, 'U1': 1, 'U2': 1, 'U3': 1, 'U4': 1}");
  EXPECT_EQ(column(t, "特定关键字"), std::vector<std::string>(3, "断裂|破裂"));
  EXPECT_EQ(column(t, "关键字查找列"), std::vector<std::string>(3, "器械故障表现|伤害表现"));
  EXPECT_EQ(column(t, "报表定位").back(),
            "{'合并列': {'关键字查找列': '器械故障表现|伤害表现'}, '等于': {'产品类别': '无源甲', '产品名称': 'A'}, "
            "'不等于': {}, '包含': {'关键字查找列': '断裂|破裂'}, '不包含': {'关键字查找列': nan}}");
  EXPECT_EQ(column(t, "报表类型"), std::vector<std::string>(3, "ROR"));
  EXPECT_NE(console_.str().find("耗时： "), std::string::npos);
  for (size_t row = 0; row < t.rowCount(); ++row) {
    const auto result = std::get<DrillResult>(trefun_1({t, row, reports, 10, "器械"}));
    EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), t.at(row, "出现频次").asInt()) << row;
  }
}

// Targets compare by text form, a missing target cell equals nothing and a selected target limits
// the rows; an exclusion that removes every match of a rule leaves it without rows.
TEST_F(KeywordRorTest, TargetsByTextForm) {
  Table reports = reportsOf({{"无源甲", I(7), 4, 2, 1}, {"无源甲", M(), 3, 3, 1}, {"无源甲", I(8), 4, 0, 1}});
  const Table all = df_ror(reports, {{"产品类别", "产品名称"}}, context_);
  // A whole-number column with a blank holds decimals, as read from a workbook.
  EXPECT_EQ(column(all, "产品名称"), (std::vector<std::string>{"7.0"}));
  EXPECT_EQ(column(all, "四分表"), (std::vector<std::string>{"(2, 2, 3, 4)"}));
  RorRequest selected{{"产品类别", "产品名称"}};
  selected.target = testsupport::F(7.0);
  EXPECT_EQ(df_ror(reports, selected, context_).rowCount(), 1u);
  selected.target = T("7");
  EXPECT_EQ(df_ror(reports, selected, context_).rowCount(), 0u);
  selected.target = M();
  EXPECT_EQ(df_ror(reports, selected, context_).rowCount(), 0u);
}

// With a css column the rules are the terms of 器械故障表现, searched in 伤害表现 and literal.
TEST_F(KeywordRorTest, GeneratedRulesFromTerms) {
  Table reports = reportsOf({{"无源甲", T("A"), 4, 0, 1}, {"无源甲", T("B"), 4, 0, 1}});
  std::vector<Cell> signs;
  for (size_t row = 0; row < reports.rowCount(); ++row) signs.push_back(T(row < 3 ? "渗漏(轻)" : "无"));
  reports.assign("伤害表现", table::Column::fromCells(signs));
  reports.assign("器械故障表现", table::Column::fromCells(std::vector<Cell>(reports.rowCount(), T("渗漏(轻)；无*"))));
  reports.assign("css", table::Column::fromCells(std::vector<Cell>(reports.rowCount(), T("x"))));
  const Table t = df_ror(reports, {{"产品类别", "产品名称"}}, context_);
  EXPECT_EQ(column(t, "特定关键字"), (std::vector<std::string>{"渗漏\\(轻\\)", "无", "无"}));
  EXPECT_EQ(column(t, "四分表"), (std::vector<std::string>{"(3, 1, 0, 4)", "(4, 0, 1, 3)", "(1, 3, 4, 0)"}));
}

// The normalised grouping: the product loop runs over 产品类别 and 规整后品类, the target table over
// all four columns, and the rules are narrowed by the scope.
TEST_F(KeywordRorTest, NormalisedGroupingWithScope) {
  Table reports = reportsOf({{"无源甲", T("A"), 5, 2, 5}, {"无源甲", T("B"), 20, 0, 1}});
  reports.assign("规整后品类", table::Column::texts(std::vector<std::string>(reports.rowCount(), "导管")));
  std::vector<std::string> registration;
  for (size_t row = 0; row < reports.rowCount(); ++row) registration.push_back(row < 5 ? "R1" : "R2");
  reports.assign("注册证编号/曾用注册证编号", table::Column::texts(registration));
  RorRequest request{{"产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号"}, std::string("无源"), T("R1")};
  const Table t = df_ror(reports, request, context_);
  EXPECT_EQ(log_, "");
  EXPECT_EQ(column(t, "注册证编号/曾用注册证编号"), (std::vector<std::string>{"R1"}));
  EXPECT_EQ(column(t, "四分表"), (std::vector<std::string>{"(2, 3, 0, 20)"}));
  const auto result = std::get<DrillResult>(trefun_1({t, 0, reports, 10, "器械"}));
  EXPECT_EQ(result.table.rowCount(), 2u);
  // An empty scope takes the raw grouping.
  request.scope = std::string();
  request.target.reset();
  df_ror(reports, request, context_);
  EXPECT_EQ(log_, "\n目前结果为未进行名称规整的结果！\n");
}

}  // namespace keyword_ror_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace keyword_ror_test {

// Lower limits that round to exactly 1 add no point: 5 of 21 against 3 of 48 gives both limits 1.00.
TEST_F(KeywordRorTest, LimitsOfExactlyOneAddNothing) {
  const Table reports = reportsOf({{"无源甲", T("A"), 21, 5, 1}, {"无源甲", T("B"), 48, 3, 1}});
  const Table t = df_ror(reports, {{"产品类别", "产品名称"}}, context_);
  ASSERT_EQ(column(t, "产品名称").front(), "A");
  EXPECT_EQ(column(t, "四分表").front(), "(5, 16, 3, 45)");
  EXPECT_EQ(column(t, "ROR值的95%CI下限").front(), "1.0");
  EXPECT_EQ(column(t, "PRR值的95%CI下限").front(), "1.0");
  EXPECT_EQ(column(t, "风险评分").front(), "3.01");
}

// The sheet a table reads, by its columns (the kind of data is not consulted).
TEST(KeywordSheetTest, ChosenByTheTablesColumns) {
  const struct {
    std::vector<std::string> columns;
    const char* psur;
    const char* others;
  } cases[] = {
      {{"报告类型-新的"}, "药品", "药品"},
      {{"皮损形态"}, "化妆品", "器械"},
      {{"报告类型-新的", "皮损形态"}, "药品", "药品"},
      {{"UDI"}, "器械", "器械"},
  };
  for (const auto& c : cases) {
    testsupport::NamedCells columns;
    for (const std::string& name : c.columns) columns.push_back({name, {T("x")}});
    const Table reports = testsupport::makeTable(columns);
    EXPECT_EQ(keywordSheetFor(reports, true), c.psur) << c.columns.front();
    EXPECT_EQ(keywordSheetFor(reports, false), c.others) << c.columns.front();
  }
}

// The normalised grouping notes two product classes of one category; no product group of 3 reports
// gives the empty table and still the console line; the generated rules still need the workbook.
TEST_F(KeywordRorTest, ClassNoteEmptyResultAndGeneratedRulesNeedTheWorkbook) {
  Table reports = reportsOf({{"无源甲", T("A"), 3, 2, 1}, {"无源乙", T("B"), 3, 1, 1}});
  reports.assign("规整后品类", table::Column::texts(std::vector<std::string>(reports.rowCount(), "导管")));
  reports.assign("注册证编号/曾用注册证编号", table::Column::texts(std::vector<std::string>(reports.rowCount(), "R1")));
  const RorRequest request{{"产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号"}, std::string("无源"), T("R1")};
  df_ror(reports, request, context_);
  EXPECT_EQ(log_, "注意，产品类别有两种，产品名称规整疑似不正确！");

  console_.str("");
  const Table none = df_ror(reportsOf({{"无源甲", T("A"), 2, 2, 1}}), {{"产品类别", "产品名称"}}, context_);
  EXPECT_EQ(none.rowCount(), 0u);
  EXPECT_NE(console_.str().find("耗时： "), std::string::npos);

  Table generated = reportsOf({{"无源甲", T("A"), 4, 0, 1}});
  generated.assign("css", table::Column::fromCells(std::vector<Cell>(generated.rowCount(), I(0))));
  std::filesystem::remove(folder_ / "0（范例）比例失衡关键字库.xls");
  EXPECT_THROW(df_ror(generated, {{"产品类别", "产品名称"}}, context_), Error);
}

}  // namespace keyword_ror_test
}  // namespace veltora::basicstats
