/*
 * Checks how PagedView cuts a table into pages of 30 rows and what its labels, buttons, jumps and
 * record text say about the current page. The tests share one table builder whose cells follow
 * from the row number, so an expected value can be worked out from its position. A new view starts
 * on page 1, and each navigation call continues from the page the previous one left, so the order
 * of calls within a test matters.
 */
#include "workbench/frame/paged_view.h"

#include <gtest/gtest.h>

namespace veltora::workbench {
namespace paged_view_test {

using table::Column;
using table::Table;
using Buttons = PagedView::Buttons;

// Row r, counted from 0, holds r * 10 and "n" + r, so row 44 reads 440 and n44. Zero rows still
// give both columns, just without cells.
Table rowsTable(size_t rows) {
  std::vector<int64_t> numbers;
  std::vector<std::string> names;
  for (size_t row = 0; row < rows; ++row) {
    numbers.push_back(static_cast<int64_t>(row) * 10);
    names.push_back("n" + std::to_string(row));
  }
  Table df;
  df.append("数", Column::int64s(numbers));
  df.append("名", Column::texts(names));
  return df;
}

TEST(PagedView, PagesLabelsAndButtons) {
  const struct {
    size_t rows;
    size_t pages;
    const char* status;
    const char* firstLabel;
    Buttons firstButtons;
  } cases[] = {
      {0, 0, "总行数: 0 | 总页数: 0", "第 1 页 / 共 0 页", {false, false, true, true}},
      {1, 1, "总行数: 1 | 总页数: 1", "第 1 页 / 共 1 页", {false, false, false, false}},
      {30, 1, "总行数: 30 | 总页数: 1", "第 1 页 / 共 1 页", {false, false, false, false}},
      {31, 2, "总行数: 31 | 总页数: 2", "第 1 页 / 共 2 页", {false, false, true, true}},
      {61, 3, "总行数: 61 | 总页数: 3", "第 1 页 / 共 3 页", {false, false, true, true}},
  };
  for (const auto& c : cases) {
    PagedView view(rowsTable(c.rows));
    EXPECT_EQ(view.totalPages(), c.pages) << c.rows;
    EXPECT_EQ(view.statusLabel(), c.status);
    EXPECT_EQ(view.pageLabel(), c.firstLabel);
    EXPECT_EQ(view.buttons(), c.firstButtons) << c.rows;
    // A first page is full at 30 rows; with 31 rows the last one moves to page 2, and an empty
    // table gives no items.
    EXPECT_EQ(view.page().size(), std::min<size_t>(c.rows, 30));
  }

  // 61 rows make pages of 30, 30 and 1, so the last page holds a single item.
  PagedView view(rowsTable(61));
  EXPECT_FALSE(view.goToPreviousPage());
  EXPECT_TRUE(view.goToLastPage());
  EXPECT_EQ(view.currentPage(), 3u);
  ASSERT_EQ(view.page().size(), 1u);
  // Item texts count rows from 1 across the whole table: item 61 is row 60, hence 600 and n60.
  EXPECT_EQ(view.page()[0].text, "61");
  EXPECT_EQ(view.page()[0].values, (std::vector<std::string>{"600", "n60"}));
  EXPECT_EQ(view.buttons(), (Buttons{true, true, false, false}));
  EXPECT_FALSE(view.goToNextPage());
  EXPECT_TRUE(view.goToPreviousPage());
  EXPECT_EQ(view.pageLabel(), "第 2 页 / 共 3 页");
  EXPECT_EQ(view.buttons(), (Buttons{true, true, true, true}));
  EXPECT_EQ(view.page().front().text, "31");
  EXPECT_TRUE(view.goToFirstPage());
  EXPECT_EQ(view.currentPage(), 1u);

  // An empty table stays on page 1 whatever is pressed.
  PagedView empty(rowsTable(0));
  EXPECT_FALSE(empty.goToNextPage());
  // The result is true although the page stays at 1, so it does not tell whether the view moved.
  EXPECT_TRUE(empty.goToLastPage());
  EXPECT_EQ(empty.currentPage(), 1u);
  EXPECT_TRUE(empty.page().empty());
}

TEST(PagedView, JumpsAndTheirWarnings) {
  const PagedViewWarning notANumber{"警告", "请输入有效的页码"};
  const PagedViewWarning outOfRange{"警告", "请输入1到3之间的页码"};
  const struct {
    const char* entry;
    std::optional<PagedViewWarning> warning;
    size_t page;  // the page afterwards (starting on page 2)
  } cases[] = {
      {" 2 ", std::nullopt, 2}, {"3", std::nullopt, 3},   {"+1", std::nullopt, 1}, {"３", std::nullopt, 3},
      {"2.5", notANumber, 2},   {"abc", notANumber, 2},   {"", notANumber, 2},     {"-", notANumber, 2},
      {"0", outOfRange, 2},     {"-1", outOfRange, 2},    {"4", outOfRange, 2},
      {"99999999999999999999999", outOfRange, 2},
  };
  for (const auto& c : cases) {
    PagedView view(rowsTable(61));
    // Starting on page 2 of 3 separates a refused entry, which leaves 2, from jumps to 1 or 3. For
    // " 2 " just the absent warning shows that it was accepted.
    view.goToNextPage();
    EXPECT_EQ(view.goToSpecificPage(c.entry), c.warning) << c.entry;
    EXPECT_EQ(view.currentPage(), c.page) << c.entry;
  }
  PagedView empty(rowsTable(0));
  // The upper bound in the warning is the page count, so without pages even 1 is refused.
  EXPECT_EQ(empty.goToSpecificPage("1"), (PagedViewWarning{"警告", "请输入1到0之间的页码"}));
}

TEST(PagedView, RecordTextOfAnItemAndTheSnapshot) {
  Table df = rowsTable(61);
  PagedView view(df);
  EXPECT_EQ(view.recordTextOfItem("45"), "数: 440\n名: n44");
  // 0 and 62 lie just outside the item numbers 1 to 61; text that is no number also yields no
  // record.
  for (const char* outside : {"0", "62", "", "序号"}) EXPECT_FALSE(view.recordTextOfItem(outside).has_value()) << outside;

  // The caller changing its table later changes neither the rows nor the page count.
  df.set(0, 1, table::Cell::text("changed"));
  df = rowsTable(5);
  // Five rows would give one page, and the cell read next is the one overwritten above.
  EXPECT_EQ(view.totalPages(), 3u);
  EXPECT_EQ(view.page()[0].values[1], "n0");
  EXPECT_EQ(view.table().rowCount(), 61u);
}

}  // namespace paged_view_test
}  // namespace veltora::workbench
