// The per-event chi-square and Fisher tests and the rank-sum test over small statistics tables.
#include "workbench/stattests/two_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/table/ops.h"

namespace veltora::workbench {
namespace two_group_test {

using table::Cell;
using table::Column;
using table::Table;

Table events(std::vector<std::string> names, std::vector<Cell> a, std::vector<Cell> b) {
  Table t;
  t.append("事件", Column::texts(names));
  t.append("A频次", Column::fromCells(a));
  t.append("B频次", Column::fromCells(b));
  return t;
}

std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& failure) {
    return failure.what();
  }
  return "(no error)";
}

TEST(ChiSquareFisher, EventRowsGetThirteenTestColumns) {
  const Table input = events({"头痛", "皮疹"}, {Cell::integer(10), Cell::integer(2)}, {Cell::integer(20), Cell::integer(0)});
  // The first row with the bases 100 and 100 (A's typed as text).
  const Table first = TOOLS_drug_reaction_CH2(input.filter({1, 0}), "A频次", "B频次", Cell::text("100"), Cell::integer(100));
  const std::vector<std::string> expectedNames = {"事件", "A频次", "B频次", "chi2", "chi2_p", "chi2_dof", "chi2_exp",
                                                  "Fix_chi2", "Fix_p", "Fix_dof", "Fix_exp", "fisher_oddsratio",
                                                  "fisher_p_value", "less_than_5_count", "percent_less_than_5",
                                                  "min_expected_count"};
  EXPECT_EQ(first.names(), expectedNames);
  EXPECT_NEAR(first.at(0, "chi2").asFloat(), 3.9216, 5e-5);
  EXPECT_NEAR(first.at(0, "chi2_p").asFloat(), 0.0477, 5e-5);
  EXPECT_EQ(first.at(0, "chi2_dof"), Cell::integer(1));
  EXPECT_EQ(first.text(0, first.position("chi2_exp")), "[[15.0, 85.0], [15.0, 85.0]]");
  EXPECT_EQ(first.text(0, first.position("Fix_exp")), "[[15.0, 85.0], [15.0, 85.0]]");
  EXPECT_NEAR(first.at(0, "Fix_chi2").asFloat(), 3.1765, 5e-5);
  EXPECT_NEAR(first.at(0, "Fix_p").asFloat(), 0.0747, 5e-5);
  EXPECT_NEAR(first.at(0, "fisher_oddsratio").asFloat(), 0.4444, 5e-5);
  EXPECT_NEAR(first.at(0, "fisher_p_value").asFloat(), 0.0734, 5e-5);
  EXPECT_EQ(first.text(0, first.position("less_than_5_count")), "0");
  EXPECT_EQ(first.text(0, first.position("percent_less_than_5")), "0.0");
  EXPECT_EQ(first.text(0, first.position("min_expected_count")), "15.0");

  // Frequencies 2 and 0 with bases 10 and 10, under the input's own row label.
  const Table second = TOOLS_drug_reaction_CH2(input.filter({0, 1}), "A频次", "B频次", Cell::text(" 10 "), Cell::text("１０"));
  EXPECT_EQ(second.text(0, 0), "皮疹");
  EXPECT_EQ(table::textForm(second.rowLabel(0)), "1");
  EXPECT_NEAR(second.at(0, "chi2").asFloat(), 2.2222, 5e-5);
  EXPECT_NEAR(second.at(0, "chi2_p").asFloat(), 0.1360, 5e-5);
  EXPECT_NEAR(second.at(0, "Fix_chi2").asFloat(), 0.5556, 5e-5);
  EXPECT_NEAR(second.at(0, "Fix_p").asFloat(), 0.4561, 5e-5);
  EXPECT_EQ(second.text(0, second.position("fisher_oddsratio")), "inf");
  EXPECT_NEAR(second.at(0, "fisher_p_value").asFloat(), 0.4737, 5e-5);
  EXPECT_EQ(second.text(0, second.position("less_than_5_count")), "2");
  EXPECT_EQ(second.text(0, second.position("percent_less_than_5")), "50.0");
  EXPECT_EQ(second.text(0, second.position("min_expected_count")), "1.0");
  EXPECT_EQ(second.text(0, second.position("chi2_exp")), "[[1.0, 9.0], [1.0, 9.0]]");
}

