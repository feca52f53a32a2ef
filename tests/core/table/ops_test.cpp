/*
 * Checks the operations that make new tables or columns from existing ones: sorting, dropping
 * duplicates, concatenation, joins, splitting cells into rows, summaries, running sums and date
 * marks. A test builds small tables, runs one operation and reads the result mostly as text, so
 * that a widened type shows up as 1.0 in place of 1. Sorting is also compared with a slow
 * reference on random tables. Refused input is checked through the error message, and several
 * tests make sure that row labels or column types come through as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/table/keys.h"
#include "core/table/ops.h"
#include "tests/core/table/helpers.h"

namespace veltora::table {
namespace ops_test {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Only Error is caught; an exception of another type passes through and fails the test. A call
// that throws nothing yields a text that matches no expected message.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

// A literal one-character separator, as the multi-value cells use.
CellSplitter splitAt(char sep) {
  // The loop goes one step past the last character so that the end of the text closes the last
  // part. Empty parts are kept: "a;;b" gives a, an empty part and b, and an empty text gives one
  // empty part. The parts are views into text, so they must not outlive it.
  return [sep](std::string_view text, std::vector<std::string_view>& parts) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == sep) {
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
  };
}

// Descending order is not the ascending one reversed: rows with equal keys keep their input order
// (0 before 3, 2 before 5), and the missing rows 1 and 4 stay last both ways.
TEST(Sort, StableWithMissingLastInBothDirections) {
  const Table t = makeTable({{"k", {T("b"), M(), T("a"), T("b"), N(), T("a")}},
                             {"id", {I(0), I(1), I(2), I(3), I(4), I(5)}}});
  Table t2 = t;
  // Without None the column is Text and no longer Object, so the same order is checked for both
  // ways of storing the keys.
  t2.assign("k", Column::fromCells({T("b"), M(), T("a"), T("b"), M(), T("a")}));
  EXPECT_THAT(texts(sortBy(t, {{"k", true}}), "id"), ElementsAre("2", "5", "0", "3", "1", "4"));
  EXPECT_THAT(texts(sortBy(t, {{"k", false}}), "id"), ElementsAre("0", "3", "2", "5", "1", "4"));
  EXPECT_THAT(texts(sortBy(t2, {{"k", false}}), "id"), ElementsAre("0", "3", "2", "5", "1", "4"));
  const Table sorted = sortBy(t, {{"k", true}});
  EXPECT_EQ(sorted.rowLabel(0), I(2));  // labels travel with their rows
}

// Numbers compare by value across whole and decimal kinds. Texts follow code points and no
// language's alphabet, which puts Z before a and 女 (U+5973) before 男 (U+7537).
TEST(Sort, NumbersBeforeTextsAndTextsByCodePoint) {
  const Table t = makeTable({{"k", {T("男"), I(10), T("女"), F(2.5), T("Z"), T(""), T("a")}}});
  EXPECT_THAT(texts(sortBy(t, {{"k", true}}), "k"), ElementsAre("2.5", "10", "", "Z", "a", "女", "男"));
}

// A missing second key goes last only within its tie: the rows with a = 2 give 3.0 and nan, and
// those with a = 1 follow.
TEST(Sort, SecondKeyBreaksTies) {
  const Table t = makeTable({{"a", {I(1), I(2), I(1), I(2)}}, {"b", {F(0.5), M(), F(0.25), F(3)}}});
  EXPECT_THAT(texts(sortBy(t, {{"a", false}, {"b", true}}), "b"), ElementsAre("3.0", "nan", "0.25", "0.5"));
}

// Naive reference: stable sort comparing cells with the documented order.
std::vector<uint32_t> referenceOrder(const Table& t, const std::vector<SortKey>& keys) {
  // Ranks a cell's class before its value is looked at. Whatever is neither NA nor a number nor a
  // boolean is read as text further down, which holds because randomTable makes no dates or lists.
  auto cls = [](const Cell& c) {
    if (c.isNa()) return 9;
    if (c.isNumber() || c.kind() == Cell::Kind::Bool) return 0;
    return 2;
  };
  std::vector<uint32_t> order(t.rowCount());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    for (const SortKey& k : keys) {
      const Cell a = t.at(x, k.column), b = t.at(y, k.column);
      const int ca = cls(a), cb = cls(b);
      // Missing keys are settled before the direction is applied; otherwise a descending sort
      // would put them first. Two missing keys tie and leave the decision to the next key.
      if (ca == 9 || cb == 9) {
        if (ca != cb) return cb == 9;
        continue;
      }
      int cmp = 0;
      if (ca != cb) {
        cmp = ca < cb ? -1 : 1;
      } else if (ca == 0) {
        cmp = a.asFloat() < b.asFloat() ? -1 : a.asFloat() > b.asFloat() ? 1 : 0;
      } else {
        // Comparing UTF-8 bytes gives the same order as comparing code points. The result is cut
        // to -1, 0 or 1 so that negating it below cannot overflow.
        cmp = a.asText().compare(b.asText());
        cmp = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
      }
      if (!k.ascending) cmp = -cmp;
      if (cmp != 0) return cmp < 0;
    }
    // Rows that tie on every key must compare as not less, both for a valid ordering and for
    // stable_sort to keep their input order.
    return false;
  });
  return order;
}

// Draws from few values so that ties are common, including 1 against 1.0 in column b, which also
// mixes in texts and None. One draw r decides the gaps of all three columns, so a row has a gap in
// at most one of them.
Table randomTable(std::mt19937& rng, size_t rows) {
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<Cell> a, b, c;
  const char* words[] = {"甲", "乙", "a", "b", "", "ab"};
  for (size_t i = 0; i < rows; ++i) {
    const int r = pick(rng);
    a.push_back(r < 2 ? M() : T(words[pick(rng) % 6]));
    b.push_back(r == 3 ? M() : r == 4 ? N() : r < 7 ? I(pick(rng) % 4) : r == 7 ? F(pick(rng) % 4) : T(words[pick(rng) % 3]));
    c.push_back(r == 5 ? M() : F(pick(rng) / 2.0));
  }
  return makeTable({{"a", a}, {"b", b}, {"c", c}});
}

TEST(Sort, MatchesANaiveReferenceOnRandomTables) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20261217);
  // Tables grow from 1 row to 1 + 39 * 7 = 274 rows.
  for (int round = 0; round < 40; ++round) {
    const Table t = randomTable(rng, 1 + round * 7);
    const std::vector<std::vector<SortKey>> keySets = {
        {{"a", true}}, {{"b", false}}, {{"a", false}, {"b", true}}, {{"b", true}, {"c", false}, {"a", true}}};
    // Whole row orders are compared and not just sorted keys, so a swap of two tied rows fails
    // too.
    for (const auto& keys : keySets) ASSERT_EQ(sortOrder(t, keys), referenceOrder(t, keys)) << round;
  }
}

// 1 and 1.0 count as one key, while the text "1", a missing cell and None are three others, so
// seven rows shrink to four. Labels show which row survived: the second one kept is row 2, the
// first missing cell.
TEST(DropDuplicates, KeepsFirstAndTreatsMissingAndWholeNumbersAsEqual) {
  const Table t = makeTable({{"k", {I(1), F(1.0), M(), M(), T("1"), N(), N()}}});
  const Table out = dropDuplicates(t);
  EXPECT_THAT(texts(out, "k"), ElementsAre("1", "nan", "1", "None"));
  EXPECT_EQ(out.rowLabel(1), I(2));
  const Table two = makeTable({{"a", {T("x"), T("x"), T("x")}}, {"b", {I(1), I(2), I(1)}}});
  EXPECT_EQ(dropDuplicates(two).rowCount(), 2u);
  EXPECT_EQ(dropDuplicates(two, {"a"}).rowCount(), 1u);
  EXPECT_THAT(errorOf([&] { dropDuplicates(two, {"c"}); }), "列 'c' 不存在");
}

// Pieces are matched by column name, not position, and a piece without a column contributes gaps.
// Those gaps widen flag from Bool to Object, and a whole-number column to Float64. The lone
// missing cell in the t column of b leaves the result Text. Row labels repeat unless the second
// argument asks for new numbering.
TEST(Concat, UnitesColumnsInFirstSeenOrderAndWidensTypes) {
  const Table a = makeTable({{"n", {I(1), I(2)}}, {"t", {T("x"), T("y")}}, {"flag", {B(true), B(false)}}});
  const Table b = makeTable({{"extra", {F(0.5)}}, {"t", {M()}}, {"n", {I(3)}}});
  const Table out = concat({a, b});
  EXPECT_THAT(out.names(), ElementsAre("n", "t", "flag", "extra"));
  EXPECT_EQ(out.column("n").type(), ColumnType::Int64);
  EXPECT_EQ(out.column("t").type(), ColumnType::Text);
  EXPECT_EQ(out.column("flag").type(), ColumnType::Object);
  EXPECT_EQ(out.column("extra").type(), ColumnType::Float64);
  EXPECT_THAT(texts(out, "t"), ElementsAre("x", "y", "nan"));
  EXPECT_THAT(texts(out, "extra"), ElementsAre("nan", "nan", "0.5"));
  EXPECT_THAT(texts(out.rowLabels()), ElementsAre("0", "1", "0"));
  EXPECT_THAT(texts(concat({a, b}, true).rowLabels()), ElementsAre("0", "1", "2"));

  const Table ints = makeTable({{"v", {I(1)}}});
  const Table missingInts = makeTable({{"w", {I(1)}}});
  EXPECT_EQ(concat({ints, missingInts}).column("v").type(), ColumnType::Float64);
  const Table texts1 = makeTable({{"v", {T("a")}}});
  EXPECT_EQ(concat({ints, texts1}).column("v").type(), ColumnType::Object);
  EXPECT_EQ(concat({ints, makeTable({{"v", {F(2.5)}}})}).column("v").type(), ColumnType::Float64);
}

// With two columns of one name there is no single column to match, so even a lone table is
// refused.
TEST(Concat, RefusesTablesWithDuplicateColumnNames) {
  const Table dup = makeTable({{"a", {I(1)}}, {"a", {I(2)}}});
  EXPECT_THAT(errorOf([&] { concat({dup}); }), HasSubstr("'a'"));
}

TEST(Merge, RowOrderSuffixesAndMissingKeys) {
  const Table left = makeTable({{"k", {T("b"), T("a"), M(), T("c"), T("a")}}, {"v", {I(1), I(2), I(3), I(4), I(5)}}});
  const Table right = makeTable({{"k", {T("a"), T("d"), M(), T("b"), T("a")}}, {"v", {I(10), I(20), I(30), I(40), I(50)}}});
  struct Case {
    JoinKind how;
    std::vector<std::string> keys, vx, vy;
  };
  // Key a is in right rows 0 and 4, so each left row holding a yields two rows. Missing keys do
  // not match each other: both stay unmatched in the outer join. Left and inner joins follow the
  // left rows, but the outer join puts rows of one key together, so left row 4 moves up beside row
  // 1, and unmatched right rows come at the end. Unmatched rows leave gaps, which turn 40 into
  // 40.0.
  const Case cases[] = {
      {JoinKind::Left,
       {"b", "a", "a", "nan", "c", "a", "a"},
       {"1", "2", "2", "3", "4", "5", "5"},
       {"40.0", "10.0", "50.0", "nan", "nan", "10.0", "50.0"}},
      {JoinKind::Inner, {"b", "a", "a", "a", "a"}, {"1", "2", "2", "5", "5"}, {"40", "10", "50", "10", "50"}},
      {JoinKind::Outer,
       {"b", "a", "a", "a", "a", "nan", "c", "d", "nan"},
       {"1.0", "2.0", "2.0", "5.0", "5.0", "3.0", "4.0", "nan", "nan"},
       {"40.0", "10.0", "50.0", "10.0", "50.0", "nan", "nan", "20.0", "30.0"}},
  };
  for (const Case& c : cases) {
    const Table out = merge(left, right, {"k"}, c.how);
    // The key appears once, while a name found in both tables gets _x for the left one and _y for
    // the right one.
    EXPECT_THAT(out.names(), ElementsAre("k", "v_x", "v_y"));
    EXPECT_EQ(texts(out, "k"), c.keys) << static_cast<int>(c.how);
    EXPECT_EQ(texts(out, "v_x"), c.vx) << static_cast<int>(c.how);
    EXPECT_EQ(texts(out, "v_y"), c.vy) << static_cast<int>(c.how);
  }
}

// Keys are paired by name, so their different column order on the right does not matter, and 1
// matches 1.0. The row (1, "y") agrees on one key only and is dropped.
TEST(Merge, SeveralKeysAndNumbersEqualAcrossTypes) {
  const Table left = makeTable({{"a", {I(1), I(1), I(2)}}, {"b", {T("x"), T("y"), T("x")}}, {"l", {T("p"), T("q"), T("r")}}});
  const Table right = makeTable({{"b", {T("x"), T("x")}}, {"a", {F(1.0), F(2.0)}}, {"r", {I(7), I(8)}}});
  const Table out = merge(left, right, {"a", "b"}, JoinKind::Inner);
  EXPECT_THAT(out.names(), ElementsAre("a", "b", "l", "r"));
  EXPECT_THAT(texts(out, "l"), ElementsAre("p", "r"));
  EXPECT_THAT(texts(out, "r"), ElementsAre("7", "8"));
  // A key must exist in both tables; l is found only on the left.
  EXPECT_THAT(errorOf([&] { merge(left, right, {"l"}, JoinKind::Left); }), "列 'l' 不存在");
}

// The split column moves to the front and the source row number is added at the end. A missing
// cell gives no row, so source 1 is absent, while an empty text gives one row with an empty part.
// Other columns repeat their value and keep their type, since no gaps arise.
TEST(ExplodeText, SplitsCellsIntoRowsAndRecordsTheSourceRow) {
  const Table t = makeTable({{"A", {I(1), I(2), I(3), I(4)}},
                             {"B", {T("a;;b"), M(), T("a;"), T("")}},
                             {"C", {T("x"), T("y"), T("z"), T("w")}}});
  const Table out = explodeText(t, {"B"}, splitAt(';'));
  EXPECT_THAT(out.names(), ElementsAre("B", "A", "C", "groupby_column_0"));
  EXPECT_THAT(texts(out, "B"), ElementsAre("a", "", "b", "a", "", ""));
  EXPECT_THAT(texts(out, "A"), ElementsAre("1", "1", "1", "3", "3", "4"));
  EXPECT_THAT(texts(out, "groupby_column_0"), ElementsAre("0", "0", "0", "2", "2", "3"));
  EXPECT_EQ(out.column("A").type(), ColumnType::Int64);
  EXPECT_FALSE(out.hasRowLabels());
  EXPECT_THAT(t.names(), ElementsAre("A", "B", "C"));  // input unchanged
}

// The second split numbers the rows of its own input, not those of the first table: a and b are
// rows 0 and 1 of once, so their parts carry 0, 0, 1, 1. Earlier numbers are lost.
TEST(ExplodeText, SplittingAgainOverwritesTheSourceColumnInPlace) {
  const Table t = makeTable({{"B", {T("a;b"), T("c")}}, {"D", {T("1|2"), T("3")}}});
  const Table once = explodeText(t, {"B"}, splitAt(';'));
  const Table twice = explodeText(once, {"D"}, splitAt('|'));
  EXPECT_THAT(twice.names(), ElementsAre("D", "B", "groupby_column_0"));
  EXPECT_THAT(texts(twice, "groupby_column_0"), ElementsAre("0", "0", "1", "1", "2"));
  EXPECT_THAT(texts(twice, "D"), ElementsAre("1", "2", "1", "2", "3"));
}

// Columns split together pair their parts by position, so each row must give the same number of
// parts in each of them. The row number in the message counts from 0.
TEST(ExplodeText, SeveralColumnsTogether) {
  const Table t = makeTable({{"症状", {T("a;b"), M()}}, {"编号", {T("1;2"), M()}}});
  const Table out = explodeText(t, {"症状", "编号"}, splitAt(';'));
  EXPECT_THAT(texts(out, "症状"), ElementsAre("a", "b"));
  EXPECT_THAT(texts(out, "编号"), ElementsAre("1", "2"));
  const Table bad = makeTable({{"症状", {T("x"), T("a;b")}}, {"编号", {T("1"), T("1")}}});
  EXPECT_EQ(errorOf([&] { explodeText(bad, {"症状", "编号"}, splitAt(';')); }),
            "拆分行失败：第 1 行各列拆分出的项数不同（症状 2 项，编号 1 项）");
}

// A column without text is refused, but one with only missing cells is accepted and gives an empty
// table.
TEST(ExplodeText, Refusals) {
  const Table t = makeTable({{"n", {I(1)}}, {"s", {T("a")}}, {"blank", {M()}}});
  EXPECT_EQ(errorOf([&] { explodeText(t, {"x"}, splitAt(';')); }), "列 'x' 不存在");
  EXPECT_EQ(errorOf([&] { explodeText(t, {"n"}, splitAt(';')); }), "拆分行失败：列 'n' 不含文本");
  EXPECT_EQ(errorOf([&] { explodeText(t, {}, splitAt(';')); }), "拆分行失败：没有选择要拆分的列");
  EXPECT_EQ(explodeText(t, {"blank"}, splitAt(';')).rowCount(), 0u);
  // Object columns: numbers have no parts.
  const Table mixed = makeTable({{"m", {T("a;b"), I(3), N()}}});
  EXPECT_THAT(texts(explodeText(mixed, {"m"}, splitAt(';')), "groupby_column_0"), ElementsAre("0", "0"));
}

// Each list item becomes a row with its own kind. Empty lists and missing cells give none, and a
// cell that is not a list passes through as a single row.
TEST(ExplodeLists, ListCellsGiveTheirItems) {
  const Table t = makeTable({{"L", {Cell::list({T("a"), I(2)}), Cell::list({}), M(), T("x")}}, {"o", {I(0), I(1), I(2), I(3)}}});
  const Table out = explodeLists(t, {"L"});
  EXPECT_THAT(texts(out, "L"), ElementsAre("a", "2", "x"));
  EXPECT_THAT(texts(out, "groupby_column_0"), ElementsAre("0", "0", "3"));
}

// Text columns are left out when there are numeric ones, and get their own summary when there are
// none: the count, the number of distinct texts, the commonest text and how often it occurs.
// Missing cells are not counted. The deviation divides by n - 1, and quartiles interpolate: 1 +
// 0.25 * 1.5 = 1.375.
TEST(Describe, NumericColumnsLikeTheTableLibrary) {
  const Table t = makeTable({{"a", {F(1.0), F(2.5), M()}}, {"s", {T("x"), T("y"), T("x")}}, {"i", {I(1), I(2), I(4)}}});
  const Table d = describe(t);
  EXPECT_THAT(d.names(), ElementsAre("a", "i"));
  EXPECT_THAT(texts(d.rowLabels()), ElementsAre("count", "mean", "std", "min", "25%", "50%", "75%", "max"));
  EXPECT_THAT(texts(d, "a"), ElementsAre("2.0", "1.75", "1.0606601717798212", "1.0", "1.375", "1.75", "2.125", "2.5"));
  const Table s = describe(t.select({"s"}));
  EXPECT_THAT(texts(s, "s"), ElementsAre("3", "2", "x", "2"));
}

// A gap stays a gap but does not reset the sum: 1, nan, then 1 + 2.5 = 3.5. In groups, a runs 1
// and 1 + 3 = 4 around b's own 2. A row with a missing group key belongs to no group and gets nan,
// which makes the result a float column.
TEST(CumulativeSum, SkipsMissingAndRunsWithinGroups) {
  EXPECT_THAT(texts(cumulativeSum(Column::fromCells({F(1), M(), F(2.5)}))), ElementsAre("1.0", "nan", "3.5"));
  EXPECT_THAT(texts(cumulativeSum(Column::int64s({1, 2, 3}))), ElementsAre("1", "3", "6"));
  EXPECT_EQ(errorOf([] { cumulativeSum(Column::texts({"a"}), "名称"); }), "累计求和失败：列 '名称' 不是数值列");
  const Table t = makeTable({{"g", {T("a"), T("b"), T("a"), M()}}, {"v", {I(1), I(2), I(3), I(4)}}});
  EXPECT_THAT(texts(groupCumulativeSum(t, {"g"}, "v")), ElementsAre("1.0", "2.0", "4.0", "nan"));
}

// A column's date kind is a mark over its values: given only where the values fit, kept by copies
// and by every operation that picks rows, lost where a value that does not fit is written.
TEST(DateKinds, MarksFitTheirValuesAndSurviveTheOperationsThatKeepAColumn) {
  constexpr int64_t kDay = kNsPerDay;
  const Column days = Column::datetimes({19'787 * kDay, Column::kNaT, 19'788 * kDay, 19'787 * kDay});
  const Column times = Column::texts({"08:30:00", "23:59:59.500000", "00:00:00", "08:30:00"});
  // Which marks the values take.
  struct Case {
    const char* what;
    Column column;
    DateKind asked, given;
  };
  // A mark that does not fit raises no error; the column simply comes back with None. Date needs
  // whole days, one nanosecond over is too much, and NaT is allowed. Times need two-digit hours
  // below 24, and a fraction of six digits is taken where one digit is not.
  const std::vector<Case> cases = {
      {"days", days, DateKind::Date, DateKind::Date},
      {"a time of day among the days", Column::datetimes({19'787 * kDay, 19'787 * kDay + 1}), DateKind::Date,
       DateKind::None},
      {"texts of days", Column::texts({"2024-03-05"}), DateKind::Date, DateKind::None},
      {"times", times, DateKind::TimeOfDay, DateKind::TimeOfDay},
      {"24:00:00", Column::texts({"24:00:00"}), DateKind::TimeOfDay, DateKind::None},
      {"8:30:00", Column::texts({"8:30:00"}), DateKind::TimeOfDay, DateKind::None},
      {"a fraction cut short", Column::texts({"08:30:00.5"}), DateKind::TimeOfDay, DateKind::None},
      {"dates as times", days, DateKind::TimeOfDay, DateKind::None},
      {"the mark taken off", days.withDateKind(DateKind::Date), DateKind::None, DateKind::None},
  };
  for (const Case& one : cases) EXPECT_EQ(one.column.withDateKind(one.asked).dateKind(), one.given) << one.what;

  const Column day = days.withDateKind(DateKind::Date);
  const Column time = times.withDateKind(DateKind::TimeOfDay);
  // The mark is kept beside the values, so setting it copies no data.
  EXPECT_TRUE(day.sharesBufferWith(days));
  EXPECT_EQ(texts(day), texts(days));  // the text forms stay those of date-times
  Table t(4);
  t.append("day", day);
  t.append("time", time);
  t.append("n", Column::int64s({3, 1, 2, 1}));
  // Looks the columns up by name, so each result below must still have a day and a time column,
  // wherever they stand.
  const auto kinds = [](const Table& table) {
    return std::vector<DateKind>{table.column("day").dateKind(), table.column("time").dateKind()};
  };
  const std::vector<DateKind> marked{DateKind::Date, DateKind::TimeOfDay};
  const std::vector<uint32_t> rows{3, 0};
  const Table other = makeTable({{"n", {I(1), I(2)}}, {"x", {T("a"), T("b")}}});
  // Day and time pass through grouping in both roles, as the keys and as aggregated values. The
  // piece lacking the columns adds only gaps, which fit either mark.
  const std::vector<std::pair<std::string, Table>> kept = {
      {"copy", Table(t)},
      {"take", t.take(rows)},
      {"filter", t.filter({1, 0, 1, 0})},
      {"sort", sortBy(t, {{"n", true}})},
      {"drop duplicates", dropDuplicates(t, {"n"})},
      {"concat", concat({t, t.take(std::vector<uint32_t>{1})})},
      {"concat with a piece lacking the columns", concat({t, other})},
      {"merge", merge(t, other, {"n"}, JoinKind::Left)},
      {"group keys", groupBy(t, {"day", "time"}, {AggSpec("n", Agg::Sum)})},
      {"first of each group", groupBy(t, {"n"}, {AggSpec("day", Agg::First, "day"), AggSpec("time", Agg::Min, "time")})},
  };
  for (const auto& [what, result] : kept) EXPECT_EQ(kinds(result), marked) << what;
  const std::vector<uint32_t> withMissing{0, Column::kMissingRow};
  EXPECT_EQ(day.take(withMissing).dateKind(), DateKind::Date);
  EXPECT_EQ(time.take(withMissing).dateKind(), DateKind::TimeOfDay);
  // The row whose day is NaT matches nothing, so it comes out once for each side and leaves a gap
  // in time_x, which must not cost the mark.
  const Table outer = merge(t, t, {"day"}, JoinKind::Outer);
  EXPECT_EQ(outer.column("day").dateKind(), DateKind::Date);
  EXPECT_EQ(outer.column("time_x").dateKind(), DateKind::TimeOfDay);

  // Pieces of different kinds, and values written that do not fit, take the mark off; values that
  // fit keep it.
  Table plain(1);
  plain.append("day", Column::datetimes({19'787 * kDay}));
  plain.append("time", Column::texts({"later"}));
  EXPECT_EQ(kinds(concat({t, plain})), (std::vector<DateKind>{DateKind::None, DateKind::None}));
  // A count is a plain number, so the result has no mark even though it is named day.
  EXPECT_EQ(groupBy(t, {"n"}, {AggSpec("day", Agg::Count, "day")}).column("day").dateKind(), DateKind::None);
  Column edited = day;
  edited.set(1, Cell::datetime({19'790 * kDay}));
  edited.set(2, Cell());
  EXPECT_EQ(edited.dateKind(), DateKind::Date);
  // One hour past midnight, 3'600'000'000'000 ns, is no whole day, so this single write costs the
  // entire column its mark.
  edited.set(0, Cell::datetime({19'790 * kDay + 3'600'000'000'000}));
  EXPECT_EQ(edited.dateKind(), DateKind::None);
  EXPECT_EQ(day.dateKind(), DateKind::Date);  // the copy it came from keeps its mark
  Column retimed = time;
  retimed.set(0, T("09:00:00"));
  EXPECT_EQ(retimed.dateKind(), DateKind::TimeOfDay);
  // The check looks at the form of the text: "09:00:00" above keeps the mark, a word does not.
  retimed.set(1, T("noon"));
  EXPECT_EQ(retimed.dateKind(), DateKind::None);
}

}  // namespace ops_test
}  // namespace veltora::table
