// Every row of the keyword tables of a generated, cleaned device export drills down to exactly the
// reports it counts, directly and through the registration-number entries.
#include <gtest/gtest.h>

#include <set>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/keywords/keyword_ror.h"
#include "basicstats/keywords/psur.h"
#include "basicstats/keywords/registration_analyses.h"
#include "basicstats/viewer/context_menus.h"
#include "basicstats/viewer/drill_down.h"
#include "core/table/ops.h"
#include "tests/basicstats/keywords/keyword_fixture.h"
#include "tests/support/export_generator.h"

namespace veltora::basicstats {
namespace generated_drill_test {

using table::Column;
using table::Table;
using testsupport::T;

// A cleaned device export whose reports share eight registration numbers, each with one holder,
// name, category and class.
Table deviceReports() {
  CleaningContext context;
  context.mode = "器械";
  const Table unique = testing::asRead(testing::generateExport(testing::ExportKind::Device, 600, 7));
  // One row per report code is what lets the tests compare a row count with a number of reports.
  Table reports = table::dropDuplicates(CLEAN_qx(unique, context), {"报告编码"});
  reports.resetRowLabels();
  std::vector<std::string> registration, name, holder, category, kind;
  for (size_t row = 0; row < reports.rowCount(); ++row) {
    // Rows are dealt out to eight products in turn, and every field below is computed from the
    // product number alone. Reports of one registration number therefore never disagree on name,
    // holder, category or class.
    const size_t product = row % 8;
    registration.push_back("国械注准" + std::to_string(product));
    // Names repeat across numbers: products 0 and 4 are both 一次性使用输液器, and 1 and 5 are both 导管1. A
    // drill-down by name alone would thus return too many reports.
    name.push_back(product % 4 == 0 ? "一次性使用输液器" : "导管" + std::to_string(product % 4));
    holder.push_back("持有人" + std::to_string(product % 3));
    category.push_back(product % 2 ? "有源" : "无源");
    kind.push_back(product % 2 ? "泵" : "导管");
  }
  // These assignments overwrite whatever the cleaned export held, so the products are known to the
  // tests in advance.
  reports.assign("注册证编号/曾用注册证编号", Column::texts(registration));
  reports.assign("产品名称", Column::texts(name));
  reports.assign("上市许可持有人名称", Column::texts(holder));
  reports.assign("产品类别", Column::texts(category));
  reports.assign("规整后品类", Column::texts(kind));
  return reports;
}

// The count printed in a table row and the number of reports its drill-down returns must agree for
// every row, since the two are obtained by separate calls.
TEST(GeneratedDrillTest, KeywordTablesDrillToTheirReports) {
  testing::TempFolder folder;
  // The rules mix general scopes, categories and the class 导管. 脱落 appears under both 通用 and 无源,
  // with different search columns and an exclusion on only one, so a drill-down that went by the
  // keyword alone could return the wrong reports.
  keywordtest::writeLibrary(folder.path(), {{"通用监测关键字", "器械故障表现|伤害表现", "破裂|断裂", T("包装破损")},
                                            {"无源", "器械故障表现|伤害表现", "堵塞|渗漏"},
                                            {"有源", "器械故障表现", "显示异常|无法开机"},
                                            {"导管", "器械故障表现", "针头弯曲"},
                                            {"通用", "器械故障表现|伤害表现", "脱落"},
                                            {"无源", "伤害表现", "脱落", T("破裂")}});
  KeywordContext context;
  context.peizhidir = folder.path();
  const Table reports = deviceReports();

  const Table psur = *df_psur(reports, "器械", {}, context).table;
  // Without a minimum row count, an empty table would pass the loop below without checking
  // anything.
  ASSERT_GE(psur.rowCount(), 4u);
  for (size_t row = 0; row < psur.rowCount(); ++row) {
    // std::get throws when the drill-down yields another alternative than DrillResult, which fails
    // the test.
    const auto result = std::get<DrillResult>(trefun_1({psur, row, reports, 10, "器械"}));
    EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), psur.at(row, "总数量").asInt()) << row;
  }