TEST(ChiSquareFisher, BaseCountReadings) {
  struct Case {
    Cell base;
    bool accepted;
  };
  const Case cases[] = {
      {Cell::text("1000"), true},     {Cell::text("  1000  "), true}, {Cell::text("１０００"), true},
      {Cell::integer(1000), true},    {Cell::number(1000.7), true},   {Cell::text("+1000"), true},
      {Cell::text("1000.0"), false},  {Cell::text("1,000"), false},   {Cell::text(""), false},
      {Cell::text("千"), false},      {Cell::missing(), false},     {Cell::number(1e19), false},
      {Cell::number(-1e300), false},
  };
  const Table input = events({"头痛"}, {Cell::integer(10)}, {Cell::integer(20)});
  for (const Case& c : cases) {
    const std::string error = errorOf([&] { TOOLS_drug_reaction_CH2(input, "A频次", "B频次", c.base, Cell::integer(1000)); });
    EXPECT_EQ(error == "(no error)", c.accepted) << table::textForm(c.base) << ": " << error;
    if (!c.accepted) {
      EXPECT_EQ(error, kBaseCountMessage);
    }
  }
  // A base column: its first row serves every row; a missing or empty first cell is refused.
  Table withBase = events({"头痛", "皮疹", "恶心"}, {Cell::integer(10), Cell::integer(5), Cell::integer(1)},
                          {Cell::integer(20), Cell::integer(3), Cell::integer(2)});
  withBase.append("基数", Column::int64s({1000, 2000, 3000}));
  const Table result = TOOLS_drug_reaction_CH2(withBase, "A频次", "B频次", Cell::text("基数"), Cell::text("基数"));
  const Table fixed = TOOLS_drug_reaction_CH2(withBase, "A频次", "B频次", Cell::integer(1000), Cell::integer(1000));
  for (std::size_t row = 0; row < 3; ++row)
    EXPECT_EQ(result.at(row, "fisher_p_value").asFloat(), fixed.at(row, "fisher_p_value").asFloat());
  // A first cell that is empty or missing is refused, even with numbers below it.
  for (const Cell& first : {Cell::text(""), Cell::missing()}) {
    withBase.replace(3, Column::fromCells({first, Cell::integer(5), Cell::integer(6)}));
    EXPECT_EQ(errorOf([&] { TOOLS_drug_reaction_CH2(withBase, "A频次", "B频次", Cell::text("基数"), Cell::integer(9)); }),
              kBaseCountMessage);
  }
  // A base column of a table without rows has no first row: a different error.
  const std::string noRow = errorOf([&] {
    TOOLS_drug_reaction_CH2(withBase.filter({0, 0, 0}), "A频次", "B频次", Cell::text("基数"), Cell::integer(9));
  });
  EXPECT_NE(noRow, kBaseCountMessage);
  EXPECT_NE(noRow, "(no error)");
}

