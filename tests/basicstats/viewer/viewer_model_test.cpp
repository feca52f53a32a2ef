/*
 * Checks the viewer rules that need no window: the buttons offered, column widths, the mode and
 * double-click choices, searches and sorts. The search functions take a table and the typed text
 * and return the rows found, leaving the table as it was, so one table serves many checks. Input
 * they cannot use, such as a malformed pattern or an absent column, must surface as Error.
 */
#include "basicstats/viewer/viewer_model.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace viewer_model_test {

using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;

// The predicate gives the same answer for whatever part it is asked about, so a caller sees the
// button row with either none or all of the optional parts.
std::vector<std::string> joinedLabels(std::string_view dataMode, int mode, const std::vector<std::string>& columns,
                                      bool siblings) {
  return toolButtons(dataMode, mode, columns, [siblings](std::string_view) { return siblings; });
}

TEST(ViewerModelTest, ButtonsPerKindModeAndColumns) {
  const std::vector<std::string> first = {"视图", "含", "无", "大", "小", "等", "前", "升", "降", "重"};
  auto with = [&first](std::vector<std::string> more) {
    std::vector<std::string> all = first;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    const char* dataMode;
    int mode;
    std::vector<std::string> columns;
    std::vector<std::string> expected;
  };
  // The kind decides before the columns do: 最近30天报告数 adds 近月 for 器械 but nothing for 其他. Mode 0
  // adds the report-level buttons, for 药品 even without 报告编码.
  const std::vector<Case> cases = {
      {"其他", 0, {"报告编码"}, first},
      {"其他", 1, {"最近30天报告数"}, first},
      {"器械", 1, {"注册证编号/曾用注册证编号"}, first},
      {"器械", 1, {"最近30天报告数"}, with({"近月"})},
      {"器械", 0, {"报告编码", "UDI"}, with({"证号", "批号", "型号", "规格", "企业", "县区", "单位", "年龄"})},
      {"药品", 0, {"详细描述T"}, {"含", "无", "大", "小", "等", "前", "升", "降", "重", "证号", "批号", "型号", "规格", "企业",
                                  "县区", "单位", "年龄"}},
  };
  for (const Case& c : cases) EXPECT_EQ(joinedLabels(c.dataMode, c.mode, c.columns, false), c.expected) << c.dataMode << c.mode;
  // With every sibling part present, the full rows of both groups; "网" ends the first group.
  EXPECT_EQ(joinedLabels("器械", 0, {"报告编码", "最近30天报告数"}, true),
            (std::vector<std::string>{"导出", "视图", "含", "无", "大", "小", "等", "式", "前", "升", "降", "重", "统", "SQL",
                                      "网", "近月", "精简", "证号", "图", "批号", "图", "型号", "图", "规格", "图", "企业", "县区",
                                      "单位", "年龄", "时隔", "表现", "发生时间", "报告时间"}));
  // Without any columns, mode 1 still ends its row with 图表, where the mode 0 row above ends with
  // 报告时间.
  EXPECT_EQ(joinedLabels("器械", 1, {}, true).back(), "图表");
  EXPECT_EQ(toolboxButtons(nullptr), (std::vector<std::string>{"去首行", "去尾行"}));
}

