/*
 * Exercises the normalisation functions on small tables built in memory and compares the resulting
 * columns as texts, where a missing cell reads "nan" and an empty text reads "". The rule tests
 * start from one shared sample table and one rule builder, first applying single rule rows in
 * place and then whole rule workbooks that return a new table. The unit, product and registrant
 * tests pass their lookup tables directly. The last test takes the longer path, in which a mode
 * picks a workbook on disk and the rules are read from it. Expected lists follow the row order of
 * the input.
 */
#include "basicstats/importing/normalisation.h"

#include <gtest/gtest.h>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace normalisation_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;
using Texts = std::vector<std::string>;

// Builds a fresh table on each call, so a test may change its copy freely. Row 3 lacks its product
// name and row 4 its other three fields, while the text cells of row 5 are empty, so expectations
// can tell a missing cell from an empty one. 文本数量 repeats 数量 as texts to try number comparisons on
// text cells.
Table products() {
  return makeTable({
      {"产品名称", {T("血糖仪"), T("导管"), M(), T("血糖试纸"), T("")}},
      {"型号", {T("X1"), T("A-2"), T("X1"), M(), T("")}},
      {"数量", {I(15), I(10), I(20), M(), I(5)}},
      {"文本数量", {T("15"), T("10"), T("20"), M(), T("5")}},
  });
}

// The default target 结果 is a column products() does not have, so rows the rule does not select
// read "nan" afterwards.
RuleRow rule(Cell columns, Cell condition, Cell value, Cell target = T("结果"), Cell assigned = T("中")) {
  return {{"查找列", columns}, {"条件", condition}, {"条件值", value}, {"赋值列名", target}, {"赋值", assigned}};
}

// Each case applies one rule to products(). 介于 with "10|20" meets 15, 10, 20, missing and 5 and
// keeps only 15, since both bounds are excluded. Equality compares text forms: "10.0" finds the
// quantity 10, but the integer 10 does not. The case of six terms selects nothing although 血, 糖
// and 仪 all occur in 血糖仪.
TEST(RuleRows, ConditionsSelectRowsAndAssign) {
  const struct {
    const char* name;
    RuleRow rule;
    Texts result;  // the target column afterwards
  } cases[] = {
      {"unknown word", rule(T("产品名称"), T("相似"), T("x")), {"nan", "nan", "nan", "nan", "nan"}},
      {"empty word", rule(T("产品名称"), M(), T("x")), {"nan", "nan", "nan", "nan", "nan"}},
      {"equal text", rule(T("型号"), T("等于"), T("X1")), {"中", "nan", "中", "nan", "nan"}},
      {"equal number by its text", rule(T("数量"), T("等于"), T("10.0")), {"nan", "中", "nan", "nan", "nan"}},
      {"another text form", rule(T("数量"), T("等于"), I(10)), {"nan", "nan", "nan", "nan", "nan"}},
      {"greater, missing never", rule(T("数量"), T("大于"), I(-100)), {"中", "中", "中", "nan", "中"}},
      {"less on texts of numbers", rule(T("文本数量"), T("小于"), F(12.5)), {"nan", "中", "nan", "nan", "中"}},
      {"between excludes bounds", rule(T("数量"), T("介于"), T("10|20")), {"中", "nan", "nan", "nan", "nan"}},
      {"between reversed", rule(T("数量"), T("介于"), T("20|10")), {"nan", "nan", "nan", "nan", "nan"}},
      {"contains either word", rule(T("产品名称"), T("包含"), T("导管|试纸")), {"nan", "中", "nan", "中", "nan"}},
      {"contains neither", rule(T("产品名称"), T("不含"), T("导管|试纸")), {"中", "nan", "中", "nan", "中"}},
      {"both, any order", rule(T("产品名称|型号"), T("同时包含"), T("X1，血糖")), {"中", "nan", "nan", "nan", "nan"}},
      {"same word twice", rule(T("产品名称"), T("同时包含"), T("血糖，血糖")), {"中", "nan", "nan", "中", "nan"}},
      {"six terms select nothing", rule(T("产品名称"), T("同时包含"), T("血,糖,仪,血,糖,仪")),
       {"nan", "nan", "nan", "nan", "nan"}},
      // The fields are searched apart: no pattern matches across two cells, and a missing cell is
      // no "nan".
      {"no match across cells", rule(T("产品名称|型号"), T("包含"), T("仪X1|管A")), {"nan", "nan", "nan", "nan", "nan"}},
      {"no nan text", rule(T("产品名称|型号"), T("包含"), T("nan")), {"nan", "nan", "nan", "nan", "nan"}},
      {"empty value clears", rule(T("型号"), T("等于"), T("X1"), T("产品名称"), M()), {"nan", "导管", "nan", "血糖试纸", ""}},
  };
  // TOOLS_add_c writes into the table it is given, so each case needs its own products();
  // otherwise 结果 would carry over from the case before.
  for (const auto& c : cases) {
    Table data = products();
    TOOLS_add_c(data, c.rule, {});
    // The target is read back from the rule because the last case writes into 产品名称 instead of 结果.
    const std::string target = table::textForm(c.rule.at("赋值列名"));
    EXPECT_EQ(column(data, target), c.result) << c.name;
    // A single rule leaves its lookup column in the table, even when it selects no row. Removing
    // it is left to applyRuleWorkbook, which a later test checks.
    EXPECT_TRUE(data.has(kLookupColumn)) << c.name;
  }
}

