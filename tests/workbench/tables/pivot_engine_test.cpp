/*
 * Builds small tables in memory, runs them through TOOLS_create_pivot_tool, batchPivot and
 * parseMultiValueText, and compares the results, mostly as dumped text with " | " between cells.
 * Many tests start from the seven rows of reports() and a spec from standard() or custom(), then
 * set the multi-value or ratio fields on that spec before the call. One test instead recomputes
 * its counts from random rows. Row order, column order and number form (1 against 1.0) are part of
 * the expected texts, so changing one cell of reports() shifts the numbers in many tests at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "core/platform/error.h"
#include "workbench/tables/pivot_engine.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace pivot_engine_test {

using testsupport::I;
using testsupport::M;
using testsupport::T;
using testsupport::dump;
using testsupport::makeTable;

using table::Cell;
using table::Column;
using table::Table;
using ::testing::ElementsAre;
using Rows = std::vector<std::string>;

// Seven reports: R1 appears in two harm groups and twice under one; one report code is missing,
// one harm description is missing, one age group is missing.
Table reports() {
  // Cells belong together by position. Descriptions mix the ASCII ";" (row 0) with the full-width
  // "；" (row 3, counting from 0), so a count must know both marks to split them all. The gaps lie
  // in different rows: description in row 4, code in row 5, age group in row 6. That lets a test
  // tell which gap removed a row.
  return makeTable({
      {"报告编码", {T("R1"), T("R1"), T("R2"), T("R3"), T("R3"), M(), T("R1")}},
      {"伤害", {T("严重伤害"), T("严重伤害"), T("严重伤害"), T("其他"), T("其他"), T("其他"), T("死亡")}},
      {"性别", {T("男"), T("男"), T("女"), T("女"), T("男"), T("女"), T("男")}},
      {"伤害表现", {T("头痛;恶心"), T("头痛"), T("恶心"), T("头痛；皮疹"), M(), T("皮疹"), T("头痛")}},
      {"年龄段", {T("青年"), T("青年"), T("老年"), T("青年"), T("老年"), T("老年"), M()}},
  });
}

// Values and aggregations pair up by index. The multi-value and ratio fields keep their defaults;
// a test that needs them sets them on the returned spec.
PivotSpec standard(std::vector<std::string> rows, std::vector<std::string> labels, std::vector<std::string> values,
                   std::vector<std::string> aggregations) {
  PivotSpec spec;
  spec.row_labels = std::move(rows);
  spec.col_labels = std::move(labels);
  spec.value_cols = std::move(values);
  spec.agg_methods = std::move(aggregations);
  return spec;
}

PivotSpec custom(std::vector<std::string> rows, NameMap labels, std::vector<std::string> values,
                 std::vector<std::string> aggregations) {
  // The empty label list is overwritten by the next statement. A NameMap in col_labels, rather
  // than a list of names, is what asks for the custom pivot, and an empty map still does so.
  PivotSpec spec = standard(std::move(rows), {}, std::move(values), std::move(aggregations));
  spec.col_labels = std::move(labels);
  return spec;
}

// A standard pivot with totals checked cell by cell against a naive count over seeded random
// tables with missing cells in every column.
TEST(PivotEngine, StandardTotalsMatchANaiveCount) {
  // The fixed seed makes a failing round repeatable. The sequence of mt19937 is set by the C++
  // standard and is reduced here by plain modulo, so the tables do not depend on a library's
  // distribution classes.
  std::mt19937 random(20261217);
  // The empty text is a real group beside a, b and c, unlike a missing cell, which removes its
  // row.
  const std::vector<std::string> groups = {"a", "b", "c", ""}, labels = {"x", "y", "z"};
  for (int round = 0; round < 20; ++round) {
    std::vector<Cell> group, label, code;
    for (int row = 0; row < 120; ++row) {
      group.push_back(random() % 9 == 0 ? M() : T(groups[random() % groups.size()]));
      label.push_back(random() % 9 == 0 ? M() : T(labels[random() % labels.size()]));
      // At most 15 different codes over 120 rows force repeats, so count and nunique lead to
      // different numbers.
      code.push_back(random() % 5 == 0 ? M() : T("R" + std::to_string(random() % 15)));
    }
    const Table df = makeTable({{"组", group}, {"标签", label}, {"报告编码", code}});
    for (const std::string aggregation : {"count", "nunique"}) {
      SCOPED_TRACE(aggregation + " round " + std::to_string(round));
      const Table out = TOOLS_create_pivot_tool(df, standard({"组"}, {"标签"}, {"报告编码"}, {aggregation})).table;
      // Naive: the codes of each (group, label), of each group, of each label and overall.
      std::map<std::pair<std::string, std::string>, std::vector<std::string>> cells;
      std::map<std::string, std::vector<std::string>> byGroup, byLabel;
      std::vector<std::string> all;
      // Pairs seen in at least one row, whether or not the row has a code. It separates a cell
      // that must be 0 (pair seen, codes all missing) from one that must be missing (pair not
      // seen).
      std::set<std::pair<std::string, std::string>> present;
      for (size_t row = 0; row < group.size(); ++row) {
        if (group[row].isMissing() || label[row].isMissing()) continue;
        const std::string g = group[row].asText(), l = label[row].asText();
        present.insert({g, l});
        // This check has to come after the insert into present; placed before it, a pair with only
        // missing codes would be expected as missing instead of 0.
        if (code[row].isMissing()) continue;
        cells[{g, l}].push_back(code[row].asText());
        byGroup[g].push_back(code[row].asText());
        byLabel[l].push_back(code[row].asText());
        all.push_back(code[row].asText());
      }
      auto measure = [&](const std::vector<std::string>& codes) {
        return aggregation == "count" ? static_cast<double>(codes.size())
                                      : static_cast<double>(std::set<std::string>(codes.begin(), codes.end()).size());
      };
      // Missing becomes -1, which no count can equal. NaN would not do, since it compares unequal
      // even to itself.
      auto number = [](const Cell& cell) { return cell.isMissing() ? -1.0 : cell.asFloat(); };
      // Without a composition ratio the totals row comes last, so its index is also the number of
      // group rows before it.
      const size_t last = out.rowCount() - 1;
      ASSERT_EQ(out.text(last, 0), "合计");
      std::set<std::string> groupsSeen;
      for (const auto& key : present) groupsSeen.insert(key.first);
      ASSERT_EQ(last, groupsSeen.size());
      for (size_t row = 0; row < last; ++row) {
        const std::string g = out.text(row, 0);
        for (const std::string& l : labels) {
          // A label without a column of its own in the result is passed over here and again for
          // the totals row.
          if (!out.has("报告编码" + l)) continue;
          const Cell cell = out.at(row, "报告编码" + l);
          // For a seen pair without codes, cells[{g, l}] creates an empty list and measure gives
          // 0. For an unseen pair the expected value is -1, that is, missing.
          EXPECT_EQ(number(cell), present.count({g, l}) ? measure(cells[{g, l}]) : -1.0) << g << " " << l;
        }
        // The total differs from the cells when a group has no code at all: its seen cells are 0
        // but its total is missing, because totals are taken only from rows that have a value. A
        // group with rows under x, all without codes, thus expects 0 under x and -1 here.
        EXPECT_EQ(number(out.at(row, "报告编码合计")), byGroup.count(g) ? measure(byGroup[g]) : -1.0) << g;
      }
      for (const std::string& l : labels) {
        if (!out.has("报告编码" + l)) continue;
        EXPECT_EQ(number(out.at(last, "报告编码" + l)), measure(byLabel[l])) << l;
      }
      EXPECT_EQ(number(out.at(last, "报告编码合计")), measure(all));
    }
  }
}

TEST(PivotEngine, StandardCountWithTotals) {
  // The 女 column has a gap at 死亡 and therefore shows floats (1.0), while the 男 column has no gap
  // and keeps whole numbers (2). Rows, too, follow code point order, with 合计 after them.
  const PivotOutcome out = TOOLS_create_pivot_tool(reports(), standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"}));
  EXPECT_FALSE(out.multiValueError);
  // 女 sorts before 男 by code point; the missing report code counts in no cell and no total.
  EXPECT_EQ(dump(out.table), (Rows{
                                 "伤害 | 报告编码女 | 报告编码男 | 报告编码合计 | 报表类型",
                                 "严重伤害 | 1.0 | 2 | 3 | {'grouped':['伤害']}",
                                 "其他 | 1.0 | 1 | 2 | {'grouped':['伤害']}",
                                 "死亡 | nan | 1 | 1 | {'grouped':['伤害']}",
                                 "合计 | 2.0 | 4 | 6 | {'grouped':['伤害']}",
                             }));
}

TEST(PivotEngine, NuniqueTotalsReaggregateTheRowsTheyCover) {
  // Distinct counts cannot be added up. R1 stands under both 严重伤害 and 死亡, and R3 under both sexes,
  // so the row totals 2 + 1 + 1 give 4 where the overall count is 3.
  const PivotOutcome out = TOOLS_create_pivot_tool(reports(), standard({"伤害"}, {"性别"}, {"报告编码"}, {"nunique"}));
  // 其他 holds R3 under both sexes: its total is 1, not 2. The 合计 row counts R1, R3 under 男 (2,
  // not 3) and R1, R2, R3 overall (3, not 4).
  EXPECT_EQ(dump(out.table), (Rows{
                                 "伤害 | 报告编码女 | 报告编码男 | 报告编码合计 | 报表类型",
                                 "严重伤害 | 1.0 | 1 | 2 | {'grouped':['伤害']}",
                                 "其他 | 1.0 | 1 | 1 | {'grouped':['伤害']}",
                                 "死亡 | nan | 1 | 1 | {'grouped':['伤害']}",
                                 "合计 | 2.0 | 2 | 3 | {'grouped':['伤害']}",
                             }));
}

TEST(PivotEngine, ARowWithoutValueCountsInOtherCellsButInNoTotal) {
  // Two value blocks: 报告编码 (missing in one row) and 伤害表现 (missing in another). Totals cover
  // only the rows that have both.
  const PivotOutcome out = TOOLS_create_pivot_tool(
      reports(), standard({"伤害"}, {"性别"}, {"伤害表现", "报告编码"}, {"count", "count"}));
  // 其他 shows the difference. Under 女 it has two descriptions but one code, under 男 no description
  // and one code. Only row 3 (女, R3) has both values, so both totals are 1, although the
  // description cells 2 and 0 add up to 2. The 合计 row follows the same rule: five rows have both
  // values, two under 女 and three under 男.
  EXPECT_EQ(dump(out.table),
            (Rows{
                "伤害 | 伤害表现女 | 伤害表现男 | 伤害表现合计 | 报告编码女 | 报告编码男 | 报告编码合计 | 报表类型",
                "严重伤害 | 1.0 | 2 | 3 | 1.0 | 2 | 3 | {'grouped':['伤害']}",
                "其他 | 2.0 | 0 | 1 | 1.0 | 1 | 1 | {'grouped':['伤害']}",
                "死亡 | nan | 1 | 1 | nan | 1 | 1 | {'grouped':['伤害']}",
                "合计 | 2.0 | 3 | 5 | 2.0 | 3 | 5 | {'grouped':['伤害']}",
            }));
}

TEST(PivotEngine, MultiValueColumnsWithTotalsAndCompositionRatio) {
  PivotSpec spec = standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"});
  // count_ALL splits at the ASCII and the full-width semicolon alike. 严重伤害 holds "头痛;恶心", "头痛" and
  // "恶心", hence 头痛（2）、恶心（2）. 皮疹 reaches 2 under 其他 because the row without a report code still
  // contributes its description.
  spec.text_content = {{"伤害表现", "count_ALL"}};
  // The name refers to a column of the result, not of the input: 报告编码合计 exists only once the pivot
  // has been made. Shares are taken against the 6 of the 合计 row, not the column's sum of 12, so 3
  // gives 50.0 and 2 gives 33.33. Rows are then ordered by falling share, which brings 合计 to the
  // top.
  spec.all_ratio.composition = "报告编码合计";
  const PivotOutcome out = TOOLS_create_pivot_tool(reports(), spec);
  EXPECT_FALSE(out.multiValueError);
  // The 合计 row's count list counts over every row that has a description (the missing one aside).
  EXPECT_EQ(dump(out.table),
            (Rows{
                "伤害 | 报告编码女 | 报告编码男 | 报告编码合计 | 伤害表现 | 构成比 | 报表类型",
                "合计 | 2.0 | 4 | 6 | 头痛（4）、恶心（2）、皮疹（2） | 100.0 | {'grouped':['伤害']}",
                "严重伤害 | 1.0 | 2 | 3 | 头痛（2）、恶心（2） | 50.0 | {'grouped':['伤害']}",
                "其他 | 1.0 | 1 | 2 | 头痛（1）、皮疹（2） | 33.33 | {'grouped':['伤害']}",
                "死亡 | nan | 1 | 1 | 头痛（1） | 16.67 | {'grouped':['伤害']}",
            }));
}

TEST(PivotEngine, WithoutLabelsNoTotalsAndSharesOfTheSum) {
  // With no 合计 row to divide by, the share uses the column's sum: A has 4 + 2 = 6 of 8, which is
  // 75.0, and B has 2 of 8, which is 25.0.
  const Table df = makeTable({{"组", {T("A"), T("B"), T("A")}}, {"n", {I(4), I(2), I(2)}}});
  PivotSpec spec = standard({"组"}, {}, {"n"}, {"sum"});
  spec.all_ratio.composition = "n";
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(df, spec).table), (Rows{
                                                               "组 | n | 构成比 | 报表类型",
                                                               "A | 6 | 75.0 | {'grouped':['组']}",
                                                               "B | 2 | 25.0 | {'grouped':['组']}",
                                                           }));
}

TEST(PivotEngine, PairRatiosAndTheirFailures) {
  // The zero in B is deliberate input for the pair ratio: 2 / 0 shows as inf and does not throw,
  // while A gives 1 / 4 = 25.0. In the composition the same zero is an ordinary 0.0 share of 4.
  const Table df = makeTable({{"组", {T("A"), T("B")}}, {"严重", {I(1), I(2)}}, {"报告数", {I(4), I(0)}}});
  PivotSpec spec = standard({"组"}, {}, {"严重", "报告数"}, {"sum", "sum"});
  spec.all_ratio.composition = "报告数";
  // The first list holds the numerators and the second the denominators, matched by position; each
  // pair adds a column named numerator_denominator_ratio. Lists of unequal length and unknown
  // names are errors.
  spec.all_ratio.pairs = {{"严重"}, {"报告数"}};
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(df, spec).table),
            (Rows{
                "组 | 严重 | 报告数 | 构成比 | 严重_报告数_ratio | 报表类型",
                "A | 1 | 4 | 100.0 | 25.0 | {'grouped':['组']}",
                "B | 2 | 0 | 0.0 | inf | {'grouped':['组']}",
            }));
  spec.all_ratio.pairs = {{"严重", "报告数"}, {"报告数"}};
  EXPECT_THAT([&] { TOOLS_create_pivot_tool(df, spec); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("两个列表的长度必须相等")));
  spec.all_ratio.pairs = {{"严重"}, {"无此列"}};
  EXPECT_THAT([&] { TOOLS_create_pivot_tool(df, spec); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("列名 严重 或 无此列 不在DataFrame中")));
  // The pairs still name an unknown column, so they are cleared to leave the composition column as
  // the only possible cause of the next error.
  spec.all_ratio.pairs.reset();
  spec.all_ratio.composition = "无此列";
  EXPECT_THAT([&] { TOOLS_create_pivot_tool(df, spec); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("列 '无此列' 不存在")));
}

TEST(PivotEngine, CustomPivotSpreadsKeyedValuesWithoutTotals) {
  // Only 报告编码 is a key of the mapping, so it alone is spread over 性别, and its columns are named
  // value, "_", value, label. 伤害表现 stays one column. Its nunique compares whole texts: "头痛;恶心",
  // "头痛" and "恶心" are 3 different values, not 2 terms.
  const PivotOutcome out =
      TOOLS_create_pivot_tool(reports(), custom({"伤害"}, {{"报告编码", "性别"}}, {"报告编码", "伤害表现"}, {"count", "nunique"}));
  EXPECT_EQ(dump(out.table),
            (Rows{
                "伤害 | 报告编码_报告编码女 | 报告编码_报告编码男 | 伤害表现 | 报表类型",
                "严重伤害 | 1.0 | 2 | 3 | {'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}",
                "其他 | 1.0 | 1 | 2 | {'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}",
                "死亡 | nan | 1 | 1 | {'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}",
            }));
}

TEST(PivotEngine, CustomPivotWithEmptyMappingIsAPlainGroupedTable) {
  // Both sexes give 2: 女 has R2, R3 and one missing code, 男 has R1 three times and R3.
  const PivotOutcome out = TOOLS_create_pivot_tool(reports(), custom({"性别"}, {}, {"报告编码"}, {"nunique"}));
  EXPECT_EQ(dump(out.table), (Rows{
                                 "性别 | 报告编码 | 报表类型",
                                 "女 | 2 | {'grouped':['性别'], 'custom_pivot':{}}",
                                 "男 | 2 | {'grouped':['性别'], 'custom_pivot':{}}",
                             }));
}

TEST(PivotEngine, CustomPivotZeroLabelGivesTheBareName) {
  // As the pivot dialog hands it over: the missing age group filled with 0 (a number).
  const Table df = fillMissingWithZero(reports(), {"年龄段"});
  // The number 0 sorts before the texts and adds nothing to the column name, leaving 报告编码_报告编码.
  // Only the last row of reports(), a 男 row, had no age group, so that column holds 1.0 for 男 and
  // a gap for 女.
  const PivotOutcome out = TOOLS_create_pivot_tool(df, custom({"性别"}, {{"报告编码", "年龄段"}}, {"报告编码"}, {"count"}));
  EXPECT_EQ(dump(out.table),
            (Rows{
                "性别 | 报告编码_报告编码 | 报告编码_报告编码老年 | 报告编码_报告编码青年 | 报表类型",
                "女 | nan | 1 | 1 | {'grouped':['性别'], 'custom_pivot':{'报告编码': '年龄段'}}",
                "男 | 1.0 | 1 | 2 | {'grouped':['性别'], 'custom_pivot':{'报告编码': '年龄段'}}",
            }));
  // Any other number as a label value fails.
  Table numeric = reports();
  // The column also contains a 0, which alone would be accepted as a label; the error comes from
  // the 1 and the 2.
  numeric.assign("年龄段", Column::fromCells({I(1), I(1), I(2), I(2), I(2), I(2), I(0)}));
  EXPECT_THROW(TOOLS_create_pivot_tool(numeric, custom({"性别"}, {{"报告编码", "年龄段"}}, {"报告编码"}, {"count"})),
               Error);
}

TEST(PivotEngine, MissingCellsOfAggregatedColumnsStayMissingAfterTheDialogFill) {
  // The dialog fills only its grouping columns: the missing report code is skipped by nunique and
  // count instead of counting as a report "0".
  const Table df = fillMissingWithZero(reports(), {"伤害", "年龄段"});
  // 老年 covers three rows with R2, R3 and a missing code, giving 2; a code filled with "0" would
  // make it 3. The filled age group becomes a group of its own, 0, with the single report R1.
  const PivotOutcome out = TOOLS_create_pivot_tool(df, custom({"年龄段"}, {}, {"报告编码"}, {"nunique"}));
  EXPECT_EQ(dump(out.table), (Rows{
                                 "年龄段 | 报告编码 | 报表类型",
                                 "0 | 1 | {'grouped':['年龄段'], 'custom_pivot':{}}",
                                 "老年 | 2 | {'grouped':['年龄段'], 'custom_pivot':{}}",
                                 "青年 | 2 | {'grouped':['年龄段'], 'custom_pivot':{}}",
                             }));
}

TEST(PivotEngine, MultiValueFailureIsReturnedWithItsCause) {
  PivotSpec spec = standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"});
  spec.text_content = {{"无此列", "count_ALL"}};
  // The capture encloses just this call, so the comparison sees only what the pivot prints.
  // GoogleTest allows one stdout capture at a time, so each must be ended before the next begins.
  testing::internal::CaptureStdout();
  const PivotOutcome out = TOOLS_create_pivot_tool(reports(), spec);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "多选值列配置错误。\n");
  // An assertion that stops the test is needed here, since the next line dereferences the
  // optional.
  ASSERT_TRUE(out.multiValueError);
  EXPECT_THAT(*out.multiValueError, ::testing::HasSubstr("无此列"));
  // A failed multi-value column does not discard the pivot: the header lacks just that column, and
  // the three groups and the 合计 row are still there.
  EXPECT_EQ(dump(out.table)[0], "伤害 | 报告编码女 | 报告编码男 | 报告编码合计 | 报表类型");
  EXPECT_EQ(out.table.rowCount(), 4u);

  // A splitting count of a number fails the same way, with its cause.
  Table numeric = reports();
  numeric.assign("伤害表现", Column::fromCells({I(1), I(2), I(3), I(4), I(5), I(6), I(7)}));
  spec.text_content = {{"伤害表现", "count_ALL"}};
  testing::internal::CaptureStdout();
  const PivotOutcome failed = TOOLS_create_pivot_tool(numeric, spec);
  // The text is not compared, but the call is still required to end the capture and restore
  // stdout.
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(failed.multiValueError);
  EXPECT_THAT(*failed.multiValueError, ::testing::HasSubstr("不是文本"));
}

TEST(PivotEngine, UnderscoreJoinOnlyForTheBlockWhoseNamesCollide) {
  // The row label "计数女" equals 计数 + 女: that block is joined with "_", the other is not.
  const Table df = makeTable({
      {"计数女", {T("x"), T("x"), T("y")}},
      {"性别", {T("女"), T("男"), T("女")}},
      {"计数", {I(1), I(2), I(3)}},
      {"报告编码", {T("a"), T("b"), T("c")}},
  });
  // 报告编码 comes before 计数 in the header although the spec names 计数 first. Each block still keeps
  // the aggregation given at its own index.
  const PivotOutcome out =
      TOOLS_create_pivot_tool(df, standard({"计数女"}, {"性别"}, {"计数", "报告编码"}, {"sum", "count"}));
  EXPECT_EQ(dump(out.table)[0],
            "计数女 | 报告编码女 | 报告编码男 | 报告编码合计 | 计数_女 | 计数_男 | 计数_合计 | 报表类型");

  // Two label columns whose joined values coincide: (男, 20) and (男2, 0).
  const Table two = makeTable({
      {"组", {T("g"), T("g")}},
      {"a", {T("男"), T("男2")}},
      {"b", {T("20"), T("0")}},
      {"报告编码", {T("R1"), T("R2")}},
  });
  // Joined with nothing between them, both pairs would be named 报告编码男20. The underscore keeps 男_20
  // and 男2_0 apart, and it is then used for the total's name as well.
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(two, standard({"组"}, {"a", "b"}, {"报告编码"}, {"count"})).table)[0],
            "组 | 报告编码_男_20 | 报告编码_男2_0 | 报告编码_合计 | 报表类型");
}

TEST(PivotEngine, TwoRowLabelsAndTwoLabelColumns) {
  // 性别 serves as row label and as label column at once, so each row can fill only the columns of
  // its own sex. The 死亡 group is absent from the result: its single row has no age group. For the
  // same reason the total is 5, not 6, while the description list of the 合计 row still counts that
  // row and reaches 头痛（4）.
  PivotSpec spec = standard({"伤害", "性别"}, {"年龄段", "性别"}, {"报告编码"}, {"count"});
  spec.text_content = {{"伤害表现", "count_ALL"}};
  const PivotOutcome out = TOOLS_create_pivot_tool(reports(), spec);
  EXPECT_FALSE(out.multiValueError);
  // Label values joined with nothing between them; the 合计 row holds the empty text in the second
  // row-label column and meets the multi-value table's own totals row. A group whose descriptions
  // are all missing gets the empty count list.
  EXPECT_EQ(dump(out.table),
            (Rows{
                "伤害 | 性别 | 报告编码老年女 | 报告编码老年男 | 报告编码青年女 | 报告编码青年男 | 报告编码合计 | 伤害表现 | 报表类型",
                "严重伤害 | 女 | 1.0 | nan | nan | nan | 1 | 恶心（1） | {'grouped':['伤害', '性别']}",
                "严重伤害 | 男 | nan | nan | nan | 2.0 | 2 | 头痛（2）、恶心（1） | {'grouped':['伤害', '性别']}",
                "其他 | 女 | 0.0 | nan | 1.0 | nan | 1 | 头痛（1）、皮疹（2） | {'grouped':['伤害', '性别']}",
                "其他 | 男 | nan | 1.0 | nan | nan | 1 |  | {'grouped':['伤害', '性别']}",
                "合计 |  | 1.0 | 1.0 | 1.0 | 2.0 | 5 | 头痛（4）、恶心（2）、皮疹（2） | {'grouped':['伤害', '性别']}",
            }));
}

TEST(PivotEngine, EmptyTextsAsGroupsAndLabels) {
  const Table df = makeTable({
      {"伤害", {T(""), T("A"), T("")}},
      {"性别", {T(""), T("男"), T("女")}},
      {"报告编码", {T("R1"), T("R2"), T("R3")}},
  });
  // Unlike a missing cell, an empty text takes part: as a group it gives a row with an empty name,
  // as a label it gives the bare column 报告编码. That column holds R1 alone, whereas the group's
  // total of 2 covers R1 and R3.
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(df, standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"})).table),
            (Rows{
                "伤害 | 报告编码 | 报告编码女 | 报告编码男 | 报告编码合计 | 报表类型",
                " | 1.0 | 1.0 | nan | 2 | {'grouped':['伤害']}",
                "A | nan | nan | 1.0 | 1 | {'grouped':['伤害']}",
                "合计 | 1.0 | 1.0 | 1.0 | 3 | {'grouped':['伤害']}",
            }));
}

TEST(PivotEngine, Failures) {
  const Table df = reports();
  Table withTotal = df;
  // A group already called 合计 would be indistinguishable from the added totals row, so a standard
  // pivot with label columns refuses it.
  withTotal.assign("伤害", Column::fromCells({T("合计"), T("a"), T("a"), T("a"), T("a"), T("a"), T("a")}));
  Table numericLabel = df;
  // Label values become parts of column names and must be text, so whole numbers are refused.
  numericLabel.assign("性别", Column::fromCells({I(1), I(1), I(2), I(2), I(1), I(2), I(1)}));
  struct Case {
    Table table;
    PivotSpec spec;
    std::string message;
  };
  const std::vector<Case> cases = {
      {withTotal, standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"}), "合计"},
      {numericLabel, standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"}), "不是文本"},
      {df, standard({"伤害"}, {"无此列"}, {"报告编码"}, {"count"}), "无此列"},
      {df, standard({"伤害"}, {}, {"报告编码"}, {"mean"}), "报告编码"},
      {df, standard({"伤害"}, {}, {"报告编码"}, {"avg"}), "未知的聚合方法 'avg'"},
      {df, standard({"伤害"}, {}, {"报告编码", "性别"}, {"count"}), "值列 '性别' 缺少聚合方法"},
      {df, standard({"伤害"}, {}, {"伤害表现"}, {"count_ALL"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(writtenSpec(c.spec));
    // An empty message marks a case that must succeed, here count_ALL used as the aggregation of a
    // value column. It needs its own branch because every text contains the empty one, so
    // HasSubstr would check nothing.
    if (c.message.empty()) {
      EXPECT_NO_THROW(TOOLS_create_pivot_tool(c.table, c.spec));
    } else {
      EXPECT_THAT([&] { TOOLS_create_pivot_tool(c.table, c.spec); },
                  ::testing::ThrowsMessage<Error>(::testing::HasSubstr(c.message)));
    }
  }
  // Without label columns a 合计 group is an ordinary group.
  EXPECT_NO_THROW(TOOLS_create_pivot_tool(withTotal, standard({"伤害"}, {}, {"报告编码"}, {"count"})));
}

TEST(PivotEngine, NoValueColumnsGiveRowLabelsWithoutRows) {
  // The three groups of 伤害 do not appear either: with nothing to aggregate, only the header is
  // left.
  const PivotOutcome out = TOOLS_create_pivot_tool(reports(), custom({"伤害"}, {}, {}, {}));
  EXPECT_EQ(dump(out.table), (Rows{"伤害 | 报表类型"}));
}

TEST(PivotEngine, TableWithoutRowsGivesNoRowsAndNoTotalsRow) {
  // The mask has one flag for each of the seven rows; all zeros drop every row but keep the
  // columns, so the spec's names are still found.
  const Table empty = reports().filter(std::vector<uint8_t>(7, 0));
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(empty, standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"})).table),
            (Rows{"伤害 | 报表类型"}));
  // Without label columns too: a column without cells counts as all empty and is left out.
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(empty, standard({"伤害"}, {}, {"报告编码"}, {"count"})).table),
            (Rows{"伤害 | 报表类型"}));
}

TEST(PivotEngine, InputTableIsUnchanged) {
  const Table df = reports();
  // The text is taken before the call and compared afterwards, with totals and a multi-value
  // column requested so that both steps run. batchPivot differs: it does change the table it is
  // given.
  const Rows before = dump(df);
  PivotSpec spec = standard({"伤害"}, {"性别"}, {"报告编码"}, {"count"});
  spec.text_content = {{"伤害表现", "count_ALL"}};
  TOOLS_create_pivot_tool(df, spec);
  EXPECT_EQ(dump(df), before);
}

TEST(PivotEngine, CountListsRenderMappingTextsUnlessNewReactionColumnIsPresent) {
  const Table df = makeTable({
      {"字典", {T("{'头痛': 3, '恶心': 2.0}"), T(" {'x': 1}"), T("{1, 2}"), T("{}")}},
      {"n", {I(1), I(2), I(3), I(4)}},
  });
  // A text that reads as a mapping from its first character is rewritten as a count list, and {}
  // becomes empty text. The leading blank in " {'x': 1}" and the set {1, 2} leave those texts as
  // they are. Rows are ordered by the original text, which is why the rewritten 头痛 row stands
  // between " {" and "{1".
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(df, standard({"字典"}, {}, {"n"}, {"sum"})).table),
            (Rows{
                "字典 | n | 报表类型",
                " {'x': 1} | 2 | {'grouped':['字典']}",
                "头痛（3）、恶心（2.0） | 1 | {'grouped':['字典']}",
                "{1, 2} | 3 | {'grouped':['字典']}",
                " | 4 | {'grouped':['字典']}",
            }));
  // The new-reaction lists keep their mappings.
  const Table reactions = makeTable({
      {"产品", {T("p"), T("p")}},
      {"不在历史库中的不良反应", {T("头痛"), T("头痛")}},
  });
  // The column name itself makes the difference: with 不在历史库中的不良反应 in the table, the counted cell
  // stays {'头痛': 2} and is not shown as 头痛（2）.
  PivotSpec spec = standard({"产品"}, {}, {"不在历史库中的不良反应"}, {"ValueCounts"});
  EXPECT_EQ(dump(TOOLS_create_pivot_tool(reactions, spec).table)[1], "p | {'头痛': 2} | {'grouped':['产品']}");
}

TEST(MultiValueText, SequenceOfMappingLiteralsMergedInOrder) {
  struct Case {
    std::string text;
    NameMap expected;
  };
  // Reading is all or nothing: "{'a': 'sum'} junk" gives an empty map, not the valid first part.
  // Keys and values must both be quoted texts, so a number, a set or a call is rejected too.
  // Braces inside quotes belong to the text and do not end a mapping.
  const std::vector<Case> cases = {
      {"{'器械故障表现': 'count_ALL', '伤害表现': 'count_ALL'}\n",
       {{"器械故障表现", "count_ALL"}, {"伤害表现", "count_ALL"}}},
      {"{}\n", {}},
      {"\n", {}},
      {"{'a': 'sum'}\n\n", {{"a", "sum"}}},
      // The picker used twice: later keys replace earlier ones in their place.
      {"{'a': 'sum', 'b': 'count'}{'c': 'nunique', 'a': 'count_ALL'}\n",
       {{"a", "count_ALL"}, {"b", "count"}, {"c", "nunique"}}},
      {"{\"it's\": 'sum'} {'x}': '{y'}", {{"it's", "sum"}, {"x}", "{y"}}},
      {"{'a': 'sum'} junk", {}},
      {"['a']", {}},
      {"{'a': 1}", {}},
      {"{'a': 'sum'", {}},
      {"{'a', 'b'}", {}},
      {"{'a': __import__('os')}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseMultiValueText(c.text), c.expected);
  }
}

TEST(MultiValueText, ReadsBackWhatThePickerWrites) {
  // These names cover what quoting has to survive: one or both kinds of quote, a backslash, tab,
  // newline, full-width blank and an empty value.
  const NameMap picked = {{"it's", "count_ALL"}, {"a'b\"c", "count_ALL"}, {"反斜杠\\tab\t", "count_ALL"},
                          {"全角\u3000空格", ""}, {"换行\n", "sum"}};
  // Two mappings written back to back, as after a second pick. "it's" occurs in both, so its value
  // becomes nunique while it stays at index 0, which the expected map below mirrors.
  const std::string box = writtenMap(picked) + writtenMap({{"it's", "nunique"}}) + "\n";
  NameMap expected = picked;
  expected[0].second = "nunique";
  EXPECT_EQ(parseMultiValueText(box), expected);
}

TEST(BatchPivot, PlainCountsStackedInColumnOrder) {
  Table working = reports();
  // Each listed column is pivoted by itself, so shares add up to 100 per column. 年龄段 gives 2, 2
  // and 1, and 2 of 5 is 40.0. The 5 is the sum of the distinct counts, not the 3 distinct
  // reports. Equal shares keep their order, 老年 before 青年.
  const Table result = batchPivot(working, {{"性别", "年龄段"}, "nunique", "报告编码", std::nullopt});
  EXPECT_EQ(dump(result), (Rows{
                              "项目 | 计数 | 构成比 | 报表类型 | 列名",
                              "女 | 2 | 50.0 | {'grouped':['性别']} | 性别",
                              "男 | 2 | 50.0 | {'grouped':['性别']} | 性别",
                              "老年 | 2 | 40.0 | {'grouped':['年龄段']} | 年龄段",
                              "青年 | 2 | 40.0 | {'grouped':['年龄段']} | 年龄段",
                              "0 | 1 | 20.0 | {'grouped':['年龄段']} | 年龄段",
                          }));
  // The processed columns stay converted to text in the working table.
  EXPECT_EQ(working.column("年龄段").type(), table::ColumnType::Text);
  // Row 6 had no age group; its cell now holds the text "0", so a caller who needs the gap must
  // pass a copy.
  EXPECT_EQ(working.text(6, working.position("年龄段")), "0");
}

TEST(BatchPivot, PivotAgainstAColumnWithTotals) {
  Table working = reports();
  // The optional last field supplies the label column and so brings in the totals. Since the
  // missing age group is turned into the group 0 first, its report is counted and the total is 6.
  const Table result = batchPivot(working, {{"年龄段"}, "count", "报告编码", std::string("性别")});
  EXPECT_EQ(dump(result), (Rows{
                              "项目 | 报告编码女 | 报告编码男 | 报告编码合计 | 构成比 | 报表类型 | 列名",
                              "合计 | 2.0 | 4 | 6 | 100.0 | {'grouped':['年龄段']} | 年龄段",
                              "青年 | 1.0 | 2 | 3 | 50.0 | {'grouped':['年龄段']} | 年龄段",
                              "老年 | 1.0 | 1 | 2 | 33.33 | {'grouped':['年龄段']} | 年龄段",
                              "0 | nan | 1 | 1 | 16.67 | {'grouped':['年龄段']} | 年龄段",
                          }));
  EXPECT_THROW(batchPivot(working, {{"年龄段"}, "mean", "报告编码", std::nullopt}), Error);
  EXPECT_THROW(batchPivot(working, {{"年龄段"}, "count", "无此列", std::nullopt}), Error);
  EXPECT_THROW(batchPivot(working, {{"年龄段"}, "count", "报告编码", std::string("无此列")}), Error);
}

}  // namespace pivot_engine_test
}  // namespace veltora::workbench