TEST(ChiSquareFisher, MissingCellsAndRefusedRows) {
  // Missing frequencies count 0, a decimal frequency is truncated, other missing cells show 0.
  const Table input = events({"头痛", "皮疹"}, {Cell::number(3.7), Cell::missing()}, {Cell::integer(4), Cell::integer(6)});
  Table withNote = input;
  withNote.append("备注", Column::fromCells({Cell::missing(), Cell::text("x")}));
  const Table out = TOOLS_drug_reaction_CH2(withNote, "A频次", "B频次", Cell::integer(50), Cell::integer(50));
  EXPECT_EQ(out.text(0, 1), "3");
  EXPECT_EQ(out.text(1, 1), "0");
  EXPECT_EQ(out.text(0, 3), "0");
  EXPECT_EQ(input.text(1, 1), "nan");  // the input is untouched

  EXPECT_EQ(errorOf([&] { TOOLS_drug_reaction_CH2(input, "X", "B频次", Cell::integer(9), Cell::integer(9)); }),
            kFrequencyColumnMessage);
  EXPECT_EQ(errorOf([&] { TOOLS_drug_reaction_CH2(input, "X", "Y", Cell::integer(9), Cell::integer(9)); }),
            kFrequencyColumnMessage);
  // A zero margin (no event in either object) and a frequency above its base: refused as a whole,
  // naming the row as the tab shows it (its place from 1, its event) and its cells, also where a
  // sort left the rows' labels in another order.
  const Table zero = events({"头痛", "皮疹"}, {Cell::integer(3), Cell::integer(0)}, {Cell::integer(4), Cell::integer(0)});
  EXPECT_EQ(errorOf([&] { TOOLS_drug_reaction_CH2(zero, "A频次", "B频次", Cell::integer(50), Cell::integer(50)); }),
            "第 2 行的四格表 [[0, 50], [0, 50]] 无法检验（有一行或一列的合计为 0）。");
  EXPECT_EQ(errorOf([&] { TOOLS_drug_reaction_CH2(zero, "A频次", "B频次", Cell::integer(3), Cell::integer(3), "事件"); }),
            "第 1 行（头痛）的四格表 [[3, 0], [4, -1]] 无法检验（有小于 0 的计数）。");
  const Table sorted = table::sortBy(events({"头痛", "皮疹", "合计"}, {Cell::integer(1), Cell::integer(2), Cell::integer(60)},
                                            {Cell::integer(1), Cell::integer(2), Cell::integer(3)}),
                                     {{"A频次", false}});
  ASSERT_EQ(table::textForm(sorted.rowLabel(0)), "2");
  EXPECT_EQ(errorOf([&] { TOOLS_drug_reaction_CH2(sorted, "A频次", "B频次", Cell::integer(50), Cell::integer(50), "事件"); }),
            "第 1 行（合计）的四格表 [[60, -10], [3, 47]] 无法检验（有小于 0 的计数）。");
  // A frequency beyond 64 bits is no whole number the test can count.
  const Table huge = events({"头痛"}, {Cell::number(1e19)}, {Cell::integer(4)});
  EXPECT_EQ(errorOf([&] { TOOLS_drug_reaction_CH2(huge, "A频次", "B频次", Cell::integer(50), Cell::integer(50)); }),
            "列“A频次”中的“1e+19”不是整数");
  // An empty text frequency fails its conversion.
  const Table blank = events({"头痛"}, {Cell::text("")}, {Cell::integer(4)});
  EXPECT_NE(errorOf([&] { TOOLS_drug_reaction_CH2(blank, "A频次", "B频次", Cell::integer(50), Cell::integer(50)); }),
            "(no error)");
  // No rows, numeric bases: the thirteen columns, empty.
  const Table none = TOOLS_drug_reaction_CH2(input.filter({0, 0}), "A频次", "B频次", Cell::integer(5), Cell::integer(5));
  EXPECT_EQ(none.columnCount(), 16u);
  EXPECT_EQ(none.rowCount(), 0u);
}

std::vector<Cell> ints(std::initializer_list<int64_t> values) {
  std::vector<Cell> out;
  for (int64_t v : values) out.push_back(Cell::integer(v));
  return out;
}

