/*
 * Checks splitting delimited text into one row per part, joining such rows back by group, and
 * spreading the parts into 0/1 indicator columns. Splitting records the source position of each
 * row in groupby_column_0, and the reverting call groups by that column unless told otherwise. A
 * second split overwrites those positions, so a revert undoes only the latest one.
 */
#include "workbench/tables/helpers_split.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace helpers_split_test {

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

TEST(ExpandRows, PartsUnderTheSeparatorRule) {
  // An empty separator cuts "ab" at positions 0, 1 and 2, which gives four parts with an empty one
  // at each end. Sources are zero-based row positions, so a row without parts leaves a gap, as in
  // 0, 2, 2.
  const struct {
    Cells cells;
    const char* sep;
    Texts parts;
    Texts sources;
  } cases[] = {
      {{T("a;;b")}, ";", {"a", "", "b"}, {"0", "0", "0"}},
      {{T("a;")}, ";", {"a", ""}, {"0", "0"}},
      {{T("a; b")}, ";", {"a", " b"}, {"0", "0"}},
      {{T("头痛；恶心;乏力")}, "；|;", {"头痛", "恶心", "乏力"}, {"0", "0", "0"}},
      {{T("头痛；恶心;乏力")}, "；", {"头痛", "恶心;乏力"}, {"0", "0"}},
      {{T("ab")}, "", {"", "a", "b", ""}, {"0", "0", "0", "0"}},
      {{T("x"), NA, T("y;z")}, ";", {"x", "y", "z"}, {"0", "2", "2"}},
      {{T("x"), I(3), T("")}, ";", {"x", ""}, {"0", "2"}},  // a number has no parts; "" is one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sep);
    const Table split = CLEAN_expand_rows(make({{"症状", c.cells}}), c.sep, {"症状"});
    EXPECT_EQ(column(split, "症状"), c.parts);
    EXPECT_EQ(column(split, "groupby_column_0"), c.sources);
    // Output rows are numbered afresh from the split result. Each case yields at least one row, so
    // rowCount() - 1 cannot wrap.
    EXPECT_EQ(split.rowLabel(split.rowCount() - 1), Cell::integer(static_cast<int64_t>(split.rowCount() - 1)));
  }
}

TEST(ExpandRows, ColumnOrderLockstepAndFailures) {
  const Table abc = make({{"A", {T("1"), T("2")}}, {"B", {T("x;y"), T("z")}}, {"C", {I(7), I(8)}}});
  const Table split = CLEAN_expand_rows(abc, ";", {"B"});
  // The split column moves to the front and the source position goes last.
  EXPECT_EQ(split.names(), (Texts{"B", "A", "C", "groupby_column_0"}));
  EXPECT_EQ(column(split, "A"), (Texts{"1", "1", "2"}));
  EXPECT_EQ(column(split, "C"), (Texts{"7", "7", "8"}));

  const Table pair = make({{"症状", {T("a;b")}}, {"编号", {T("1;2")}}});
  // Both columns advance together, giving two rows and not the four of a cross product. Unequal
  // part counts within a row are therefore an error, as with "a;b" and "1" below.
  const Table both = CLEAN_expand_rows(pair, ";", {"症状", "编号"});
  EXPECT_EQ(column(both, "症状"), (Texts{"a", "b"}));
  EXPECT_EQ(column(both, "编号"), (Texts{"1", "2"}));

  EXPECT_THROW(CLEAN_expand_rows(make({{"症状", {T("a;b")}}, {"编号", {T("1")}}}), ";", {"症状", "编号"}), Error);
  EXPECT_THROW(CLEAN_expand_rows(abc, ";", {"nope"}), Error);
  EXPECT_THROW(CLEAN_expand_rows(abc, ";", {"C"}), Error);
  EXPECT_THROW(CLEAN_expand_rows(abc, ";", {}), Error);
  EXPECT_THROW(CLEAN_expand_rows(abc, "((", {"B"}), Error);
  EXPECT_EQ(column(abc, "B"), (Texts{"x;y", "z"}));  // the input is never changed
}

TEST(ExpandRows, SplittingTwiceOverwritesTheSourcePositionInPlace) {
  const Table once = CLEAN_expand_rows(make({{"A", {T("a|b;c")}}, {"B", {T("x")}}}), ";", {"A"});
  // A lone "|" is taken literally. The rows of once are "a|b" and "c", so the positions 0, 0, 1
  // refer to once and not to the table it came from.
  const Table twice = CLEAN_expand_rows(once, "|", {"A"});
  EXPECT_EQ(twice.names(), (Texts{"A", "B", "groupby_column_0"}));
  EXPECT_EQ(column(twice, "A"), (Texts{"a", "b", "c"}));
  EXPECT_EQ(column(twice, "groupby_column_0"), (Texts{"0", "0", "1"}));
  const Table reverted = CLEAN_expand_rows_REVERT(twice, "|", {"A"});
  EXPECT_EQ(reverted.names(), (Texts{"groupby_column_0", "B", "A"}));
  EXPECT_EQ(column(reverted, "A"), (Texts{"a|b", "c"}));
}

