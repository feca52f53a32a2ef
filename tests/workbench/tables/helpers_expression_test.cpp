/*
 * Checks the helpers that run small formulas over a table: filtering rows by a condition,
 * assigning a value where a condition holds, and computing a column from two others, with date
 * differences as a special case. Filtering returns a new table, while the other two change the
 * table passed in, so their failures must leave it as it was. Many cases share one five-row sample
 * table, and kept rows are recognised by their labels. Expected error texts are compared in full
 * or by their fixed parts, since each helper puts its own prefix before the cause.
 */
#include "workbench/tables/helpers_expression.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "core/text/expression.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace helpers_expression_test {

using testsupport::F;
using testsupport::I;
using testsupport::T;
using testsupport::column;
using testsupport::make;

using table::Cell;
using table::Column;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;

const Cell NA;

// Gives the row labels as texts. A filter keeps the labels of the rows it lets through, so the
// labels tell which rows of the input survived.
Texts labels(const Table& table) {
  Texts out;
  for (size_t row = 0; row < table.rowCount(); ++row) out.push_back(table::textForm(table.rowLabel(row)));
  return out;
}

// Runs the action and returns the message of the Error it throws. An action that succeeds gives
// "(no error)", which matches no expected message and so fails the comparison.
std::string failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no error)";
}

// a: 1, 6, 12, missing, 4; b: 2, 2, 0, 1, 5; f: texts; d: numbers.
Table sample() {
  // The rows are chosen for edge cases: row 2 has b = 0 for divisions by zero, row 3 lacks both a
  // and f, and row 4 has "R" to tell upper from lower case.
  return make({{"a", {F(1), F(6), F(12), NA, F(4)}},
               {"b", {I(2), I(2), I(0), I(1), I(5)}},
               {"d", {I(6), I(6), I(6), I(6), I(1)}},
               {"e", {I(0), I(7), I(0), I(0), I(0)}},
               {"f", {T("r"), T("s"), T("r"), NA, T("R")}}});
}

TEST(FindBasedOnExpression, KeepsTheRowsWhereTheConditionHolds) {
  // The cases also fix the binding of operators. A comparison binds tighter than "&", so df['a']>5
  // & df['b']<3 needs no parentheses. Power comes before the minus sign and before "*": for a = 6,
  // -a**2 is -36 and a*2**2 is 24. Subtraction runs from the left: 6-1-1 is 4. In the long
  // condition row 3 fails every alternative, since its a and f are missing, d is 6 and e is 0.
  const struct {
    const char* expression;
    Texts rows;  // labels of the kept rows
  } cases[] = {
      {"df['a']>5", {"1", "2"}},
      {"df['a']>5 & df['b']<3", {"1", "2"}},
      {"df['a']>5 and df['b']<1", {"2"}},
      {"df['a']==1", {"0"}},
      {"df['a']!=1", {"1", "2", "3", "4"}},  // a missing cell is unequal to everything
      {"3<=df['a']<10", {"1", "4"}},
      {"not df['a']<10", {"2", "3"}},      // missing < 10 is false, so its negation holds
      {"~(df['a']<10)", {"2", "3"}},
      {"df['f']=='r'", {"0", "2"}},          // case-sensitive, missing never equal
      {"df['f']<'s'", {"0", "2", "4"}},      // by code point: "R" < "r" < "s"
      {"df['f']==1", {}},                    // a text never equals a number
      {"df['f']!=1", {"0", "1", "2", "3", "4"}},
      {"df['a']+df['b']==8", {"1"}},
      {"df['a']-1-1==4", {"1"}},
      {"df['a']*2**2==24", {"1"}},
      {"-df['a']**2==-36", {"1"}},
      {"df['a']//5==1", {"1"}},
      {"df['a']%5==1", {"0", "1"}},
      {"df['a']/df['b']>100", {"2"}},        // 12/0 is infinity
      {"df['f']+'x'=='rx'", {"0", "2"}},
      {"(df['a']>5) | ((3<=df['a']) & (df['a']<10)) | (df['d']!=6) | (df['e']==7) | (df['f']=='r')",
       {"0", "1", "2", "4"}},
      {"df['a']>100", {}},
  };
  const Table table = sample();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const Table kept = SMALL_find_based_on_expression(table, c.expression);
    EXPECT_EQ(labels(kept), c.rows);
    // The columns stay the same even when no row is kept.
    EXPECT_EQ(kept.names(), table.names());
  }
}