// Each row must raise Error instead of selecting nothing. Compare the neighbouring cases above:
// the reversed bounds "20|10" quietly match no row, but the equal bounds "5|5" throw; a missing
// condition is accepted, but an empty search word is not. An unclosed "(" is no valid pattern,
// whether alone or as one of several terms.
TEST(RuleRows, FailuresReachTheCaller) {
  const RuleRow failing[] = {
      rule(T("缺少"), T("包含"), T("x")),
      rule(T("产品名称|型号"), T("等于"), T("x")),
      rule(T("产品名称"), T("大于"), I(1)),
      rule(T("数量"), T("大于"), T("1")),
      rule(T("数量"), T("介于"), T("5|5")),
      rule(T("数量"), T("介于"), T("a|b")),
      rule(T("产品名称"), T("包含"), T("(")),
      rule(T("产品名称"), T("包含"), I(3)),
      rule(T("产品名称"), T("包含"), T("")),
      rule(T("产品名称"), T("同时包含"), T("(，x")),
  };
  for (const RuleRow& row : failing) {
    Table data = products();
    // Condition and value together identify the failing row in the output, as these rows carry no
    // name.
    EXPECT_THROW(TOOLS_add_c(data, row, {}), Error) << table::textForm(row.at("条件")) << " " << table::textForm(row.at("条件值"));
  }
}

