/*
 * Checks keyword marking of table rows by pattern, marking driven by a table of rules, and the
 * reading of item lists from a cell or a whole column. The marking calls change their table in
 * place, and the tests read the result column back as text, where a missing cell shows as "nan".
 * The loops over failure cases also look at the table afterwards, because a refused call must
 * leave it as it was.
 */
#include "workbench/tables/helpers_mark.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace helpers_mark_test {

using testsupport::I;
using testsupport::T;
using testsupport::column;
using testsupport::make;

using table::Cell;
using table::Column;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;
using Opt = std::optional<std::string>;

const Cell NA;

// Only Error is caught; an unrelated exception leaves the helper and fails the test. The fixed
// text "(no error)" turns a call that wrongly succeeds into a readable mismatch.
std::string failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no error)";
}

// Rows: include word in A / exclude word only in B / both in A / scope column S / numbers in N.
Table reports() {
  return make({{"A", {T("导管渗漏"), T("导管渗漏"), T("渗漏 无关"), T("正常"), NA}},
               {"B", {T("正常"), T("无关"), T("正常"), T("渗漏"), T("渗漏")}},
               {"S", {T("一类"), T("二类"), T("一类"), T("所有对象"), T("一类")}},
               {"N", {I(1), I(2), I(3), I(4), I(5)}}});
}

