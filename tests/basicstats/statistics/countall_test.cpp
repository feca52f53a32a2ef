#include "basicstats/statistics/countall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace countall_test {

using table::Cell;
using table::Column;
using table::DateTime;
using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::M;
using testsupport::T;

// One report row of a cleaned table; a missing cell is written as Cell().
struct Report {
  std::string code;
  Cell institution = T("甲中心");
  Cell unit = T("医院A");
  Cell registration = T("国械注准1");
  Cell harm = T("其他");
  Cell overdue = M();
  Cell valid = M();
  Cell category = T("无源");
  Cell unitKind = T("三级");
  Cell cls = M();
  Cell score = F(0);
  Cell batch = T("B1");
  Cell state = T("已评价");
  Cell product = T("导管");
  Cell holder = T("企业甲");
  Cell band = T("2-青壮年（15-44）");
  Cell sex = T("男");
  Cell reportDate = Cell::datetime(table::makeDateTime(2024, 1, 10));
};

Table reportTable(const std::vector<Report>& reports) {
  std::vector<std::pair<std::string, std::vector<Cell>>> columns = {
      {"报告编码", {}},  {"监测机构", {}}, {"市级监测机构", {}}, {"单位名称", {}}, {"注册证编号/曾用注册证编号", {}},
      {"伤害", {}},      {"超时标记", {}}, {"有效报告", {}},     {"产品类别", {}}, {"医疗机构类别", {}},
      {"管理类别", {}},  {"报告分数", {}}, {"产品批号", {}},     {"型号", {}},     {"规格", {}},
      {"持有人报告状态", {}}, {"伤害与评价", {}}, {"产品名称", {}}, {"上市许可持有人名称", {}}, {"规整后品类", {}},
      {"报告季度", {}},  {"报告月份", {}}, {"年龄段", {}},       {"性别", {}},     {"报告日期", {}}};
  for (const Report& r : reports) {
    const std::string harmState = r.harm.isText() && r.state.isText() ? r.harm.asText() + r.state.asText() : "";
    const std::vector<Cell> cells = {T(r.code), r.institution, T("甲市"), r.unit, r.registration, r.harm, r.overdue,
                                     r.valid, r.category, r.unitKind, r.cls, r.score, r.batch, T("X1"), T("S1"),
                                     r.state, harmState.empty() ? M() : T(harmState), r.product, r.holder, T("N"),
                                     T("2024Q1"), T("2024-01"), r.band, r.sex, r.reportDate};
    for (std::size_t index = 0; index < cells.size(); ++index) columns[index].second.push_back(cells[index]);
  }
  return testsupport::makeTable(columns);
}

std::vector<std::string> names(const Table& table) { return table.names(); }