  const Table ror = df_ror(reports, {{"产品类别", "注册证编号/曾用注册证编号"}}, context);
  ASSERT_GE(ror.rowCount(), 4u);
  for (size_t row = 0; row < ror.rowCount(); ++row) {
    const auto result = std::get<DrillResult>(trefun_1({ror, row, reports, 10, "器械"}));
    EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), ror.at(row, "出现频次").asInt()) << row;
  }

  // The registration-number menu's category analyses (its first 14 entries, in menu order) on the
  // product 国械注准0 (导管, 无源), each over the keyword statistics.
  const CategoryStatistics statistics = keywordCategoryStatistics([&context] { return context; }, [] {});
  // Columns and texts are parallel lists matched by position, so both must change together. Index
  // 2, the class, is replaced near the end of the test.
  const std::vector<std::string> columns = {"注册证编号/曾用注册证编号", "产品类别", "规整后品类", "产品名称", "报表类型"};
  const std::vector<std::string> product = {"国械注准0", "无源", "导管", "一次性使用输液器", "dfx_zhenghao"};
  std::vector<ContextEntry> analyses;
  // Filtering by handler keeps the menu order, so the place in this list serves as the entry
  // number used below.
  for (const ContextEntry& menuEntry : registrationMenu(false))
    if (menuEntry.handler == "callback3" || menuEntry.handler == "callback4" || menuEntry.handler == "callback10")
      analyses.push_back(menuEntry);
  // The entry numbers below are fixed, so a menu with more or fewer analyses has to stop the test
  // here.
  ASSERT_EQ(analyses.size(), 14u);
  // Entries count from 1, hence the minus one. The filter admitted only three handlers, so
  // whatever passes both conditions is callback10, whose two arguments go to the trend.
  const auto run = [&](int entry, const std::vector<std::string>& texts) {
    const ContextEntry& chosen = analyses.at(entry - 1);
    const SelectedRow selected{columns, texts};
    if (chosen.handler == "callback3") return faultClassification(reports, reports, selected, chosen.arguments.at(0), "器械", statistics);
    if (chosen.handler == "callback4") return likeProductComparison(reports, selected, chosen.arguments.at(0), statistics);
    return keywordTrend(reports, selected, chosen.arguments.at(0), chosen.arguments.at(1), statistics);
  };
  size_t trendRows = 0;
  for (int entry = 1; entry <= 14; ++entry) {
    const CategoryOutcome outcome = run(entry, product);
    // These entries are still run, so an exception from them fails the test, but the passive
    // product need not give a table.
    if (entry == 2 || entry == 5 || entry == 10 || entry == 13) continue;  // rules for active devices
    ASSERT_TRUE(outcome.table) << entry;
    const Table& t = *outcome.table;
    for (size_t row = 0; row < t.rowCount(); ++row) {
      // The first three entries classify faults, the next three compare with like products and the
      // rest are trends. Each kind keeps its count in a different column.
      if (entry <= 3) {
        // The drill-down uses the reports returned with the outcome, because the counts refer to
        // those and not necessarily to the full export.
        const auto result = std::get<DrillResult>(trefun_1({t, row, outcome.reports, 10, "器械"}));
        EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), t.at(row, "总数量").asInt()) << entry;
        EXPECT_EQ(t.column("最近30天总数量").text(row), t.column("总数量").text(row));
      } else if (entry <= 6) {
        // Only rows of the selected product may remain, although it is evaluated together with
        // like products.
        EXPECT_EQ(t.column("注册证编号/曾用注册证编号").text(row), "国械注准0");
        const auto result = std::get<DrillResult>(trefun_1({t, row, outcome.reports, 10, "器械"}));
        EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), t.at(row, "出现频次").asInt()) << entry;
      } else {
        ++trendRows;
        const auto result = std::get<DrillResult>(trefun_1({t, row, outcome.reports, 1, "器械"}));
        EXPECT_EQ(static_cast<int64_t>(result.table.rowCount()), t.at(row, "计数").asInt()) << entry << " " << row;
      }
    }
  }
  // Trend tables may be empty, so this total shows that the checks in the last branch really ran.
  EXPECT_GT(trendRows, 10u);
  // 特定品种 on a product without a class gives the box and no table.
  std::vector<std::string> unclassified = product;
  // Entries 6 and 14 are the class analyses among the comparisons and the trends, and both need
  // this field.
  unclassified[2] = "N";
  EXPECT_TRUE(run(6, unclassified).message);
  EXPECT_TRUE(run(14, unclassified).message);
  EXPECT_FALSE(run(14, unclassified).table);
}

}  // namespace generated_drill_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace generated_drill_test {