TEST(ExpandRowsRevert, RoundTrips) {
  const struct {
    Cells cells;
    const char* sep;
    Texts rebuilt;
  } cases[] = {
      {{T("a;b"), T("c")}, ";", {"a;b", "c"}},
      {{T("x;x")}, ";", {"x;x"}},
      {{T("头痛；恶心"), NA, T("乏力")}, "；", {"头痛；恶心", "乏力"}},  // the missing row is gone
      {{T("a;;b")}, ";", {"a;;b"}},
  };
  for (const auto& c : cases) {
    const Table source = make({{"A", Cells(c.cells.size(), T("k"))}, {"B", c.cells}, {"C", Cells(c.cells.size(), I(1))}});
    const Table split = CLEAN_expand_rows(source, c.sep, {"B"});
    const Table back = CLEAN_expand_rows_REVERT(split, c.sep, {"B"});
    // The round trip restores the text of B but not the layout: the group column comes first and
    // the merged column last.
    EXPECT_EQ(back.names(), (Texts{"groupby_column_0", "A", "C", "B"}));
    EXPECT_EQ(column(back, "B"), c.rebuilt);
  }
}

TEST(ExpandRowsRevert, GroupsValuesAndErrors) {
  // Rows without a group value are dropped; other columns keep their first value present; missing
  // values join as "nan" and whole floats keep their fraction.
  const Table table = make({{"g", {I(1), I(0), I(1), NA, I(0)}},
                            {"o", {NA, T("p"), T("q"), T("r"), T("s")}},
                            {"m", {Cell::number(3.0), NA, Cell::number(2.5), Cell::number(1), Cell::number(4)}}});
  // Group 0 takes rows 1 and 4, group 1 takes rows 0 and 2, and the output follows key order
  // although 1 appears first. In group 1 the missing first value of o is passed over, which gives
  // "q".
  const Table out = CLEAN_expand_rows_REVERT(table, "/", {"m"}, "g");
  EXPECT_EQ(out.names(), (Texts{"g", "o", "m"}));
  EXPECT_EQ(column(out, "g"), (Texts{"0.0", "1.0"}));  // a key column with a gap holds floats
  EXPECT_EQ(column(out, "o"), (Texts{"p", "q"}));
  EXPECT_EQ(column(out, "m"), (Texts{"nan/4.0", "3.0/2.5"}));

  const Table only = CLEAN_expand_rows_REVERT(make({{"g", {I(0), I(0)}}, {"m", {T("a"), T("b")}}}), ";", {"m"}, "g");
  EXPECT_EQ(only.names(), (Texts{"g", "m"}));

  // The first two cases also name an absent group column, which fixes the order of the checks:
  // empty merge list, absent merge columns, then the group column.
  const struct {
    Texts merge;
    const char* group;
    const char* message;
  } errors[] = {
      {{}, "nope", "merge_columns不能为空"},
      {{"m", "x"}, "nope", "merge_columns中的某些列不在df中"},
      {{"m"}, "nope", "groupby_column 'nope' 不在df中"},
  };
  for (const auto& e : errors) {
    try {
      CLEAN_expand_rows_REVERT(table, ";", e.merge, e.group);
      ADD_FAILURE() << e.message;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), e.message);
    }
  }
}

TEST(ExpandCols, IndicatorColumns) {
  const Table table = make({{"症状", {T("b;a"), T("a"), NA}}, {"x", {I(1), I(2), I(3)}}});
  // Indicator columns follow the sorted parts, so 症状_a precedes 症状_b although the first cell reads
  // "b;a". The missing cell gets 0 in both.
  const Table out = CLEAN_expand_cols(table, ";", "症状");
  EXPECT_EQ(out.names(), (Texts{"症状", "x", "症状_a", "症状_b"}));
  EXPECT_EQ(column(out, "症状_a"), (Texts{"1", "1", "0"}));
  EXPECT_EQ(column(out, "症状_b"), (Texts{"1", "0", "0"}));
  EXPECT_EQ(out.column("症状_a").type(), table::ColumnType::Int64);

  // Numbers in a mixed column count by their text form; empty parts give no column; a clash with an
  // existing name keeps both columns.
  const Table mixed = make({{"v", {T("x;;3"), I(3), Cell::number(2.0)}}, {"v_x", {I(0), I(0), I(0)}}});
  const Table spread = CLEAN_expand_cols(mixed, ";", "v");
  EXPECT_EQ(spread.names(), (Texts{"v", "v_x", "v_2.0", "v_3", "v_x"}));
  EXPECT_EQ(column(spread, "v_3"), (Texts{"1", "1", "0"}));

  EXPECT_THROW(CLEAN_expand_cols(table, ";", "nope"), Error);
  // Column x holds nothing but numbers and is refused, whereas numbers beside text were accepted
  // in v.
  EXPECT_THROW(CLEAN_expand_cols(table, ";", "x"), Error);
}

// A result the readers would refuse (more than 16,384 columns) is refused before it is built, with
// the column and the counts; one column fewer is made.
TEST(ExpandCols, RefusesMoreColumnsThanATableHolds) {
  std::string codes = "c0";
  // The parts c0 to c16381 make 16,382 distinct values; with 代码 and x that is exactly 16,384
  // columns. Adding c16382 gives 16,383 + 2 = 16,385.
  for (int i = 1; i < 16'382; ++i) codes += ";c" + std::to_string(i);
  const Table fits = make({{"代码", {T(codes)}}, {"x", {I(1)}}});
  EXPECT_EQ(CLEAN_expand_cols(fits, ";", "代码").columnCount(), 16'384u);
  const Table over = make({{"代码", {T(codes + ";c16382")}}, {"x", {I(1)}}});
  try {
    CLEAN_expand_cols(over, ";", "代码");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "扩展多列失败：列 '代码' 拆出 16383 个不同的值，结果将有 16385 列，超过 16384 列的上限");
  }
}

}  // namespace helpers_split_test
}  // namespace veltora::workbench
