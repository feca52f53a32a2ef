#include "workbench/signals/signal_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "tests/workbench/signals/helpers.h"
#include "workbench/signals/measures.h"

namespace veltora::workbench {
namespace signal_table_test {

using table::Column;
using table::Table;
using namespace testing;

// One report row; a missing value is nullopt.
struct Row {
  std::optional<std::string> code, product, pt, soc;
};

Column textColumn(const std::vector<std::optional<std::string>>& values) {
  table::TextColumnBuilder b;
  for (const auto& v : values) {
    if (v) {
      b.append(*v);
    } else {
      b.appendMissing();
    }
  }
  return b.finish();
}

Table reports(const std::vector<Row>& rows) {
  std::vector<std::optional<std::string>> code, product, pt, soc;
  for (const Row& r : rows) {
    code.push_back(r.code);
    product.push_back(r.product);
    pt.push_back(r.pt);
    soc.push_back(r.soc);
  }
  Table t(rows.size());
  t.append("报告编码", textColumn(code));
  t.append("产品 (名称)", textColumn(product));
  t.append("PT", textColumn(pt));
  t.append("SOC", textColumn(soc));
  return t;
}

// `n` reports of one row each, with fresh codes.
void addReports(std::vector<Row>& rows, int n, const std::string& product, const std::string& pt,
                const std::string& soc = "胃肠系统疾病") {
  for (int i = 0; i < n; ++i) rows.push_back({"R" + std::to_string(rows.size()), product, pt, soc});
}

// A product X with the 2x2 counts (a, b, c, d) for the event 恶心 against one other product Y.
std::vector<Row> twoByTwo(int a, int b, int c, int d) {
  std::vector<Row> rows;
  addReports(rows, a, "X", "恶心");
  addReports(rows, b, "X", "皮疹", "皮肤");
  addReports(rows, c, "Y", "恶心");
  addReports(rows, d, "Y", "皮疹", "皮肤");
  return rows;
}

const std::string kTarget = "产品 (名称)";

SignalTable run(const Table& df, const std::vector<std::string>& criteria, const std::string& display = "详细表",
                const std::string& count = "nunique", const std::string& extra = "SOC") {
  return TOOLS_ROR_from_df(df, kTarget, "PT", extra, "报告编码", criteria, display, count);
}

// The row of a target and event; fails the test when there is none.
size_t rowOf(const Table& t, const std::string& target, const std::string& pt) {
  for (size_t r = 0; r < t.rowCount(); ++r)
    if (text(t, r, kTarget) == target && text(t, r, "PT") == pt) return r;
  ADD_FAILURE() << "no row " << target << " " << pt;
  return 0;
}

std::vector<int64_t> abcd(const Table& t, size_t row) {
  return {t.at(row, "a").asInt(), t.at(row, "b").asInt(), t.at(row, "c").asInt(), t.at(row, "d").asInt()};
}

TEST(SignalTable, TotalsOfOneCombination) {
  // Target X: 10 reports, 3 of them with 恶心; 恶心 in 4 reports; 100 reports in all.
  std::vector<Row> rows;
  addReports(rows, 3, "X", "恶心");
  addReports(rows, 7, "X", "头痛", "神经系统疾病");
  addReports(rows, 1, "Y", "恶心");
  addReports(rows, 89, "Y", "头痛", "神经系统疾病");
  const SignalTable s = run(reports(rows), {});
  ASSERT_EQ(s.table.rowCount(), 4u);
  // Ascending target, category, event: (X, 神经…, 头痛) sorts before (X, 胃肠…, 恶心) by code point.
  EXPECT_EQ(text(s.table, 0, kTarget), "X");
  EXPECT_EQ(text(s.table, 0, "PT"), "头痛");
  EXPECT_EQ(text(s.table, 1, "PT"), "恶心");
  EXPECT_EQ(text(s.table, 2, kTarget), "Y");
  EXPECT_EQ(abcd(s.table, 1), (std::vector<int64_t>{3, 7, 1, 89}));
  EXPECT_FALSE(s.table.has("Any_signal"));
  EXPECT_FALSE(s.table.has("信号判断标准"));
  EXPECT_EQ(s.table.names().back(), "报表类型");
  EXPECT_EQ(text(s.table, 0, "报表类型"), "{'grouped':['产品 (名称)', 'PT', 'SOC']}");
}

TEST(SignalTable, TagQuotesColumnNamesAsLiterals) {
  const Table df = reports(twoByTwo(3, 2, 4, 20)).rename({{"PT", "O'Neil 术语"}, {"SOC", "分类\\名"}});
  const SignalTable s = TOOLS_ROR_from_df(df, kTarget, "O'Neil 术语", "分类\\名", "报告编码", {}, "详细表", "nunique");
  EXPECT_EQ(text(s.table, 0, "报表类型"), "{'grouped':['产品 (名称)', \"O'Neil 术语\", '分类\\\\名']}");
}

TEST(SignalTable, EmptyCategoryColumnWorksOnACopy) {
  Table df = reports(twoByTwo(3, 2, 4, 20));
  const SignalTable s = run(df, {}, "详细表", "nunique", "");
  EXPECT_FALSE(df.has("事件列分类"));  // the caller's table is not changed
  ASSERT_TRUE(s.source.has("事件列分类"));
  EXPECT_EQ(s.source.rowCount(), df.rowCount());
  EXPECT_EQ(text(s.source, 0, "事件列分类"), "无分类");
  EXPECT_EQ(std::vector<std::string>(s.table.names().begin(), s.table.names().begin() + 3),
            (std::vector<std::string>{kTarget, "事件列分类", "PT"}));
  EXPECT_EQ(text(s.table, 0, "报表类型"), "{'grouped':['产品 (名称)', 'PT', '事件列分类']}");
  const SignalTable c = run(df, {}, "对比表", "nunique", "");
  EXPECT_EQ(text(c.table, 0, "事件列分类"), "无分类");
  EXPECT_EQ(text(c.table, 0, "报表类型"), "{'grouped':['事件列分类', 'PT']}");
}

TEST(SignalTable, CountModesAndMissingValues) {
  std::vector<Row> rows = {
      {"R1", "X", "恶心", "胃肠"}, {"R1", "X", "恶心", "胃肠"},  // one report on two rows
      {"R2", "X", "头痛", "神经"},
      {"R3", std::nullopt, "恶心", "胃肠"},                      // missing target
      {"R4", "Y", std::nullopt, "胃肠"},                          // missing event
      {std::nullopt, "X", "恶心", "胃肠"},                        // missing code
  };
  const Table df = reports(rows);
  struct Case {
    const char* mode;
    std::vector<int64_t> xNausea;  // a, b, c, d of (X, 胃肠, 恶心)
  };
  // Distinct: N = 4 codes (R3 with its missing target included); X has R1, R2; (胃肠, 恶心) has R1, R3.
  // Rows: N = the 4 rows of a target with a code (X 3, Y 1; R3's row without a target is none of
  // them); (胃肠, 恶心) has 3 rows, R3's among them.
  const std::vector<Case> cases = {
      {"nunique", {1, 1, 1, 1}},
      {"count", {2, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const SignalTable s = run(df, {}, "详细表", c.mode);
    ASSERT_EQ(s.table.rowCount(), 2u);  // (X, 神经, 头痛) and (X, 胃肠, 恶心); Y has no event
    EXPECT_EQ(text(s.table, 1, "PT"), "恶心");
    EXPECT_EQ(abcd(s.table, 1), c.xNausea);
    // d is never negative from rows with a missing target.
    for (size_t r = 0; r < s.table.rowCount(); ++r) EXPECT_GE(s.table.at(r, "d").asInt(), 0);
  }
}

TEST(SignalTable, CombinationWithOnlyMissingCodesHasZeroA) {
  const Table df = reports({{std::nullopt, "X", "恶心", "胃肠"}, {"R1", "Y", "恶心", "胃肠"}});
  const Table counts = countSignalPairs(df, kTarget, "SOC", "PT", "报告编码", CountMode::Distinct);
  ASSERT_EQ(counts.rowCount(), 2u);
  EXPECT_EQ(abcd(counts, 0), (std::vector<int64_t>{0, 0, 1, 0}));
}

// A report whose rows name the object under one event and the event under another object counts
// once in N but in both margins: the distinct mode keeps the resulting negative d.
TEST(SignalTable, DistinctModeCanGiveNegativeD) {
  const Table df = reports({{"R1", "X", "E1", "S"}, {"R1", "Y", "E2", "S"}, {"R2", "X", "E2", "S"}});
  const Table counts = countSignalPairs(df, kTarget, "SOC", "PT", "报告编码", CountMode::Distinct);
  ASSERT_EQ(counts.rowCount(), 3u);
  EXPECT_EQ(text(counts, 1, kTarget), "X");
  EXPECT_EQ(text(counts, 1, "PT"), "E2");
  EXPECT_EQ(abcd(counts, 1), (std::vector<int64_t>{1, 1, 1, -1}));
}

TEST(SignalTable, CriteriaKeepRowsMeetingAllOfThem) {
  std::vector<Row> rows = twoByTwo(10, 20, 30, 1000);
  addReports(rows, 2, "Z", "恶心");  // a = 2: never ROR, possibly MGPS
  const Table df = reports(rows);
  const SignalTable all = run(df, {});
  const SignalTable s = run(df, {"ROR", "MHRA", "MGPS"});
  EXPECT_EQ(text(s.table, 0, "信号判断标准"), "ROR (a>=3 & ROR_CI_95_low>1) & MGPS (a>=2 & MGPS_EB05>2)");
  const std::vector<std::string> tail(s.table.names().end() - 3, s.table.names().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Any_signal", "信号判断标准", "报表类型"}));
  ASSERT_GE(s.table.rowCount(), 1u);
  EXPECT_LT(s.table.rowCount(), all.table.rowCount());
  for (size_t r = 0; r < s.table.rowCount(); ++r) {
    EXPECT_GE(num(s.table, r, "a"), 3);
    EXPECT_GT(num(s.table, r, "ROR_CI_95_low"), 1);
    EXPECT_GT(num(s.table, r, "MGPS_EB05"), 2);
    EXPECT_TRUE(flag(s.table, r, "Any_signal"));
  }
  // Every row of the full table that meets both conditions is kept.
  size_t expected = 0;
  for (size_t r = 0; r < all.table.rowCount(); ++r)
    expected += num(all.table, r, "a") >= 3 && num(all.table, r, "ROR_CI_95_low") > 1 &&
                num(all.table, r, "MGPS_EB05") > 2;
  EXPECT_EQ(s.table.rowCount(), expected);

  // Only unknown names: nothing removed, no criteria columns.
  const SignalTable mhra = run(df, {"MHRA"});
  EXPECT_EQ(mhra.table.rowCount(), all.table.rowCount());
  EXPECT_FALSE(mhra.table.has("Any_signal"));
}

TEST(SignalTable, CriteriaReadTheRoundedLimits) {
  // ROR lower limit 1.0042: flagged, but shown as 1.0 and so not kept under "ROR".
  const SignalTable all = run(reports(twoByTwo(3, 1, 34, 113)), {});
  const size_t x = rowOf(all.table, "X", "恶心");
  EXPECT_EQ(abcd(all.table, x), (std::vector<int64_t>{3, 1, 34, 113}));
  EXPECT_EQ(num(all.table, x, "ROR_CI_95_low"), 1.0);
  EXPECT_TRUE(flag(all.table, x, "ROR_signal"));
  const SignalTable ror = run(reports(twoByTwo(3, 1, 34, 113)), {"ROR"});
  for (size_t r = 0; r < ror.table.rowCount(); ++r)
    EXPECT_NE(text(ror.table, r, "PT") + text(ror.table, r, kTarget), "恶心X");
  // a = 3 with a lower limit of 1.0069, shown as 1.01: kept under "ROR".
  const SignalTable kept = run(reports(twoByTwo(3, 1, 15, 52)), {"ROR"});
  const size_t three = rowOf(kept.table, "X", "恶心");
  EXPECT_EQ(abcd(kept.table, three), (std::vector<int64_t>{3, 1, 15, 52}));
  EXPECT_EQ(num(kept.table, three, "ROR_CI_95_low"), 1.01);
  // No pair meets the criteria: all columns, no rows.
  const SignalTable none = run(reports(twoByTwo(1, 1, 1, 1)), {"ROR", "PRR"});
  EXPECT_EQ(none.table.rowCount(), 0u);
  EXPECT_TRUE(none.table.has("信号判断标准"));
  EXPECT_TRUE(none.table.has("MGPS_signal"));
}

// a = 2 passes under "MGPS" where the prior fitted to all combinations lies far above 2 (twenty
// objects of two or three reports with an event each, beside 60 background reports), and never
// under the other three criteria.
TEST(SignalTable, TwoReportsCanPassUnderMgpsOnly) {
  std::vector<Row> rows;
  for (int object = 10; object < 30; ++object)
    addReports(rows, 2 + object % 2, "丙" + std::to_string(object), "E" + std::to_string(object));
  addReports(rows, 60, "乙", "F");
  const Table df = reports(rows);
  const SignalTable mgps = run(df, {"MGPS"});
  std::size_t pairsOfTwo = 0;
  for (size_t r = 0; r < mgps.table.rowCount(); ++r) pairsOfTwo += num(mgps.table, r, "a") == 2;
  EXPECT_EQ(pairsOfTwo, 10u);
  for (const char* other : {"ROR", "PRR", "BCPNN"}) {
    const SignalTable kept = run(df, {other});
    for (size_t r = 0; r < kept.table.rowCount(); ++r) EXPECT_GE(num(kept.table, r, "a"), 3) << other;
  }
}

TEST(SignalTable, ComparisonTable) {
  std::vector<Row> rows = twoByTwo(10, 20, 30, 1000);
  addReports(rows, 4, "Z", "头痛", "神经");
  const SignalTable c = run(reports(rows), {"MGPS"}, "对比表");
  const Table& t = c.table;
  for (const char* gone : {"PRR合计", "ROR合计", "BCPNN_IC合计", "MHRA_PRR合计", "MHRA_chisq合计", "MGPS_E合计",
                           "MGPS_EBGM合计", "MGPS_EB05合计", "MGPS_EB95合计", "信号判断标准"})
    EXPECT_FALSE(t.has(gone)) << gone;
  for (const char* kept : {"a合计", "ROR_CI_95_low合计", "Any_signal合计", "MGPS_signal合计", "aX", "RORX"})
    EXPECT_TRUE(t.has(kept)) << kept;
  EXPECT_EQ(text(t, t.rowCount() - 1, "SOC"), "合计");
  EXPECT_EQ(text(t, 0, "报表类型"), "{'grouped':['SOC', 'PT']}");
}

TEST(SignalTable, ComparisonOfAnEmptySignalTable) {
  const SignalTable c = run(reports(twoByTwo(1, 1, 1, 1)), {"ROR"}, "对比表");
  EXPECT_TRUE(c.table.has("报表类型") || c.table.rowCount() == 0);
  EXPECT_FALSE(c.table.has("ROR合计"));
}

TEST(SignalTable, Errors) {
  const Table df = reports(twoByTwo(3, 1, 2, 5));
  EXPECT_THROW(TOOLS_ROR_from_df(df, "无此列", "PT", "SOC", "报告编码", {}, "详细表", "nunique"), Error);
  EXPECT_THROW(TOOLS_ROR_from_df(df, kTarget, "PT", "PT", "报告编码", {}, "详细表", "nunique"), Error);
  EXPECT_THROW(TOOLS_ROR_from_df(df, kTarget, "PT", "SOC", kTarget, {}, "详细表", "nunique"), Error);
}

}  // namespace signal_table_test
}  // namespace veltora::workbench