// On a generated export, a passive product with two reports that name three passive keywords: its
// like-product comparison lists the three keywords (it is compared within its whole category), but
// its keyword trend by month has no row, because the trend evaluates only products of at least 3
// reports; a third report gives the trend its rows.
TEST(GeneratedDrillTest, KeywordTrendNeedsThreeReportsOfTheProduct) {
  testing::TempFolder folder;
  // The fault text used below, 管路堵塞；针头弯曲；接头脱落, meets each of the three passive patterns once and
  // avoids the exclusion 断裂. The active rule must add nothing for a passive product.
  keywordtest::writeLibrary(folder.path(), {{"无源", "器械故障表现|伤害表现", "堵塞|不通畅|回血"},
                                            {"无源", "器械故障表现|伤害表现", "针头弯曲|针头脱落|针尖毛刺"},
                                            {"无源", "器械故障表现|伤害表现", "脱落|分离|松脱", T("断裂")},
                                            {"有源", "器械故障表现|伤害表现", "无法开机|黑屏|死机"}});
  KeywordContext context;
  context.peizhidir = folder.path();
  const CategoryStatistics statistics = keywordCategoryStatistics([&context] { return context; }, [] {});
  // The table is taken by value, so only this copy changes. The first count rows are turned into
  // the new product and the others keep their eight products as material for comparison.
  const auto withProduct = [](Table reports, size_t count) {
    for (size_t row = 0; row < count; ++row) {
      for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
               {"注册证编号/曾用注册证编号", "国械注准P"}, {"产品名称", "一次性使用输液器"}, {"上市许可持有人名称", "持有人0"},
               {"产品类别", "无源"}, {"规整后品类", "导管"}, {"器械故障表现", "管路堵塞；针头弯曲；接头脱落"},
               {"伤害表现", "无"}}) {
        // The column is copied, changed in one cell and assigned back, since the change to the
        // copy alone would not reach the table.
        Column cells = reports.column(name);
        cells.set(row, T(value));
        reports.assign(name, cells);
      }
    }
    return reports;
  };
  const std::vector<std::string> columns = {"注册证编号/曾用注册证编号", "产品类别", "规整后品类", "产品名称", "报表类型"};
  const SelectedRow selected{columns, {"国械注准P", "无源", "导管", "一次性使用输液器", "dfx_zhenghao"}};
  // Two and three lie on either side of the trend's minimum, with everything else built the same
  // way.
  for (const size_t count : {2u, 3u}) {
    SCOPED_TRACE(count);
    const Table reports = withProduct(deviceReports(), count);
    const CategoryOutcome ror = likeProductComparison(reports, selected, "无源", statistics);
    ASSERT_TRUE(ror.table);
    EXPECT_EQ(ror.table->rowCount(), 3u);
    const CategoryOutcome trend = keywordTrend(reports, selected, "无源", "事件发生月份", statistics);
    ASSERT_TRUE(trend.table);
    // The product's reports are returned even when there are too few for a trend, so an empty
    // table does not mean that the selection failed.
    EXPECT_EQ(trend.reports.rowCount(), count);
    // A keyword can have a row for each month, so a set is used to compare the keywords
    // themselves.
    std::set<std::string> keywords;
    for (size_t row = 0; row < trend.table->rowCount(); ++row) keywords.insert(trend.table->column("关键字").text(row));
    const std::set<std::string> expected =
        count == 2 ? std::set<std::string>{} : std::set<std::string>{"堵塞", "针头弯曲", "脱落"};
    EXPECT_EQ(keywords, expected);
  }
}

}  // namespace generated_drill_test
}  // namespace veltora::basicstats
