/*
 * Checks what describeColumns, dictionaryText and the item view make of a table, and how the item
 * view's menu entry hands its table over. Small tables built from literal columns go through the
 * function under check, and the result is compared as dumped lines, as one string or by its size.
 * For a generated export the expected dictionary text is rebuilt cell by cell.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "workbench/frame/menu_commands.h"
#include "workbench/frame/menu_model.h"
#include "workbench/tables/helpers_dict.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace menu_commands_test {

using testsupport::I;
using testsupport::M;
using testsupport::T;
using testsupport::makeTable;

using table::Cell;
using table::Column;
using table::Table;
using Rows = std::vector<std::string>;

// Row label, then the cells: one line per row.
Rows dump(const Table& t) {
  Rows out;
  std::string header = "-";
  for (size_t c = 0; c < t.columnCount(); ++c) header += " | " + t.name(c);
  out.push_back(header);
  for (size_t r = 0; r < t.rowCount(); ++r) {
    std::string line = table::textForm(t.rowLabel(r));
    for (size_t c = 0; c < t.columnCount(); ++c) line += " | " + t.text(r, c);
    out.push_back(line);
  }
  return out;
}

TEST(DescribeColumns, OneRowPerColumnWithTheStatisticsThatApply) {
  const Table table = makeTable({
      {"编码", {T("A"), T("B"), T("A"), M()}},
      {"年龄", {I(20), I(30), I(40), I(50)}},
      {"评分", {Cell::number(1), M(), Cell::number(3), Cell::number(2)}},
  });
  // Missing cells count towards none of the figures: 评分 holds 1, 3 and 2, so count is 3 and mean
  // 2.0. Quartiles interpolate between sorted values: for 年龄 the 25% point sits at 0.25 × 3 =
  // 0.75, giving 20 + 0.75 × 10 = 27.5. std divides by n − 1: sqrt(500 / 3) = 12.9099.
  EXPECT_EQ(dump(describeColumns(table)),
            (Rows{
                "- | 列名 | count | unique | top | freq | mean | std | min | 25% | 50% | 75% | max",
                "编码 | 编码 | 3 | 2 | A | 2 | nan | nan | nan | nan | nan | nan | nan",
                "年龄 | 年龄 | 4 | nan | nan | nan | 35.0 | 12.909944487358056 | 20.0 | 27.5 | 35.0 | 42.5 | 50.0",
                "评分 | 评分 | 3 | nan | nan | nan | 2.0 | 1.0 | 1.0 | 1.5 | 2.0 | 2.5 | 3.0",
            }));
  // The table is read, not changed.
  EXPECT_EQ(table.columnCount(), 3u);
}

// In column b, p and q occur once each and the tie goes to p. One number alone has std nan,
// because n − 1 is 0, and its quartiles equal the number. Without columns, even 列名 is absent from
// the result.
TEST(DescribeColumns, TextOnlyAndNumbersOnlyLeaveTheOtherStatisticsOut) {
  const Table texts = makeTable({{"a", {T("x"), T("y"), T("y")}}, {"b", {T("p"), M(), T("q")}}});
  EXPECT_EQ(dump(describeColumns(texts)), (Rows{"- | 列名 | count | unique | top | freq", "a | a | 3 | 2 | y | 2", "b | b | 2 | 2 | p | 1"}));
  const Table numbers = makeTable({{"n", {I(1)}}});
  EXPECT_EQ(dump(describeColumns(numbers)),
            (Rows{"- | 列名 | count | mean | std | min | 25% | 50% | 75% | max", "n | n | 1 | 1.0 | nan | 1.0 | 1.0 | 1.0 | 1.0 | 1.0"}));
  EXPECT_EQ(describeColumns(Table(0)).columnCount(), 0u);
}

TEST(DictionaryText, ColumnsMapToTheirCellsInOrder) {
  const Table table = makeTable({
      {"报告编码", {T("A1"), T("it's")}},
      {"年龄", {I(30), I(45)}},
      {"分数", {Cell::number(1.5), M()}},
      {"其他", {Cell::none(), Cell::boolean(true)}},
  });
  // Text follows Python's quoting, so the apostrophe in it's switches that literal to double
  // quotes. A missing cell reads nan, a none cell None.
  EXPECT_EQ(dictionaryText(table),
            "{'报告编码': ['A1', \"it's\"], '年龄': [30, 45], '分数': [1.5, nan], '其他': [None, True]}");
  // Columns without rows: every name with an empty list.
  EXPECT_EQ(dictionaryText(table.take({})), "{'报告编码': [], '年龄': [], '分数': [], '其他': []}");
  EXPECT_EQ(dictionaryText(Table(0)), "{}");
}

// On a generated export (text columns sharing their distinct texts, missing cells, numbers): every
// column's list holds each row's literal in row order, as the notation writes one cell.
TEST(DictionaryText, AnExportGivesEachCellItsLiteralInRowOrder) {
  const Table data = testing::generateExport(testing::ExportKind::Device, 2000, 5);
  std::string expected = "{";
  std::size_t textColumns = 0, missing = 0;
  for (size_t p = 0; p < data.columnCount(); ++p) {
    const Column& column = data.column(p);
    expected += std::string(p ? ", " : "") + text::pyStrRepr(data.name(p)) + ": [";
    for (size_t row = 0; row < column.size(); ++row) {
      if (row) expected += ", ";
      const Cell cell = column.at(row);
      if (cell.kind() == Cell::Kind::Text) {
        expected += text::pyStrRepr(cell.asText());
      } else if (cell.kind() == Cell::Kind::Missing) {
        // A missing cell carries no type of its own here, so the column's type chooses between NaT
        // and nan.
        expected += column.type() == table::ColumnType::DateTime ? "NaT" : "nan";
        ++missing;
      } else if (cell.kind() == Cell::Kind::Float) {
        expected += text::floatRepr(cell.asFloat());
      } else if (cell.kind() == Cell::Kind::DateTime) {
        expected += "Timestamp('" + table::dateTimeText(cell.asDateTime()) + "')";
      } else {
        expected += table::textForm(cell);
      }
    }
    expected += "]";
    textColumns += column.type() == table::ColumnType::Text ? 1 : 0;
  }
  expected += "}";
  // Guards against a vacuous pass: without enough text columns and a missing cell, the comparison
  // would not reach the branches above.
  ASSERT_GT(textColumns, 10u);
  ASSERT_GT(missing, 0u);
  const std::string written = dictionaryText(data);
  const auto differ = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
  // EXPECT_TRUE with a short excerpt keeps a failure readable, where EXPECT_EQ would print both
  // long strings. If one text is a prefix of the other, its excerpt is empty.
  EXPECT_TRUE(written == expected) << "from byte " << (differ.first - written.begin()) << ": "
                                   << written.substr(differ.first - written.begin(), 80) << " | "
                                   << expected.substr(differ.second - expected.begin(), 80);
}

// "切换视图" reads the bar's table: 3 rows of 4 columns give 15 items, and the tab's table keeps its
// 4 columns (no separator column is left in it).
TEST(SwitchView, TheItemViewLeavesTheTableAsItWas) {
  const Table table = makeTable({
      {"a", {I(1), I(2), I(3)}}, {"b", {T("x"), T("y"), M()}}, {"c", {T("p"), T("q"), T("r")}}, {"d", {I(4), I(5), I(6)}}});
  // 15 is 3 × (4 + 1): one item per row beyond its four cells.
  EXPECT_EQ(SMALL_lumoreadT(table).rowCount(), 15u);
  EXPECT_EQ(table.columnCount(), 4u);
  const auto& commands = menuCommands();
  const auto entry = std::find_if(commands.begin(), commands.end(), [](const MenuEntry& e) { return e.label == "切换视图"; });
  // Must stop the test here, since the next line dereferences entry.
  ASSERT_NE(entry, commands.end());
  EXPECT_EQ(entry->handOver, HandOver::Read);
}

}  // namespace menu_commands_test
}  // namespace veltora::workbench