TEST(CountallTest, InstitutionTableCountsTotalsAndRates) {
  Report duplicate{"R1"};
  duplicate.harm = T("死亡");  // a later row of R1: not counted
  Report unregistered{"R4"};
  unregistered.registration = M();
  unregistered.harm = T("严重伤害");
  unregistered.overdue = F(1);
  Report lateSerious{"R2"};
  lateSerious.harm = T("严重伤害");
  lateSerious.overdue = F(1);
  lateSerious.valid = F(1);
  lateSerious.cls = T("Ⅲ类");
  lateSerious.unit = T("医院B");
  Report lateOther{"R3"};
  lateOther.overdue = F(1);
  Report other{"R5"};
  other.institution = T("乙中心");
  other.category = T("有源");
  Report noInstitution{"R6"};
  noInstitution.institution = M();
  const Table data = reportTable({Report{"R1"}, duplicate, lateSerious, lateOther, unregistered, other, noInstitution});

  const Table device = Countall(data, "器械").df_org("监测机构");
  EXPECT_EQ(names(device),
            (std::vector<std::string>{"监测机构", "报告数量", "审核通过数", "严重伤害数", "死亡数量", "超时报告数", "有源",
                                      "无源", "体外诊断试剂", "三类数量", "单位个数", "单位列表", "报告季度", "报告月份",
                                      "报告分数", "严重比", "Ⅲ类比", "超时比", "报表类型"}));
  EXPECT_EQ(testsupport::dump(device),
            (std::vector<std::string>{
                testsupport::dump(device)[0],
                "甲中心 | 3 | 1 | 2 | 0 | 3 | 0 | 4 | 0 | 1 | 2 | {'医院A': 3, '医院B': 1} | {'2024Q1': 4} | "
                "{'2024-01': 4} | 0.0 | 33.33 | 33.33 | 100.0 | dfx_org监测机构",
                "乙中心 | 1 | 0 | 0 | 0 | 0 | 1 | 0 | 0 | 0 | 1 | {'医院A': 1} | {'2024Q1': 1} | {'2024-01': 1} | 0.0 | "
                "0.0 | 0.0 | nan | dfx_org监测机构",
                "合计 | 4 | 1 | 2 | 0 | 3 | 1 | 4 | 0 | 1 | 3 | nan | nan | nan | 0.0 | 25.0 | 25.0 | 100.0 | "
                "dfx_org监测机构"}));
  // The general overdue rate counts the registered overdue reports over 报告数量.
  const Table cosmetic = Countall(data, "化妆品").df_org("监测机构");
  EXPECT_EQ(column(cosmetic, "超时比"), (std::vector<std::string>{"66.67", "0.0", "50.0"}));

  const Table drug = Countall(data, "药品").df_org("监测机构");
  EXPECT_EQ(names(drug), (std::vector<std::string>{"监测机构", "报告数量", "审核通过数", "严重伤害数", "死亡数量",
                                                   "超时报告数", "新的和严重的数量", "单位个数", "单位列表", "报告季度",
                                                   "报告月份", "报告分数", "严重比", "新严比", "超时比", "报表类型"}));

  // No report at all: the totals row alone, rates and score not-a-number, never infinite.
  const Table empty = Countall(reportTable({}), "器械").df_org("市级监测机构");
  ASSERT_EQ(empty.rowCount(), 1u);
  EXPECT_EQ(column(empty, "市级监测机构"), std::vector<std::string>{"合计"});
  EXPECT_EQ(column(empty, "报告数量"), std::vector<std::string>{"0"});
  for (const char* name : {"严重比", "Ⅲ类比", "超时比", "报告分数"}) EXPECT_EQ(column(empty, name)[0], "nan") << name;
}

TEST(CountallTest, UnitTableWeightedScoreCategoriesAndCallerTable) {
  const auto scored = [](std::string code, std::string unit, double score, Cell kind) {
    Report r{std::move(code)};
    r.unit = T(unit);
    r.score = F(score);
    r.unitKind = kind;
    return r;
  };
  // 医院A: two reports scoring 80 on average; 医院B: one report of 90 → (2 × 80 + 90) ÷ 3 = 83.33.
  const Table data = reportTable({scored("R1", "医院A", 70, T("三级")), scored("R2", "医院A", 90, T("三级")),
                                  scored("R3", "医院B", 90, M())});
  const Table users = Countall(data, "化妆品").df_user();
  EXPECT_EQ(names(users).size(), 21u);
  EXPECT_EQ(column(users, "医疗机构类别"), (std::vector<std::string>{"三级", "未填写", "nan"}));
  EXPECT_EQ(column(users, "报告分数"), (std::vector<std::string>{"80.0", "90.0", "83.33"}));
  EXPECT_EQ(column(users, "产品清单")[0], "{'导管': 2}");
  EXPECT_EQ(column(users, "产品数量"), (std::vector<std::string>{"1.0", "1.0", "nan"}));
  EXPECT_EQ(column(users, "监测机构").back(), "合计");
  // The caller's table keeps its empty category.
  EXPECT_TRUE(data.column("医疗机构类别").isMissing(2));
  EXPECT_EQ(names(Countall(data, "药品").df_user()).size(), 18u);

  Table bad = users.drop({"报告分数"});
  EXPECT_THROW(calculate_average_score(bad, "监测机构"), Error);
}

