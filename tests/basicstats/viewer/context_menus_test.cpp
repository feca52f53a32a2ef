/*
 * Checks how a viewer's context menu is chosen and filled, and which reports its entries work on.
 * The column names and a mode flag decide the kind of menu; the registration menu is then built
 * for one of two modes and reduced to the entries whose handlers exist. The report selections
 * start from the selected row's registration number and tag what they find, and the high-concern
 * selection narrows that further with two keyword patterns.
 */
#include "basicstats/viewer/context_menus.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace context_menus_test {

using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;

// An entry with an empty handler is a separator, so whatever is not counted here is one.
int commands(const std::vector<ContextEntry>& entries) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const ContextEntry& e) { return !e.handler.empty(); }));
}
int separators(const std::vector<ContextEntry>& entries) { return static_cast<int>(entries.size()) - commands(entries); }

// The sixth case has no registration number column and still gets the registration menu, so
// outside registration mode the three score columns are enough; the second case lacks 月份均值 and
// gets none. With the mode on, the number column does without any score.
TEST(ContextMenusTest, WhichMenuAViewerCarries) {
  const std::vector<std::string> risk = {"注册证编号/曾用注册证编号", "总体评分", "高峰批号均值", "月份均值"};
  const std::vector<std::string> keyword = {"关键字标记", "该类别不良事件计数", "排除值"};
  struct Case {
    std::vector<std::string> columns;
    bool registrationMode;
    ContextMenuKind kind;
  } cases[] = {
      {risk, false, ContextMenuKind::Registration},
      {{"总体评分", "高峰批号均值"}, false, ContextMenuKind::None},
      {{"注册证编号/曾用注册证编号"}, true, ContextMenuKind::Registration},
      {keyword, false, ContextMenuKind::KeywordDetail},
      {{"关键字标记"}, false, ContextMenuKind::None},
      {{"关键字标记", "该类别不良事件计数", "总体评分", "高峰批号均值", "月份均值"}, false, ContextMenuKind::Registration},
  };
  for (const Case& c : cases) EXPECT_EQ(contextMenuKind(c.columns, c.registrationMode), c.kind) << c.columns.size();
  EXPECT_EQ(keywordDetailMenu().at(0).label, "表现具体细项");
}

TEST(ContextMenusTest, RegistrationMenuInBothModes) {
  const auto year = registrationMenu(false);
  EXPECT_EQ(commands(year), 21);
  EXPECT_EQ(separators(year), 4);
  for (const ContextEntry& entry : year) {
    // Separators have no label to check, and the 30-day entry names its own period.
    if (entry.handler.empty() || entry.label == "近30天原始数据") continue;
    EXPECT_EQ(entry.label.rfind("近一年", 0), 0u) << entry.label;
  }
  EXPECT_EQ(year[0].label, "近一年故障表现分类（无源）");
  // The argument is the scope handed to the handler and need not equal the label, which says only
  // 无源.
  EXPECT_EQ(year[0].arguments, std::vector<std::string>{"通用无源"});
  const auto fifteen = std::find_if(year.begin(), year.end(), [](const ContextEntry& e) { return e.handler == "callback5"; });
  EXPECT_EQ(fifteen->label, "近一年各批号报送情况");

  const auto product = registrationMenu(true);
  // Four commands fewer than the other mode; the like-product comparisons and the 30-day raw data
  // are among those left out, as the loop below checks.
  EXPECT_EQ(commands(product), 17);
  EXPECT_EQ(product[0].label, "故障表现分类（无源）");
  EXPECT_TRUE(product[3].handler.empty());
  EXPECT_TRUE(product[4].handler.empty()) << "two separators in a row after the third entry";
  for (const ContextEntry& entry : product) {
    EXPECT_EQ(entry.label.find("同类比较"), std::string::npos);
    EXPECT_NE(entry.label, "近30天原始数据");
  }
  const auto trend = std::find_if(product.begin(), product.end(), [](const ContextEntry& e) { return e.label == "关键字趋势(季度-有源)"; });
  ASSERT_NE(trend, product.end());
  // Order matters: the scope comes first, then the name of the time column.
  EXPECT_EQ(trend->arguments, (std::vector<std::string>{"有源", "事件发生季度"}));
}

TEST(ContextMenusTest, EntriesOfMissingHandlersGoWithTheirSeparators) {
  // Only this viewer's own entries: the batch, model and unit tables, the raw reports and the
  // high-concern view.
  const auto own = [](std::string_view handler) {
    return handler == "callback1" || handler == "callback2" || handler == "callback5" || handler == "callback6" ||
           handler == "callback7" || handler == "callback8";
  };
  std::vector<std::string> labels;
  for (const ContextEntry& entry : availableEntries(registrationMenu(true), own)) labels.push_back(entry.label);
  // The groups before the first kept entry vanish with their separators, so the menu does not open
  // with one, and a single separator remains between the two groups that are left.
  EXPECT_EQ(labels, (std::vector<std::string>{"各批号报送情况", "各型号报送情况", "报告单位情况", "", "原始数据",
                                              "高度关注(一级和二级)"}));
  const auto all = [](std::string_view) { return true; };
  // With every handler present nothing is dropped, not even one of the two adjacent separators of
  // this menu.
  EXPECT_EQ(availableEntries(registrationMenu(true), all).size(), registrationMenu(true).size());
}

