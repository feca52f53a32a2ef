#include "basicstats/statistics/briefing.h"

#include <gtest/gtest.h>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/table/ops.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::basicstats {
namespace briefing_test {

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

// Four reports: 甲中心 with 医院A (one approved) and 医院B (none approved), 丙中心 (not in the
// list) with 医院C.
Table reports() {
  const auto same = [](Cell value) { return std::vector<Cell>(4, value); };
  return makeTable({{"报告编码", {T("1"), T("2"), T("3"), T("4")}},
                    {"监测机构", {T("甲中心"), T("甲中心"), T("甲中心"), T("丙中心")}},
                    {"单位名称", {T("医院A"), T("医院A"), T("医院B"), T("医院C")}},
                    {"医疗机构类别", same(T("医疗机构"))},
                    {"注册证编号/曾用注册证编号", same(T("证1"))},
                    {"有效报告", {F(1), M(), M(), F(1)}},
                    {"伤害", {T("严重伤害"), T("其他"), T("其他"), T("其他")}},
                    {"超时标记", same(M())},
                    {"产品类别", same(T("无源"))},
                    {"管理类别", same(M())},
                    {"报告季度", same(T("2024Q1"))},
                    {"报告月份", same(T("2024-01"))},
                    {"报告分数", same(F(0))},
                    {"产品名称", same(T("导管"))},
                    {"产品编号", same(T("p"))}});
}

const Table kInstitutions = makeTable({{"监测机构", {T("乙中心"), T("甲中心")}},
                                       {"监测机构序号", {I(1), I(2)}},
                                       {"器械数量指标", {I(10), I(20)}}});
const Table kUnits = makeTable({{"监测机构", {T("甲中心"), T("甲中心"), T("乙中心"), T("甲中心")}},
                                {"单位名称", {T("医院A"), T("医院B"), T("医院D"), T("医院E")}},
                                {"是否属于二级以上医疗机构", {T("是"), T("是"), T("是"), T("否")}},
                                {"器械数量指标", {I(5), I(6), I(7), I(8)}}});

TEST(BriefingTest, DeviceSheetsWrittenAndReadBack) {
  const auto sheets = TOOLS_autocount(reports(), *briefingKind("器械"), "器械", kInstitutions, kUnits);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(dump(sheets[0].table), (Texts{" | 监测机构序号 | 监测机构 | 器械数量指标 | 报告数量 | 审核通过数 | 严重比 | 超时比",
                                          "0 | 2.0 | 甲中心 | 20 | 3 | 1 | 33.33 | 0.0",
                                          "1 | 0.0 | 丙中心 | 0 | 1 | 1 | 0.0 | 0.0",
                                          "2 | 0.0 | 合计 | 0 | 4 | 2 | 25.0 | 0.0"}));
  // Units without a number (丙中心's, and the totals row) come last, by 报告数量.
  EXPECT_EQ(column(sheets[1].table, "单位名称"), (Texts{"医院A", "医院B", "0", "医院C"}));
  EXPECT_EQ(column(sheets[1].table, "器械数量指标"), (Texts{"5", "6", "0", "0"}));
  // 医院B has reports but none approved; 医院D has none at all; 医院E is not of level two.
  EXPECT_EQ(dump(sheets[2].table), (Texts{" | 监测机构 | 单位名称 | 报告数量 | 审核通过数 | 严重比 | 超时比",
                                          "2 | 乙中心 | 医院D | 0.0 | 0.0 | 0.0 | 0.0",
                                          "1 | 甲中心 | 医院B | 1.0 | 0.0 | 0.0 | 0.0"}));

  // A real XLS workbook, read back sheet by sheet.
  testing::TempFolder folder;
  io::writeXls(folder / "器械.xls", sheets);
  EXPECT_EQ(io::detectFormat(folder / "器械.xls"), io::FileFormat::Xls);
  const auto back = veltora::testing::readAllSheets(folder / "器械.xls");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].name, "上报单位");
  EXPECT_EQ(column(back[0].table, "监测机构"), (Texts{"甲中心", "丙中心", "合计"}));
  EXPECT_EQ(column(back[2].table, "单位名称"), (Texts{"医院D", "医院B"}));
}