TEST(FilterAndMarkRows, WhichRowsAreMarked) {
  // The five marks line up with the rows of reports(). In the first case row 1 is marked because A
  // matches and lacks the exclude word, while row 2 has both words in A and stays blank. "所有列"
  // with "所有对象" switches scoping off although no such column exists.
  const struct {
    Texts columns;
    const char* include;
    Opt exclude;
    Opt scopeColumn;
    Opt scopePattern;
    Texts marks;
  } cases[] = {
      {{"A", "B"}, "渗漏", "无关", {}, {}, {"m", "m", "", "m", "m"}},     // exclusion works per column
      {{"A"}, "渗漏", "无关", {}, {}, {"m", "m", "", "", ""}},
      {{"A"}, "渗漏", "", {}, {}, {"m", "m", "m", "", ""}},               // empty exclude: none
      {{"A"}, "", Opt(), {}, {}, {"m", "m", "m", "m", ""}},               // empty include: every text
      {{"A", "B"}, "渗漏", {}, "S", "一类", {"m", "", "m", "", "m"}},
      {{"A", "B"}, "渗漏", {}, "所有列", "所有对象", {"m", "m", "m", "m", "m"}},
      {{"A", "B"}, "渗漏", {}, "S", "所有对象", {"", "", "", "m", ""}},  // a real column: literal scope text
      {{"A", "B"}, "渗漏", {}, "缺", "", {"m", "m", "m", "m", "m"}},     // no scope pattern: no scope
      {{"A"}, "导管|正常", {}, {}, {}, {"m", "m", "", "m", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.include);
    Table table = reports();
    CLEAN_filter_and_mark_rows(table, c.columns, c.include, c.exclude, c.scopeColumn, c.scopePattern, "标记", "m",
                               "replace");
    EXPECT_EQ(column(table, "标记"), c.marks);
  }
}

TEST(FilterAndMarkRows, AppendAndAssign) {
  Table table = make({{"A", {T("x"), T("x"), T("x"), T("y")}}, {"标记", {T(""), NA, T(";乙"), T("旧")}}});
  // Appending joins old and new marks with ";" and drops a leading ";", so "" gives "甲" and ";乙"
  // gives "乙;甲". A missing mark takes part as the text "nan". Row 3 does not match and keeps "旧".
  CLEAN_filter_and_mark_rows(table, {"A"}, "x", {}, {}, {}, "标记", "甲", "加关键词");
  EXPECT_EQ(column(table, "标记"), (Texts{"甲", "nan;甲", "乙;甲", "旧"}));

  Table fresh = make({{"A", {T("x")}}});
  CLEAN_filter_and_mark_rows(fresh, {"A"}, "x", {}, {}, {}, "标记", "甲");
  CLEAN_filter_and_mark_rows(fresh, {"A"}, "x", {}, {}, {}, "标记", "乙", "add");
  EXPECT_EQ(column(fresh, "标记"), (Texts{"甲;乙"}));

  Table numbers = make({{"A", {T("x"), T("y")}}, {"标记", {T("旧"), I(5)}}});
  CLEAN_filter_and_mark_rows(numbers, {"A"}, "x", {}, {}, {}, "标记", "甲", "赋关键词");
  EXPECT_EQ(column(numbers, "标记"), (Texts{"甲", "nan"}));  // a number in an unselected row becomes missing
  // The text form cannot tell a missing cell from the text "nan", so the cell itself is asked.
  EXPECT_TRUE(numbers.at(1, "标记").isMissing());
}

TEST(FilterAndMarkRows, FailuresLeaveTheTableUnchanged) {
  // "所有列" is special only together with "所有对象"; paired with "一类" it is looked up as a real column
  // and refused. Column N is refused although it holds the number 1, because it has no text to
  // search.
  const struct {
    Texts columns;
    const char* include;
    Opt scopeColumn;
    Opt scopePattern;
    const char* method;
    const char* message;
  } cases[] = {
      {{"A"}, "渗漏", {}, {}, "追加", "操作名称 '追加' 无效：只接受 '加关键词' 或 '赋关键词'"},
      {{"A"}, "渗漏", "缺", "一类", "add", "适用范围列 '缺' 不存在"},
      {{"A"}, "渗漏", "所有列", "一类", "add", "适用范围列 '所有列' 不存在"},
      {{"缺"}, "渗漏", {}, {}, "add", "列 '缺' 不存在"},
      {{"N"}, "1", {}, {}, "add", "关键词标记失败：列 'N' 不含文本，无法按文本查找"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Table table = reports();
    EXPECT_EQ(failure([&] {
                CLEAN_filter_and_mark_rows(table, c.columns, c.include, {}, c.scopeColumn, c.scopePattern, "标记", "m",
                                           c.method);
              }),
              c.message);
    EXPECT_FALSE(table.has("标记"));
  }
  Table table = reports();
  EXPECT_NE(failure([&] { CLEAN_filter_and_mark_rows(table, {"A"}, "(渗漏", {}); }), "(no error)");
  // A mark column of numbers is refused even when, as here, "y" selects no row.
  Table numericMarks = make({{"A", {T("x")}}, {"标记", {I(5)}}});
  EXPECT_NE(failure([&] { CLEAN_filter_and_mark_rows(numericMarks, {"A"}, "y", {}, {}, {}, "标记"); }), "(no error)");
}

// Each row is one rule. An entry in extra replaces the column of that name, so it supplies one
// cell per rule.
Table rules(std::vector<std::pair<std::string, Cells>> extra = {}) {
  Table guize = make({{"结果列", {T("SOC"), T("别的列")}},
                      {"查找位置", {T("故障"), T("故障")}},
                      {"值", {T("漏液|渗漏"), T("断裂")}},
                      {"排除值", {NA, NA}},
                      {"适用范围列", {T("所有列"), T("所有列")}},
                      {"适用范围", {T("所有对象"), T("所有对象")}}});
  for (auto& [name, cells] : extra) guize.assign(name, Column::fromCells(cells));
  return guize;
}

TEST(Tarnix, RuleTables) {
  const Table devices = make({{"故障", {T("导管渗漏后断裂"), T("正常"), T("断裂")}}, {"SOC", {T("旧"), T("旧"), T("旧")}}});
  // Both rules match "导管渗漏后断裂": appending gives "漏液;断裂", while assigning leaves the later rule's
  // "断裂". The mark is the first alternative in 值, so a hit on "渗漏" is written as "漏液". The old "旧"
  // is discarded even in row 1, where no rule matches and "其他" is filled in.
  const struct {
    const char* method;
    Texts result;
  } cases[] = {{"加关键词", {"漏液;断裂", "其他", "断裂"}}, {"赋关键词", {"断裂", "其他", "断裂"}}};
  for (const auto& c : cases) {
    Table table = devices;
    std::ostringstream console;
    CLEAN_tarnix(table, rules(), c.method, std::nullopt, &console);
    EXPECT_EQ(column(table, "SOC"), c.result);
    EXPECT_FALSE(table.has("别的列"));  // only the first row names the result column
    // Each line has the rule's zero-based position, then the number of rules, not of matching
    // rows: rule 0 matches just one.
    EXPECT_EQ(console.str(), "0 2\n1 2\n");
  }
  // Extra search columns replace every rule's 查找位置.
  Table other = make({{"故障", {T("正常")}}, {"描述", {T("断裂")}}});
  std::ostringstream console;
  CLEAN_tarnix(other, rules(), "加关键词", Texts{"描述"}, &console);
  EXPECT_EQ(column(other, "SOC"), (Texts{"断裂"}));
}

TEST(Tarnix, NanItemsAndMarksContainingNan) {
  // "Banana" contains the letters "nan", so removing them by plain substring would damage that
  // mark. The other two cases join to "nan;断裂" and "断裂;nan", where the position of the item
  // decides between removal and "其他".
  const struct {
    Cells values;
    Texts result;
  } cases[] = {
      {{T("Banana"), T("x")}, {"Banana"}},                // letters inside a mark stay
      {{T("nan"), T("断裂")}, {"断裂"}},                    // an item "nan" before ";" is removed
      {{T("断裂"), T("nan")}, {"断裂;其他"}},               // a last item "nan" becomes 其他
  };
  for (const auto& c : cases) {
    Table table = make({{"故障", {T("Banana nan 断裂")}}});
    std::ostringstream console;
    CLEAN_tarnix(table, rules({{"值", c.values}}), "加关键词", std::nullopt, &console);
    EXPECT_EQ(column(table, "SOC"), c.result) << table::textForm(c.values[0]);
  }
}

TEST(Tarnix, FailuresLeaveTheTableUnchanged) {
  const Table devices = make({{"故障", {T("断裂")}}, {"SOC", {T("旧")}}});
  // Where a case replaces a column, the bad value sits in the second rule. An error noticed only
  // after the first rule had run would already have cost the old "旧".
  const struct {
    Table guize;
    const char* message;
  } cases[] = {
      {rules({{"适用范围列", {T("所有列"), NA}}}),
       "适用范围列 'XXX---XXXXXXXXX---XXXXX' 不存在"},
      {rules({{"查找位置", {T("故障"), T("缺")}}}), "列 '缺' 不存在"},
      {rules({{"值", {T("断裂"), T("(")}}}), ""},
      {make({{"结果列", {}}}), "关键词规则表为空或缺少列 '结果列'"},
      {rules().drop({"适用范围"}), "列 '适用范围' 不存在"},
  };
  for (const auto& c : cases) {
    Table table = devices;
    std::ostringstream console;
    const std::string message = failure([&] { CLEAN_tarnix(table, c.guize, "加关键词", std::nullopt, &console); });
    // An empty expected message accepts any error text, as for the invalid pattern "(".
    if (*c.message) EXPECT_EQ(message, c.message);
    else EXPECT_NE(message, "(no error)");
    EXPECT_EQ(column(table, "SOC"), (Texts{"旧"}));
  }
}

TEST(GetList, Items) {
  // The column name itself contains （规整）, so use(...) must take it whole, although bracketed
  // remarks are cut from items. A missing cell in the column yields "nan", whereas a missing input
  // yields no items.
  const Table table = make({{"不良反应名称（规整）", {T("皮疹（严重）；瘙痒"), NA, T("头晕|乏力")}}});
  const struct {
    Cell input;
    Texts items;
  } cases[] = {
      {T("皮疹（严重）；瘙痒|头晕"), {"皮疹", "瘙痒", "头晕"}},
      {T("甲,,乙"), {"甲", "", "乙"}},
      {T(""), {""}},
      {NA, {}},
      {T("a┋b、c，d;e（一般）"), {"a", "b", "c", "d", "e"}},
      {I(12), {"12"}},
      {T("use(不良反应名称（规整）).file"), {"皮疹", "瘙痒", "nan", "头晕", "乏力"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SMALL_get_list(c.input, &table), c.items) << table::textForm(c.input);
  EXPECT_THROW(SMALL_get_list(T("use(缺).file"), &table), Error);
  EXPECT_THROW(SMALL_get_list(T("use(缺).file"), nullptr), Error);
}

}  // namespace helpers_mark_test
}  // namespace veltora::workbench
