/*
 * Pins the counting helpers down to the exact text of their cells. The counting functions return a
 * new table with count, share and a tag naming the grouped columns, larger counts first. The
 * retagging and ratio helpers instead change the table they are given, so those tests look at the
 * argument afterwards as well as at any result. Bad column names, methods or column types are
 * expected as Error, in some cases with the exact message.
 */
#include "workbench/tables/helpers_count.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace helpers_count_test {

using testsupport::I;
using testsupport::T;
using testsupport::column;
using testsupport::make;

using table::Cell;
using table::Column;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;

// A default-constructed cell is a missing value; column() shows it as nan.
const Cell NA;

TEST(AddCountAndRatio, CountsSharesAndTags) {
  const Table drugs = make({{"药品名称", {T("A"), T("A"), NA, T("B"), T("A"), NA}},
                            {"剂型", {T("片"), T("针"), T("片"), T("片"), T("片"), T("片")}},
                            {"报告编码", {T("r1"), T("r1"), T("r3"), T("r4"), T("r2"), T("r5")}}});
  // The two rows without a 药品名称 are left out of the counts and of the total, so A has 3 / 4 = 75.0
  // and not 3 / 6.
  const Table counts = SMALL_add_count_and_ratio(drugs, {"药品名称"});
  EXPECT_EQ(counts.names(), (Texts{"药品名称", "计数", "构成比", "报表类型"}));
  EXPECT_EQ(column(counts, "药品名称"), (Texts{"A", "B"}));
  EXPECT_EQ(column(counts, "计数"), (Texts{"3", "1"}));
  EXPECT_EQ(column(counts, "构成比"), (Texts{"75.0", "25.0"}));
  EXPECT_EQ(column(counts, "报表类型"), (Texts{"{'grouped':['药品名称']}", "{'grouped':['药品名称']}"}));

  const Table two = SMALL_add_count_and_ratio(drugs, {"药品名称", "剂型"});
  EXPECT_EQ(column(two, "报表类型")[0], "{'grouped':['药品名称', '剂型']}");
  EXPECT_EQ(column(two, "计数"), (Texts{"2", "1", "1"}));
  // Names are quoted as Python writes strings: an apostrophe switches to double quotes, and a
  // backslash is doubled.
  EXPECT_EQ(countTag("grouped", {"it's", "a\\b"}), "{'grouped':[\"it's\", 'a\\\\b']}");

  const struct {
    const char* method;
    const char* count;
  } methods[] = {{"nunique", "2"}, {"count", "3"}};
  for (const auto& m : methods) {
    // A has the codes r1, r1 and r2: two distinct values, three filled cells.
    const Table byCode = SMALL_add_count_and_ratio(drugs, {"药品名称"}, "报告编码", m.method);
    EXPECT_EQ(column(byCode, "计数")[0], m.count) << m.method;
  }
  // The missing v adds nothing, so x sums to 2 and y, with 5, comes first. The missing cell also
  // makes the column floating point, hence 5.0.
  const Table sums = SMALL_add_count_and_ratio(make({{"k", {T("x"), T("y"), T("x")}}, {"v", {I(2), I(5), NA}}}),
                                               {"k"}, "v", "sum");
  EXPECT_EQ(column(sums, "k"), (Texts{"y", "x"}));
  EXPECT_EQ(column(sums, "计数"), (Texts{"5.0", "2.0"}));

  EXPECT_THROW(SMALL_add_count_and_ratio(drugs, {"nope"}), Error);
  EXPECT_THROW(SMALL_add_count_and_ratio(drugs, {"药品名称"}, "报告编码", "mean"), Error);
  // The method is known here, but 报告编码 holds texts, which cannot be summed.
  EXPECT_THROW(SMALL_add_count_and_ratio(drugs, {"药品名称"}, "报告编码", "sum"), Error);
  EXPECT_THROW(SMALL_add_count_and_ratio(drugs, {"药品名称"}, "nope", "count"), Error);
}

TEST(AddCountAndRatio, SharesRoundHalfToEven) {
  const struct {
    size_t own;
    const char* share;
  } cases[] = {{1, "0.12"}, {3, "0.38"}};
  // 1 / 800 is 0.125 % and 3 / 800 is 0.375 %, both exact in binary and so true ties. Rounding
  // half up would give 0.13 for the first, rounding half down 0.37 for the second; only half to
  // even gives both expected texts.
  for (const auto& c : cases) {
    Cells keys(800, T("other"));
    for (size_t i = 0; i < c.own; ++i) keys[i] = T("own");
    const Table counts = SMALL_add_count_and_ratio(make({{"k", keys}}), {"k"});
    // Row 1 is own, because other has the larger count.
    EXPECT_EQ(column(counts, "构成比")[1], c.share);
  }
  const Table thirds = SMALL_add_count_and_ratio(make({{"k", {T("a"), T("b"), T("b")}}}), {"k"});
  EXPECT_EQ(column(thirds, "构成比"), (Texts{"66.67", "33.33"}));
}