TEST(RankSum, StatisticAndPOfSamplesWithAndWithoutTies) {
  struct Case {
    std::vector<Cell> a, b;
    double U, p;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // P of the samples with ties as scipy.stats.ranksums (1.10) gives it: average ranks, no tie
  // correction of the variance.
  const std::vector<Cell> halves = {Cell::number(1.5), Cell::number(2.5), Cell::number(2.5)};
  const std::vector<Cell> mixed = {Cell::number(2.5), Cell::number(0.5), Cell::integer(7), Cell::integer(7),
                                   Cell::integer(7)};
  const Case cases[] = {
      {ints({1, 2, 3}), ints({4, 5, 6}), 6, 0.049535},
      {ints({3, 5, 7}), ints({2, 4}), 4, 0.24821},
      // Tied values take their average rank: equal samples give P 1, and the order does not matter.
      {ints({0, 0, 0}), ints({0, 0, 0}), 10.5, 1.0},
      {ints({0, 0, 1, 2}), ints({0, 1, 1, 3}), 16, 0.5637028616507731},
      {ints({0, 1, 1, 3}), ints({0, 0, 1, 2}), 16, 0.5637028616507731},
      {ints({1, 2, 2, 3, 3, 3}), ints({2, 3, 4, 4}), 26.5, 0.16580656019401352},
      {ints({5, 5, 5, 5, 1}), ints({5, 5}), 9, 0.6985353583033387},
      {halves, mixed, 10, 0.2967175263220605},
      {ints({}), ints({1, 2}), 0, nan},
      {ints({}), ints({}), 0, nan},
  };
  for (const Case& c : cases) {
    const RankSumResult r = TOOLS_rank_sum_test_cout(c.a, c.b);
    EXPECT_EQ(r.U, c.U);
    if (std::isnan(c.p)) {
      EXPECT_TRUE(std::isnan(r.p_value));
    } else {
      // Values known to five digits match within their rounding, scipy's to the last bits.
      EXPECT_NEAR(r.p_value, c.p, c.p == 0.049535 || c.p == 0.24821 ? 5e-6 : 1e-14);
    }
  }
  // Texts order by code point; texts with numbers cannot be ordered.
  EXPECT_EQ(TOOLS_rank_sum_test_cout({Cell::text("b"), Cell::text("a")}, {Cell::text("c")}).U, 3);
  EXPECT_THROW(TOOLS_rank_sum_test_cout({Cell::text("b")}, ints({1})), Error);
}

TEST(RankSum, ReportOfAStatisticsTable) {
  Table t;
  t.append("通用名称", Column::texts({"甲", "乙", "甲", "乙", "甲", "乙"}));
  t.append("年龄段", Column::texts({"青年", "青年", "中年", "中年", "老年", "老年"}));
  t.append("计数", Column::int64s({12, 4, 5, 5, 3, 6}));
  const auto report = rankSumReport(t, {"通用名称", "甲", "乙", "年龄段", "计数"});
  ASSERT_TRUE(report);
  // Pooled 12 5 3 | 4 5 6: ranks 6, 3.5, 1 | 2, 3.5, 5; sums 10.5 and 10.5.
  EXPECT_EQ(*report,
            "秩和检验结果：\n"
            "Values for 甲 in 年龄段: [12  5  3]\n"
            "Values for 乙 in 年龄段: [4 5 6]\n"
            "U:10.5\n"
            "P:1.0\n");
  const auto untied = rankSumReport(t, {"通用名称", "甲", "丙", "年龄段", "计数"});
  EXPECT_EQ(*untied, "秩和检验结果：\nValues for 甲 in 年龄段: [12  5  3]\nValues for 丙 in 年龄段: []\nU:0\nP:nan\n");
  // The same object twice: two equal samples; the value column may be the target column.
  EXPECT_NE(rankSumReport(t, {"通用名称", "甲", "甲", "年龄段", "计数"})->find("\nU:10.5\nP:1.0\n"), std::string::npos);
  EXPECT_EQ(*rankSumReport(t, {"通用名称", "甲", "乙", "年龄段", "年龄段"}),
            "秩和检验结果：\n"
            "Values for 甲 in 年龄段: [青年 中年 老年]\n"
            "Values for 乙 in 年龄段: [青年 中年 老年]\n"
            "U:10.5\n"
            "P:1.0\n");
  EXPECT_FALSE(rankSumReport(t, {"通用名称", "甲", "乙", "通用名称", "计数"}));
  EXPECT_FALSE(rankSumReport(t, {"", "", "", "", ""}));
  EXPECT_THROW(rankSumReport(t, {"通用名称", "甲", "乙", "无此列", "计数"}), Error);
}

TEST(RankSum, ObjectChoicesAreSortedTextForms) {
  Table t;
  t.append("n", Column::int64s({10, 2, 2, 1}));
  t.append("f", Column::float64s({2.5, std::nan(""), 1.0, 2.5}));
  t.append("s", Column::texts({"乙", "甲", "B", "a"}));
  t.append("gap", Column::fromCells({Cell::text("x"), Cell::missing(), Cell::text("y"), Cell::text("x")}));
  EXPECT_EQ(objectChoices(t, "n"), (std::vector<std::string>{"1", "2", "10"}));
  EXPECT_EQ(objectChoices(t, "f"), (std::vector<std::string>{"1.0", "2.5", "nan"}));
  EXPECT_EQ(objectChoices(t, "s"), (std::vector<std::string>{"B", "a", "乙", "甲"}));
  EXPECT_THROW(objectChoices(t, "gap"), Error);
}

TEST(HelpTexts, LinesAsTheConsoleShowsThem) {
  const std::string chi = chiSquareHelpText();
  EXPECT_EQ(std::count(chi.begin(), chi.end(), '\n'), 19);
  EXPECT_EQ(chi.substr(0, 52), "\n    " + std::string(46, '*') + "\n");
  EXPECT_NE(chi.find("\n    注意：\n"), std::string::npos);
  EXPECT_EQ(chi.substr(chi.size() - 6), "\n    \n");
  const std::string rank = rankSumHelpText();
  EXPECT_EQ(std::count(rank.begin(), rank.end(), '\n'), 20);
  EXPECT_EQ(rank.substr(0, 52), "\n    " + std::string(46, '*') + "\n");
  EXPECT_NE(rank.find("\n    秩和检验工具\n\n    功能：\n"), std::string::npos);
  EXPECT_EQ(rank.substr(rank.size() - 7), "*\n    \n");
}

}  // namespace two_group_test
}  // namespace veltora::workbench
