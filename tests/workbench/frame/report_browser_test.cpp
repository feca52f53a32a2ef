/*
 * Checks the index ReportBrowserModel builds over a code column: the distinct codes in order of
 * first appearance, each with its row numbers. A code leads through find() to a position valid for
 * both codes() and rowsOf(), while recordTextOf() takes the code itself and prints its rows. A
 * small table covers mixed and missing codes, and a large one compares the index with a plain
 * scan.
 */
#include "workbench/frame/report_browser.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace report_browser_test {

using testsupport::I;
using testsupport::T;
using testsupport::make;

using table::Cell;
using table::Column;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;
using Rows = std::vector<uint32_t>;

// A default-constructed cell serves as the missing value.
const Cell NA;

// Copies the span into a vector so that it can be compared with an expected list.
Rows rows(const ReportBrowserModel& model, size_t index) {
  const auto span = model.rowsOf(index);
  return Rows(span.begin(), span.end());
}

const std::string kSeparator(63, '#');

TEST(ReportBrowser, CodesInOrderOfFirstRowWithAnIndexOfTheirRows) {
  // Codes of mixed kinds: the number 1 and the text 1 are one code, missing codes read nan.
  const ReportBrowserModel model(make({{"报告编码", {T("B2"), I(1), T("A1"), NA, T("1"), T("B2"), NA}},
                                       {"值", {T("x"), T("y"), NA, T("z"), T("w"), T("v"), T("u")}}}),
                                 "报告编码");
  EXPECT_EQ(model.codes(), (Texts{"B2", "1", "A1", "nan"}));
  const struct {
    const char* code;
    Rows rows;
  } cases[] = {{"B2", {0, 5}}, {"1", {1, 4}}, {"A1", {2}}, {"nan", {3, 6}}};
  for (const auto& c : cases) {
    const std::optional<size_t> index = model.find(c.code);
    ASSERT_TRUE(index.has_value()) << c.code;
    EXPECT_EQ(model.codes()[*index], c.code);
    EXPECT_EQ(rows(model, *index), c.rows) << c.code;
  }
  EXPECT_FALSE(model.find("C3").has_value());
  // The model's table holds the code column as text, although numbers and missing cells went in.
  EXPECT_EQ(model.table().column("报告编码").type(), table::ColumnType::Text);

  // Each row: its column lines, an empty line and 63 "#"; a missing value reads nan.
  EXPECT_EQ(model.recordTextOf("A1"), "报告编码: A1\n值: nan\n\n" + kSeparator + "\n");
  // Code 1 stands in rows 1 and 4, so its two records follow each other in row order.
  EXPECT_EQ(model.recordTextOf("1"),
            "报告编码: 1\n值: y\n\n" + kSeparator + "\n" + "报告编码: 1\n值: w\n\n" + kSeparator + "\n");
  // An unknown code gives a message text instead of an error.
  EXPECT_EQ(model.recordTextOf("C3"), "未找到匹配的报告编码。\n");
}

TEST(ReportBrowser, EmptyTablesAndUnknownColumns) {
  const ReportBrowserModel empty(make({{"报告编码", {}}}), "报告编码");
  EXPECT_TRUE(empty.codes().empty());
  try {
    ReportBrowserModel(make({{"报告编码", {T("a")}}}), "列名");
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("列名"), std::string::npos);
  }
}

TEST(ReportBrowser, ManyRowsIndexMatchesAScan) {
  // A sorted or shuffled table keeps the order of first appearance; the index agrees with a scan.
  std::vector<std::string> codes;
  // 613 is prime and does not divide 7919, so the first 613 rows hit each code once, in unsorted
  // order: C0, C563, C513 and so on. Over 5000 rows each code then occurs 8 or 9 times.
  for (int row = 0; row < 5000; ++row) codes.push_back("C" + std::to_string((row * 7919) % 613));
  Table df;
  df.append("编码", Column::texts(codes));
  const ReportBrowserModel model(df, "编码");
  ASSERT_EQ(model.codes().size(), 613u);
  EXPECT_EQ(model.codes()[0], codes[0]);
  // Each check scans all rows, so a step of 37 samples 17 of the 613 codes.
  for (size_t index = 0; index < model.codes().size(); index += 37) {
    Rows expected;
    for (uint32_t row = 0; row < codes.size(); ++row)
      if (codes[row] == model.codes()[index]) expected.push_back(row);
    EXPECT_EQ(rows(model, index), expected);
  }
}

}  // namespace report_browser_test
}  // namespace veltora::workbench