TEST(BriefingTest, KindsAndWrongTables) {
  Table drug = reports().withColumn("再次使用可疑药是否出现同样反应", table::Column::texts(Texts(4, "否")));
  const Table drugInstitutions = kInstitutions.withColumn("药品数量指标", table::Column::int64s({1, 2}));
  const Table drugUnits = kUnits.withColumn("药品数量指标", table::Column::int64s({1, 2, 3, 4}));
  const auto sheets = TOOLS_autocount(drug, *briefingKind("药品"), "药品", drugInstitutions, drugUnits);
  EXPECT_EQ(sheets[0].table.names(), (Texts{"", "监测机构序号", "监测机构", "药品数量指标", "报告数量", "审核通过数", "新严比",
                                            "严重比", "超时比"}));
  EXPECT_EQ(sheets[2].table.names(), (Texts{"", "监测机构", "单位名称", "报告数量", "审核通过数", "严重比", "超时比"}));
  try {
    TOOLS_autocount(reports(), *briefingKind("化妆品"), "器械", kInstitutions, kUnits);
    FAIL();
  } catch (const Error& failure) {
    EXPECT_STREQ(failure.what(), "导入的疑似不是化妆品报告表。");
  }
  EXPECT_EQ(briefingKind("其他"), nullptr);
}

TEST(BriefingTest, EvaluatorCounts) {
  const Table data = makeTable({{"报告编码", {T("1"), T("1"), T("2"), T("3"), T("4")}},
                                {"市级监测机构", {T("甲市"), T("甲市"), T("乙市"), M(), T("丙市")}}});
  const Table experts = makeTable({{"市级监测机构", {T("甲市"), T("乙市"), T("甲市"), T("乙市")}},
                                   {"评表人员", {T("张"), T("王"), T("李"), M()}}});
  const EvaluatorCounts counts = TOOL_person(data, experts);
  EXPECT_EQ(column(counts.data, "评表人员"), (Texts{"李", "李", "未规整", "未规整", "未规整"}));
  ASSERT_TRUE(counts.result);
  EXPECT_EQ(dump(*counts.result), (Texts{"评表人员 | 报告数量 | 地市", "未规整 | 3 | {'乙市': 1, '丙市': 1}",
                                         "李 | 1 | {'甲市': 2}"}));
  EXPECT_FALSE(data.has("评表人员"));
  EXPECT_FALSE(TOOL_person(data, experts.take(std::vector<uint32_t>{})).result);
  EXPECT_THROW(TOOL_person(data.drop({"市级监测机构"}), experts), Error);
}

}  // namespace briefing_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace briefing_test {

// A level-two hospital that stands on two rows of the unit table (two institution categories) is
// joined to each and listed twice among the hospitals without an approved report.
TEST(BriefingTest, AUnitOnTwoRowsIsListedOncePerRow) {
  Table data = reports();
  data.assign("医疗机构类别", table::Column::texts({"医疗机构", "医疗机构", "三级", "医疗机构"}));
  data.assign("报告编码", table::Column::texts({"1", "2", "3", "4"}));
  const Table twoRows = table::concat({data, data.take(std::vector<uint32_t>{1}).withColumn(
                                                  "报告编码", table::Column::texts({"5"}))
                                           .withColumn("单位名称", table::Column::texts({"医院B"}))},
                                      true);
  const auto sheets = TOOLS_autocount(twoRows, *briefingKind("器械"), "器械", kInstitutions, kUnits);
  EXPECT_EQ(column(sheets[2].table, "单位名称"), (Texts{"医院D", "医院B", "医院B"}));
  EXPECT_EQ(column(sheets[2].table, "报告数量"), (Texts{"0.0", "1.0", "1.0"}));
}

}  // namespace briefing_test
}  // namespace veltora::basicstats
