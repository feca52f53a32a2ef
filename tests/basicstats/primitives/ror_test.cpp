/*
 * Checks the disproportionality measures computed from a two-by-two table: exposed rows with and
 * without a keyword (a, b), then the other rows likewise (c, d). STAT_PPR_ROR_1 counts the four
 * cells by searching a text column with the keyword as a pattern and reports rounded figures,
 * while STAT_PPR_ROR_0 turns four given counts into measures. The tests cover the arithmetic, the
 * handling of zero cells and the matching rules.
 */
#include "basicstats/primitives/ror.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace ror_test {

using table::Cell;
using table::Table;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// A table of `exposed` rows of product P and `others` rows of Q, the first `hitsExposed` and
// `hitsOthers` of which mention 头痛.
Table reports(int hitsExposed, int exposed, int hitsOthers, int others) {
  std::vector<Cell> product, text;
  for (int i = 0; i < exposed; ++i) {
    product.push_back(T("P"));
    text.push_back(T(i < hitsExposed ? "患者头痛" : "皮疹"));
  }
  for (int i = 0; i < others; ++i) {
    product.push_back(i == 0 ? M() : T("Q"));  // an empty exposure cell counts as not exposed
    text.push_back(T(i < hitsOthers ? "头痛，发热" : "恶心"));
  }
  return testsupport::makeTable({{"产品", product}, {"关键字查找列", text}});
}

// For 6, 24, 20, 400 the ror is (6/20) / (24/400) = 5.0 and the prr (6/30) / (20/420) = 4.2. A
// zero cell raises all four by one: 2, 0, 5, 100 is measured as 3, 1, 6, 101, so the ror is (3/6)
// / (1/101) = 50.5. The share and the printed cells keep the raw counts. Without any exposed hit
// the row is marked unmeasured and its measures stay 0.
TEST(Ror, MeasuresOfFilledTablesAndZeroCells) {
  const struct {
    int a, b, c, d;
    bool measured;
    double share, ror, rorLow, prr, prrLow, chiSquare;
    const char* cells;
  } cases[] = {
      {6, 24, 20, 400, true, 20.0, 5.0, 1.84, 4.2, 1.82, 11.94, "(6, 24, 20, 400)"},
      {2, 0, 5, 100, true, 100.0, 50.5, 4.54, 13.38, 5.11, 24.92, "(2, 0, 5, 100)"},
      {0, 10, 5, 100, false, 0.0, 0, 0, 0, 0, 0, "(0, 10, 5, 100)"},
      {0, 0, 5, 100, false, 0.0, 0, 0, 0, 0, 0, "(0, 0, 5, 100)"},
  };
  for (const auto& c : cases) {
    // The builder takes row totals, not cells, hence the sums a + b and c + d.
    const SignalRow row = STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", "头痛", reports(c.a, c.a + c.b, c.c, c.c + c.d));
    EXPECT_EQ(row.keyword, "头痛");
    EXPECT_EQ(row.frequency, c.a);
    EXPECT_EQ(row.measured, c.measured);
    EXPECT_EQ(row.share, c.share) << c.cells;
    EXPECT_EQ(row.ror, c.ror) << c.cells;
    EXPECT_EQ(row.rorLow, c.rorLow) << c.cells;
    EXPECT_EQ(row.prr, c.prr) << c.cells;
    EXPECT_EQ(row.prrLow, c.prrLow) << c.cells;
    EXPECT_EQ(row.chiSquare, c.chiSquare) << c.cells;
    EXPECT_EQ(row.cells, c.cells);
  }
  // The cells 0, 10, 5, 100 are measured as 1, 11, 6, 101.
  const RorMeasures raised = STAT_PPR_ROR_0(0, 10, 5, 100);
  EXPECT_DOUBLE_EQ(raised.ror, (1.0 / 6.0) / (11.0 / 101.0));
}

TEST(Ror, MatchingIsACaseSensitivePatternSearchOfTextCells) {
  const Table table = testsupport::makeTable({
      {"产品", {T("P"), T("P"), T("P"), T("P"), T("Q")}},
      {"关键字查找列", {T("Headache"), T("headache"), T("皮疹"), I(5), T("rash")}},
  });
  EXPECT_EQ(STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", "headache", table).frequency, 1);
  EXPECT_EQ(STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", "Headache|皮疹", table).frequency, 2);
  EXPECT_EQ(STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", "5", table).frequency, 0);  // a number never matches
  // The numeric cell cannot match but is still an exposed row, so b is 4, not 3.
  EXPECT_EQ(STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", "rash", table).cells, "(0, 4, 1, 0)");
  EXPECT_THROW(STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", "(", table), Error);
  EXPECT_THROW(STAT_PPR_ROR_1("品种", T("P"), "关键字查找列", "x", table), Error);
  // A runaway pattern stops with an error instead of hanging.
  const Table hostile = testsupport::makeTable(
      {{"产品", {T("P")}}, {"关键字查找列", {T(std::string(40, 'a') + "!")}}});
  // The nested repetition can split forty letters in exponentially many ways before the final "!"
  // rules out a match.
  EXPECT_THROW(STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", "(a+)+$", hostile), Error);
}

}  // namespace ror_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace ror_test {

// A keyword is a pattern: its special characters match themselves only when escaped.
TEST(Ror, KeywordCharactersOfPatternsMatchLiterallyOnlyWhenEscaped) {
  const Table table = testsupport::makeTable({
      {"产品", {T("P"), T("P"), T("P")}},
      {"关键字查找列", {T("导管(断裂)"), T("导管断裂"), T("a+b")}},
  });
  const struct {
    const char* keyword;
    int64_t frequency;
  } cases[] = {{"导管(断裂)", 1}, {"导管\\(断裂\\)", 1}, {"a+b", 0}, {"a\\+b", 1}, {"断.", 2}, {"断\\.", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(STAT_PPR_ROR_1("产品", T("P"), "关键字查找列", c.keyword, table).frequency, c.frequency) << c.keyword;
}

}  // namespace ror_test
}  // namespace veltora::basicstats
