#include "basicstats/primitives/count_statistics.h"
#include "basicstats/primitives/counting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace counting_test {

using table::Cell;
using table::Column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;

TEST(Counting, CountsDictionariesAndKeywordTest) {
  const Column harm = Column::fromCells({T("严重伤害"), T("死亡"), T("严重伤害"), M()});
  EXPECT_EQ(STAT_countpx(harm, T("严重伤害")), 2);
  EXPECT_EQ(STAT_countpx(harm, T("伤害")), 0);
  EXPECT_EQ(STAT_countpx(Column::fromCells({}), T("x")), 0);
  EXPECT_EQ(STAT_countpx(Column::fromCells({I(1), F(1.0), T("1")}), I(1)), 2);
  EXPECT_EQ(STAT_countnpx(Column::fromCells({T("A"), T("B"), T("C"), T("A")}), {T("A")}), 2);

  const Column letters = Column::fromCells({T("B"), T("A"), T("A"), M(), T("C")});
  EXPECT_EQ(table::textForm(STAT_countx(letters)), "{'A': 2, 'B': 1, 'C': 1}");
  EXPECT_EQ(table::textForm(STAT_countx(Column::fromCells({}))), "{}");
  EXPECT_EQ(STAT_get_max(letters), I(2));
  EXPECT_TRUE(STAT_get_max(Column::fromCells({M(), M()})).isMissing());

  EXPECT_EQ(STAT_judge_x("xyz", std::vector<std::string>{"q", "y"}), 1);
  EXPECT_EQ(STAT_judge_x("xyz", std::vector<std::string>{"q"}), std::nullopt);
  EXPECT_EQ(STAT_judge_x("xyz", std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(STAT_judge_x("xyz", std::vector<std::string>{""}), 1);
  EXPECT_EQ(STAT_judge_x("头痛发热", std::string("咳热")), 1);  // every character an item
  EXPECT_EQ(STAT_judge_x("x.z", std::vector<std::string>{"x.."}), std::nullopt);  // no pattern syntax
}

TEST(CountStatistics, FrequencyListsOfColumns) {
  const struct {
    const char* name;
    std::vector<Cell> cells;
    double mean, deviation, bound;  // NaN: missing
  } cases[] = {
      {"2 and 1", {T("A"), T("A"), T("B")}, 1.5, 0.71, 7.85},
      {"one value 4 times", {T("A"), T("A"), T("A"), T("A")}, 4, NAN, NAN},
      {"all equal", {T("A"), T("A"), T("A"), T("B"), T("B"), T("B")}, 3, 0, NAN},
      {"empty", {}, NAN, NAN, NAN},
      {"all missing", {M(), M()}, NAN, NAN, NAN},
  };
  const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (const auto& c : cases) {
    const Column column = Column::fromCells(c.cells);
    EXPECT_PRED2(same, STAT_get_mean(column), c.mean) << c.name;
    EXPECT_PRED2(same, STAT_get_std(column), c.deviation) << c.name;
    EXPECT_PRED2(same, STAT_get_95ci(column), c.bound) << c.name;
  }
}

TEST(CountStatistics, DictionaryTriplesAndParsing) {
  StatisticsTriple triple = STAT_get_mean_std_ci(T("{'a': 2, 'b': 4}"), 1);
  EXPECT_EQ(triple.mean, 3);
  EXPECT_EQ(triple.std, 1.41);
  EXPECT_NEAR(triple.upper95, 15.7062047, 1e-7);
  triple = STAT_get_mean_std_ci(Cell::map({{T("a"), I(2)}, {T("b"), I(4)}}), 2);
  EXPECT_EQ(triple.mean, 1.5);
  EXPECT_EQ(triple.std, 0.71);
  EXPECT_NEAR(triple.upper95, 7.8531024, 1e-7);
  EXPECT_THROW(STAT_get_mean_std_ci(T("{'a': 'x'}"), 1), Error);

  const table::Table empty = TOOLS_strdict_to_pd("{}");
  EXPECT_EQ(empty.names(), (std::vector<std::string>{"index", "content"}));
  EXPECT_EQ(empty.rowCount(), 0u);
  for (const std::string bad : {"nan", "头痛", "__import__('os').system('x')", "{'a': len('x')}", "[1]"})
    EXPECT_THROW(TOOLS_strdict_to_pd(bad), Error) << bad;

  std::ostringstream console;
  const table::Table found = STAT_findx_value(T("{'A': 2, 1: 3, 'B': 1}"), T("A"), &console);
  EXPECT_EQ(testsupport::dump(found), (std::vector<std::string>{"index | content", "A | 2.0", "nan | nan", "nan | nan"}));
  // The console prints the counts as views show them: whole, the missing ones empty.
  EXPECT_EQ(console.str(), "   index  content\n0      A        2\n1    nan         \n2    nan         \n");
  // A number key never matches: it is compared with the text of `who`.
  const table::Table none = STAT_findx_value(T("{1: 3}"), I(1));
  EXPECT_TRUE(none.at(0, 0).isNa());
}

}  // namespace counting_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace counting_test {

// The value counts as a dictionary and the highest count, with missing cells, no cells, and numbers
// beside texts.
TEST(Counting, DictionaryAndHighestCountOfEachKindOfColumn) {
  const struct {
    const char* name;
    std::vector<Cell> cells;
    const char* dictionary;
    Cell maximum;
  } cases[] = {
      {"A, B, A, missing", {T("A"), T("B"), T("A"), M()}, "{'A': 2, 'B': 1}", I(2)},
      {"A, B, A", {T("A"), T("B"), T("A")}, "{'A': 2, 'B': 1}", I(2)},
      {"empty", {}, "{}", M()},
      {"all missing", {M(), M(), M()}, "{}", M()},
      // A number key stands bare, a text key quoted; 1 and 1.0 are one value, the text 1 another.
      {"numbers and texts", {I(1), F(1.0), T("1")}, "{1: 2, '1': 1}", I(2)},
  };
  for (const auto& c : cases) {
    const Column column = Column::fromCells(c.cells);
    EXPECT_EQ(table::textForm(STAT_countx(column)), c.dictionary) << c.name;
    const Cell maximum = STAT_get_max(column);
    EXPECT_EQ(maximum.isMissing(), c.maximum.isMissing()) << c.name;
    if (!c.maximum.isMissing()) {
      EXPECT_EQ(maximum, c.maximum) << c.name;
    }
  }
}

// Below 30 distinct values the bound takes Student's t with n − 1 degrees of freedom, from 30 the
// normal quantile 1.959964. One value occurs 10 times, every other once.
TEST(CountStatistics, QuantileSwitchBetweenTwentyNineAndThirtyValues) {
  const struct {
    int distinct;
    double mean, deviation, bound;
  } cases[] = {
      {29, 1.31, 1.67, 1.95},  // t with 28 degrees of freedom; the normal quantile would give 1.92
      {30, 1.3, 1.64, 1.89},   // the normal quantile; t with 29 degrees of freedom would give 1.91
  };
  for (const auto& c : cases) {
    std::vector<Cell> cells(10, T("v0"));
    for (int value = 1; value < c.distinct; ++value) cells.push_back(T("v" + std::to_string(value)));
    const Column column = Column::fromCells(cells);
    EXPECT_EQ(STAT_get_mean(column), c.mean) << c.distinct;
    EXPECT_EQ(STAT_get_std(column), c.deviation) << c.distinct;
    EXPECT_EQ(STAT_get_95ci(column), c.bound) << c.distinct;
  }
}

TEST(CountStatistics, FindValueOfAnAbsentKeyEmptiesEveryRow) {
  const table::Table none = STAT_findx_value(T("{'A': 2, 'B': 1}"), T("C"));
  ASSERT_EQ(none.rowCount(), 2u);
  for (size_t row = 0; row < none.rowCount(); ++row) {
    EXPECT_TRUE(none.at(row, 0).isNa());
    EXPECT_TRUE(none.at(row, 1).isNa());
  }
}

}  // namespace counting_test
}  // namespace veltora::basicstats