// Follow the first report, 血糖仪 with model X1: rule 1 gives it 血糖类, then rule 5 overwrites that
// with 型号类. The fourth report matches only rule 1 and keeps 血糖类.
TEST(RuleWorkbooks, ActiveRowsInOrderLaterRowsWinAndNoLookupColumnLeft) {
  const Table rules = makeTable({
      {"执行标记", {T("是"), T("是 "), T("否"), M(), T("是")}},
      {"查找列", {T("产品名称"), T("产品名称"), T("产品名称"), T("产品名称"), T("型号")}},
      {"条件", {T("包含"), T("包含"), T("包含"), T("包含"), T("等于")}},
      {"条件值", {T("血糖"), T("导管"), T("导管"), T("导管"), T("X1")}},
      {"赋值列名", {T("类"), T("类"), T("类"), T("类"), T("类")}},
      {"赋值", {T("血糖类"), T("x"), T("x"), T("x"), T("型号类")}},
  });
  const Table data = products();
  const Table out = applyRuleWorkbook(data, rules, {});
  // The second report, 导管, stays "nan": the three rules that look for 导管 are marked "是 " with a
  // trailing space, 否 and missing, and none of these counts as active.
  EXPECT_EQ(column(out, "类"), (Texts{"型号类", "nan", "型号类", "血糖类", "nan"}));
  EXPECT_FALSE(out.has(kLookupColumn));
  EXPECT_FALSE(data.has("类"));  // the caller's table is untouched

  // A failing rule leaves the caller's table as it was.
  Table broken = rules;
  // The invalid pattern sits in the last active rule, so rule 1 has a valid pattern and comes
  // before the failure.
  broken.assign("条件值", table::Column::fromCells({T("血糖"), T("x"), T("x"), T("x"), T("(")}));
  // The last condition changes from 等于 to 包含 so that "(" is used as a pattern.
  broken.assign("条件", table::Column::fromCells({T("包含"), T("包含"), T("包含"), T("包含"), T("包含")}));
  EXPECT_THROW(applyRuleWorkbook(data, broken, {}), Error);
  EXPECT_EQ(dump(data), dump(products()));
  // Without the 执行标记 column the workbook is refused; its rules are not all taken as active.
  EXPECT_THROW(applyRuleWorkbook(data, rules.drop({"执行标记"}), {}), Error);
}

// The search text must be built anew for each rule. Rule 1 marks the X1 reports with a, rule 2
// turns their model into Z9, and rule 3, searching the same two columns as rule 1, has to find Z9
// and write c. A lookup text kept from rule 1 would leave a.
TEST(RuleWorkbooks, ALaterRuleSearchesWhatAnEarlierOneWrote) {
  const Table rules = makeTable({
      {"执行标记", {T("是"), T("是"), T("是"), T("是")}},
      {"查找列", {T("产品名称|型号"), T("型号"), T("产品名称|型号"), T("产品名称")}},
      {"条件", {T("包含"), T("等于"), T("包含"), T("包含")}},
      {"条件值", {T("X1"), T("X1"), T("Z9"), T("血糖")}},
      {"赋值列名", {T("类"), T("型号"), T("类"), T("产品名称")}},
      {"赋值", {T("a"), T("Z9"), T("c"), T("血糖仪器")}},
  });
  const Table out = applyRuleWorkbook(products(), rules, {});
  EXPECT_EQ(column(out, "类"), (Texts{"c", "nan", "c", "nan", "nan"}));
  EXPECT_EQ(column(out, "型号"), (Texts{"Z9", "A-2", "Z9", "nan", ""}));
  // An assignment replaces the whole cell, not just the matched part: 血糖试纸 becomes 血糖仪器 as well.
  EXPECT_EQ(column(out, "产品名称"), (Texts{"血糖仪器", "导管", "nan", "血糖仪器", ""}));
}

