/*
 * Covers the logic behind two pivot tools without opening a window. For the dialog, filled fields
 * become a pivot description, and submitting them gives a result table, a source table for
 * drill-down and an optional warning. For the batch tool, a checked request is run against a
 * working table, and a result row is then traced back to its source rows. Both replace missing
 * grouping cells with 0, the dialog in a returned copy and the batch run in the table it is given,
 * so drill-downs must use the converted table. The picker's text is tested as input for the
 * dialog.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/error.h"
#include "workbench/tables/pivot_dialogs.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace pivot_dialogs_test {

using testsupport::I;
using testsupport::M;
using testsupport::T;
using testsupport::dump;
using testsupport::makeTable;

using table::Cell;
using table::Column;
using table::Table;
using Rows = std::vector<std::string>;

// Six reports with a missing cell in each of the grouping columns (伤害, 性别) and in each of the
// aggregated columns (报告编码, 年龄, 伤害表现).
Table reports() {
  return makeTable({
      {"报告编码", {T("R1"), T("R1"), T("R2"), T("R3"), M(), T("R4")}},
      {"伤害", {T("严重伤害"), T("严重伤害"), M(), T("其他"), T("其他"), T("死亡")}},
      {"性别", {T("男"), T("女"), T("女"), M(), T("男"), T("男")}},
      {"年龄", {I(30), M(), I(50), I(40), I(20), I(60)}},
      {"伤害表现", {T("头痛;恶心"), T("头痛"), M(), T("皮疹"), T("头痛"), M()}},
  });
}

// Fields given as "position:text" lists, e.g. {{1, "伤害"}}.
struct Filled {
  std::vector<std::pair<int, std::string>> rows, values, aggregations, labels;
  std::string box;
};

PivotDialogFields fields(const Filled& f) {
  PivotDialogFields out;
  // The position is shifted by one for the zero-based arrays: {1, "伤害"} fills row_vars[0]. A
  // position of 0 would index before the start.
  for (const auto& [n, t] : f.rows) out.row_vars[n - 1] = t;
  for (const auto& [n, t] : f.values) out.value_vars[n - 1] = t;
  for (const auto& [n, t] : f.aggregations) out.agg_method_vars[n - 1] = t;
  for (const auto& [n, t] : f.labels) out.col_vars[n - 1] = t;
  out.result_text = f.box;
  return out;
}

TEST(PivotDialog, PivotDescriptionFromTheFields) {
  struct Case {
    const char* what;
    Filled filled;
    std::string expected;  // as the console shows it
  };
  // The written form lists the row columns, the map from value column to label column, the value
  // columns, their aggregations, the multi-value map and a last part that is empty in these cases.
  // When the picker was used twice, the two adjacent maps merge: 伤害表现 keeps its first place but
  // takes the later count_ALL. A box with {} or unreadable text is written like an empty one.
  const std::vector<Case> cases = {
      {"all empty", {}, "[[], {}, [], [], '', '']"},
      {"value and aggregation paired by position; an aggregation without value is ignored",
       {{{1, "伤害"}}, {{1, "报告编码"}, {3, "年龄"}}, {{1, "nunique"}, {2, "sum"}, {3, "mean"}}, {}, ""},
       "[['伤害'], {}, ['报告编码', '年龄'], ['nunique', 'mean'], '', '']"},
      {"a label without value is ignored; the later label of a repeated value column wins",
       {{{2, "伤害"}, {4, "性别"}},
        {{2, "报告编码"}, {4, "报告编码"}},
        {{2, "count"}, {4, "nunique"}},
        {{1, "年龄"}, {2, "性别"}, {4, "伤害"}},
        ""},
       "[['伤害', '性别'], {'报告编码': '伤害'}, ['报告编码', '报告编码'], ['count', 'nunique'], '', '']"},
      {"blanks are content; typed aggregations pass as typed",
       {{{1, " "}}, {{5, "年龄"}}, {{5, "求和 "}}, {}, ""},
       "[[' '], {}, ['年龄'], ['求和 '], '', '']"},
      {"the box holding {}", {{{1, "伤害"}}, {}, {}, {}, "{}\n"}, "[['伤害'], {}, [], [], '', '']"},
      {"the picker used twice, a blank line after",
       {{{1, "伤害"}}, {}, {}, {}, "{'伤害表现': 'sum', '性别': 'count'}{'伤害表现': 'count_ALL'}\n\n"},
       "[['伤害'], {}, [], [], {'伤害表现': 'count_ALL', '性别': 'count'}, '']"},
      {"anything else in the box", {{{1, "伤害"}}, {}, {}, {}, "伤害表现: count\n"}, "[['伤害'], {}, [], [], '', '']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PivotSpec spec = pivotDialogSpec(fields(c.filled));
    // Even a form with nothing filled in yields a custom description.
    EXPECT_TRUE(spec.isCustom());
    EXPECT_EQ(writtenSpec(spec), c.expected);
  }
}

TEST(PivotDialog, ValueWithoutAggregationIsRefusedNamingItsPosition) {
  struct Case {
    Filled filled;
    std::string message;
  };
  // The number in the message is the position of the field, not a count of the filled ones: a lone
  // value in the third field is reported as 值列3. In the second case positions 2 and 5 both lack an
  // aggregation, and the first of them is named.
  const std::vector<Case> cases = {
      {{{{1, "伤害"}}, {{3, "年龄"}}, {{1, "count"}, {2, "count"}}, {}, ""}, "提交失败: 值列3缺少聚合方法"},
      {{{}, {{1, "年龄"}, {2, "报告编码"}, {5, "年龄"}}, {{1, "sum"}}, {}, ""}, "提交失败: 值列2缺少聚合方法"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::ostringstream console;
    EXPECT_THAT([&] { pivotDialogSpec(fields(c.filled)); }, ::testing::ThrowsMessage<Error>(::testing::StrEq(c.message)));
    EXPECT_THAT([&] { pivotDialogSubmit(reports(), fields(c.filled), &console); },
                ::testing::ThrowsMessage<Error>(::testing::StrEq(c.message)));
    // The refusal comes before the description is printed, so the console stays empty.
    EXPECT_EQ(console.str(), "");
  }
}

TEST(PivotDialog, SubmitGroupsMissingLabelsAsZeroAndAggregatesOnlyValuesPresent) {
  const Table df = reports();
  const Filled filled = {{{1, "伤害"}},
                         {{1, "报告编码"}, {2, "年龄"}},
                         {{1, "nunique"}, {2, "mean"}},
                         {{1, "性别"}},
                         "{'伤害表现': 'count_EN_semicolon'}\n"};
  std::ostringstream console;
  const PivotDialogResult out = pivotDialogSubmit(df, fields(filled), &console);
  EXPECT_EQ(console.str(),
            "[['伤害'], {'报告编码': '性别'}, ['报告编码', '年龄'], ['nunique', 'mean'], "
            "{'伤害表现': 'count_EN_semicolon'}, '']\n");
  EXPECT_FALSE(out.multiValueWarning);
  // The missing 伤害 forms the group 0 (numbers sort first) and the missing 性别 the bare column
  // 报告编码_报告编码. The mean of 严重伤害 skips the missing age (30, not 15); the group 其他
  // counts one distinct report, its missing code being no report.
  const std::string tag = "{'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}";
  // In the row 其他 the mean age is (40 + 20) / 2 = 30. Its 男 cell is 0.0 because a report exists
  // there but has no code, while nan marks a combination without any report. For 严重伤害 the cells
  // "头痛;恶心" and "头痛" are split at the semicolon, which gives 头痛 2 and 恶心 1.
  EXPECT_EQ(dump(out.result),
            (Rows{
                "伤害 | 报告编码_报告编码 | 报告编码_报告编码女 | 报告编码_报告编码男 | 年龄 | 伤害表现 | 报表类型",
                "0 | nan | 1.0 | nan | 50.0 |  | " + tag,
                "严重伤害 | nan | 1.0 | 1.0 | 30.0 | 头痛（2）、恶心（1） | " + tag,
                "其他 | 1.0 | nan | 0.0 | 30.0 | 皮疹（1）、头痛（1） | " + tag,
                "死亡 | nan | nan | 1.0 | 60.0 |  | " + tag,
            }));
  // The source table holds 0 where the grouping columns were missing and nothing else changed, so
  // a drill-down on the group 0 finds its row.
  EXPECT_EQ(dump(out.source), (Rows{
                                  "报告编码 | 伤害 | 性别 | 年龄 | 伤害表现",
                                  "R1 | 严重伤害 | 男 | 30.0 | 头痛;恶心",
                                  "R1 | 严重伤害 | 女 | nan | 头痛",
                                  "R2 | 0 | 女 | 50.0 | nan",
                                  "R3 | 其他 | 0 | 40.0 | 皮疹",
                                  "nan | 其他 | 男 | 20.0 | 头痛",
                                  "R4 | 死亡 | 男 | 60.0 | nan",
                              }));
  // The input must come through unchanged, since the zeros belong in the returned source table; a
  // newly built table serves as the reference.
  EXPECT_EQ(dump(df), dump(reports()));
}

TEST(PivotDialog, MultiValueFailureComesBackAsAWarningBesideTheResult) {
  const Filled filled = {{{1, "伤害"}}, {{1, "报告编码"}}, {{1, "count"}}, {}, "{'无此列': 'count_ALL'}"};
  std::ostringstream console;
  // The short notice goes to the standard output of the process and not to the stream passed in,
  // so it has to be captured separately, starting before the call.
  testing::internal::CaptureStdout();
  const PivotDialogResult out = pivotDialogSubmit(reports(), fields(filled), &console);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "多选值列配置错误。\n");
  ASSERT_TRUE(out.multiValueWarning);
  EXPECT_THAT(*out.multiValueWarning, ::testing::StartsWith("多选值列配置错误："));
  EXPECT_THAT(*out.multiValueWarning, ::testing::HasSubstr("无此列"));
  EXPECT_EQ(dump(out.result)[0], "伤害 | 报告编码 | 报表类型");
  // The groups are 0, 严重伤害, 其他 and 死亡; the failed multi-value column costs no rows.
  EXPECT_EQ(out.result.rowCount(), 4u);
}

// Unlike a bad multi-value column, which becomes a warning, a failure of the main pivot is thrown
// and there is no result. The two cases are an unknown row column and a mean over text.
TEST(PivotDialog, PivotFailuresGoToTheCaller) {
  std::ostringstream console;
  EXPECT_THROW(pivotDialogSubmit(reports(), fields({{{1, "无此列"}}, {{1, "报告编码"}}, {{1, "count"}}, {}, ""}), &console),
               Error);
  EXPECT_THROW(pivotDialogSubmit(reports(), fields({{{1, "伤害"}}, {{1, "伤害表现"}}, {{1, "mean"}}, {}, ""}), &console),
               Error);
}

TEST(PivotDialog, UsageNotesAreFramedByStarLines) {
  const std::string stars(46, '*');
  for (const std::string& note : {pivotDialogUsage(), batchPivotUsage()}) {
    EXPECT_THAT(note, ::testing::StartsWith("\n    " + stars + "\n    "));
    EXPECT_THAT(note, ::testing::EndsWith("\n    " + stars + "\n    "));
    // Blank lines inside the notes must be empty, without a lone space left on them.
    EXPECT_THAT(note, ::testing::Not(::testing::HasSubstr("\n \n")));
  }
  EXPECT_THAT(pivotDialogUsage(), ::testing::HasSubstr("\n    数据分组和透视工具\n\n    功能：\n"));
  EXPECT_THAT(pivotDialogUsage(), ::testing::HasSubstr("\n    2. 点击“提交”按钮生成数据透视表。\n"));
  EXPECT_THAT(batchPivotUsage(), ::testing::HasSubstr("\n    批量统计和透视工具\n\n    功能：\n"));
}

TEST(MultiselectPicker, MapTextInTableOrder) {
  const std::vector<std::string> columns = {"报告编码", "器械故障表现", "伤害表现", "it's", "a'b\"c"};
  struct Case {
    std::vector<std::string> selected;
    std::string name;
    std::string expected;
  };
  // The order of selection does not matter, as the entries follow columns. Names are quoted with
  // single quotes; a name containing an apostrophe switches to double quotes, and one containing
  // both kinds goes back to single quotes with the apostrophe escaped.
  const std::vector<Case> cases = {
      {{}, "sum", "{}"},
      {{"器械故障表现", "伤害表现"}, "count_ALL", "{'器械故障表现': 'count_ALL', '伤害表现': 'count_ALL'}"},
      {{"伤害表现", "器械故障表现", "报告编码"}, "nunique",
       "{'报告编码': 'nunique', '器械故障表现': 'nunique', '伤害表现': 'nunique'}"},
      {{"伤害表现"}, "", "{'伤害表现': ''}"},
      {{"伤害表现"}, "自己输入", "{'伤害表现': '自己输入'}"},
      {{"it's"}, "sum", "{\"it's\": 'sum'}"},
      {{"a'b\"c"}, "sum", "{'a\\'b\"c': 'sum'}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string text = multiselectPivotText(columns, c.selected, c.name);
    EXPECT_EQ(text, c.expected);
  }
  // What the picker appends reads back in the dialog.
  const std::string box = multiselectPivotText(columns, {"a'b\"c", "it's"}, "count_ALL");
  // Reading the text back removes the quoting and the escape, so both awkward names return exactly
  // as they are in the table.
  EXPECT_EQ(parseMultiValueText(box), (NameMap{{"it's", "count_ALL"}, {"a'b\"c", "count_ALL"}}));
}

TEST(BatchPivot, RunChecks) {
  const Table working = reports();
  struct Case {
    const char* what;
    std::vector<std::string> selected;
    std::string method, count, pivot;
    bool runs;
  };
  // Selected names, method and count column are checked before a run, and one unknown name refuses
  // the whole request. The pivot column is not checked at this stage, so 无此列 still passes.
  const std::vector<Case> cases = {
      {"nothing selected", {}, "nunique", "报告编码", "无需透视", false},
      {"method not offered", {"性别"}, "mean", "报告编码", "无需透视", false},
      {"count column unknown", {"性别"}, "count", "编码", "无需透视", false},
      {"selected name unknown", {"性别", "无此列"}, "count", "报告编码", "无需透视", false},
      {"plain count", {"伤害", "性别"}, "sum", "年龄", "无需透视", true},
      {"pivot column left to the run", {"性别"}, "count", "报告编码", "无此列", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(batchPivotRequest(working, c.selected, c.method, c.count, c.pivot).has_value(), c.runs);
  }
  const std::optional<BatchPivotRequest> clicked =
      batchPivotRequest(working, {"性别", "伤害"}, "nunique", "报告编码", "性别");
  ASSERT_TRUE(clicked);
  EXPECT_EQ(clicked->columns, (std::vector<std::string>{"伤害", "性别"}));
  EXPECT_EQ(clicked->pivotColumn, std::optional<std::string>("性别"));
  // 无需透视 is the choice for no pivot and leaves pivotColumn unset, rather than being taken as a
  // column name.
  EXPECT_FALSE(batchPivotRequest(working, {"伤害"}, "count", "报告编码", "无需透视")->pivotColumn);
  EXPECT_EQ(aggregation_methods(), (std::vector<std::string>{"nunique", "sum", "count"}));
}

TEST(BatchPivot, MissingCountCellsAreSkippedAndItemsDrillDownThroughTheirColumnName) {
  const Table original = reports();
  // A separate copy, because batchPivot writes 0 into the missing grouping cells of the table it
  // receives.
  Table working = original;
  const std::optional<BatchPivotRequest> request =
      batchPivotRequest(working, {"性别", "伤害"}, "count", "报告编码", "无需透视");
  ASSERT_TRUE(request);
  const Table result = batchPivot(working, *request);
  // count skips the missing report code: 其他 has one report, not two.
  EXPECT_EQ(dump(result), (Rows{
                              "项目 | 计数 | 构成比 | 报表类型 | 列名",
                              "严重伤害 | 2 | 40.0 | {'grouped':['伤害']} | 伤害",
                              "0 | 1 | 20.0 | {'grouped':['伤害']} | 伤害",
                              "其他 | 1 | 20.0 | {'grouped':['伤害']} | 伤害",
                              "死亡 | 1 | 20.0 | {'grouped':['伤害']} | 伤害",
                              "女 | 2 | 40.0 | {'grouped':['性别']} | 性别",
                              "男 | 2 | 40.0 | {'grouped':['性别']} | 性别",
                              "0 | 1 | 20.0 | {'grouped':['性别']} | 性别",
                          }));
  // A second run on the converted working table gives the same table.
  EXPECT_EQ(dump(batchPivot(working, *request)), dump(result));
  // 项目 is matched in the column that 列名 names, in the working table the tab keeps as source.
  struct Case {
    size_t row;
    std::vector<size_t> sourceRows;
  };
  // A drill-down returns all the rows of a group, including those the count skipped. Result row 2,
  // 其他, counts one report but opens source rows 3 and 4; result row 5, 男, counts two and opens
  // three. The item 0 is found because the working table now holds 0 in those cells.
  const std::vector<Case> cases = {{0, {0, 1}}, {1, {2}}, {2, {3, 4}}, {4, {1, 2}}, {5, {0, 4, 5}}, {6, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const Table rows = batchPivotDrillDown(working, result, c.row);
    ASSERT_EQ(rows.rowCount(), c.sourceRows.size());
    // Source rows are compared by their first column, 报告编码.
    for (size_t i = 0; i < c.sourceRows.size(); ++i)
      EXPECT_EQ(rows.text(i, 0), working.text(c.sourceRows[i], 0));
    EXPECT_EQ(rows.names(), working.names());
  }
}

TEST(BatchPivot, PivotPartsKeepTheirTagAndTheirTotalsRowDrillsToNothing) {
  Table working = reports();
  const Table result = batchPivot(working, *batchPivotRequest(working, {"伤害"}, "nunique", "报告编码", "性别"));
  // The totals are distinct counts of their own and not sums across the row. 严重伤害 has R1 under
  // both 女 and 男, yet its 报告编码合计 is 1. The whole table has four distinct codes, R1 to R4, so each
  // group with one code makes up 1 / 4 = 25.0 percent.
  EXPECT_EQ(dump(result),
            (Rows{
                // The missing 性别 is the pivot value "0".
                "项目 | 报告编码0 | 报告编码女 | 报告编码男 | 报告编码合计 | 构成比 | 报表类型 | 列名",
                "合计 | 1.0 | 2.0 | 2.0 | 4 | 100.0 | {'grouped':['伤害']} | 伤害",
                "0 | nan | 1.0 | nan | 1 | 25.0 | {'grouped':['伤害']} | 伤害",
                "严重伤害 | nan | 1.0 | 1.0 | 1 | 25.0 | {'grouped':['伤害']} | 伤害",
                "其他 | 1.0 | nan | 0.0 | 1 | 25.0 | {'grouped':['伤害']} | 伤害",
                "死亡 | nan | nan | 1.0 | 1 | 25.0 | {'grouped':['伤害']} | 伤害",
            }));
  // 合计 is matched like an ordinary item, and no cell of 伤害 holds that text, so the outcome is an
  // empty table and not an error.
  EXPECT_EQ(batchPivotDrillDown(working, result, 0).rowCount(), 0u);
  EXPECT_EQ(batchPivotDrillDown(working, result, 3).rowCount(), 2u);
  // The result has five rows, so row 9 is out of range. The next call passes a table without 项目
  // and 列名, which leaves nothing to look up. Both cases throw instead of returning an empty table.
  EXPECT_THROW(batchPivotDrillDown(working, result, 9), Error);
  EXPECT_THROW(batchPivotDrillDown(working, working, 0), Error);
}

}  // namespace pivot_dialogs_test
}  // namespace veltora::workbench
