/*
 * Checks the data side of the table grid without opening a window: paging arithmetic, column
 * widths, sorting by a heading, preparation of count tables and the text of the record pane.
 * Tables are built in memory from literal cells, passed to the function under test, and mostly
 * compared as column texts. The tests share no state; only the sort cache test depends on the
 * order of its calls.
 */
#include "workbench/frame/grid_model.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"

namespace veltora::workbench {
namespace grid_model_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

// Columns are appended in list order. Their type comes from the cells, so a missing cell among
// integers affects how the numbers read: 3 becomes "3.0" in the sorting test.
Table make(std::vector<std::pair<std::string, std::vector<Cell>>> columns) {
  Table out;
  for (auto& [name, cells] : columns) out.append(name, Column::fromCells(cells));
  return out;
}

// Comparing texts also checks the number form, since "1" and "1.0" differ here.
Texts texts(const Table& data, const std::string& name) {
  Texts out;
  for (size_t row = 0; row < data.rowCount(); ++row) out.push_back(data.column(name).text(row));
  return out;
}

TEST(Paging, PagesAndLabels) {
  struct Case {
    size_t rows;
    size_t pages;
    long lastPage;
    size_t lastRows;
    std::string firstLabel;
  };
  // Page numbers count from zero. With 30 rows a page, 95 rows fill pages 0 to 3 and the last
  // holds 95 - 90 = 5. An empty table has no page, so its last page is -1 and its row range must
  // be empty.
  const std::vector<Case> cases = {
      {95, 4, 3, 5, "95，1/4"}, {30, 1, 0, 30, "30，1/1"}, {31, 2, 1, 1, "31，1/2"}, {0, 0, -1, 0, "0，1/0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pageCount(c.rows, 30), c.pages) << c.rows;
    const auto [first, last] = pageRows(c.rows, c.lastPage, 30);
    EXPECT_EQ(last - first, c.lastRows) << c.rows;
    EXPECT_EQ(pageLabel(c.rows, 0, c.pages), c.firstLabel);
  }
  // The label adds one to the page number, so page -1 of an empty table reads 0/0.
  EXPECT_EQ(pageLabel(95, 3, 4), "95，4/4");
  EXPECT_EQ(pageLabel(0, -1, 0), "0，0/0");
  // The visible height follows the row count but stops at 20.
  EXPECT_EQ(visibleRows(30), 20u);
  EXPECT_EQ(visibleRows(5), 5u);
  EXPECT_EQ(pageConsoleLine(1, 4), "当前页： 2 / 4");
}

TEST(Widths, KnownColumnsAndTheTreeColumn) {
  const auto widths = SETTING_get_width();
  EXPECT_EQ(widths.size(), 49u);
  // The first entry with the name wins; a name that is not listed gets the default width.
  auto width = [&](const std::string& name) {
    for (const auto& [n, w] : widths) {
      if (n == name) return w;
    }
    return kDefaultColumnWidth;
  };
  EXPECT_EQ(width("信息"), 1000);
  EXPECT_EQ(width("一般"), 40);
  EXPECT_EQ(width("合计"), 50);
  EXPECT_EQ(width("#0"), 40);
  EXPECT_EQ(width("构成比"), 200);
}

TEST(HeadingSort, MissingValuesComeLastBothWays) {
  Table data = make({{"n", {Cell::integer(3), Cell(), Cell::integer(1), Cell::integer(2)}},
                     {"t", {Cell::text("c"), Cell::text("a"), Cell(), Cell::text("b")}}});
  data.setRowLabels(Column::int64s({10, 11, 12, 13}));
  EXPECT_EQ(texts(sortForHeading(data, "n", true), "n"), (Texts{"1.0", "2.0", "3.0", "nan"}));
  EXPECT_EQ(texts(sortForHeading(data, "n", false), "n"), (Texts{"3.0", "2.0", "1.0", "nan"}));
  EXPECT_EQ(texts(sortForHeading(data, "t", false), "t"), (Texts{"c", "b", "a", "nan"}));
  // Ascending by "t" brings "a" to the top. It was the second row, so label 11 and the missing "n"
  // must come with it.
  const Table sorted = sortForHeading(data, "t", true);
  EXPECT_EQ(table::textForm(sorted.rowLabel(0)), "11");  // rows keep their labels and cells
  EXPECT_EQ(sorted.column("n").text(0), "nan");
}

TEST(HeadingSort, TheCacheKnowsATableByItsIdentity) {
  SortCache cache(2);
  const Table data = make({{"n", {Cell::integer(2), Cell::integer(1)}}});
  const Table sameCells = make({{"n", {Cell::integer(2), Cell::integer(1)}}});
  const Table copy = data;  // a second tab on the same table

  const Table first = cache.sorted(data, "n", true);
  const Table again = cache.sorted(copy, "n", true);
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_TRUE(sameTable(first, again));  // the stored table itself

  cache.sorted(sameCells, "n", true);  // equal cells, another table: sorted afresh
  cache.sorted(data, "n", false);
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_EQ(cache.size(), 2u);  // bounded: the oldest entry went
  // The ascending result for this table was the entry dropped, so the request sorts again and the
  // hit count stays at 1.
  cache.sorted(data, "n", true);
  EXPECT_EQ(cache.hits(), 1u);

  // A failed sort must leave no entry behind.
  EXPECT_THROW(cache.sorted(data, "absent", true), Error);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(PsurPreparation, CountsBecomeWholeNumbersAndCountListsShow) {
  const Cell counts = Cell::map({{Cell::text("头痛"), Cell::integer(3)}, {Cell::text("恶心"), Cell::integer(1)}});
  Table data = make({
      {"报告表编码一般", {Cell::integer(4), Cell()}},
      {"报告表编码合计", {Cell::number(12.7), Cell::number(3.0)}},
      {"构成比", {Cell::number(33.3), Cell::number(66.7)}},
      {"不良反应", {counts, Cell::text("{'皮疹': 2}")}},
      {"批号", {Cell::text("00123"), Cell::text("45")}},
      {"文本数", {Cell::text("15"), Cell::text("-3")}},
      {"报表类型", {Cell::text("{'grouped': ['批号']}"), Cell::text("其他")}},
  });
  // Fractions are cut, not rounded (12.7 gives 12, 66.7 gives 66), and a missing count becomes 0.
  const Table out = PSRU_ori_owercount_lumoread(data);
  EXPECT_EQ(out.names(), (Texts{"一般", "合计", "构成比", "不良反应", "批号", "文本数", "报表类型"}));
  EXPECT_EQ(texts(out, "一般"), (Texts{"4", "0"}));
  EXPECT_EQ(texts(out, "合计"), (Texts{"12", "3"}));
  EXPECT_EQ(texts(out, "构成比"), (Texts{"33", "66"}));
  EXPECT_EQ(texts(out, "不良反应"), (Texts{"头痛（3）、恶心（1）", "皮疹（2）"}));
  EXPECT_EQ(texts(out, "批号"), (Texts{"00123", "45"}));  // a code keeps its leading zeros
  EXPECT_EQ(out.column("批号").type(), table::ColumnType::Text);
  EXPECT_EQ(out.column("文本数").type(), table::ColumnType::Int64);
  // The first row's marker replaces the different text in the second row.
  EXPECT_EQ(texts(out, "报表类型"), (Texts{"{'grouped': ['批号']}", "{'grouped': ['批号']}"}));
  EXPECT_EQ(texts(data, "报告表编码合计"), (Texts{"12.7", "3.0"}));  // the input is not changed

  // Without a 报表类型 column the table itself comes back, with its prefix and fraction intact.
  const Table plain = make({{"报告表编码合计", {Cell::number(1.5)}}});
  EXPECT_TRUE(sameTable(PSRU_ori_owercount_lumoread(plain), plain));

  // A heading that is nothing but the prefix ends up empty, and zero rows must not fail.
  const Table noRows = make({{"报告表编码", {}}, {"报表类型", {}}});
  EXPECT_EQ(PSRU_ori_owercount_lumoread(noRows).names(), (Texts{"", "报表类型"}));
}

TEST(RecordPane, OneLinePerColumnWithAValue) {
  EXPECT_EQ(recordPaneText({"名称", "数量"}, {"阿司匹林", "3"}), "名称: 阿司匹林\n数量: 3\n");
  // Names pair with values by position: a repeated name keeps both lines, and "b", which has no
  // value, gets none.
  EXPECT_EQ(recordPaneText({"a", "a", "b"}, {"1", "2"}), "a: 1\na: 2\n");
}

}  // namespace grid_model_test
}  // namespace veltora::workbench
