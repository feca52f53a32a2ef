// The cleaning operations in both forms: golden results from small tables, the refusals of each
// form, and the differences between the live and the replay form.
#include <gtest/gtest.h>

#include <sstream>

#include "core/table/dates.h"
#include "tests/support/table_fixture.h"
#include "workbench/cleaning/operations.h"
#include "workbench/cleaning/replay.h"

namespace veltora::workbench {
namespace operations_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Texts = std::vector<std::string>;

// The table is returned next to the outcome so that a test can check both what was reported and
// what happened to the data.
struct Live {
  OperationOutcome outcome;
  Table df;
};
// The operation changes the table it is given, so it runs on a copy and the shared input tables
// stay as they were. Fields left out of the map act like empty entries in the cases below.
Live live(const Table& df, const std::string& method, const Texts& cols, const CleaningFields& fields) {
  Live out{{}, df};
  out.outcome = runLiveOperation(out.df, method, cols, fields);
  return out;
}

struct Replayed {
  OperationOutcome outcome;
  Table df;
  std::string console;
};
// Parameters arrive as the text of a Python literal, the form in which a trail records them.
// Progress text goes to the stream, while a refusal is returned in the outcome's consoleLine; the
// two are kept apart because tests check each of them.
Replayed replay(const Table& df, const std::string& method, const Texts& cols, const std::string& params) {
  Replayed out{{}, df, {}};
  std::ostringstream console;
  out.outcome = runReplayOperation(out.df, method, cols, text::parsePyLiteral(params), console);
  out.console = console.str();
  return out;
}

// Shared by several tests, which is possible because live and replay each work on a copy. The
// second cell of B reads "nan".
const Table kAB = make({{"A", {T("x"), T("y")}}, {"B", {T("1"), M()}}});

TEST(ColumnEdits, CopyMergeRenameLastNonNullFillFromGroup) {
  // A missing cell is merged as the text "nan", so the second row gives "y;nan" and not "y;".
  EXPECT_EQ(column(live(kAB, "复制合并", {"A", "B"}, {{"new_column_entry", "C"}, {"separator_entry", ";"}}).df, "C"),
            (Texts{"x;1", "y;nan"}));
  EXPECT_EQ(column(live(kAB, "复制合并", {"A", "B"}, {{"new_column_entry", "C"}}).df, "C"), (Texts{"x1", "ynan"}));
  EXPECT_EQ(live(kAB, "复制合并", {"A"}, {{"new_column_entry", "A"}}).outcome.boxText, "新列名不能为空或与现有列名重复");
  EXPECT_EQ(live(kAB, "复制合并", {"A"}, {}).outcome.boxText, "新列名不能为空或与现有列名重复");
  EXPECT_EQ(replay(kAB, "复制合并", {"A"}, "{'new_column_name': 'B', 'separator': ''}").outcome.consoleLine,
            "错误：新列名与现有列名重复");
  // Replay accepts an empty name and creates a column called "", where the live form refuses it.
  EXPECT_TRUE(replay(kAB, "复制合并", {"A"}, "{'new_column_name': '', 'separator': ''}").df.has(""));

  const Live two = live(kAB, "重命名列", {"A", "B"}, {{"Anew_column_entry", "Z"}});
  EXPECT_EQ(two.outcome.boxTitle, "提示");
  EXPECT_EQ(two.outcome.boxText, "请只选择一列进行重命名");
  // Both ordinary and ideographic spaces are trimmed, and the record holds the trimmed name, so a
  // replay uses the same one.
  const Live trimmed = live(kAB, "重命名列", {"A"}, {{"Anew_column_entry", " \u3000Z "}});
  EXPECT_EQ(trimmed.df.names(), (Texts{"Z", "B"}));
  EXPECT_EQ(text::pyRepr(trimmed.outcome.params), "{'new_column_name': 'Z'}");
  // Keeping the column's own name is allowed; only the name of another column counts as a
  // duplicate.
  EXPECT_TRUE(live(kAB, "重命名列", {"A"}, {{"Anew_column_entry", "A"}}).outcome.completed());
  EXPECT_EQ(live(kAB, "重命名列", {"A"}, {{"Anew_column_entry", "B"}}).outcome.boxText, "新列名不能为空或与现有列名重复");
  const Replayed renamed = replay(kAB, "重命名列", {"A"}, "{'new_column_name': 'Q'}");
  EXPECT_EQ(renamed.console, "已将列 A 重命名为 Q\n");
  EXPECT_EQ(replay(kAB, "重命名列", {"A", "B"}, "{'new_column_name': 'Q'}").outcome.consoleLine, "错误：重命名操作只能选择一列");

  const Table abc = make({{"A", {I(1), I(1), M(), I(1)}}, {"B", {M(), I(2), M(), T("")}}, {"C", {I(3), M(), M(), M()}}});
  // Each row takes the rightmost selected cell that is not missing. Row 0 gives C's 3, row 1 gives
  // B's 2, and row 2 has none. In row 3 the empty text in B counts as a value and wins over A's 1.
  EXPECT_EQ(column(live(abc, "最后非空", {"A", "B", "C"}, {{"Anew_column_entry", "L"}}).df, "L"), (Texts{"3.0", "2", "nan", ""}));
  EXPECT_EQ(live(abc, "最后非空", {"A", "B"}, {{"Anew_column_entry", "B"}}).outcome.consoleLine, "错误：新列名与现有列名重复");
  // The name of the first selected column is accepted and adds no column, while the name of the
  // second was refused above.
  EXPECT_EQ(live(abc, "最后非空", {"A", "B"}, {{"Anew_column_entry", "A"}}).df.names(), (Texts{"A", "B", "C"}));

  const Table groups = make({{"R", {T("R1"), T("R1"), T("R1"), T("R2"), M()}}, {"V", {T("x"), M(), T("z"), T("w"), T("q")}}});
  const Live grouped = live(groups, "并用追加", {"V", "R"}, {{"SAAnew_column_entry", "R"}, {"Snew_column_valuex_entry", "N"}});
  // Each row collects the V values of the other rows in its R group. The first row of R1 sees the
  // missing cell and z, hence "nan,z". R2 has a single row and the last row has no group, so both
  // give an empty text.
  EXPECT_EQ(column(grouped.df, "N"), (Texts{"nan,z", "x,z", "x,nan", "", ""}));
  // The record's new_column_name holds the grouping column R, and new_column_valuex holds the name
  // of the column created.
  EXPECT_EQ(text::pyRepr(grouped.outcome.params), "{'new_column_name': 'R', 'new_column_valuex': 'N'}");
  EXPECT_THROW(replay(groups, "并用追加", {"V"}, "{'new_column_name': 'nope', 'new_column_valuex': 'N'}"), Error);
}

TEST(Expressions, NewColumnConditionTwoColumns) {
  const Live added = live(kAB, "新建一列", {}, {{"AAnew_column_entry", "N"}, {"new_column_valuex_entry", "5"}});
  EXPECT_EQ(added.df.at(0, "N"), T("5"));
  // This live refusal comes back as a console line, unlike the box texts of the copy and rename
  // operations.
  EXPECT_EQ(live(kAB, "新建一列", {}, {{"AAnew_column_entry", "A"}}).outcome.consoleLine, "错误：新列名与现有列名重复");
  EXPECT_EQ(replay(kAB, "新建一列", {"A", "B"}, "{'new_column_name': 'N', 'new_column_valuex': ''}").outcome.consoleLine,
            "错误：新建列操作只能选择一列");
  // A replayed flag keeps the type its literal gives it; a name equal to the one column writes over it.
  EXPECT_EQ(replay(kAB, "新建一列", {"A"}, "{'new_column_name': 'A', 'new_column_valuex': 0}").df.at(1, "A"), I(0));
  // With no column selected there is none whose name may be reused, so an existing name raises an
  // Error.
  EXPECT_THROW(replay(kAB, "新建一列", {}, "{'new_column_name': 'A', 'new_column_valuex': 0}"), Error);

  const Table ages = make({{"年龄", {I(70), I(30)}}, {"组", {T("-"), T("-")}}, {"B", {T("b1"), T("b2")}}});
  // The condition is worked out for each row: 70 > 60 holds and the cell is replaced, 30 > 60 does
  // not and "-" stays.
  EXPECT_EQ(column(live(ages, "条件赋值", {"组"}, {{"corr_express", "df['年龄'] > 60"}, {"cor_entry2", "老年"}}).df, "组"),
            (Texts{"老年", "-"}));
  // A value written as a column reference is looked up in the same row, so row 0 takes b1 from
  // column B.
  EXPECT_EQ(column(live(ages, "条件赋值", {"组"}, {{"corr_express", "df['年龄'] > 60"}, {"cor_entry2", "df['B']"}}).df, "组"),
            (Texts{"b1", "-"}));
  EXPECT_EQ(live(ages, "条件赋值", {"组", "B"}, {}).outcome.boxText, "请选择1个数据列。");
  EXPECT_EQ(replay(ages, "条件赋值", {"组", "B"}, "{'compare_value': '', 'G_value': ''}").outcome.consoleLine,
            "错误 请选择1个数据列。");
  // The expression yields numbers instead of true or false, so it cannot select rows.
  EXPECT_THROW(live(ages, "条件赋值", {"组"}, {{"corr_express", "df['年龄'] + 1"}, {"cor_entry2", "x"}}), Error);

  const Table nums = make({{"a", {I(1), I(2)}}, {"b", {I(10), I(20)}}});
  // The result may overwrite one of its own sources: 1 + 10 and 2 + 20 replace the contents of a.
  EXPECT_EQ(column(live(nums, "两列运算", {"a", "b"}, {{"Eseparator_entry", "a+b"}, {"Enew_column_entry", "a"}}).df, "a"),
            (Texts{"11", "22"}));
  EXPECT_EQ(live(nums, "两列运算", {"a"}, {}).outcome.boxText, "请选择两个数据列。");
  EXPECT_EQ(replay(nums, "两列运算", {"a"}, "{'new_column_name': 'c', 'separator': 'a+b'}").outcome.consoleLine,
            "错误 请选择两个数据列。");
}

TEST(Expressions, DateDifferenceKeepsItsSourceCells) {
  const Table dates = make({{"a", {T("2024-03-01"), T("2024-03-01;2024-05-01"), M()}},
                            {"b", {T("2024-02-28"), T("2024-02-27"), T("坏日期")}}});
  const Live diff = live(dates, "两列运算", {"a", "b"}, {{"Eseparator_entry", "a-b"}, {"Enew_column_entry", "d"}});
  // 2024 is a leap year, so February 28 to March 1 is 2 days. In row 1 the first of the two dates
  // in a counts: February 27 to March 1 is 3 days, where the second date would give 64. A missing
  // cell or a text that is no date gives nan.
  EXPECT_EQ(column(diff.df, "d"), (Texts{"2.0", "3.0", "nan"}));
  // The sources are parsed only for the calculation; their texts, including the two-date cell,
  // must stay as typed.
  EXPECT_EQ(column(diff.df, "a"), column(dates, "a"));
  EXPECT_EQ(column(diff.df, "b"), column(dates, "b"));
  EXPECT_EQ(column(live(dates, "两列运算", {"a", "b"}, {{"Eseparator_entry", "b-a"}, {"Enew_column_entry", "d"}}).df, "d")[0],
            "-2.0");
  // Dates can be subtracted but not added.
  EXPECT_THROW(live(dates, "两列运算", {"a", "b"}, {{"Eseparator_entry", "a+b"}, {"Enew_column_entry", "d"}}), Error);
}

TEST(MissingValues, FillMethodsAndDrops) {
  const Table t = make({{"f", {F(1.5), M(), F(3.5)}}, {"i", {I(1), I(2), I(3)}}, {"s", {T("b"), T("a"), M()}},
                        {"n", {I(3), M(), I(3)}}});
  // A case with a box text is a refusal, and its table is not compared. Otherwise expected holds
  // the cells of col joined with "|".
  struct Case {
    Texts cols;
    std::string text, method, col, expected, box;
  };
  // Manual values are checked against the column type: "abc" fails for numbers and "3.5" for whole
  // numbers. With the text column s selected first, "x" goes into the numeric f as well. For f and
  // n together, the mean of f, (1.5 + 3.5) / 2 = 2.5, also fills n, whose own mean is 3.
  const std::vector<Case> cases = {
      {{"f"}, " ", "手工填写", "f", "", "填充值不能为空"},
      {{"f"}, "abc", "手工填写", "f", "", "填充值与列的数据类型不匹配"},
      {{"i"}, "3.5", "手工填写", "i", "", "填充值与列的数据类型不匹配"},
      {{"f"}, "3", "手工填写", "f", "1.5|3.0|3.5", ""},
      {{"s", "f"}, "x", "手工填写", "f", "1.5|x|3.5", ""},
      {{"f", "n"}, "", "均值填充", "n", "3.0|2.5|3.0", ""},
      {{"s"}, "", "最大值填充", "s", "b|a|b", ""},
      {{"s"}, "", "中位数", "s", "", "未知的填充方式"},
  };
  for (const Case& c : cases) {
    const Live out = live(t, "填充空值", c.cols, {{"fill_entry", c.text}, {"fill_method_combobox", c.method}});
    EXPECT_EQ(out.outcome.boxText, c.box) << c.method << c.text;
    if (!c.box.empty()) continue;
    std::string joined;
    for (const std::string& v : column(out.df, c.col)) joined += (joined.empty() ? "" : "|") + v;
    EXPECT_EQ(joined, c.expected) << c.method << c.text;
  }
  const Table modes = make({{"m", {I(3), I(1), I(3), I(1), I(2), M()}}});
  // 1 and 3 both occur twice, and the smaller value wins the tie.
  EXPECT_EQ(column(live(modes, "填充空值", {"m"}, {{"fill_method_combobox", "众数填充"}}).df, "m")[5], "1.0");
  // The median of 1, 2, 3, 10 lies between the middle two: (2 + 3) / 2 = 2.5.
  EXPECT_EQ(column(live(make({{"q", {F(1), F(2), F(3), F(10), M()}}}), "填充空值", {"q"},
                        {{"fill_method_combobox", "50%分位数填充"}}).df, "q")[4], "2.5");
  EXPECT_THROW(live(t, "填充空值", {"s"}, {{"fill_method_combobox", "均值填充"}}), Error);
  const Table empty = make({{"e", {M(), M()}}});
  // A column with nothing in it has no mean. The operation still goes through and records None,
  // whereas the mode below raises an Error.
  const Live nothing = live(empty, "填充空值", {"e"}, {{"fill_method_combobox", "均值填充"}});
  EXPECT_EQ(text::pyRepr(nothing.outcome.params), "{'fill_value': None, 'fill_method': '均值填充'}");
  EXPECT_THROW(live(empty, "填充空值", {"e"}, {{"fill_method_combobox", "众数填充"}}), Error);
  // A date fill value is recorded as its text, so the record replays.
  const Table dated = make({{"d", {Cell::datetime(table::makeDateTime(2024, 1, 2)), M()}}});
  const Live filled = live(dated, "填充空值", {"d"}, {{"fill_entry", "2024-3-5"}, {"fill_method_combobox", "手工填写"}});
  EXPECT_EQ(text::pyRepr(filled.outcome.params), "{'fill_value': '2024-03-05', 'fill_method': '手工填写'}");
  EXPECT_EQ(column(replay(dated, "填充空值", {"d"}, text::pyRepr(filled.outcome.params)).df, "d")[1], "2024-03-05 00:00:00");

  // The number 0 is a valid fill value in a replay; the empty text in the next check is not.
  EXPECT_EQ(replay(t, "填充空值", {"i"}, "{'fill_value': 0, 'fill_method': '手工填写'}").console,
            "已在列 ['i'] 中填充空值：0\n");
  EXPECT_EQ(replay(t, "填充空值", {"f"}, "{'fill_value': '', 'fill_method': '手工填写'}").outcome.consoleLine, "错误：填充值不能为空");
  // The method is checked even when no column is selected. A known method that needs a column to
  // compute from raises an Error instead.
  EXPECT_EQ(replay(t, "填充空值", {}, "{'fill_value': 1, 'fill_method': '中位数'}").outcome.consoleLine, "错误：未知的填充方式");
  EXPECT_THROW(replay(t, "填充空值", {}, "{'fill_value': 1, 'fill_method': '均值填充'}"), Error);
  EXPECT_THROW(replay(t, "填充空值", {"f"}, "{'fill_value': 1}"), Error);

  Table labelled = make({{"A", {I(1), I(2), M(), T(""), I(5)}}, {"B", {T("a"), M(), T("c"), T("d"), T("e")}}});
  const Live dropped = live(labelled, "删空值行", {"A", "B"}, {});
  // Row 1 lacks B and row 2 lacks A, so both go, while the empty text in row 3 counts as present.
  // Three rows and the header line make 4.
  EXPECT_EQ(dump(dropped.df).size(), 4u);
  // The remaining rows keep their old labels 0, 3 and 4, so position 2 carries label 4.
  EXPECT_EQ(table::textForm(dropped.df.rowLabel(2)), "4");
}

TEST(FormatConversion, TargetFormats) {
  // The text "nan" is treated like a missing cell in each of the formats below.
  const Table dates = make({{"d", {T("2023-01-05"), T("2023-11-30 08:05:09"), M(), T("nan")}}});
  struct Case {
    std::string format;
    Texts expected;
  };
  for (const Case& c : std::vector<Case>{{"日期", {"2023-01-05", "2023-11-30", "nan", "nan"}},
                                         {"年份", {"2023", "2023", "nan", "nan"}},
                                         {"月份", {"2023-01", "2023-11", "nan", "nan"}},
                                         {"季度", {"2023Q1", "2023Q4", "nan", "nan"}}}) {
    EXPECT_EQ(column(live(dates, "转换格式", {"d"}, {{"format_entry", c.format}}).df, "d"), c.expected) << c.format;
  }
  const Table numbers = make({{"r", {F(1.23456), T("7"), F(0.125), F(2.675), M(), F(0.375)}}});
  // Exact halves round to the even digit, so 0.125 gives 0.12 and 0.375 gives 0.38. The double
  // nearest to 2.675 lies just below it and therefore gives 2.67.
  EXPECT_EQ(column(live(numbers, "转换格式", {"r"}, {{"format_entry", "round2"}}).df, "r"),
            (Texts{"1.23", "7.0", "0.12", "2.67", "nan", "0.38"}));
  // Conversion to int cuts off the fraction toward zero: -3.7 becomes -3 and not -4.
  EXPECT_EQ(column(live(make({{"i", {F(3.7), F(-3.7)}}}), "转换格式", {"i"}, {{"format_entry", "int"}}).df, "i"),
            (Texts{"3", "-3"}));
  // The whole int64 range converts, to its very ends; 2^63 is past it.
  EXPECT_EQ(column(live(make({{"i", {F(9.2e18), F(-0x1p63), F(9223372036854774784.0)}}}), "转换格式", {"i"},
                        {{"format_entry", "int"}}).df, "i"),
            (Texts{"9200000000000000000", "-9223372036854775808", "9223372036854774784"}));
  EXPECT_EQ(live(make({{"i", {F(0x1p63)}}}), "转换格式", {"i"}, {{"format_entry", "int"}}).outcome.boxText,
            "无法将列 'i' 转换为 int 格式。错误消息：数值超出整数范围");
  EXPECT_EQ(column(live(make({{"s", {F(3.0), M()}}}), "转换格式", {"s"}, {{"format_entry", "str"}}).df, "s"),
            (Texts{"3.0", "nan"}));
  const Live trimmed = live(make({{"s", {T("1.5")}}}), "转换格式", {"s"}, {{"format_entry", " float "}});
  EXPECT_EQ(text::pyRepr(trimmed.outcome.params), "{'target_format': 'float'}");
  EXPECT_EQ(live(kAB, "转换格式", {"A"}, {}).outcome.boxText, "目标格式不能为空");
  // Format names are case-sensitive, so "Round2" is unknown.
  EXPECT_THROW(live(kAB, "转换格式", {"A"}, {{"format_entry", "Round2"}}), Error);

  // Live stops at the failing column and leaves every column as it was; replay goes on.
  const Table ab = make({{"A", {T("1")}}, {"B", {T("abc")}}, {"C", {T("2")}}});
  const Live stopped = live(ab, "转换格式", {"A", "B", "C"}, {{"format_entry", "int"}});
  EXPECT_EQ(stopped.outcome.boxText.rfind("无法将列 'B' 转换为 int 格式。错误消息：", 0), 0u) << stopped.outcome.boxText;
  const Replayed goesOn = replay(ab, "转换格式", {"A", "B", "C"}, "{'target_format': 'int'}");
  EXPECT_EQ(goesOn.df.at(0, "A"), I(1));
  EXPECT_EQ(goesOn.df.at(0, "B"), T("abc"));
  EXPECT_EQ(goesOn.df.at(0, "C"), I(2));
  // The closing line names all the requested columns, including B, which kept its text because
  // "abc" did not convert.
  EXPECT_NE(goesOn.console.find("已将列 ['A', 'B', 'C'] 的格式转换为 int"), std::string::npos);
  EXPECT_EQ(replay(ab, "转换格式", {}, "{'target_format': 'int'}").console, "已将列 [] 的格式转换为 int\n");
  EXPECT_EQ(replay(ab, "转换格式", {"A"}, "{'target_format': ''}").outcome.consoleLine, "错误：目标格式不能为空");
}

TEST(Keywords, FilterAndMark) {
  const Table t = make({{"A", {T("骨折"), T("左腿骨折"), T("无"), M()}}, {"B", {T("x"), T("陈旧骨折"), T("骨裂"), T("y")}}});
  // A row stays if at least one selected column contains the keyword. Row 2 has only 骨裂 and is
  // dropped.
  EXPECT_EQ(column(live(t, "保留包含", {"A", "B"}, {{"ct_entry", "骨折"}}).df, "A"), (Texts{"骨折", "左腿骨折"}));
  const Live deleted = live(t, "删除包含", {"A"}, {{"ct_entry", "骨折"}});
  // A missing cell does not match, so deletion keeps that row.
  EXPECT_EQ(column(deleted.df, "A"), (Texts{"无", "nan"}));
  EXPECT_EQ(table::textForm(deleted.df.rowLabel(0)), "2");
  EXPECT_EQ(live(t, "保留包含", {"A"}, {{"ct_entry", " \u3000"}}).outcome.boxText, "关键词不能为空");
  // The keyword is a regular expression, so an unclosed parenthesis raises an Error instead of
  // matching literally.
  EXPECT_THROW(live(t, "保留包含", {"A"}, {{"ct_entry", "("}}), Error);
  EXPECT_THROW(live(make({{"n", {I(1)}}}), "保留包含", {"n"}, {{"ct_entry", "1"}}), Error);
  EXPECT_EQ(replay(t, "保留包含", {"A"}, "{'keyword_ct': ''}").outcome.consoleLine, "错误 关键词不能为空");

  const CleaningFields fields = {{"mark_column_entry", "标记"}, {"keyword_entry", "骨折|骨裂|断裂"},
                                 {"fdel_column_entry2", "所有列|所有对象"}, {"fdel_column_entry", ""}};
  const Live marked = live(t, "加关键词", {"A", "B"}, fields);
  // The mark is the first keyword of the list, not the one found: row 2 contains only 骨裂 yet is
  // marked 骨折. A row that matches in both columns is marked once.
  EXPECT_EQ(column(marked.df, "标记"), (Texts{"骨折", "骨折", "骨折", ""}));
  // A second run appends to the existing mark with ";" even when the text is the same.
  EXPECT_EQ(column(live(marked.df, "加关键词", {"A", "B"}, fields).df, "标记"), (Texts{"骨折;骨折", "骨折;骨折", "骨折;骨折", ""}));
  CleaningFields excluding = fields;
  excluding["keyword_entry"] = "骨折";
  excluding["fdel_column_entry"] = "陈旧";
  // In B only row 1 contains 骨折, and it also contains the excluded 陈旧, so no row is marked.
  EXPECT_EQ(column(live(t, "赋关键词", {"B"}, excluding).df, "标记"), (Texts{"", "", "", ""}));
  CleaningFields noBar = fields;
  noBar["fdel_column_entry2"] = "所有列";
  // The entry must hold a column part and an object part separated by "|".
  EXPECT_THROW(live(t, "加关键词", {"A"}, noBar), Error);
  // Replay takes the operation from 方法, not from the recorded method.
  const Replayed appended = replay(marked.df, "加关键词", {"B"},
                                   "{'mark_column_name': '标记', 'include_str': '骨裂', 'exclude_str': '', "
                                   "'predefined_column': '所有列', 'predefined_objects': '所有对象', "
                                   "'mark_value': '骨裂', 'method': '赋关键词'}");
  EXPECT_EQ(column(appended.df, "标记")[2], "骨折;骨裂");
  // These parameters lack mark_value and method, and the replay raises an Error instead of
  // assuming values for them.
  EXPECT_THROW(replay(t, "加关键词", {"A"}, "{'mark_column_name': 'm', 'include_str': 'x', 'exclude_str': '', "
                                         "'predefined_column': '所有列', 'predefined_objects': '所有对象'}"),
               Error);
}

TEST(AlignAndReplace, ModesAndLiteralReplacement) {
  const Table t = make({{"A", {I(1), I(1), I(1), I(2), M()}}, {"B", {T("y"), T("x"), M(), T("z"), T("q")}}});
  // In group 1, y and x occur once each, so the tie goes to the smaller x, which also fills the
  // missing cell. The last row has no group value and loses its q to nan. The source column name
  // is trimmed before the lookup.
  EXPECT_EQ(column(live(t, "众数对齐", {"B"}, {{"ffd_entry", " A "}}).df, "B"), (Texts{"x", "x", "x", "z", "nan"}));
  EXPECT_EQ(live(t, "众数对齐", {"B"}, {{"ffd_entry", "\u3000"}}).outcome.boxText, "对齐源列不能为空");
  EXPECT_THROW(live(t, "众数对齐", {"B"}, {{"ffd_entry", "Z"}}), Error);
  EXPECT_EQ(replay(t, "众数对齐", {"B"}, "{'group_col': ''}").outcome.consoleLine, "错误，对齐源列不能为空");

  const Table r = make({{"s", {T("aaa"), T("1.5"), T("a b")}}, {"f", {F(2.0), F(3.5), M()}}});
  struct Case {
    std::string col, find, replacement;
    Texts expected;
  };
  // The find text is taken literally and case-sensitively, so "." replaces only the dot. Matches
  // run from the left without overlap, turning "aaa" into "ba". A single space is a valid find
  // text and is not trimmed. Numbers are replaced in their text form, so 3.5 becomes 3.6.
  for (const Case& c : std::vector<Case>{{"s", "aa", "b", {"ba", "1.5", "a b"}},
                                         {"s", "A", "b", {"aaa", "1.5", "a b"}},
                                         {"s", ".", ",", {"aaa", "1,5", "a b"}},
                                         {"s", " ", "", {"aaa", "1.5", "ab"}},
                                         {"f", ".5", ".6", {"2.0", "3.6", "nan"}}}) {
    EXPECT_EQ(column(live(r, "替换字符", {c.col}, {{"find_entry", c.find}, {"replace_entry", c.replacement}}).df, c.col),
              c.expected)
        << c.find;
  }
  // An empty find text is refused in both forms.
  EXPECT_EQ(live(r, "替换字符", {"s"}, {{"replace_entry", "x"}}).outcome.boxText, "请输入要查找的字符");
  EXPECT_EQ(replay(r, "替换字符", {"s"}, "{'find_text': '', 'replace_text': 'x'}").outcome.consoleLine, "错误：请输入要查找的字符");
  EXPECT_THROW(replay(r, "替换字符", {"s", "nope"}, "{'find_text': 'a', 'replace_text': 'x'}"), Error);
}

TEST(RowExpansion, ExpandRevertColumns) {
  const Table t = make({{"A", {T("x;y"), M(), T("a;;b")}}, {"B", {T("m"), T("n"), T("o")}}, {"C", {T("1;2"), M(), T("4;5;6")}}});
  // The separator is trimmed, so " ; " splits at ";". Parts of A and C are paired by position, and
  // the empty middle part of "a;;b" keeps its row. The row missing in both columns disappears.
  // groupby_column_0 holds the number of the source row, 0 or 2.
  const Live expanded = live(t, "扩展多行", {"A", "C"}, {{"exp_row_entry", " ; "}});
  EXPECT_EQ(dump(expanded.df), (Texts{"A | C | B | groupby_column_0", "x | 1 | m | 0", "y | 2 | m | 0", "a | 4 | o | 2",
                                      " | 5 | o | 2", "b | 6 | o | 2"}));
  // The source row number ties the parts together again, and the empty part restores "a;;b". The
  // row lost in the expansion does not come back, and the columns end up in a new order.
  const Live reverted = live(expanded.df, "还原扩行", {"A", "C"}, {{"Rexp_row_entry", ";"}, {"xformat_entry", "groupby_column_0"}});
  EXPECT_EQ(dump(reverted.df), (Texts{"groupby_column_0 | B | A | C", "0 | m | x;y | 1;2", "2 | o | a;;b | 4;5;6"}));
  EXPECT_EQ(live(t, "扩展多行", {"A"}, {{"exp_row_entry", "  "}}).outcome.boxText, "分隔符不能为空");
  // The helpers' rejections are reported by the operations themselves.
  EXPECT_EQ(live(t, "还原扩行", {"A"}, {{"Rexp_row_entry", ";"}}).outcome.boxText,
            "无法完成任务，原因：groupby_column '' 不在df中");
  EXPECT_EQ(replay(t, "还原扩行", {"A", "Z"}, "{'word_sep': ';', 'depend_row': 'B'}").outcome.consoleLine,
            "错误：无法完成任务，原因：merge_columns中的某些列不在df中");
  EXPECT_EQ(replay(t, "扩展多行", {}, "{'word_sep': ';'}").outcome.consoleLine.rfind("错误：无法完成任务，原因：", 0), 0u);
  EXPECT_THROW(live(t, "扩展多行", {"B", "C"}, {{"exp_row_entry", ";"}}), Error);  // unequal part counts
  EXPECT_EQ(replay(t, "扩展多列", {"A"}, "{'word_sep2': ''}").outcome.consoleLine, "错误：分隔符不能为空");
  const Table k = make({{"K", {T("b;a"), T("a"), M()}}});
  // Each distinct part becomes a column named after the source, in sorted order although b comes
  // first in the data. Cells hold 1 or 0, and a missing source gives 0 in all of them.
  EXPECT_EQ(dump(live(k, "扩展多列", {"K"}, {{"exp_row_entry", ";"}}).df),
            (Texts{"K | K_a | K_b", "b;a | 1 | 1", "a | 1 | 0", "nan | 0 | 0"}));
}

TEST(TableShape, DedupeSortDropKeepReset) {
  const Table t = make({{"A", {I(1), I(1), M(), M()}}, {"B", {T("x"), T("y"), T("b"), T("a")}}, {"C", {I(0), I(0), I(0), I(0)}}});
  const Live deduped = live(t, "按列去重", {"A"}, {});
  // Duplicates keep their first row, and the two missing cells count as equal, so the rows
  // labelled 0 and 2 remain.
  EXPECT_EQ(table::textForm(deduped.df.rowLabel(1)), "2");
  // Missing sort keys go last in both directions. Within equal A values the second column decides,
  // ascending or descending along with the first.
  EXPECT_EQ(column(live(t, "升序排列", {"A", "B"}, {}).df, "B"), (Texts{"x", "y", "a", "b"}));
  EXPECT_EQ(column(live(t, "降序排列", {"A", "B"}, {}).df, "B"), (Texts{"y", "x", "b", "a"}));
  // Kept columns stay in table order, not selection order, and the unknown Z is ignored. Deleting
  // an unknown column raises an Error instead.
  EXPECT_EQ(replay(t, "选列保留", {"C", "A", "Z"}, "{}").df.names(), (Texts{"A", "C"}));
  EXPECT_EQ(replay(t, "选列保留", {"C", "Z"}, "{}").console, "已保留列 ['C', 'Z']\n");
  const Live none = live(t, "删除本列", {"A", "B", "C"}, {});
  EXPECT_EQ(none.df.columnCount(), 0u);
  // The row count survives even when the last column is gone.
  EXPECT_EQ(none.df.rowCount(), 4u);
  EXPECT_THROW(replay(t, "删除本列", {"Z"}, "{}"), Error);
  Table reset = live(deduped.df, "重置索引", {}, {}).df;
  // The old row labels move into a column called index, which still shows the gap left by the
  // removed row.
  EXPECT_EQ(column(reset, "index"), (Texts{"0", "2"}));
  reset = live(reset, "重置索引", {}, {}).df;
  EXPECT_EQ(reset.names().front(), "level_0");
  // The second reset used level_0 because index was taken. Now both names exist, so a third reset
  // has none left.
  EXPECT_THROW(live(reset, "重置索引", {}, {}), Error);
  // The selection is ignored here and whole rows are compared. All four differ, while comparing A
  // alone would leave two.
  EXPECT_EQ(live(t, "整体去重", {"A"}, {}).df.rowCount(), 4u);
}

}  // namespace operations_test
}  // namespace veltora::workbench
