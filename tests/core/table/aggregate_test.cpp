/*
 * Checks grouping and its aggregations by two routes: groupBy over whole tables, and single
 * aggregators whose states take rows through consume, are joined by merge and read by finish. A
 * state is given only a row number; the values come from the column handed to makeAggregator. Most
 * results are compared by their text forms, so a whole 5 and a decimal 5.0 count as different. Two
 * tests draw tables from fixed seeds and compare groupBy with a second way to the same answer, a
 * std::map in one and a column held as cells in the other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "tests/core/table/helpers.h"

namespace veltora::table {
namespace aggregate_test {

using namespace testing;
using ::testing::ElementsAre;

// Runs the call and gives back the message of the Error it throws, or "no error" when it returns
// normally, so one EXPECT_EQ checks both that it fails and how. An exception of another type
// passes through and fails the test.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(GroupBy, DropsMissingKeysKeepsEmptyTextAndSortsKeys) {
  // The M() and N() keys drop the rows with v 2 and 6, while the empty text stays a key of its
  // own. Numbers sort before texts and by value, so 1.5 precedes 3. 乙 is met in the first and last
  // rows, giving the sum 1 + 9 = 10 and the size 2.
  const Table t = makeTable({{"k", {T("乙"), M(), T(""), I(3), T("甲"), N(), T("B"), F(1.5), T("乙")}},
                             {"v", {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9)}}});
  const Table g = groupBy(t, {"k"}, {{"v", Agg::Sum}, {"v", Agg::Size, "rows"}});
  EXPECT_THAT(g.names(), ElementsAre("k", "v", "rows"));
  EXPECT_THAT(texts(g, "k"), ElementsAre("1.5", "3", "", "B", "乙", "甲"));  // 乙 U+4E59 < 甲 U+7532
  EXPECT_THAT(texts(g, "v"), ElementsAre("8", "4", "3", "7", "10", "5"));
  EXPECT_THAT(texts(g, "rows"), ElementsAre("1", "1", "1", "1", "2", "1"));
}

TEST(GroupBy, SeveralKeysDropARowWithAnyMissingKey) {
  const Table t = makeTable({{"a", {T("x"), T("x"), T("y"), T("x"), M()}},
                             {"b", {I(2), I(1), I(1), M(), I(1)}},
                             {"v", {T("r1"), T("r2"), T("r3"), T("r4"), T("r5")}}});
  const Table g = groupBy(t, {"a", "b"}, {{"v", Agg::Count}});
  EXPECT_THAT(texts(g, "a"), ElementsAre("x", "x", "y"));
  // The missing cell in b makes the inferred column decimal, hence "1.0" and "2.0" although the
  // cells were built as whole numbers.
  EXPECT_THAT(texts(g, "b"), ElementsAre("1.0", "2.0", "1.0"));
  EXPECT_THAT(texts(g, "v"), ElementsAre("1", "1", "1"));
}

TEST(GroupBy, EveryAggregation) {
  const Table t = makeTable({{"g", {T("a"), T("a"), T("a"), T("a"), T("b")}},
                             {"x", {F(1), F(2), M(), F(6), M()}},
                             {"s", {T("p"), M(), T("q"), T("p"), T("z")}}});
  struct Case {
    AggSpec spec;
    std::vector<std::string> expected;
  };
  // Each expected pair is group a, then group b, whose only x is missing: its count and sum are 0
  // and the other numeric results are nan. Std divides by n - 1: for 1, 2, 6 the mean is 3, the
  // squares add up to 14, and √(14 / 2) = 2.6457513. Size, Unique and Join take the missing cell
  // into account, while Count, NUnique and ValueCounts skip it.
  const Case cases[] = {
      {{"x", Agg::Count}, {"3", "0"}},
      {{"x", Agg::Size, "x"}, {"4", "1"}},
      {{"s", Agg::NUnique}, {"2", "1"}},
      {{"x", Agg::Sum}, {"9.0", "0.0"}},
      {{"x", Agg::Mean}, {"3.0", "nan"}},
      {{"x", Agg::Median}, {"2.0", "nan"}},
      {{"x", Agg::Std}, {"2.6457513110645907", "nan"}},
      {{"x", Agg::Min}, {"1.0", "nan"}},
      {{"x", Agg::Max}, {"6.0", "nan"}},
      {{"s", Agg::Min}, {"p", "z"}},
      {{"s", Agg::Max}, {"q", "z"}},
      {{"s", Agg::First}, {"p", "z"}},
      {{"s", Agg::Unique}, {"['p', nan, 'q']", "['z']"}},
      {{"x", Agg::Join, "", ";"}, {"1.0;2.0;nan;6.0", "nan"}},
      {{"s", Agg::ValueCounts}, {"{'p': 2, 'q': 1}", "{'z': 1}"}},
  };
  // The result is looked up under the source column's name, which works because each case either
  // leaves the output name empty or repeats that name.
  for (const Case& c : cases)
    EXPECT_EQ(texts(groupBy(t, {"g"}, {c.spec}), c.spec.column), c.expected) << aggName(c.spec.kind);
}

TEST(GroupBy, SumOfWholeNumbersStaysWholeAndTextIsRefused) {
  const Table t = makeTable({{"g", {T("a"), T("a")}}, {"n", {I(2), I(3)}}, {"s", {T("x"), T("y")}}});
  EXPECT_THAT(texts(groupBy(t, {"g"}, {{"n", Agg::Sum}}), "n"), ElementsAre("5"));
  // The message names both the column and the aggregation, so sum and mean of the same text column
  // differ in one word.
  EXPECT_EQ(errorOf([&] { groupBy(t, {"g"}, {{"s", Agg::Sum}}); }), "列 's' 无法计算 sum：该列含有非数值的值");
  EXPECT_EQ(errorOf([&] { groupBy(t, {"g"}, {{"s", Agg::Mean}}); }), "列 's' 无法计算 mean：该列含有非数值的值");
  EXPECT_EQ(errorOf([&] { groupBy(t, {"nope"}, {{"s", Agg::Count}}); }), "列 'nope' 不存在");
  EXPECT_EQ(errorOf([&] { groupBy(t, {"g"}, {{"nope", Agg::Count}}); }), "列 'nope' 不存在");
}

TEST(GroupBy, EmptyTableGivesEmptyResultWithTheColumns) {
  // With every key missing no group is left, yet the result must still carry its columns so that
  // later lookups by name work.
  const Table t = makeTable({{"k", {M(), M()}}, {"v", {I(1), I(2)}}});
  const Table g = groupBy(t, {"k"}, {{"v", Agg::Count}});
  EXPECT_EQ(g.rowCount(), 0u);
  EXPECT_THAT(g.names(), ElementsAre("k", "v"));
}

// The rows are dealt out alternately: left gets a, a, c and right gets b, missing, b. Putting
// right's rows after left's would give Join "a|a|c|b|nan|b" instead of "a|b|a|nan|c|b", and Unique
// would list c before b. Merge therefore has to restore row order for the kinds whose result
// depends on it.
TEST(AggState, MergeGivesTheSameAsConsumingEverything) {
  const Column values = Column::fromCells({T("a"), T("b"), T("a"), M(), T("c"), T("b")});
  for (Agg kind : {Agg::Count, Agg::NUnique, Agg::Size, Agg::First, Agg::Unique, Agg::Min, Agg::Max,
                   Agg::ValueCounts, Agg::Join}) {
    const auto agg = makeAggregator({"v", kind, "", "|"}, values);
    auto whole = agg->newState(), left = agg->newState(), right = agg->newState();
    for (uint32_t r = 0; r < values.size(); ++r) {
      whole->consume(r);
      (r % 2 ? right : left)->consume(r);
    }
    left->merge(*right);
    EXPECT_EQ(textForm(left->finish()), textForm(whole->finish())) << aggName(kind);
  }
  // Here the split is into consecutive rows: 1, 4 and missing, 10, 2. The median shows that a
  // state must keep more than its own result: the halves have medians 2.5 and 6, but the whole has
  // 3. The tolerance allows for additions made in a different order.
  const Column numbers = Column::fromCells({F(1), F(4), M(), F(10), F(2)});
  for (Agg kind : {Agg::Sum, Agg::Mean, Agg::Median, Agg::Std}) {
    const auto agg = makeAggregator({"v", kind}, numbers);
    auto whole = agg->newState(), left = agg->newState(), right = agg->newState();
    for (uint32_t r = 0; r < numbers.size(); ++r) {
      whole->consume(r);
      (r < 2 ? left : right)->consume(r);
    }
    left->merge(*right);
    EXPECT_NEAR(left->finish().asFloat(), whole->finish().asFloat(), 1e-12) << aggName(kind);
  }
}

// The last cell, ";;", splits into three empty parts, and none of them may appear in the counts.
TEST(ValueCountsAgg, SplitsPartsAndKeepsFirstMetOrder) {
  // A;B, B, missing, A;B counted with a ";" splitter: A;B (2) then B (1) → A 2, B 3.
  const Column cells = Column::fromCells({T("A;B"), T("B"), M(), T("A;B"), T(";;")});
  AggSpec spec{"v", Agg::ValueCounts};
  spec.splitter = [](std::string_view text, std::vector<std::string>& parts) {
    size_t start = 0;
    // The loop runs one step past the last character so that the final part is pushed without a
    // closing ";". For "A;B" it pushes A at i = 1 and B at i = 3. The size test comes first, which
    // keeps text[i] within the text.
    for (size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || text[i] == ';') {
        parts.emplace_back(text.substr(start, i - start));
        start = i + 1;
      }
  };
  const auto agg = makeAggregator(spec, cells);
  auto state = agg->newState();
  for (uint32_t r = 0; r < cells.size(); ++r) state->consume(r);
  EXPECT_EQ(textForm(state->finish()), "{'A': 2, 'B': 3}");
  const Column numbers = Column::fromCells({I(1), T("x")});
  const auto badAgg = makeAggregator(spec, numbers);
  auto bad = badAgg->newState();
  // A number cannot be split, but consume has to accept the row quietly: it stands outside
  // EXPECT_THROW, and the Error is expected from finish.
  bad->consume(0);
  EXPECT_THROW(bad->finish(), Error);
}

TEST(ValueCounts, CountDescendingTiesInFirstSeenOrder) {
  const Table t = makeTable({{"v", {T("b"), T("a"), T("b"), T("c"), T("c"), T("a"), T("c"), M()}}});
  const Table vc = valueCounts(t, "v");
  EXPECT_THAT(vc.names(), ElementsAre("v", "count"));
  // b and a both occur twice; b comes first because it is met in the first row. The missing cell
  // gets no row.
  EXPECT_THAT(texts(vc, "v"), ElementsAre("c", "b", "a"));
  EXPECT_THAT(texts(vc, "count"), ElementsAre("3", "2", "2"));
}

// Naive reference for grouping: a std::map over (class, number, text) keys.
TEST(GroupBy, MatchesANaiveReferenceOnRandomTables) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> pick(0, 99);
  const char* words[] = {"甲", "乙", "a", "", "B"};
  for (int round = 0; round < 30; ++round) {
    const size_t rows = 1 + static_cast<size_t>(round) * 13;
    std::vector<Cell> k1, k2, v;
    for (size_t i = 0; i < rows; ++i) {
      const int r = pick(rng);
      // One draw r decides all three cells of a row, so a failure can be followed by hand. For r =
      // 23, k1 is words[3], k2 is words[3] and v is 3. k1 mixes both kinds of missing cell with
      // texts and numbers.
      k1.push_back(r < 10 ? M() : r < 15 ? N() : r < 60 ? T(words[r % 5]) : I(r % 3));
      k2.push_back(r % 7 == 0 ? M() : T(words[(r / 7) % 5]));
      v.push_back(r % 5 == 0 ? M() : I(r % 4));
    }
    const Table t = makeTable({{"k1", k1}, {"k2", k2}, {"v", v}});
    using Key = std::tuple<int, double, std::string, std::string>;
    // The leading class number, 0 for numbers and 1 for texts, makes the map iterate in the order
    // groupBy must produce. The entry holds the distinct values and the sum.
    std::map<Key, std::pair<std::set<double>, double>> ref;
    for (size_t i = 0; i < rows; ++i) {
      if (k1[i].isNa() || k2[i].isMissing()) continue;
      const Key key = k1[i].isText() ? Key{1, 0, k1[i].asText(), k2[i].asText()}
                                     : Key{0, k1[i].asFloat(), "", k2[i].asText()};
      // The entry is created before v is looked at, so a group whose values are all missing still
      // exists, with 0 distinct values and the sum 0.
      auto& entry = ref[key];
      if (!v[i].isMissing()) {
        entry.first.insert(v[i].asFloat());
        entry.second += v[i].asFloat();
      }
    }
    const Table g = groupBy(t, {"k1", "k2"}, {{"v", Agg::NUnique, "n"}, {"v", Agg::Sum, "s"}});
    ASSERT_EQ(g.rowCount(), ref.size());
    size_t row = 0;
    // The map and the result are walked side by side, which relies on both having the same order;
    // the row count asserted above keeps row within the result.
    for (const auto& [key, entry] : ref) {
      EXPECT_EQ(g.text(row, 1), std::get<3>(key));
      EXPECT_EQ(g.at(row, 2).asInt(), static_cast<int64_t>(entry.first.size()));
      EXPECT_DOUBLE_EQ(g.at(row, 3).asFloat(), entry.second);
      ++row;
    }
  }
}

// Sums and means of a whole-number column (read in place) equal those of the same numbers held as
// cells (converted first), with rows in no group (a missing key), empty groups in a per-group state
// and large values.
TEST(Aggregate, WholeNumberSumAndMeanMatchTheCellPath) {
  std::mt19937 random(9);
  std::vector<Cell> keys, cells;
  std::vector<int64_t> values;
  for (int row = 0; row < 5000; ++row) {
    keys.push_back(row % 11 == 0 ? Cell() : Cell::integer(static_cast<int64_t>(random() % 40)));
    // Every 97th row adds 2^40. That is 52 rows, so a total stays near 5.7 × 10^13, below 2^53,
    // where doubles still hold whole numbers exactly and the two paths can be compared as text.
    values.push_back(static_cast<int64_t>(random() % 2001) - 1000 + (row % 97 == 0 ? int64_t{1} << 40 : 0));
    cells.push_back(Cell::integer(values.back()));
  }
  Table ints(keys.size()), objects(keys.size());
  ints.append("k", Column::fromCells(keys));
  ints.append("v", Column::int64s(values));
  objects.append("k", Column::fromCells(keys));
  objects.append("v", Column::objects(cells));
  // Guards the comparison itself: if this column were not Int64, both tables might take the same
  // path and the test would prove nothing.
  ASSERT_EQ(ints.column("v").type(), ColumnType::Int64);
  for (const Agg kind : {Agg::Sum, Agg::Mean}) {
    const Table fast = groupBy(ints, {"k"}, {AggSpec("v", kind)});
    const Table cellPath = groupBy(objects, {"k"}, {AggSpec("v", kind)});
    EXPECT_EQ(texts(fast, "v"), texts(cellPath, "v")) << aggName(kind);
    // One state fed every row, as the counting helpers use it, and a state fed nothing.
    for (const Table* t : {&ints, &objects}) {
      const auto aggregator = makeAggregator(AggSpec("v", kind), t->column("v"));
      const auto all = aggregator->newState();
      for (uint32_t row = 0; row < t->rowCount(); ++row) all->consume(row);
      // Putting every row in group 0, those with a missing key included, makes aggregate cover
      // exactly the rows that consume was fed.
      const std::vector<uint32_t> oneGroup(t->rowCount(), 0);
      EXPECT_EQ(textForm(all->finish()), textForm(aggregator->aggregate(oneGroup, 1)[0])) << aggName(kind);
      // An unfed sum is the whole number "0" for both columns, unlike the "0.0" that an empty
      // group of a decimal column gives.
      EXPECT_EQ(textForm(aggregator->newState()->finish()), kind == Agg::Sum ? "0" : "nan");
    }
  }
}

}  // namespace aggregate_test
}  // namespace veltora::table
