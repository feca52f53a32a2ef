/*
 * Checks the helpers that turn mappings held in cells into something readable: one spreads a
 * mapping column into a column per key, one lays records out as a vertical list of items, and one
 * writes mappings as count lists. A mapping may be a real map cell or a text that parses as a
 * literal of one, and both forms must give the same kind of result. The helpers return a new
 * table, so the tests compare that result and in places look back at the input. Texts that only
 * resemble a mapping are the main edge case, and how they end depends on the helper.
 */
#include "workbench/tables/helpers_dict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace helpers_dict_test {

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

TEST(ExpandDictColumn, SpreadsKeysInOrderOfFirstAppearance) {
  Table table = make({{"id", {I(1), I(2), I(3), I(4)}},
                      {"m", {T("{'a': 1}"), T("{'b': 2, 'a': 3}"), T(""), NA}},
                      {"z", {T("p"), T("q"), T("r"), T("s")}}});
  // Labels that differ from the row positions show whether the result keeps them or counts anew.
  table.setRowLabels(Column::int64s({5, 7, 9, 11}));
  const Table out = SMALL_expand_dict_column(table, "m");
  // The mapping column goes away and its keys are added after the remaining columns. The second
  // row names b first, but a was already met in the first row, so a comes first.
  EXPECT_EQ(out.names(), (Texts{"id", "z", "a", "b"}));
  // The integers 1 and 3 read "1.0" and "3.0" because a number column with gaps holds floats.
  EXPECT_EQ(column(out, "a"), (Texts{"1.0", "3.0", "nan", "nan"}));
  EXPECT_EQ(column(out, "b"), (Texts{"nan", "2.0", "nan", "nan"}));
  EXPECT_EQ(out.rowLabel(1), I(7));
  EXPECT_TRUE(table.has("m"));  // the input keeps its column
}

TEST(ExpandDictColumn, ValuesKeepTheirKindAndNestedValuesCanStayText) {
  const Cell mapping = Cell::map({{T("k"), T("v")}, {T("n"), Cell::list({I(1), I(2)})}});
  const Table table = make({{"m", {T("{'k': True, 'n': {'x': 1}, 'w': None}"), mapping, I(123), T("[1, 2]"), T("{1+1}")}}});
  const Table plain = SMALL_expand_dict_column(table, "m");
  EXPECT_EQ(plain.names(), (Texts{"k", "n", "w"}));
  EXPECT_EQ(plain.at(0, "k"), Cell::boolean(true));
  EXPECT_EQ(plain.at(1, "k"), T("v"));
  EXPECT_EQ(plain.at(0, "n").kind(), Cell::Kind::Map);
  // A key whose value is None yields a none cell, which is different from the missing cell of a
  // row that lacks the key.
  EXPECT_EQ(plain.at(0, "w"), Cell::none());
  EXPECT_TRUE(plain.at(2, "k").isMissing());  // numbers, lists and non-literals are empty mappings

  // The third argument lists the keys whose nested values are written as text; without it the map
  // stays a map.
  const Table kept = SMALL_expand_dict_column(table, "m", {"n"});
  EXPECT_EQ(kept.at(0, "n"), T("{'x': 1}"));
  EXPECT_EQ(kept.at(1, "n"), T("[1, 2]"));
}