// Reports 2 and 4 contain 断裂 but carry near-miss numbers, one with a trailing blank and one
// longer. Report 1 splits 断 and 裂 over two fields, and report 3 has its only keyword in the last
// field.
Table reports() {
  return makeTable({{"报告编码", {T("1"), T("2"), T("3"), T("4"), T("5")}},
                    {"注册证编号/曾用注册证编号", {T("国械注准1"), T("国械注准1 "), T("国械注准1"), T("国械注准12"), T("国械注准1")}},
                    {"器械故障表现", {T("导管断"), T("断裂"), M(), T("断裂"), T("渗漏")}},
                    {"伤害表现", {T("裂"), T("无"), T("无"), T("无"), T("无")}},
                    {"使用过程", {T("无"), T("无"), T("无"), T("无"), T("无")}},
                    {"事件原因分析描述", {T("无"), T("无"), T("无"), T("无"), T("无")}},
                    {"初步处置情况", {T("无"), T("无"), T("已破裂停用"), T("无"), T("无")}}});
}

TEST(ContextMenusTest, ReportsOfTheSelectedRegistrationNumber) {
  const std::vector<std::string> columns = {"注册证编号/曾用注册证编号", "报表类型"};
  const std::vector<std::string> texts = {"国械注准1", "dfx_zhenghao"};
  const Table source = reports();
  const Table subset = registrationReports(source, {columns, texts});
  // Whole values only: a trailing blank or a longer number selects nothing.
  EXPECT_EQ(column(subset, "报告编码"), (std::vector<std::string>{"1", "3", "5"}));
  EXPECT_EQ(column(subset, "报表类型"), std::vector<std::string>(3, "dfx_zhenghao1"));
  // The tag column is added to the subset alone; the source table stays as it was.
  EXPECT_FALSE(source.has("报表类型"));
  const std::vector<std::string> noTag = {"注册证编号/曾用注册证编号"};
  EXPECT_THROW(registrationReports(source, {noTag, texts}), Error);
}

TEST(ContextMenusTest, HighConcernReports) {
  const std::vector<std::string> columns = {"注册证编号/曾用注册证编号", "报表类型"};
  const std::vector<std::string> texts = {"国械注准1", "dfx_zhenghao"};
  const Table source = reports();
  // Device mode searches the five fields, each on its own: "断" + "裂" across two fields is no match.
  const Table device = highConcernReports(source, {columns, texts}, "器械", "断裂", "破裂|渗漏");
  // A match with either pattern is enough: report 3 has 破裂 and report 5 has 渗漏. Reports 2 and 4
  // would match 断裂 but fail on the registration number.
  EXPECT_EQ(column(device, "报告编码"), (std::vector<std::string>{"3", "5"}));
  EXPECT_EQ(device.names().back(), "关键字查找列");
  EXPECT_EQ(device.names()[device.columnCount() - 2], "报表类型");
  // The five fields are joined by line breaks in a fixed order. Report 3 has no 器械故障表现, so its
  // text begins with the break after an empty first field.
  EXPECT_EQ(column(device, "关键字查找列")[0], "\n无\n无\n无\n已破裂停用");
  // Other modes read 器械故障表现 only; "nan" never matches a missing field.
  EXPECT_EQ(column(highConcernReports(source, {columns, texts}, "药品", "破裂", "渗漏|nan"), "报告编码"),
            std::vector<std::string>{"5"});
  const Table none = highConcernReports(source, {columns, texts}, "器械", "爆炸", "起火");
  EXPECT_EQ(none.rowCount(), 0u);
  // An empty result keeps the search column, so its layout is the same as that of a result with
  // rows.
  EXPECT_EQ(none.names().back(), "关键字查找列");
  EXPECT_THROW(highConcernReports(source, {columns, texts}, "器械", "(", "x"), Error);
  // A missing search field is an error in device mode; the search does not go on with the other
  // four.
  EXPECT_THROW(highConcernReports(source.drop({"使用过程"}), {columns, texts}, "器械", "a", "b"), Error);
}

TEST(ContextMenusTest, WarningParameterPatterns) {
  const Table sheet = makeTable({{"权重", {T("1"), T("2"), T("3"), T("4"), T("5")}},
                                 {"值", {M(), M(), M(), T("死亡|休克"), T("过敏")}}});
  // The patterns are the fourth and fifth 值 of this sheet, in that order; the three missing values
  // above them do no harm.
  EXPECT_EQ(highConcernPatterns(sheet), std::make_pair(std::string("死亡|休克"), std::string("过敏")));
  EXPECT_THROW(highConcernPatterns(sheet.drop({"值"})), Error);
  EXPECT_THROW(highConcernPatterns(makeTable({{"值", {T("a"), T("b"), T("c"), T("d")}}})), Error);
  // Five rows are not enough if the fourth value is missing: the call throws and does not return
  // an empty pattern.
  EXPECT_THROW(highConcernPatterns(makeTable({{"值", {T("a"), T("b"), T("c"), M(), T("e")}}})), Error);
  EXPECT_EQ(warningSheetOf("器械"), std::optional<std::string>("器械"));
  // A mode without a warning sheet gives no value and does not throw.
  EXPECT_EQ(warningSheetOf("其他"), std::nullopt);
}

}  // namespace context_menus_test
}  // namespace veltora::basicstats
