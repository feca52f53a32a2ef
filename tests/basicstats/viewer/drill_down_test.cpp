#include "basicstats/viewer/drill_down.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/statistics/countall.h"
#include "core/table/ops.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace drill_down_test {

using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;

TEST(DrillDownTest, DispatchOrderAndSecondKey) {
  const std::vector<std::tuple<std::string, int, int>> cases = {
      {"dfx_deepview_['a']", 1, 1},  {"dfx_deepvie2_['a']", 1, 2},     {"dfx_zhenghao", 5, 3},
      {"dfx_zhenghao1", 1, 3},       {"dfx_pihao", 1, 4},              {"dfx_pihao", 3, 5},
      {"dfx_findrisk事件发生月份", 1, 4}, {"dfx_findrisk事件发生月份", 3, 5}, {"dfx_org监测机构", 1, 6},
      {"dfx_org市级监测机构", 1, 7}, {"dfx_user", 10, 8},              {"dfx_chiyouren", 1, 9},
      {"dfx_chanpin", 1, 10},        {"keyword_findrisk产品批号", 1, 11}, {"keyword_findrisk产品批号", 2, 5},
      {"PSUR", 10, 12},              {"ROR", 10, 13}};
  for (const auto& [tagText, zte, number] : cases) {
    const auto rule = drillRuleOf(tagText, zte);
    ASSERT_TRUE(rule) << tagText;
    EXPECT_EQ(rule->number, number) << tagText << " " << zte;
  }
  for (const char* none : {"年龄性别表", "逐条查看", "ori_dfx_org"}) EXPECT_FALSE(drillRuleOf(none, 1)) << none;
  EXPECT_EQ(namex("dfx_pihao"), "产品批号");
  EXPECT_EQ(namex("dfx_findrisk产品批号事件发生月份"), "事件发生月份");
  EXPECT_EQ(namex("dfx_guige1"), "规格");
  EXPECT_FALSE(namex("dfx_findrisk"));
  EXPECT_EQ(namex("keyword_findrisk产品批号", true), "产品批号");
}