TEST(ExpandDictColumn, Failures) {
  const Table table = make({{"m", {T("{'x': 1, 'y': 2}")}}, {"x", {I(0)}}, {"y", {I(0)}}});
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"缺", "列 '缺' 不存在于 DataFrame 中！"},
      {"", "列 '' 不存在于 DataFrame 中！"},
      {"m", "展开字典列失败：键与已有的列重名：x、y"},
  };
  for (const auto& c : cases) {
    try {
      SMALL_expand_dict_column(table, c.name);
      ADD_FAILURE() << c.name;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // Keys of a table's own cells that clash with many columns: the box names the first few.
  Table wide = make({{"m", {T("{" + [] {
                               // Builds the text of one mapping with the keys '0' to '39', each
                               // with the value 1.
                               std::string entries;
                               for (int k = 0; k < 40; ++k) entries += (k ? ", '" : "'") + std::to_string(k) + "': 1";
                               return entries;
                             }() + "}")}}});
  for (int k = 0; k < 40; ++k) wide.append(std::to_string(k), Column::int64s({0}));
  try {
    SMALL_expand_dict_column(wide, "m");
    ADD_FAILURE() << "no failure";
  } catch (const Error& error) {
    // The list of names breaks off after 29 and closes with the total, so a cell with very many
    // keys cannot make the message grow without end.
    EXPECT_THAT(error.what(), ::testing::EndsWith("27、28、29等 40 个"));
  }
  const Table none = SMALL_expand_dict_column(make({{"m", {T("abc"), NA}}, {"o", {I(1), I(2)}}}), "m");
  // When no cell holds a mapping the column is still removed, and nothing takes its place.
  EXPECT_EQ(none.names(), (Texts{"o"}));
}

TEST(LumoreadT, OneItemPerCellAndASeparatorPerRecord) {
  const Table table = make({{"a", {I(1), I(2)}}, {"b", {T("x"), NA}}, {"c", {T("p"), T("q")}}});
  const Table view = SMALL_lumoreadT(table);
  EXPECT_EQ(view.names(), (Texts{"序号", "条目", "详细描述T", "逐条查看", "报表类型"}));
  // Each record gives its three cells and one separator row, so two records make 8 rows.
  ASSERT_EQ(view.rowCount(), 8u);
  EXPECT_EQ(column(view, "序号"), (Texts{"0", "0", "0", "0", "1", "1", "1", "1"}));
  EXPECT_EQ(column(view, "条目"), (Texts{"a", "b", "c", "#####分隔符#########", "a", "b", "c", "#####分隔符#########"}));
  EXPECT_EQ(view.at(3, "详细描述T"), Cell::text(std::string(70, '#')));
  EXPECT_EQ(view.at(0, "详细描述T"), I(1));
  // Row 5 is item b of the second record: four rows for the first record, then a and b. Its cell
  // is missing and stays so.
  EXPECT_TRUE(view.at(5, "详细描述T").isMissing());
  EXPECT_EQ(column(view, "报表类型")[7], "逐条查看");
  EXPECT_EQ(view.rowLabel(7), I(7));

  Table labelled = table;
  labelled.setRowLabels(Column::fromCells({T("r1"), T("r2")}));
  // 序号 holds the row label of the record, not its position. Index 4 is the first row of the second
  // record.
  EXPECT_EQ(column(SMALL_lumoreadT(labelled), "序号")[4], "r2");

  const Table empty = SMALL_lumoreadT(make({{"a", {}}, {"b", {}}}));
  EXPECT_EQ(empty.rowCount(), 0u);
  // A table without records still yields the five columns, so a caller can rely on their names.
  EXPECT_EQ(empty.names(), (Texts{"序号", "条目", "详细描述T", "逐条查看", "报表类型"}));
}

}  // namespace helpers_dict_test
}  // namespace veltora::workbench

namespace veltora::workbench {
namespace helpers_dict_test {

TEST(ExpandDictLikeColumns, RendersMappingsAndMappingTextsAsCountLists) {
  using table::Cell;
  const Cell map = Cell::map({{Cell::text("头痛"), Cell::integer(3)}, {Cell::text("恶心"), Cell::integer(2)}});
  struct Case {
    Cell cell;
    std::string shown;
  };
  // A text is rewritten just when the braces are its very first and last characters and the inside
  // parses as a literal mapping. A space on either side, a set, a sum or a call leaves the text as
  // it was. Values keep their literal spelling, so 3.0 does not become 3 and None is written out.
  const std::vector<Case> cases = {
      {map, "头痛（3）、恶心（2）"},
      {Cell::text("{'头痛': 3, '恶心': 2}"), "头痛（3）、恶心（2）"},
      {Cell::text("{}"), ""},
      {Cell::text("{'头痛': 2.5}"), "头痛（2.5）"},
      {Cell::text("{'头痛': 3.0}"), "头痛（3.0）"},
      {Cell::text("{'头痛': None}"), "头痛（None）"},
      {Cell::text("{1: 'a', (1, 2): [3]}"), "1（a）、(1, 2)（[3]）"},
      {Cell::text(" {'a': 1}"), " {'a': 1}"},
      {Cell::text("{'a': 1} "), "{'a': 1} "},
      {Cell::text("{1, 2}"), "{1, 2}"},
      {Cell::text("{'a': 1+1}"), "{'a': 1+1}"},
      {Cell::text("{__import__('os')}"), "{__import__('os')}"},
      {Cell::text("普通文本"), "普通文本"},
      {Cell::integer(7), "7"},
      {Cell(), "nan"},
  };
  for (const Case& c : cases) {
    table::Table t;
    t.append("m", table::Column::objects({c.cell}));
    // A plain number column beside the tested one must come through unchanged.
    t.append("n", table::Column::int64s({1}));
    const table::Table out = SMALL_expand_dict_like_columns(t);
    EXPECT_EQ(out.column("m").text(0), c.shown) << c.shown;
    EXPECT_EQ(out.column("n").text(0), "1");
  }
}

TEST(ExpandDictLikeColumns, LeavesNewReactionListsAlone) {
  table::Table t;
  t.append("m", table::Column::texts({"{'a': 1}"}));
  t.append("不在历史库中的不良反应", table::Column::texts({"{'b': 2}"}));
  const table::Table out = SMALL_expand_dict_like_columns(t);
  EXPECT_EQ(out.column("m").text(0), "{'a': 1}");
  // The presence of the column 不在历史库中的不良反应 turns the rewriting off for the whole table, not for
  // that column alone. Otherwise m would read "a（1）". The shared buffer shows that the column was
  // passed on without being rebuilt.
  EXPECT_TRUE(out.column("m").sharesBufferWith(t.column("m")));
}

}  // namespace helpers_dict_test
}  // namespace veltora::workbench