// Unit rows are applied in sheet order, each to the names left by the rows before it. A旧 becomes A
// through row A and then B through row B, because B lists A as a former name.
TEST(UnitNames, SheetOrderCitiesAndEmptyWorkbookCells) {
  const Table reports = makeTable({
      {"单位名称", {T("A旧"), T("A"), T("B旧"), T("无名"), M(), T("C")}},
      {"上报单位所属地区", {T("广东省佛山市顺德区"), T("广东省广州市"), T("广东省深圳市广州路"), T("外省"), T("广东省"), M()}},
      {"监测机构", {T("旧站"), M(), T("原机构"), T("自填"), M(), M()}},
  });
  const Table units = makeTable({
      {"单位名称", {T("A"), T("B"), T("C")}},
      {"曾用名1", {T("A旧"), T("A"), M()}},
      {"曾用名2", {M(), T("B旧"), M()}},
      {"曾用名3", {M(), M(), M()}},
      {"曾用名4", {M(), M(), M()}},
      {"曾用名5", {M(), M(), M()}},
      {"医疗机构类别", {T("医院"), M(), T("诊所")}},
      {"监测机构", {T("旧站"), T("乙站"), M()}},
  });
  const Table institutions = makeTable({{"监测机构", {T("甲站"), T("丙站")}}, {"曾用名1", {T("旧站"), M()}},
                                        {"曾用名2", {M(), M()}}, {"曾用名3", {M(), M()}}});
  // Only 广州 and 深圳 are listed, yet the first report is expected to get 佛山, so that name does not
  // come from this table.
  const Table cities = makeTable({{"地市列表", {T("广州"), T("深圳"), M()}}});
  const Table out = normaliseUnits(reports, units, institutions, cities);
  // Row A first: A's reports and A's former name end under B, which writes only its institution.
  EXPECT_EQ(column(out, "单位名称"), (Texts{"B", "B", "B", "无名", "nan", "C"}));
  // B has no category, and its empty cell does not erase the 医院 that row A wrote to the first two
  // reports. The third report never passed through A and stays missing.
  EXPECT_EQ(column(out, "医疗机构类别"), (Texts{"医院", "医院", "nan", "nan", "nan", "诊所"}));
  // 无名 matches no unit row and keeps the institution it came with.
  EXPECT_EQ(column(out, "监测机构"), (Texts{"乙站", "乙站", "乙站", "自填", "nan", "nan"}));
  // Two listed names in one region: the later one in the list wins.
  EXPECT_EQ(column(out, "市级监测机构"), (Texts{"佛山", "广州", "深圳", "-未规整的-", "-未规整的-", "-未规整的-"}));

  // Row B first: only the reports named A at the start move to B.
  const Table swapped = makeTable({
      {"单位名称", {T("B"), T("A")}},  {"曾用名1", {T("A"), T("A旧")}}, {"曾用名2", {T("B旧"), M()}},
      {"曾用名3", {M(), M()}},          {"曾用名4", {M(), M()}},          {"曾用名5", {M(), M()}},
      {"医疗机构类别", {M(), M()}},     {"监测机构", {M(), M()}},
  });
  // With B first, the report named A moves to B before row A turns A旧 into A. Nothing looks at row
  // B again, so the first report stays A.
  EXPECT_EQ(column(normaliseUnits(reports, swapped, institutions, cities), "单位名称"),
            (Texts{"A", "B", "B", "无名", "nan", "C"}));
  EXPECT_THROW(normaliseUnits(reports.drop({"上报单位所属地区"}), units, institutions, cities), Error);
}

TEST(ProductFields, TheMostFrequentCombinationPerRegistrationNumber) {
  const Table reports = makeTable({
      {"报告编码", {T("1"), T("2"), T("3"), T("4"), T("5"), T("6"), T("7")}},
      {"上市许可持有人名称", {T("乙"), T("乙"), T("甲"), T("甲"), T("甲"), T("丙"), T("丁")}},
      {"产品类别", {T("无源"), T("无源"), T("无源"), T("无源"), M(), T("有源"), T("有源")}},
      {"产品名称", {T("Q"), T("Q"), T("P"), T("P"), T("P"), T("R"), T("S")}},
      {"注册证编号/曾用注册证编号", {T("Z1"), T("Z1"), T("Z1"), T("Z1"), T("Z1"), T("Z2"), M()}},
  });
  const Table once = normaliseProducts(reports);
  // The three original columns keep their positions under a new name, and the normalised ones are
  // appended at the end.
  EXPECT_EQ(once.names(), (Texts{"报告编码", "上市许可持有人名称（规整前）", "产品类别（规整前）", "产品名称（规整前）",
                                 "注册证编号/曾用注册证编号", "上市许可持有人名称", "产品类别", "产品名称"}));
  // Two combinations with two rows each (the third 甲 row lacks its category): the holder that sorts
  // first by code point (乙 U+4E59 before 甲 U+7532) wins.
  EXPECT_EQ(column(once, "上市许可持有人名称"), (Texts{"乙", "乙", "乙", "乙", "乙", "丙", "nan"}));
  // The winning combination is written as a whole to every report of the number, including the
  // fifth, which was not counted for lack of a category. The last report has no registration
  // number, so its normalised fields are missing and S survives only in the column of former
  // names.
  EXPECT_EQ(column(once, "产品名称"), (Texts{"Q", "Q", "Q", "Q", "Q", "R", "nan"}));
  EXPECT_EQ(column(once, "产品名称（规整前）"), (Texts{"Q", "Q", "P", "P", "P", "R", "S"}));
  // Run again: the repeated "（规整前）" names stay side by side.
  const Table twice = normaliseProducts(once);
  EXPECT_EQ(twice.positions("产品名称（规整前）").size(), 2u);
  // Each run adds three columns: 5, then 8, then 11.
  EXPECT_EQ(twice.columnCount(), 11u);
  EXPECT_THROW(normaliseProducts(reports.drop({"报告编码"})), Error);
}