TEST(ViewerModelTest, LayoutModeRegistrationCountAndDoubleClick) {
  // Widths follow from the column name alone; 其他列 shows the 80 pixels of a name without a rule.
  const std::vector<std::pair<std::string, int>> widths = {
      {"严重待评价且只剩1-3天", 150}, {"评分说明", 800}, {"详细描述T", 2300}, {"其他列", 80}, {"产品名称", 200},
      {"单位列表", 140},              {"管理类别", 40},  {"请选择需要查看的表格", 300}};
  for (const auto& [name, width] : widths) EXPECT_EQ(columnWidth(name).width, width) << name;
  // The small minimum lets a user drag this 2300 pixel column narrow.
  EXPECT_EQ(columnWidth("详细描述T").minwidth, 1);

  const Table reports = makeTable({{"报告编码", {T("1")}}, {"注册证编号/曾用注册证编号", {T("A")}}});
  // Mode 1 is asked for, but a table with report codes gets mode 0.
  EXPECT_EQ(viewerMode(reports, 1), 0);
  EXPECT_EQ(registrationCount(reports), 1);
  // An absent column gives 10, and so does one missing number on the next line, although A and B
  // are the only two values there.
  EXPECT_EQ(registrationCount(makeTable({{"x", {T("1")}}})), 10);
  EXPECT_EQ(registrationCount(makeTable({{"注册证编号/曾用注册证编号", {T("A"), M(), T("B")}}})), 10);
  // Distinct numbers count, not rows: A, B, A gives 2.
  EXPECT_EQ(registrationCount(makeTable({{"注册证编号/曾用注册证编号", {T("A"), T("B"), T("A")}}})), 2);

  const Table stats = makeTable({{"报表类型", {T("dfx_zhenghao")}}});
  // The same table drills down in mode 1, does nothing in mode 2 and opens a card in mode 0. A
  // 规整编码 column turns mode 1 into a card too, ahead of the 报表类型 tag.
  EXPECT_EQ(doubleClickAction(stats, 1), DoubleClick::DrillDown);
  EXPECT_EQ(doubleClickAction(stats, 2), DoubleClick::None);
  EXPECT_EQ(doubleClickAction(stats.withColumn("规整编码", table::Column::texts({"x"})), 1), DoubleClick::ReportCard);
  EXPECT_EQ(doubleClickAction(stats, 0), DoubleClick::ReportCard);
  EXPECT_EQ(rowCounterText(0), "行数:0");
}