TEST(FindBasedOnExpression, KeepsRowLabelsAndComparesDates) {
  Table table = make({{"日期", {Cell::datetime(table::makeDateTime(2024, 3, 1)), Cell::datetime(table::makeDateTime(2024, 5, 1))}}});
  table.setRowLabels(Column::int64s({5, 9}));
  // A text compared with a date column is read as a date.
  EXPECT_EQ(labels(SMALL_find_based_on_expression(table, "df['日期']>'2024-04-01'")), (Texts{"9"}));
  // The slash form without leading zeros is read too, and midnight of 2024-03-01 equals the stored
  // value, so "<=" holds.
  EXPECT_EQ(labels(SMALL_find_based_on_expression(table, "df['日期']<='2024/3/1'")), (Texts{"5"}));
}

TEST(FindBasedOnExpression, Errors) {
  const Table table = sample();
  // Failures in parsing or evaluating share one prefix. A formula that runs but yields numbers, or
  // a single truth value instead of one for each row, gets a separate message. Positions count
  // characters from 1: in __import__('os') the name takes ten, so the parenthesis of the call is
  // character 11.
  const struct {
    const char* expression;
    const char* message;
  } cases[] = {
      {"df['zz']>1", "无法解析表达式: 列 'zz' 不存在"},
      {"df['a']>", "无法解析表达式: 表达式不完整"},
      {"df['f']>1", "无法解析表达式: 不能用 '>' 比较文本和数字的大小"},
      {"df['f']-'x'=='r'", "无法解析表达式: 运算符 '-' 不能用于文本和文本"},
      {"df['a'] & df['b']", "无法解析表达式: 运算符 '&' 只能用于真假值，不能用于数字"},
      {"__import__('os').system('x')", "无法解析表达式: 第 11 个字符：不支持函数调用"},
      {"df.shape", "无法解析表达式: 第 3 个字符：不支持属性访问"},
      {"df['a']", "表达式的结果不是每行一个真假值，无法筛选"},
      {"1==1", "表达式的结果不是每行一个真假值，无法筛选"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(failure([&] { SMALL_find_based_on_expression(table, c.expression); }), c.message);
  }
}

TEST(FindBasedOnExpression, LongAndDeepRuleTexts) {
  const Table table = sample();
  // A rule text of thousands of alternatives (about 80 KB), the last one matching.
  std::string rule;
  // Long chains of alternatives must not exhaust the stack or be taken for deep nesting.
  for (int index = 0; index < 4000; ++index) rule += "(df['f']=='产品" + std::to_string(index) + "') | ";
  rule += "(df['f']=='r')";
  EXPECT_EQ(labels(SMALL_find_based_on_expression(table, rule)), (Texts{"0", "2"}));

  // The deepest nesting accepted, each level a run of every operator, evaluates; one more level is
  // the parser's error.
  std::string deep = "df['a']";
  // Each round wraps the text in one more pair of parentheses without changing its value, as
  // 0+1*(x)**1 equals x. The loop makes one round fewer than the limit, which leaves room for one
  // more pair.
  for (int level = 1; level < text::kExpressionMaxDepth; ++level) deep = "0+1*(" + deep + ")**1";
  // The parentheses around the nested text use up the last level. Its value is still a, so the
  // first part keeps rows 0 and 1, where a is 1 and 6 and b is 2. Row 4 has a = 4 but b = 5 and
  // drops out.
  EXPECT_EQ(labels(SMALL_find_based_on_expression(table, "df['b']<3 & 1<=(" + deep + ")<10 | df['e']==7")),
            (Texts{"0", "1"}));
  const std::string tooDeep = failure([&] { SMALL_find_based_on_expression(table, "((" + deep + "))==1"); });
  // The position in the message depends on the depth limit, so just the fixed start and end are
  // compared.
  EXPECT_EQ(tooDeep.rfind("无法解析表达式: 第 ", 0), 0u) << tooDeep;
  EXPECT_TRUE(tooDeep.ends_with("个字符：表达式嵌套太深")) << tooDeep;

  // In a run, each operator keeps its own spelling in messages.
  EXPECT_EQ(failure([&] { SMALL_find_based_on_expression(table, "df['a']>5 & df['a']>1 and df['b']"); }),
            "无法解析表达式: 运算符 'and' 只能用于真假值，不能用于数字");
}

TEST(AssignValueBasedOnExpression, ConstantsAndValueExpressions) {
  Table table = sample();
  SMALL_assign_value_based_on_expression(table, "a", "df['b']==2", Cell::text("12"));
  // Rows 0 and 1 take the text "12" as it is, without turning it into a number, while the others
  // keep their floats. That is why "12" and "12.0" stand in one column.
  EXPECT_EQ(column(table, "a"), (Texts{"12", "12", "12.0", "nan", "4.0"}));  // text in a number column

  table = sample();
  SMALL_assign_value_based_on_expression(table, "新", "df['a']>5", Cell::text("df['a']/12"));
  // A value text that refers to df['a'] is computed row by row: 6/12 is 0.5 and 12/12 is 1.0. Rows
  // outside the condition are missing because the column is new.
  EXPECT_EQ(column(table, "新"), (Texts{"nan", "0.5", "1.0", "nan", "nan"}));

  table = sample();
  // The word contains "df" but refers to no column, so it is stored as a constant.
  SMALL_assign_value_based_on_expression(table, "新", "df['b']>=2", Cell::text("pdf"));
  EXPECT_EQ(column(table, "新"), (Texts{"pdf", "pdf", "nan", "nan", "pdf"}));

  table = sample();
  SMALL_assign_value_based_on_expression(table, "f", "df['b']==0", Cell::integer(7));
  EXPECT_EQ(column(table, "f"), (Texts{"r", "s", "7", "nan", "R"}));

  table = sample();
  // The copy shares its buffers with the table, which lets the check below tell an untouched
  // column from one rewritten with equal values.
  const Table before = table;
  SMALL_assign_value_based_on_expression(table, "b", "df['a']>100", Cell::text("x"));
  EXPECT_TRUE(table.column("b").sharesBufferWith(before.column("b")));  // nothing selected: untouched
}

TEST(AssignValueBasedOnExpression, ErrorsLeaveTheTableUnchanged) {
  // An error in the value carries an inner prefix after the outer one, so the message tells
  // whether the condition or the value was at fault.
  const struct {
    const char* expression;
    Cell value;
    const char* message;
  } cases[] = {
      {"df['a']", T("x"), "无法解析表达式或赋值: 表达式返回的不是有效的布尔序列"},
      {"df['a']>", T("x"), "无法解析表达式或赋值: 表达式不完整"},
      {"df['a']>1", T("df['zz']+1"), "无法解析表达式或赋值: 无法解析value表达式: 列 'zz' 不存在"},
      {"df['a']>1", T("df['f']*2"), "无法解析表达式或赋值: 无法解析value表达式: 运算符 '*' 不能用于文本和数字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    Table table = sample();
    EXPECT_EQ(failure([&] { SMALL_assign_value_based_on_expression(table, "a", c.expression, c.value); }), c.message);
    EXPECT_EQ(column(table, "a"), (Texts{"1.0", "6.0", "12.0", "nan", "4.0"}));
    // The sample has five columns; a failed call must not add one.
    EXPECT_EQ(table.columnCount(), 5u);
  }
}

// In an operation a and b stand for the first and second name in the list, whatever the columns
// are called.
TEST(ApplyOperation, Arithmetic) {
  const struct {
    const char* operation;
    Texts result;
  } cases[] = {
      {"a+b", {"3.0", "8.0", "12.0", "nan", "9.0"}},
      {"a/b", {"0.5", "3.0", "inf", "nan", "0.8"}},
      {"(a-b)*100", {"-100.0", "400.0", "1200.0", "nan", "-100.0"}},
      {"b**2 - a", {"3.0", "-2.0", "-12.0", "nan", "21.0"}},
      {"b//2", {"1", "1", "0", "0", "2"}},
      {"b%2", {"0", "0", "0", "1", "1"}},
      {"-b", {"-2", "-2", "0", "-1", "-5"}},
      {"1+1", {"2", "2", "2", "2", "2"}},  // a single value fills every row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Table table = sample();
    SMALL_apply_operation(table, {"a", "b"}, "r", c.operation);
    EXPECT_EQ(column(table, "r"), c.result);
  }
  Table zero = make({{"x", {F(1), F(0), F(-2)}}, {"y", {F(0), F(0), F(0)}}});
  SMALL_apply_operation(zero, {"x", "y"}, "r", "a/b");
  // Division follows floating-point rules: 1/0 is infinity, 0/0 is not a number and so missing,
  // and -2/0 is negative infinity.
  EXPECT_EQ(column(zero, "r"), (Texts{"inf", "nan", "-inf"}));
  Table run = make({{"x", {I(3), I(-4)}}, {"y", {I(5), I(7)}}});
  std::string alternating = "a";
  // The 20000 terms alternate between "+b" and "-b" and cancel out in pairs. The last one is "-b",
  // and the "*2//2" appended later acts on that b alone and gives it back, so the result is a.
  for (int term = 0; term < 20000; ++term) alternating += term % 2 ? "-b" : "+b";
  SMALL_apply_operation(run, {"x", "y"}, "r", alternating + "*2//2");
  EXPECT_EQ(column(run, "r"), (Texts{"3", "-4"}));
  Table words = make({{"x", {T("头"), T("a")}}, {"y", {T("痛"), T("b")}}});
  // The result goes into x, which is also an operand, so the sum must be complete before x is
  // replaced.
  SMALL_apply_operation(words, {"x", "y"}, "x", "a+b");
  EXPECT_EQ(column(words, "x"), (Texts{"头痛", "ab"}));
}

TEST(ApplyOperation, DateDifferences) {
  // Differences are whole days rounded down. From 20:00 to 08:00 the next day is half a day,
  // giving 0 one way and -1 the other, so b-a is not simply a-b with the sign changed. 2024 is a
  // leap year, hence 2 days from 02-28 to 03-01. One row without a readable date makes the column
  // hold floats, as in "2.0".
  const struct {
    Cells a;
    Cells b;
    const char* operation;
    Texts days;
    Texts aAfter;
  } cases[] = {
      {{T("2024-03-01")}, {T("2024-02-28")}, "a-b", {"2"}, {"2024-03-01"}},
      {{T("2024-03-01")}, {T("2024-02-28")}, "b-a", {"-2"}, {"2024-03-01"}},
      {{T("2024-03-02 08:00:00")}, {T("2024-03-01 20:00:00")}, "a-b", {"0"}, {"2024-03-02 08:00:00"}},
      {{T("2024-03-02 08:00:00")}, {T("2024-03-01 20:00:00")}, "b-a", {"-1"}, {"2024-03-02 08:00:00"}},
      {{T("2024-03-01"), T("2024-03-01;2024-03-05"), T("gibberish"), NA},
       {T("2024-02-28"), T(" 2024-02-29 ;x"), T("2024-01-01"), T("2024-01-01")},
       "a-b",
       {"2.0", "1.0", "nan", "nan"},
       // The source cells keep what followed ";" and what could not be read.
       {"2024-03-01", "2024-03-01;2024-03-05", "gibberish", "nan"}},
      {{T(""), T("2024-3-5")}, {T("nan"), T("2024-03-01")}, "a-b", {"nan", "4.0"}, {"", "2024-3-5"}},
      // A workbook's date column holds stored dates, not texts.
      {{Cell::datetime(table::makeDateTime(2024, 3, 1))}, {T("2024-02-28")}, "a-b", {"2"},
       {"2024-03-01 00:00:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Table table = make({{"a", c.a}, {"b", c.b}});
    SMALL_apply_operation(table, {"a", "b"}, "天数", c.operation);
    EXPECT_EQ(column(table, "天数"), c.days);
    // The dates are cut out and parsed for the calculation alone; the source column must still
    // show its old texts.
    EXPECT_EQ(column(table, "a"), c.aAfter);
  }
}

TEST(ApplyOperation, ErrorsLeaveTheTableUnchanged) {
  const Table dates = make({{"a", {T("2024-03-01;2024-03-05")}}, {"b", {T("2024-02-28")}}});
  // The first row passes as a date, which sends the whole column down the date path. There the
  // operation must be exactly "a-b"; even "a - b" with spaces is refused.
  const Table late = make({{"a", {T("2024-03-01"), T("2024-03-01;2024-03-05")}}, {"b", {T("2024-02-28"), T("x")}}});
  const Table slashes = make({{"a", {T("2024/03/01")}}, {"b", {T("2024/02/28")}}});
  // An empty first cell passes the date check, but then no cell of a gives a date, and this is an
  // error instead of a column of missing results.
  const Table unreadable = make({{"a", {T(""), T("x")}}, {"b", {T("2024-01-01"), T("2024-01-02")}}});
  // The first cell is a date text, so the number 5 is met only while dates are being extracted.
  const Table stored = make({{"a", {T("2024-03-01"), I(5)}}, {"b", {T("2024-02-28"), T("2024-02-28")}}});
  const struct {
    Table table;
    Texts cols;
    const char* operation;
    const char* message;
  } cases[] = {
      {late, {"a", "b"}, "a - b", "时间只支持相减。"},
      {late, {"a", "b"}, "a+b", "时间只支持相减。"},
      {unreadable, {"a", "b"}, "a-b", "日期列解析失败，请检查日期格式是否正确。"},
      {stored, {"a", "b"}, "a-b", "提取日期失败：单元格 '5' 既不是文本也不是空值"},
      {dates, {"a", "b"}, "a-b", "无法执行运算：运算符 '-' 不能用于文本和文本"},  // first cell is no single date
      {slashes, {"a", "b"}, "a-b", "无法执行运算：运算符 '-' 不能用于文本和文本"},
      {slashes, {"a", "zz"}, "a-b", "无法执行运算：列 'zz' 不存在"},
      {slashes, {"a", "b"}, "a>b", "无法执行运算：第 2 个字符：两列运算只支持 a、b、数字、+ - * / // % ** 和括号，不能用 '>'"},
      {slashes, {"a", "b"}, "len(a)", "无法执行运算：第 4 个字符：不支持函数调用"},
      {slashes, {"a", "b"}, "c*2", "无法执行运算：第 1 个字符：不认识的名称 'c'，只能用 a 和 b"},
      {slashes, {"a"}, "a-b", "两列运算需要正好选择两列，现在选择了 1 列"},
  };
  // Where the first cell is no single date in dash form, the columns are treated as plain texts,
  // and the error is then about subtracting texts, not about dates.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Table table = c.table;
    EXPECT_EQ(failure([&] { SMALL_apply_operation(table, c.cols, "r", c.operation); }), c.message);
    EXPECT_EQ(column(table, "a"), column(c.table, "a"));  // source cells keep their text
    EXPECT_FALSE(table.has("r"));
  }
}

TEST(DateHelpers, GateAndFirstDate) {
  const struct {
    Cells cells;
    bool isDate;
  } cases[] = {
      {{NA, T("2024-3-1")}, true},
      {{T("2024-03-01 08:00:00")}, true},
      {{T("")}, true},
      {{T("nan")}, true},
      {{Cell::datetime(table::makeDateTime(2024, 1, 1))}, true},
      {{T("2024/03/01")}, false},
      {{T("2024-03-01;2024-03-05")}, false},
      {{I(20240301)}, false},
      {{NA, NA}, false},
  };
  for (const auto& c : cases) {
    // The first cell that is not missing decides, so a missing first cell is passed over. An empty
    // text and the text "nan" pass as dates, whereas slashes, two dates in one cell, a number and
    // a column with no value at all do not.
    EXPECT_EQ(check_time_format(make({{"d", c.cells}}), "d"), c.isDate) << table::textForm(c.cells.back());
  }
  // An unknown column answers false and does not throw.
  EXPECT_FALSE(check_time_format(make({{"d", {T("2024-03-01")}}}), "nope"));
  // The text before the first ";" is taken and its surrounding spaces are removed.
  EXPECT_EQ(extract_first_date(T(" 2022-05-30 ;2022-06-01")), T("2022-05-30"));
  EXPECT_TRUE(extract_first_date(NA).isMissing());
  const Cell stored = Cell::datetime(table::makeDateTime(2022, 5, 30));
  // A stored date comes back as the same cell, not as text.
  EXPECT_EQ(extract_first_date(stored), stored);
}

}  // namespace helpers_expression_test
}  // namespace veltora::workbench