TEST(AddCountAndRatio, EmptyTablesGiveTheFourColumns) {
  // A table without rows and one whose keys are all missing must end alike: the columns are there,
  // with no division by a zero total.
  for (const Table& table : {make({{"k", {}}}), make({{"k", {NA, NA}}})}) {
    const Table counts = SMALL_add_count_and_ratio(table, {"k"});
    EXPECT_EQ(counts.names(), (Texts{"k", "计数", "构成比", "报表类型"}));
    EXPECT_EQ(counts.rowCount(), 0u);
  }
}

TEST(AddCountAndRatioExp, CountsParts) {
  // The shares divide by the parts, not the rows: x, y and x make three, so x has 2 / 3. The
  // missing cell yields no part.
  const Table split = SMALL_add_count_and_ratio_exp(make({{"症状", {T("x;y"), T("x"), NA}}}), "症状", ";");
  EXPECT_EQ(column(split, "症状"), (Texts{"x", "y"}));
  EXPECT_EQ(column(split, "计数"), (Texts{"2", "1"}));
  EXPECT_EQ(column(split, "构成比"), (Texts{"66.67", "33.33"}));
  EXPECT_EQ(column(split, "报表类型")[0], "{'group_sep':['症状']}");

  // A part repeated within one cell counts each time.
  const Table twice = SMALL_add_count_and_ratio_exp(make({{"症状", {T("x;x")}}}), "症状", ";");
  EXPECT_EQ(column(twice, "计数"), (Texts{"2"}));
  EXPECT_EQ(column(twice, "构成比"), (Texts{"100.0"}));

  const Table empties = SMALL_add_count_and_ratio_exp(make({{"症状", {T("x;"), T("x;;y")}}}), "症状", ";");
  EXPECT_EQ(column(empties, "症状"), (Texts{"", "x", "y"}));  // empty parts count; ties keep key order
  EXPECT_THROW(SMALL_add_count_and_ratio_exp(make({{"n", {I(1)}}}), "n", ";"), Error);
}

TEST(AddSep, Retags) {
  // The second cell shows that each occurrence is replaced, not just the first; a missing tag
  // stays missing.
  Table table = make({{"报表类型", {T("{'grouped':['敏感词']}"), T("grouped grouped"), NA}}});
  SMALL_add_sep(table);
  EXPECT_EQ(column(table, "报表类型"), (Texts{"{'group_sep':['敏感词']}", "group_sep group_sep", "nan"}));
  Table without = make({{"x", {I(1)}}});
  EXPECT_THROW(SMALL_add_sep(without), Error);
}

TEST(AddCompositionRatio, SharesOfTheTotalsRow) {
  Table pivot = make({{"名称", {T("A"), T("B"), T("合计")}}, {"数", {I(6), I(2), I(8)}}});
  // The shares divide by the 8 of the 合计 row, not by the column's sum of 16: 6 / 8 = 75.0. The
  // result is sorted by 数 downwards, while the table passed in keeps its row order.
  const Table sorted = SMALL_add_composition_ratio(pivot, "数");
  EXPECT_EQ(column(sorted, "名称"), (Texts{"合计", "A", "B"}));
  EXPECT_EQ(column(sorted, "构成比"), (Texts{"100.0", "75.0", "25.0"}));
  EXPECT_EQ(column(pivot, "构成比"), (Texts{"75.0", "25.0", "100.0"}));  // added to the table given

  Table zero = make({{"数", {I(0), I(0)}}});
  // A total of zero gives nan instead of an error; an empty table, below, does throw.
  EXPECT_EQ(column(SMALL_add_composition_ratio(zero, "数", "比"), "比"), (Texts{"nan", "nan"}));

  try {
    SMALL_add_composition_ratio(pivot, "缺");
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "列 '缺' 不存在");
  }
  Table empty = make({{"数", {}}});
  EXPECT_THROW(SMALL_add_composition_ratio(empty, "数"), Error);
}

TEST(CalculateRatios, PairsAndFailures) {
  Table table = make({{"严重", {I(1), I(2), I(0)}}, {"报告数", {I(4), I(0), I(0)}}});
  SMALL_calculate_ratios(table, {"严重"}, {"报告数"});
  // The ratio is a percentage: 1 / 4 gives 25.0, 2 / 0 gives inf and 0 / 0 gives nan.
  EXPECT_EQ(column(table, "严重_报告数_ratio"), (Texts{"25.0", "inf", "nan"}));

  const struct {
    Texts list1;
    Texts list2;
    const char* message;
  } cases[] = {
      {{"严重", "报告数"}, {"报告数"}, "两个列表的长度必须相等"},
      {{"报告数", "严重"}, {"严重", "缺"}, "列名 严重 或 缺 不在DataFrame中"},
  };
  // In the second case the first pair is valid and only the second names an absent column. The
  // message lists both names of the failing pair, although 严重 exists.
  for (const auto& c : cases) {
    Table work = make({{"严重", {I(1)}}, {"报告数", {I(4)}}});
    try {
      SMALL_calculate_ratios(work, c.list1, c.list2);
      ADD_FAILURE();
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(work.columnCount(), 2u);  // no ratio column of an earlier pair is left behind
  }
}

}  // namespace helpers_count_test
}  // namespace veltora::workbench