TEST(DrillDownTest, GroupedViewsRegistrationsAndKeywordRows) {
  const Table source = makeTable({{"报告编码", {T("1"), T("2"), T("3"), T("4")}},
                                  {"产品名称", {T("导管"), T("导管"), T("支架"), M()}},
                                  {"型号", {F(2), F(2), F(3), T("nan")}},
                                  {"注册证编号/曾用注册证编号", {T("A"), T("A"), T("B"), T("A")}},
                                  {"产品批号", {T("b1"), T("b2"), T("b1"), T("b1")}},
                                  {"伤害表现", {T("皮疹(重)"), T("发热"), M(), T("皮疹")}},
                                  {"器械故障表现", {T("断裂"), T("漏液"), T("断裂;漏液"), M()}},
                                  {"使用过程", {M(), M(), M(), M()}},
                                  {"事件原因分析描述", {M(), M(), M(), M()}},
                                  {"初步处置情况", {M(), M(), M(), M()}}});
  const auto drill = [&source](const Table& shown, std::size_t row, int zte, std::string mode = "器械") {
    return trefun_1({shown, row, source, zte, mode});
  };
  // Grouped view on two columns; a numeric column is compared through its text.
  const Table grouped = makeTable({{"产品名称", {T("导管")}}, {"型号", {T("2.0")}}, {"报表类型", {T("dfx_deepview_['产品名称', '型号']")}}});
  auto result = std::get<DrillResult>(drill(grouped, 0, 10));
  EXPECT_EQ(column(result.table, "报告编码"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(column(result.table, "报表类型")[0], "ori_dfx_deepview");
  // The clicked element is found literally: "皮疹(重)" matches itself only.
  const Table split = makeTable({{"伤害表现", {T("皮疹(重)")}}, {"报表类型", {T("dfx_deepvie2_['伤害表现']")}}});
  EXPECT_EQ(column(std::get<DrillResult>(drill(split, 0, 10)).table, "报告编码"), std::vector<std::string>{"1"});
  // A missing clicked product equals nothing, not even a missing source cell.
  const Table missing = makeTable({{"产品名称", {M()}}, {"报表类型", {T("dfx_chanpin")}}});
  EXPECT_EQ(std::get<DrillResult>(drill(missing, 0, 10)).table.rowCount(), 0u);
  // Batch rows: several registrations narrow first, one registration goes to the reports.
  const Table batches = makeTable({{"注册证编号/曾用注册证编号", {T("A"), T("B"), T("A")}},
                                   {"产品批号", {T("b1"), T("b1"), T("b2")}},
                                   {"报表类型", {T("dfx_pihao"), T("dfx_pihao"), T("dfx_pihao")}}});
  result = std::get<DrillResult>(drill(batches, 0, 2));
  EXPECT_EQ(result.methon, 1);
  EXPECT_FALSE(result.ownSource);
  EXPECT_EQ(column(result.table, "报表类型"), (std::vector<std::string>{"dfx_pihao1", "dfx_pihao1"}));
  result = std::get<DrillResult>(drill(result.table, 0, 1));
  EXPECT_EQ(column(result.table, "报告编码"), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(column(result.table, "报表类型")[0], "ori_pihao");
  // PSUR rows: the class pattern over the search text; "-其他关键字-" keeps the rest, missing text
  // included.
  const Table psur = makeTable({{"关键字标记", {T("断裂"), T("断裂|-其他关键字-")}}, {"排除值", {T("漏液"), T("没有排除值")}},
                                {"报表类型", {T("PSUR"), T("PSUR")}}});
  EXPECT_EQ(column(std::get<DrillResult>(drill(psur, 0, 10)).table, "报告编码"), std::vector<std::string>{"1"});
  EXPECT_EQ(column(std::get<DrillResult>(drill(psur, 1, 10)).table, "报告编码"), (std::vector<std::string>{"2", "4"}));
  // In device mode the harm signs are searched too.
  const Table rash = makeTable({{"关键字标记", {T("皮疹")}}, {"排除值", {T("没有排除值")}}, {"报表类型", {T("PSUR")}}});
  EXPECT_EQ(std::get<DrillResult>(drill(rash, 0, 10, "器械")).table.rowCount(), 2u);
  EXPECT_EQ(std::get<DrillResult>(drill(rash, 0, 10, "药品")).table.rowCount(), 0u);
  // ROR rows run their program in written order; nan skips an exclusion.
  const Table ror = makeTable({{"报表定位", {T("{'合并列': {'关键字查找列': '产品名称|器械故障表现'}, '等于': {'注册证编号/曾用注册证编号': 'A'}, "
                                             "'包含': {'关键字查找列': '断裂'}, '不包含': {'关键字查找列': nan}}")}},
                               {"报表类型", {T("ROR")}}});
  EXPECT_EQ(column(std::get<DrillResult>(drill(ror, 0, 10)).table, "报告编码"), std::vector<std::string>{"1"});
  // Keyword-risk rows of one registration.
  const Table keyword = makeTable({{"注册证编号/曾用注册证编号", {T("A")}}, {"产品批号", {T("b1")}},
                                   {"关键字查找列", {T("伤害表现|器械故障表现")}}, {"关键字组合", {T("皮疹")}},
                                   {"排除值", {M()}}, {"报表类型", {T("keyword_findrisk产品批号")}}});
  result = std::get<DrillResult>(drill(keyword, 0, 1));
  EXPECT_EQ(column(result.table, "报告编码"), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(column(result.table, "报表类型")[0], "ori_keyword_findrisk产品批号");
  // Item-by-item rows with a count dictionary are charted.
  const Table items = makeTable({{"条目", {T("伤害表现")}}, {"详细描述T", {T("{'a': 3, 'b': 5}")}}});
  const auto pie = std::get<DrillPie>(drill(items, 0, 10));
  EXPECT_EQ(pie.title, "伤害表现");
  EXPECT_EQ(column(pie.data, "index"), (std::vector<std::string>{"b", "a"}));
}

// Every row of the count tables of a generated, cleaned export drills down to exactly the reports
// it counts.
TEST(DrillDownTest, CountRowsDrillToTheirReports) {
  CleaningContext context;
  context.mode = "器械";
  const Table unique = testing::asRead(testing::generateExport(testing::ExportKind::Device, 400, 11));
  Table reports = table::dropDuplicates(CLEAN_qx(unique, context), {"报告编码"});
  // The unit normalisation gives every report an institution; without it, keep the reports that
  // name one.
  std::vector<uint8_t> named(reports.rowCount());
  for (std::size_t row = 0; row < named.size(); ++row) named[row] = !reports.column("监测机构").isMissing(row);
  reports = reports.filter(named);
  const Countall stats(reports, "器械");
  // Rows that share the drill-down's key (a unit under two institutions, a registration number
  // under two holders) drill to the reports of all of them.
  struct Case {
    Table counts;
    std::string key;
    std::string count;
    bool totals;
  };
  const std::vector<Case> cases = {{stats.df_org("监测机构"), "监测机构", "报告数量", true},
                                   {stats.df_user(), "单位名称", "报告数量", true},
                                   {stats.df_chiyouren(), "上市许可持有人名称", "总报告数", true},
                                   {stats.df_zhenghao(), "注册证编号/曾用注册证编号", "证号计数", false}};
  for (const Case& c : cases) {
    const std::size_t rows = c.counts.rowCount() - (c.totals ? 1 : 0);
    ASSERT_GT(rows, 2u) << c.key;
    std::map<std::string, int64_t> perKey;
    for (std::size_t row = 0; row < rows; ++row) perKey[c.counts.column(c.key).text(row)] += c.counts.at(row, c.count).asInt();
    for (std::size_t row = 0; row < rows; ++row) {
      const auto result = std::get<DrillResult>(trefun_1({c.counts, row, reports, 10, "器械"}));
      const std::string key = c.counts.column(c.key).text(row);
      EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), perKey[key]) << c.key << " " << key;
      EXPECT_EQ(column(result.table, c.key), std::vector<std::string>(result.table.rowCount(), key));
    }
  }
}

}  // namespace drill_down_test
}  // namespace veltora::basicstats
