/*
 * Checks the plain-text card that reportCard builds from a table and the texts of a clicked row.
 * The layout test passes its table through cardTable first, and the result then serves both
 * reportCard and cardFileName; the other tests hand reportCard a table as it is. Cards are
 * compared as whole strings, so field order, bullets and blank lines are all fixed here.
 */
#include "basicstats/viewer/report_card.h"

#include <gtest/gtest.h>

#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace report_card_test {

using table::Table;
using testsupport::makeTable;
using testsupport::NamedCells;
using testsupport::T;

// A one-column-per-name table of `rows` rows, cell "<name><row>".
Table tableOf(const std::vector<std::string>& names, std::size_t rows) {
  NamedCells columns;
  for (const std::string& name : names) {
    std::vector<table::Cell> cells;
    for (std::size_t row = 0; row < rows; ++row) cells.push_back(T(name + std::to_string(row)));
    columns.emplace_back(name, cells);
  }
  return makeTable(columns);
}

TEST(ReportCardTest, CompactTableLayout) {
  const std::vector<std::string> names = {
      "规整编码",   "事件发生日期", "报告日期", "单位名称",     "产品名称",       "注册证编号/曾用注册证编号",
      "产品批号",   "型号",         "规格",     "上市许可持有人名称", "管理类别", "伤害",
      "伤害表现",   "器械故障表现", "上报机构描述", "持有人处理描述", "经营企业使用单位报告状态", "监测机构",
      "产品类别",   "医疗机构类别", "年龄",     "年龄类型",     "性别"};
  // The input has no 报告编码; cardTable supplies it as column 0, with the cells of 规整编码 unchanged.
  const Table working = cardTable(tableOf(names, 2));
  EXPECT_EQ(working.name(0), "报告编码");
  // Only the code is given as the clicked text, so the other fields must come from the row it
  // finds: each expected value ends in 1.
  const ReportCard card = reportCard(working, {"规整编码1"});
  EXPECT_EQ(card.title, "规整编码1");
  const std::string expected =
      "报告编码：规整编码1\n"
      "\n\n事件发生日期：事件发生日期1\n"
      "报告日期：报告日期1\n"
      "●单位名称：单位名称1\n"
      "\n\n●产品名称：产品名称1\n"
      "●注册证编号/曾用注册证编号：注册证编号/曾用注册证编号1\n"
      "●产品批号：产品批号1\n"
      "●型号：型号1\n"
      "●规格：规格1\n"
      "●上市许可持有人名称：上市许可持有人名称1\n"
      "管理类别：管理类别1\n"
      "●伤害：伤害1\n"
      "●伤害表现：伤害表现1\n"
      "●器械故障表现：器械故障表现1\n"
      "\n\n●上报机构描述：上报机构描述1\n"
      "\n\n●持有人处理描述：持有人处理描述1\n"
      "\n\n经营企业使用单位报告状态：经营企业使用单位报告状态1\n"
      "监测机构：监测机构1\n"
      "产品类别：产品类别1\n"
      "医疗机构类别：医疗机构类别1\n"
      "年龄：年龄1\n"
      "年龄类型：年龄类型1\n"
      "性别：性别1\n";
  EXPECT_EQ(card.text, expected);
  // The file name uses the first row's code, not that of the card built above.
  EXPECT_EQ(cardFileName(working), "规整编码0");
}

TEST(ReportCardTest, LookupAndFallbacks) {
  // The first row of a repeated code gives the values, whichever row was clicked.
  const Table repeated = makeTable({{"报告编码", {T("A"), T("A")}}, {"伤害", {T("死亡"), T("")}}});
  EXPECT_EQ(reportCard(repeated, {"A", ""}).text, "报告编码：A\n●伤害：死亡\n");
  // A matching row wins even when its cell is empty: the clicked "x" is not shown.
  EXPECT_EQ(reportCard(makeTable({{"报告编码", {T("A")}}, {"伤害", {T("")}}}), {"A", "x"}).text, "报告编码：A\n●伤害：\n");
  // No 报告编码, or no matching row: the row's own texts under the clicked title.
  const Table statistics = makeTable({{"单位名称", {T("医院")}}, {"报告数量", {testsupport::I(3)}}});
  const ReportCard own = reportCard(statistics, {"医院", "3"});
  EXPECT_EQ(own.title, "医院");
  EXPECT_EQ(own.text, "●单位名称：医院\n报告数量：3\n");
  EXPECT_EQ(reportCard(repeated, {"B", "x"}).text, "报告编码：B\n●伤害：x\n");
}

TEST(ReportCardTest, ColumnAfterTheHolderNarrative) {
  const Table after = tableOf({"报告编码", "持有人处理描述", "产品名称"}, 1);
  // Two gaps add up: one follows the holder narrative, one belongs to 产品名称 itself, giving four
  // blank lines.
  EXPECT_EQ(reportCard(after, {"报告编码0"}).text,
            "报告编码：报告编码0\n\n\n●持有人处理描述：持有人处理描述0\n\n\n\n\n●产品名称：产品名称0\n");
  // First column: the rule starts at the third column.
  const Table first = tableOf({"持有人处理描述", "伤害"}, 1);
  // One clicked text for two columns: the field without a text stays empty.
  EXPECT_EQ(reportCard(first, {"x"}).text, "\n\n●持有人处理描述：x\n●伤害：\n");
}

}  // namespace report_card_test
}  // namespace veltora::basicstats
