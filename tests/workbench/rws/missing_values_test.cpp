/*
 * Builds small tables in memory, runs the missing-value summary on them and compares the results
 * as text. The summary holds one row per input column, in input order, so summary row i describes
 * input column i. The tag checks rely on that order to pair each tag with its column name.
 */
#include "workbench/rws/missing_values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/table/cell.h"
#include "core/text/pyliteral.h"

namespace veltora::workbench::rws {
namespace missing_values_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

Texts texts(const Table& t, const std::string& name) {
  Texts out;
  for (std::size_t row = 0; row < t.rowCount(); ++row) out.push_back(t.text(row, t.position(name)));
  return out;
}

TEST(MissingValues, CountsRatiosAndTagsPerColumnInOrder) {
  Table t(3);
  t.append("B", Column::float64s({1, NAN, 3}));
  t.append("A", Column::fromCells({Cell(), Cell::text("x"), Cell()}));
  // Empty and blank texts are values and count 0 missing, while the next column counts Cell() and
  // Cell::none() alike, 3 of 3.
  t.append("空文本", Column::texts({"", "", " "}));
  t.append("患者's age", Column::fromCells({Cell(), Cell::none(), Cell()}));
  t.append("批号", Column::int64s({1, 2, 3}));
  const Table summary = RWS_summarize_missing_values(t);
  EXPECT_EQ(summary.names(), (Texts{"列名", "总行数", "空值行数", "空值比例", "报表类型"}));
  EXPECT_EQ(texts(summary, "列名"), (Texts{"B", "A", "空文本", "患者's age", "批号"}));
  EXPECT_EQ(texts(summary, "总行数"), (Texts{"3", "3", "3", "3", "3"}));
  EXPECT_EQ(texts(summary, "空值行数"), (Texts{"1", "2", "0", "3", "0"}));
  // Percentages rounded to two decimals: 1 of 3 gives 33.33, 2 of 3 gives 66.67.
  EXPECT_EQ(texts(summary, "空值比例"), (Texts{"33.33", "66.67", "0.0", "100.0", "0.0"}));
  const Texts tags = texts(summary, "报表类型");
  EXPECT_EQ(tags[4], "{'group_nan':['批号']}");
  EXPECT_EQ(tags[3], "{'group_nan':['患者\\'s age']}");
  // Every tag reads back as the literal of its column.
  for (std::size_t row = 0; row < tags.size(); ++row) {
    const text::PyValue parsed = text::parsePyLiteral(tags[row]);
    EXPECT_EQ(parsed.find("group_nan")->items().at(0).asStr(), t.name(row));
  }
  // The backslash is doubled, but the double quote stays bare because single quotes delimit the
  // literal; an apostrophe therefore needs its escape.
  EXPECT_EQ(groupNanTag("a\\b\"c"), "{'group_nan':['a\\\\b\"c']}");
  for (std::size_t row = 0; row < summary.rowCount(); ++row) EXPECT_EQ(table::textForm(summary.rowLabel(row)), std::to_string(row));
  EXPECT_EQ(t.columnCount(), 5u);
}

TEST(MissingValues, TableWithoutRowsHasMissingRatios) {
  Table t(0);
  t.append("x", Column::float64s({}));
  const Table summary = RWS_summarize_missing_values(t);
  ASSERT_EQ(summary.rowCount(), 1u);
  EXPECT_EQ(texts(summary, "总行数"), Texts{"0"});
  EXPECT_EQ(texts(summary, "空值行数"), Texts{"0"});
  // 0 missing out of 0 rows has no defined ratio, hence nan instead of 0.0.
  EXPECT_EQ(texts(summary, "空值比例"), Texts{"nan"});
  EXPECT_EQ(RWS_summarize_missing_values(Table()).rowCount(), 0u);
}

}  // namespace missing_values_test
}  // namespace veltora::workbench::rws