// 甲公司 is listed twice. The later row replaces the city 广州 with 深圳, but its empty region leaves 省局
// in place. A report without a unit must not pair with the registrant row without a name, or 乱
// would appear.
TEST(Registrants, InstitutionAndCityOfEachRegistrant) {
  const Table reports = makeTable({{"单位名称", {T("甲公司"), T("乙公司"), M()}},
                                   {"监测机构", {T("原"), M(), M()}}});
  const Table registrants = makeTable({{"中文全称", {T("甲公司"), T("甲公司"), M()}},
                                       {"归属地区", {T("省局"), M(), T("乱")}},
                                       {"地市", {T("广州"), T("深圳"), T("乱")}}});
  const Table out = normaliseRegistrants(reports, registrants);
  EXPECT_EQ(column(out, "监测机构"), (Texts{"省局", "未规整", "未规整"}));
  EXPECT_EQ(column(out, "市级监测机构"), (Texts{"深圳", "未规整", "未规整"}));
}

TEST(Normalise, ModesReadTheirWorkbooksFromTheConfigurationFolder) {
  testing::TempFolder folder;
  NormaliseContext context;
  context.peizhidir = folder.path();
  std::string log;
  context.log = [&log](const std::string& line) { log += line; };
  const Table data = products();
  // Nothing configured: each mode fails and the table stays.
  for (NormaliseMode mode : {NormaliseMode::DataRules, NormaliseMode::Category, NormaliseMode::Units,
                             NormaliseMode::Registrants, NormaliseMode::Custom}) {
    EXPECT_THROW(TOOL_guizheng(data, mode, context), Error);
  }
  // Only the unit and registrant modes log here, and their lines appear although both calls then
  // throw, so they are written before the failure. The text must match exactly, including each
  // leading line break.
  EXPECT_EQ(log, "\n开展报告单位和监测机构名称规整...\n正在开展化妆品注册单位规整...");
  const Table rules = makeTable({{"执行标记", {T("是")}}, {"查找列", {T("型号")}}, {"条件", {T("等于")}},
                                 {"条件值", {T("X1")}}, {"赋值列名", {T("型号")}}, {"赋值", {T("X-1")}}});
  // The workbook is stored under the name that the category mode looks for in peizhidir.
  io::writeXlsx(folder / kCategoryRulesWorkbook, std::vector<io::NamedTable>{{"Sheet1", rules}});
  EXPECT_EQ(column(TOOL_guizheng(data, NormaliseMode::Category, context), "型号"), (Texts{"X-1", "A-2", "X-1", "nan", ""}));
  // The custom mode takes its workbook path from this callback, which was unset when the mode
  // failed above. Pointing it at the same file must give the same result.
  context.chooseRules = [&folder] { return (folder / kCategoryRulesWorkbook).string(); };
  EXPECT_EQ(column(TOOL_guizheng(data, NormaliseMode::Custom, context), "型号"), (Texts{"X-1", "A-2", "X-1", "nan", ""}));
}

}  // namespace normalisation_test
}  // namespace veltora::basicstats