// 含 and 无 with a text copied from an export file: the cells that hold it as the import writes it
// (full-width brackets and "※" in the registration number, "※" in the product name) are found, as
// are those the text finds as a pattern.
TEST(ViewerModelTest, SearchFindsTextsAsTheImportWritesThem) {
  const Table data = makeTable({{"注册证编号/曾用注册证编号", {T("国食药监械（准）字2013第3142770号"), T("国械注准20183000001"), T("国食药监械准字2013第3142770号")}},
                                {"产品名称", {T("一次性※注射器"), T("注射器"), T("一次性性注射器")}}});
  // Read as a pattern, the brackets of the first text are only a group, so it finds the third row,
  // which has none; the full-width form finds the first. In the last text "性*" means any number of
  // 性, which fits the third row, while the "※" form fits the first.
  const struct {
    const char* column;
    const char* text;
    std::vector<std::string> codes;  // 产品名称 of the rows found
  } cases[] = {
      {"注册证编号/曾用注册证编号", "国食药监械(准)字2013第3142770号", {"一次性※注射器", "一次性性注射器"}},
      {"注册证编号/曾用注册证编号", "国械注准2018300000\\d", {"注射器"}},
      {"产品名称", "一次性*注射器", {"一次性※注射器", "一次性性注射器"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column(searchContains(data, c.column, c.text), "产品名称"), c.codes) << c.text;
    // 无 must return exactly the rows 含 leaves out: two found of three leaves one.
    EXPECT_EQ(searchNotContains(data, c.column, c.text).rowCount(), 3 - c.codes.size()) << c.text;
  }
}

TEST(ViewerModelTest, SearchRules) {
  const Table data = makeTable({{"产品类别", {T("无源"), T("有源"), T("体外诊断试剂"), M(), T("Anan")}},
                                {"n", {F(1), F(5), M(), F(3), F(10)}},
                                {"k", {T("a"), T("b"), T("a"), M(), M()}}});
  EXPECT_EQ(column(searchContains(data, "产品类别", kDefaultSearchText), "产品类别"),
            (std::vector<std::string>{"无源", "体外诊断试剂"}));
  // A missing cell is searched as the text "nan", so it lands among the rows without the default
  // text.
  EXPECT_EQ(column(searchNotContains(data, "产品类别", kDefaultSearchText), "产品类别"),
            (std::vector<std::string>{"有源", "nan", "Anan"}));
  // Empty text occurs in every cell, the missing one included: 含 keeps all five rows and 无 none.
  EXPECT_EQ(searchContains(data, "产品类别", "").rowCount(), 5u);
  EXPECT_EQ(searchNotContains(data, "产品类别", "").rowCount(), 0u);
  EXPECT_EQ(column(searchContains(data, "产品类别", "nan"), "产品类别"), (std::vector<std::string>{"nan", "Anan"}));
  // Case matters: "A" and "An" find only "Anan", while "an" also finds the missing cell's "nan".
  EXPECT_EQ(searchContains(data, "产品类别", "A").rowCount(), 1u);
  EXPECT_EQ(searchContains(data, "产品类别", "An").rowCount(), 1u);
  EXPECT_EQ(searchContains(data, "产品类别", "an").rowCount(), 2u);
  // Values compare as numbers, so 10 is above 3. The bounds are strict, and a missing value
  // satisfies none of the three comparisons.
  EXPECT_EQ(column(searchCompare(data, "n", "3", Comparison::Greater), "n"), (std::vector<std::string>{"5.0", "10.0"}));
  EXPECT_EQ(column(searchCompare(data, "n", "1", Comparison::Equal), "n"), (std::vector<std::string>{"1.0"}));
  EXPECT_EQ(column(searchCompare(data, "n", "3", Comparison::Less), "n"), (std::vector<std::string>{"1.0"}));
  // Four failures: a text that is no number, a column of texts, an absent column and an unclosed
  // bracket.
  EXPECT_THROW(searchCompare(data, "n", "x", Comparison::Greater), Error);
  EXPECT_THROW(searchCompare(data, "产品类别", "3", Comparison::Greater), Error);
  EXPECT_THROW(searchContains(data, "缺少", "a"), Error);
  EXPECT_THROW(searchContains(data, "产品类别", "("), Error);
  EXPECT_EQ(searchFirst(data, "2").rowCount(), 2u);
  // More rows than the table has gives the whole table; a negative number leaves rows off the end,
  // so -2 keeps 5 - 2 = 3. A fraction is refused.
  EXPECT_EQ(searchFirst(data, "9").rowCount(), 5u);
  EXPECT_EQ(searchFirst(data, "0").rowCount(), 0u);
  EXPECT_EQ(searchFirst(data, "-2").rowCount(), 3u);
  EXPECT_THROW(searchFirst(data, "2.5"), Error);
  EXPECT_EQ(column(searchSorted(data, "n", true), "n"), (std::vector<std::string>{"1.0", "3.0", "5.0", "10.0", "nan"}));
  // Missing values stay last in both directions, so descending is not simply the ascending order
  // reversed.
  EXPECT_EQ(column(searchSorted(data, "n", false), "n"), (std::vector<std::string>{"10.0", "5.0", "3.0", "1.0", "nan"}));
  // A column mixing numbers and texts has no common order and must throw.
  EXPECT_THROW(searchSorted(makeTable({{"m", {I(1), T("a")}}}), "m", true), Error);
  // Rows 1, 2 and 4: missing values count as one.
  EXPECT_EQ(column(searchDistinct(data, "k"), "n"), (std::vector<std::string>{"1.0", "5.0", "3.0"}));
  // Removing the only row gives an empty table, not an error.
  EXPECT_EQ(withoutLastRow(makeTable({{"a", {T("x")}}})).rowCount(), 0u);
  EXPECT_EQ(column(withoutFirstRow(data), "k")[0], "b");
  // A count of 0 drops the row; 2 and 1 stay.
  EXPECT_EQ(recentRows(makeTable({{"最近30天报告单位个数", {I(0), I(2), I(1)}}})).rowCount(), 2u);
  // Heading sort by text: 10, 100, 9, then reversed.
  EXPECT_EQ(headingOrder({"9", "10", "100"}, false), (std::vector<std::size_t>{1, 2, 0}));
  // The result lists positions in the input, in the order to show them: 0, 2, 1 reads "9", "100",
  // "10".
  EXPECT_EQ(headingOrder({"9", "10", "100"}, true), (std::vector<std::size_t>{0, 2, 1}));
  // Equal texts keep their table order: the "b" at 0 comes before the one at 2.
  EXPECT_EQ(headingOrder({"b", "a", "b"}, false), (std::vector<std::size_t>{1, 0, 2}));
}

}  // namespace viewer_model_test
}  // namespace veltora::basicstats