TEST(CountallTest, ProductTablesLayoutsFirstRowsAndRecentBlock) {
  const platform::FixedClock clock(std::chrono::sys_days(std::chrono::year{2024} / 1 / 20));
  platform::setClock(&clock);
  // R1 spans two batches: it counts in both batch rows, its harm only under its first batch.
  Report first{"R1"};
  first.harm = T("严重伤害");
  first.state = T("待评价");
  Report second{"R1"};
  second.batch = T("B2");
  second.harm = T("严重伤害");
  Report trailing{"R2"};
  trailing.harm = T("严重伤害 ");  // not the exact text
  Report old{"R3"};
  old.registration = T("国械注准2");
  old.reportDate = Cell::datetime(table::makeDateTime(2023, 1, 1));
  const Table data = reportTable({first, second, trailing, old});
  Countall stats(data, "器械");

  const Table zhenghao = stats.df_zhenghao();
  const Table pihao = stats.df_pihao();
  EXPECT_EQ(zhenghao.columnCount(), 25u);
  EXPECT_EQ(pihao.columnCount(), 23u);
  EXPECT_EQ(stats.df_xinghao().columnCount(), 17u);
  EXPECT_EQ(stats.df_guige().columnCount(), 17u);
  EXPECT_EQ(column(zhenghao, "注册证编号/曾用注册证编号"), (std::vector<std::string>{"国械注准1", "国械注准2"}));
  EXPECT_EQ(column(zhenghao, "证号计数"), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(column(zhenghao, "批号列表")[0], "{'B1': 2, 'B2': 1}");
  EXPECT_EQ(column(zhenghao, "严重伤害数"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(column(zhenghao, "严重伤害待评价数"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(column(zhenghao, "最近30天报告数"), (std::vector<std::string>{"2", "0"}));
  EXPECT_EQ(column(zhenghao, "报表类型")[0], "dfx_zhenghao");
  // The B2 row only holds a later row of R1: empty report-level cells and score, whole 30-day cells.
  // Equal counts keep the grouping order.
  ASSERT_EQ(column(pihao, "产品批号"), (std::vector<std::string>{"B1", "B2", "B1"}));
  EXPECT_EQ(column(pihao, "注册证编号/曾用注册证编号")[2], "国械注准2");
  EXPECT_EQ(column(pihao, "批号计数"), (std::vector<std::string>{"2", "1", "1"}));
  EXPECT_EQ(column(pihao, "严重伤害数"), (std::vector<std::string>{"1.0", "nan", "0.0"}));
  EXPECT_EQ(column(pihao, "风险评分")[1], "nan");
  EXPECT_EQ(column(pihao, "最近30天报告数"), (std::vector<std::string>{"2", "0", "0"}));

  const Table drug = Countall(data, "药品").df_zhenghao();
  EXPECT_EQ(drug.name(16), "新的数量");
  EXPECT_EQ(drug.name(17), "新的严重的数量");
  EXPECT_EQ(Countall(reportTable({}), "器械").df_xinghao().rowCount(), 0u);
  platform::setClock(nullptr);
}

TEST(CountallTest, HolderTableDeadlinesShares) {
  const DateTime now = table::makeDateTime(2024, 6, 1, 12);
  const auto audited = [](std::string code, int daysAgo, std::string harm, std::string holder = "企业甲") {
    Report r{std::move(code)};
    r.holder = T(holder);
    r.harm = T(harm);
    r.state = T("待评价");
    r.reportDate = Cell::datetime(table::DateTime{table::makeDateTime(2024, 6, 1).ns - daysAgo * 86'400'000'000'000LL});
    return r;
  };
  std::vector<Report> reports = {audited("A46", 46, "严重伤害"), audited("A45", 45, "严重伤害"),
                                 audited("A44", 44, "严重伤害"), audited("A14", 14, "严重伤害"),
                                 audited("A0", 0, "严重伤害"),   audited("D31", 31, "死亡"),
                                 audited("D30", 30, "死亡"),     audited("U", 0, "严重伤害"),
                                 audited("B1", 0, "其他", "企业乙"), audited("B2", 0, "其他", "企业乙")};
  reports.back().state = T("已评价");
  Table data = reportTable(reports).rename({{"报告日期", "审核日期"}});
  Column audits = data.column("审核日期");
  audits.set(7, T("未填写"));  // audited in 1970: long overdue
  data.assign("审核日期", audits);
  data.assign("场所名称", Column::texts(std::vector<std::string>(data.rowCount(), "医院")));

  const Table holders = Countall(data, "器械").df_chiyouren(now);
  const auto row = [&holders](const char* name) { return column(holders, name)[0]; };
  EXPECT_EQ(column(holders, "上市许可持有人名称"), (std::vector<std::string>{"企业甲", "企业乙", "合计"}));
  EXPECT_EQ(row("总报告数"), "8");
  EXPECT_EQ(row("严重伤害待评价数量"), "6");
  EXPECT_EQ(row("待评价且超出当前日期45天（严重）"), "2.0");  // 46 days ago, and "未填写"
  EXPECT_EQ(row("严重待评价且只剩1天"), "1.0");
  EXPECT_EQ(row("严重待评价且只剩30-45天"), "2.0");
  EXPECT_EQ(row("待评价且超出当前日期30天（死亡）"), "1.0");
  EXPECT_EQ(row("严重待评价且只剩1-3天"), "0.0");
  EXPECT_EQ(column(holders, "总待评价比例"), (std::vector<std::string>{"100.0", "50.0", "nan"}));
  // The whole-number columns with an empty totals cell read as decimals, as the table library gives them.
  EXPECT_EQ(column(holders, "总报告数").back(), "10");
  EXPECT_EQ(column(holders, "严重待评价且只剩30-45天").back(), "nan");
  EXPECT_EQ(holders.names().back(), "报表类型");
  // Report codes held as cells of mixed kinds (not a text column) count alike.
  {
    Table mixed = data;
    std::vector<Cell> codes;
    for (std::size_t at = 0; at < mixed.rowCount(); ++at) codes.push_back(mixed.at(at, "报告编码"));
    mixed.assign("报告编码", Column::objects(codes));
    const Table again = Countall(mixed, "器械").df_chiyouren(now);
    for (const std::string& name : holders.names()) EXPECT_EQ(column(again, name), column(holders, name)) << name;
  }

  const Table drug = Countall(data.drop({"场所名称"}), "药品").df_chiyouren(now);
  EXPECT_EQ(names(drug), (std::vector<std::string>{"上市许可持有人名称", "总报告数", "新的数量", "严重伤害报告数",
                                                   "新的严重的数量", "新的严重的比例", "新的比例", "报表类型"}));
  // 2 of 3 waiting is 66; a holder without serious reports has a serious share of 0.
  const Table shares = Countall(reportTable({audited("C1", 0, "严重伤害"), audited("C2", 0, "严重伤害"), Report{"C3"}}), "器械")
                           .df_chiyouren(now);
  EXPECT_EQ(column(shares, "总待评价比例")[0], "66.0");
  EXPECT_EQ(column(shares, "严重伤害待评价比例")[0], "100.0");
}

TEST(CountallTest, AgeTableSexOrderTotalsAndShares) {
  const auto person = [](std::string code, std::string band, std::string sex) {
    Report r{std::move(code)};
    r.band = T(band);
    r.sex = T(sex);
    return r;
  };
  const Table data = reportTable({person("R1", "0-婴幼儿（0-4）", "男"), person("R1", "0-婴幼儿（0-4）", "男"),
                                  person("R2", "0-婴幼儿（0-4）", "女"), person("R3", "4-老年期（≥65）", "未填写"),
                                  person("R4", "未填写", "男"), person("R5", "4-老年期（≥65）", "男"),
                                  person("R6", "2-青壮年（15-44）", "女")});
  const Table ages = Countall(data, "器械").df_age();
  EXPECT_EQ(names(ages), (std::vector<std::string>{"年龄段", "女", "未填写", "男", "All", "构成比(%)", "累计构成比(%)",
                                                   "报表类型"}));
  EXPECT_EQ(testsupport::dump(ages),
            (std::vector<std::string>{testsupport::dump(ages)[0],
                                      "0-婴幼儿（0-4） | 1 | 0 | 1 | 2 | 33.33 | 33.33 | 年龄性别表",
                                      "2-青壮年（15-44） | 1 | 0 | 0 | 1 | 16.67 | 50.0 | 年龄性别表",
                                      "4-老年期（≥65） | 0 | 1 | 1 | 2 | 33.33 | 83.33 | 年龄性别表",
                                      "未填写 | 0 | 0 | 1 | 1 | 16.67 | 100.0 | 年龄性别表",
                                      "All | 2 | 1 | 3 | 6 | 100.0 | nan | 年龄性别表"}));
  EXPECT_THROW(Countall(reportTable({}), "器械").df_age(), Error);
  // The running share is the sum of the rounded shares, rounded as they are.
  const Table sums = Countall(reportTable({person("S1", "0-婴幼儿（0-4）", "男"), person("S2", "1-少儿（5-14）", "男"),
                                           person("S3", "2-青壮年（15-44）", "男"), person("S4", "3-中年期（45-64）", "男"),
                                           person("S5", "3-中年期（45-64）", "男"), person("S6", "3-中年期（45-64）", "男")}),
                              "器械")
                         .df_age();
  EXPECT_EQ(column(sums, "构成比(%)"), (std::vector<std::string>{"16.67", "16.67", "16.67", "50.0", "100.0"}));
  EXPECT_EQ(column(sums, "累计构成比(%)"), (std::vector<std::string>{"16.67", "33.34", "50.01", "100.01", "nan"}));
}

TEST(CountallTest, ChartDispatchReadsTagsWithoutOnes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dfx_org监测机构", "报告图"},     {"dfx_pihao1", "涉及批号图"},   {"dfx_zhenghao11", "涉及产品图"},
      {"dfx_user", "报告单位图"},         {"PSUR", "表现分类统计图"},     {"dfx_deepview_['a']", "计数图"},
      {"keyword_findrisk全部", "关键字趋势图"}};
  for (const auto& [tagText, chart] : cases) {
    const auto rule = chartRuleOf(tagText);
    ASSERT_TRUE(rule) << tagText;
    EXPECT_EQ(rule->chart, chart) << tagText;
  }
  for (const char* none : {"年龄性别表", "ROR", "dfx_chanpin", "逐条查看", "dfx_deepvie2_['a']"}) EXPECT_FALSE(chartRuleOf(none)) << none;
}

TEST(CountallTest, HistoryRiskByBatchAndMonth) {
  std::vector<Report> reports;
  const auto add = [&reports](std::string code, std::string batch, std::string unit, std::string harm = "其他",
                              std::string registration = "国械注准1", std::string category = "无源") {
    Report r;
    r.code = std::move(code);
    r.batch = batch.empty() ? M() : T(batch);
    r.unit = T(unit);
    r.harm = T(harm);
    r.registration = T(registration);
    r.category = T(category);
    reports.push_back(r);
  };
  // 国械注准1: batches of 6, 1 and 1 reports; the 6 hold 3 serious injuries from 4 units.
  add("a1", "B1", "U1", "严重伤害");
  add("a2", "B1", "U2", "严重伤害");
  add("a3", "B1", "U3", "严重伤害");
  add("a4", "B1", "U4");
  add("a5", "B1", "U4");
  add("a6", "B1", "U4");
  add("a1", "B9", "U9", "死亡");  // a repeated report counts once, as its first row
  add("a7", "B2", "U1");
  add("a8", "B3", "U1");
  add("a9", "", "U1");  // no batch: only in 证号总数量
  add("b1", "B1", "U1", "死亡", "国械注准2");
  add("c1", "B1", "U1", "严重伤害", "国械注准3", "有源");
  add("c2", "B1", "U1", "其他", "国械注准3", "有源");
  const Countall stats(reportTable(reports), "器械");

  const Table byBatch = stats.df_findrisk("产品批号");
  EXPECT_EQ(names(byBatch),
            (std::vector<std::string>{"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号", "产品批号",
                                      "计数", "严重伤害数", "死亡数量", "单位个数", "单位列表", "证号总数量",
                                      "包含元素个数", "包含元素", "均值", "标准差", "CI上限", "风险评分", "报表类型"}));
  // Active products take no part by batch; the death alone scores 10 and its unit's hundredth.
  EXPECT_EQ(column(byBatch, "注册证编号/曾用注册证编号"),
            (std::vector<std::string>{"国械注准2", "国械注准1", "国械注准1", "国械注准1"}));
  EXPECT_EQ(column(byBatch, "风险评分"), (std::vector<std::string>{"10.01", "6.04", "0.01", "0.01"}));
  EXPECT_EQ(column(byBatch, "产品批号")[1], "B1");
  EXPECT_EQ(column(byBatch, "计数")[1], "6");
  EXPECT_EQ(column(byBatch, "严重伤害数")[1], "3");
  EXPECT_EQ(column(byBatch, "死亡数量")[1], "0");
  EXPECT_EQ(column(byBatch, "单位个数")[1], "4");
  EXPECT_EQ(column(byBatch, "证号总数量")[1], "9");
  EXPECT_EQ(column(byBatch, "均值")[1], "2.67");
  EXPECT_EQ(column(byBatch, "标准差")[1], "2.89");
  EXPECT_EQ(column(byBatch, "CI上限")[1], "9.84");
  EXPECT_EQ(column(byBatch, "CI上限")[3], "9.84") << "the product's history on every row";
  EXPECT_EQ(column(byBatch, "标准差")[0], "nan") << "a single batch has no deviation";
  EXPECT_EQ(column(byBatch, "报表类型")[0], "dfx_findrisk产品批号");

  // By month the active product takes part.
  const Table byMonth = stats.df_findrisk("报告月份");
  const auto months = column(byMonth, "注册证编号/曾用注册证编号");
  EXPECT_EQ(std::count(months.begin(), months.end(), "国械注准3"), 1);
  EXPECT_THROW(stats.df_findrisk("没有的列"), Error);
}

}  // namespace countall_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace countall_test {

Report reportOf(std::string code, Cell institution, Cell unit, Cell registration, Cell harm = T("其他")) {
  Report r{std::move(code)};
  r.institution = std::move(institution);
  r.unit = std::move(unit);
  r.registration = std::move(registration);
  r.harm = std::move(harm);
  return r;
}

// An institution whose reports all lack a registration number: 报告数量 0, rates not-a-number, last
// before the totals; with no registered report at all the totals' score is not-a-number too. The
// drug table's overdue rate counts over 报告数量.
TEST(CountallTest, InstitutionsWithoutRegisteredReportsAndTheDrugOverdueRate) {
  Report late = reportOf("R1", T("甲中心"), T("医院A"), T("证1"), T("严重伤害"));
  late.overdue = F(1);
  Report lateOther = reportOf("R2", T("甲中心"), T("医院A"), T("证1"));
  lateOther.overdue = F(1);
  const Table data = reportTable({late, lateOther, reportOf("R3", T("甲中心"), T("医院B"), T("证1")),
                                  reportOf("R4", T("乙中心"), T("医院C"), M(), T("死亡")),
                                  reportOf("R5", T("乙中心"), T("医院C"), M())});
  const Table device = Countall(data, "器械").df_org("监测机构");
  EXPECT_EQ(column(device, "监测机构"), (std::vector<std::string>{"甲中心", "乙中心", "合计"}));
  EXPECT_EQ(column(device, "报告数量"), (std::vector<std::string>{"3", "0", "3"}));
  EXPECT_EQ(column(device, "死亡数量"), (std::vector<std::string>{"0", "1", "1"}));
  EXPECT_EQ(column(device, "严重比"), (std::vector<std::string>{"33.33", "nan", "33.33"}));
  EXPECT_EQ(column(device, "报告分数"), (std::vector<std::string>{"0.0", "0.0", "0.0"}));
  EXPECT_EQ(column(device, "超时比"), (std::vector<std::string>{"100.0", "0.0", "50.0"}));
  const Table drug = Countall(data, "药品").df_org("监测机构");
  EXPECT_EQ(column(drug, "超时比"), (std::vector<std::string>{"66.67", "nan", "66.67"}));

  const Table unregistered = Countall(data.take(std::vector<uint32_t>{3, 4}), "器械").df_org("监测机构");
  EXPECT_EQ(column(unregistered, "报告分数"), (std::vector<std::string>{"0.0", "nan"}));
}

// The unit table's rows: a unit under two institutions or two categories gives two rows; a report
// without institution or unit counts nowhere; a repeated code counts once; an unregistered report
// counts everywhere but in 报告数量. Device overdue rates over serious and fatal reports only.
TEST(CountallTest, UnitRowsAndWhatTheyCount) {
  Report otherKind = reportOf("R3", T("甲中心"), T("医院A"), T("证1"));
  otherKind.unitKind = T("二级");
  Report lateOther = reportOf("R6", T("乙中心"), T("医院B"), T("证1"));
  lateOther.overdue = F(1);
  const Table data = reportTable({reportOf("R1", T("甲中心"), T("医院A"), T("证1")),
                                  reportOf("R1", T("甲中心"), T("医院A"), T("证1"), T("死亡")),
                                  reportOf("R2", T("甲中心"), T("医院A"), M(), T("严重伤害")), otherKind,
                                  reportOf("R4", T("乙中心"), T("医院A"), T("证1")), lateOther,
                                  reportOf("R7", M(), T("医院A"), T("证1"), T("死亡")),
                                  reportOf("R8", T("甲中心"), M(), T("证1"), T("死亡"))});
  const Table users = Countall(data, "器械").df_user();
  EXPECT_EQ(testsupport::dump(users.select({"监测机构", "单位名称", "医疗机构类别", "报告数量", "严重伤害数", "死亡数量",
                                            "超时报告数", "超时比"})),
            (std::vector<std::string>{"监测机构 | 单位名称 | 医疗机构类别 | 报告数量 | 严重伤害数 | 死亡数量 | 超时报告数 | 超时比",
                                      "乙中心 | 医院A | 三级 | 1 | 0 | 0 | 0 | nan",
                                      "乙中心 | 医院B | 三级 | 1 | 0 | 0 | 1 | nan",
                                      "甲中心 | 医院A | 三级 | 1 | 1 | 0 | 0 | 0.0",
                                      "甲中心 | 医院A | 二级 | 1 | 0 | 0 | 0 | nan",
                                      "合计 | nan | nan | 4 | 1 | 0 | 1 | 0.0"}));

  // No report with both an institution and a unit: the totals row alone.
  const Table none = Countall(data.take(std::vector<uint32_t>{6, 7}), "器械").df_user();
  EXPECT_EQ(testsupport::dump(none.select({"监测机构", "报告数量", "死亡数量", "严重比", "Ⅲ类比", "超时比", "报告分数"})),
            (std::vector<std::string>{"监测机构 | 报告数量 | 死亡数量 | 严重比 | Ⅲ类比 | 超时比 | 报告分数",
                                      "合计 | 0 | 0 | nan | nan | nan | nan"}));
}

TEST(CountallTest, ProductTablesByHolderBatchAndTheLastThirtyDays) {
  const platform::FixedClock clock(std::chrono::sys_days(std::chrono::year{2024} / 1 / 20));
  platform::setClock(&clock);
  const auto recent = [](std::string code, Cell holder, Cell harm, Cell unit) {
    Report r{std::move(code)};
    r.holder = std::move(holder);
    r.harm = std::move(harm);
    r.unit = std::move(unit);
    return r;
  };
  // 国械注准1 under two holders, and once without a holder. Its 30 days count all four reports: 1
  // serious, 1 death, 3 units: 5 + 10 + 0.03, of which the block keeps the whole part.
  std::vector<Report> reports = {recent("R1", T("企业甲"), T("严重伤害"), T("医院A")),
                                 recent("R2", T("企业甲"), T("死亡"), T("医院B")),
                                 recent("R3", T("企业乙"), T("其他"), T("医院C"))};
  Report blanks{"R4"};
  blanks.registration = T("国械注准2");
  blanks.batch = M();
  blanks.harm = T("死亡病例");  // merely contains 死亡
  Report noHolder{"R5"};
  noHolder.holder = M();
  reports.push_back(blanks);
  reports.push_back(noHolder);
  Table data = reportTable(reports);
  Column models = data.column("型号");
  models.set(3, M());
  data.assign("型号", models);
  const Countall stats(data, "器械");

  const Table zhenghao = stats.df_zhenghao();
  EXPECT_EQ(testsupport::dump(zhenghao.select({"上市许可持有人名称", "注册证编号/曾用注册证编号", "证号计数", "批号个数",
                                               "批号列表", "型号个数", "型号列表", "死亡数量", "风险评分",
                                               "最近30天报告数", "最近30天风险评分"})),
            (std::vector<std::string>{
                "上市许可持有人名称 | 注册证编号/曾用注册证编号 | 证号计数 | 批号个数 | 批号列表 | 型号个数 | 型号列表 | "
                "死亡数量 | 风险评分 | 最近30天报告数 | 最近30天风险评分",
                "企业甲 | 国械注准1 | 2 | 1 | {'B1': 2} | 1 | {'X1': 2} | 1 | 10.02 | 4 | 15",
                "企业乙 | 国械注准1 | 1 | 1 | {'B1': 1} | 1 | {'X1': 1} | 0 | 0.01 | 4 | 15",
                "企业甲 | 国械注准2 | 1 | 0 | {} | 0 | {} | 0 | 0.01 | 1 | 0"}));
  // The 型号 and 规格 tables end with 报表类型 right after the report-level counts.
  for (const Table& t : {stats.df_xinghao(), stats.df_guige()}) {
    EXPECT_EQ(t.name(t.columnCount() - 2), "严重伤害待评价数");
    EXPECT_FALSE(t.has("风险评分"));
  }
  // An empty table: every column, no rows.
  const Countall empty(data.take(std::vector<uint32_t>{}), "器械");
  for (const auto& [t, columns] : std::vector<std::pair<Table, std::size_t>>{
           {empty.df_zhenghao(), 25}, {empty.df_pihao(), 23}, {empty.df_xinghao(), 17}, {empty.df_guige(), 17}}) {
    EXPECT_EQ(t.rowCount(), 0u);
    EXPECT_EQ(t.columnCount(), columns);
  }
  platform::setClock(nullptr);
}

// The holder table's counts and shares: a holder with no waiting report, a code on two rows (once in
// the report counts, twice in a deadline column), equal totals ordered by the waiting share, then by
// name, a share of 99.996 % shown as 100, and an empty table.
TEST(CountallTest, HolderTableCountsSharesAndOrder) {
  const DateTime now = table::makeDateTime(2024, 6, 1, 12);
  const auto holderReport = [](std::string code, std::string holder, std::string state, std::string harm, int daysAgo) {
    Report r{std::move(code)};
    r.holder = T(holder);
    r.state = T(state);
    r.harm = T(harm);
    r.reportDate = Cell::datetime(table::DateTime{table::makeDateTime(2024, 6, 1).ns - daysAgo * 86'400'000'000'000LL});
    return r;
  };
  Table data = reportTable({holderReport("A1", "企业丙", "已评价", "严重伤害", 1),
                            holderReport("B1", "企业乙", "待评价", "严重伤害", 50),
                            holderReport("B1", "企业乙", "待评价", "严重伤害", 50),
                            holderReport("C1", "企业甲", "待评价", "其他", 1)})
                   .rename({{"报告日期", "审核日期"}});
  data.assign("场所名称", Column::texts(std::vector<std::string>(data.rowCount(), "医院")));
  const Table holders = Countall(data, "器械").df_chiyouren(now);
  EXPECT_EQ(testsupport::dump(holders.select({"上市许可持有人名称", "总报告数", "总待评价数量", "严重伤害报告数",
                                              "严重伤害待评价比例", "总待评价比例", "待评价且超出当前日期45天（严重）"})),
            (std::vector<std::string>{
                "上市许可持有人名称 | 总报告数 | 总待评价数量 | 严重伤害报告数 | 严重伤害待评价比例 | 总待评价比例 | "
                "待评价且超出当前日期45天（严重）",
                "企业乙 | 1 | 1 | 1 | 100.0 | 100.0 | 2.0", "企业甲 | 1 | 1 | 0 | 0.0 | 100.0 | 0.0",
                "企业丙 | 1 | 0 | 1 | 0.0 | 0.0 | 0.0", "合计 | 3 | 2 | 2 | nan | nan | nan"}));

  // 24,999 of 25,000 reports waiting: 99.996 rounds to 100.00 before the cut.
  std::vector<std::string> codes, states;
  for (int index = 0; index < 25'000; ++index) {
    codes.push_back("M" + std::to_string(index));
    states.push_back(index ? "待评价" : "已评价");
  }
  Table many(codes.size());
  many.append("上市许可持有人名称", Column::texts(std::vector<std::string>(codes.size(), "企业甲")));
  many.append("报告编码", Column::texts(codes));
  many.append("持有人报告状态", Column::texts(states));
  many.append("伤害", Column::texts(std::vector<std::string>(codes.size(), "其他")));
  EXPECT_EQ(column(Countall(many, "器械").df_chiyouren(now), "总待评价比例")[0], "100.0");

  const Table empty = Countall(reportTable({}), "器械").df_chiyouren(now);
  EXPECT_EQ(testsupport::dump(empty.select({"上市许可持有人名称", "总报告数", "总待评价数量", "报表类型"})),
            (std::vector<std::string>{"上市许可持有人名称 | 总报告数 | 总待评价数量 | 报表类型", "合计 | 0 | 0 | dfx_chiyouren"}));
}

// Reports without a code are one report among themselves: in N, but in no cell and no All.
TEST(CountallTest, AgeTableSharesWithEmptyCodes) {
  Report first{"R1"};
  Report blank{""};
  const Table data = reportTable({first, blank, blank}).withColumn(
      "报告编码", Column::fromCells({T("R1"), M(), M()}));
  const Table ages = Countall(data, "器械").df_age();
  EXPECT_EQ(testsupport::dump(ages),
            (std::vector<std::string>{testsupport::dump(ages)[0], "2-青壮年（15-44） | 1 | 1 | 50.0 | 50.0 | 年龄性别表",
                                      "All | 1 | 1 | 50.0 | nan | 年龄性别表"}));
}

}  // namespace countall_test
}  // namespace veltora::basicstats
