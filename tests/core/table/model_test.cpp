/*
 * Checks how cells, columns and tables behave as values: the text a cell prints, when two cells
 * are equal, the type a column takes from its cells, and how tables copy, widen and look up
 * columns. Results are compared as cells, which also checks their kind, or as text, where 1 and
 * 1.0 or nan and None read differently. Each test builds its own tables and shares no state with
 * the others.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/platform/error.h"
#include "core/table/cell.h"
#include "core/table/column.h"
#include "core/table/table.h"
#include "tests/core/table/helpers.h"

namespace veltora::table {
namespace model_test {

using namespace testing;
using ::testing::ElementsAre;

TEST(CellText, OneTextFormForEveryKind) {
  struct Case {
    Cell cell;
    std::string text;
  };
  // Text alone is written as it is, but inside a list it is quoted and escaped, with double quotes
  // when it holds a single quote. DateTime counts nanoseconds from 1970: 19787 days of
  // 86'400'000'000'000 reach 2024-03-05, and 1'500'000'000 is 1.5 seconds, printed with six
  // fraction digits.
  const Case cases[] = {
      {T("头痛"), "头痛"},
      {T(""), ""},
      {I(42), "42"},
      {I(-7), "-7"},
      {F(3.0), "3.0"},
      {F(0.1), "0.1"},
      {F(1e-05), "1e-05"},
      {F(1e16), "1e+16"},
      {F(2.5), "2.5"},
      {M(), "nan"},
      {F(std::nan("")), "nan"},
      {N(), "None"},
      {B(true), "True"},
      {B(false), "False"},
      {Cell::datetime(DateTime{86'400'000'000'000LL * 19787}), "2024-03-05 00:00:00"},
      {Cell::datetime(DateTime{1'500'000'000}), "1970-01-01 00:00:01.500000"},
      {Cell::list({T("a"), I(1), M(), N()}), "['a', 1, nan, None]"},
      {Cell::list({T("it's"), T("a\\b")}), "[\"it's\", 'a\\\\b']"},
      {Cell::list({T("全角\u3000空格"), T("不间断\u00a0")}), "['全角\\u3000空格', '不间断\\xa0']"},
      {Cell::map({{T("头痛"), I(3)}, {T("恶心"), F(2.0)}}), "{'头痛': 3, '恶心': 2.0}"},
  };
  for (const Case& c : cases) EXPECT_EQ(textForm(c.cell), c.text);
}

// The column type decides how a gap prints: the same missing cell reads NaT among dates and nan
// among numbers. The 1 prints as 1.0 because the gap makes its column Float64.
TEST(CellText, ColumnsWriteMissingDatesAsNaT) {
  const Column dates = Column::fromCells({Cell::datetime(DateTime{0}), M()});
  EXPECT_EQ(dates.type(), ColumnType::DateTime);
  EXPECT_THAT(texts(dates), ElementsAre("1970-01-01 00:00:00", "NaT"));
  const Column floats = Column::fromCells({I(1), M()});
  EXPECT_THAT(texts(floats), ElementsAre("1.0", "nan"));
}

// Missing and None both count as NA yet are not equal, so isNa alone cannot tell them apart. Empty
// text is an ordinary value.
TEST(CellValue, MissingNoneAndEmptyTextDiffer) {
  EXPECT_NE(M(), N());
  EXPECT_NE(M(), T(""));
  EXPECT_NE(N(), T(""));
  EXPECT_TRUE(M().isNa());
  EXPECT_TRUE(N().isNa());
  EXPECT_FALSE(T("").isNa());
  EXPECT_TRUE(Cell::number(std::nan("")).isMissing());
}

// Numbers and booleans compare by value across kinds, but text does not equal a number.
// 9007199254740993 is 2^53 + 1, which no double can hold; converting it first would give
// 9007199254740992 and a false match.
TEST(CellValue, SameValueFollowsTheSourceLanguage) {
  EXPECT_TRUE(sameValue(I(1), F(1.0)));
  EXPECT_TRUE(sameValue(I(1), B(true)));
  EXPECT_FALSE(sameValue(I(1), T("1")));
  EXPECT_FALSE(sameValue(F(0.1), F(0.1000001)));
  EXPECT_FALSE(I(1) == F(1.0));  // exact equality keeps the kinds apart
  // A large whole number is not rounded into a nearby double.
  EXPECT_FALSE(sameValue(I(9007199254740993), F(9007199254740992.0)));
  EXPECT_TRUE(sameValue(Cell::list({I(1), T("a")}), Cell::list({F(1.0), T("a")})));
}

// The value is scaled by a power of ten, rounded with ties to the even neighbour, and scaled back:
// 100.0 * 3 / 800 is 0.375, which becomes 37.5, then 38, then 0.38. The scaled product decides
// what counts as a tie, so 2.675 gives 2.68 although the double itself lies slightly below 2.675.
TEST(Rounding, HalfEvenAfterScaling) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {0.125 * 100, 2, 12.5},  // 12.5 has no digits beyond two decimals
      {12.5, 0, 12.0},
      {13.5, 0, 14.0},
      {100.0 * 1 / 800, 2, 0.12},
      {100.0 * 3 / 800, 2, 0.38},
      {100.0 / 3, 2, 33.33},
      {200.0 / 3, 2, 66.67},
      {2.675, 2, 2.68},   // 2.675 × 100 is exactly 267.5 in double arithmetic
      {-0.125, 2, -0.12},
      {75.0, 2, 75.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(roundHalfEven(c.value, c.decimals), c.expected) << c.value;
  // EXPECT_DOUBLE_EQ tolerates a difference in the last bits; the text form would show it as stray
  // digits.
  EXPECT_EQ(textForm(F(roundHalfEven(100.0 * 1 / 800, 2))), "0.12");
}

// A gap turns whole numbers into Float64 and booleans into Object, while texts and dates keep
// their type. None is stricter than a missing cell: it makes a text column Object. Booleans and
// whole numbers do not merge into a number column.
TEST(Inference, FollowsTheWorkbookReader) {
  struct Case {
    std::vector<Cell> cells;
    ColumnType type;
  };
  const auto date = Cell::datetime(DateTime{0});
  const Case cases[] = {
      {{I(1), I(2)}, ColumnType::Int64},
      {{I(1), M()}, ColumnType::Float64},
      {{I(1), F(2.5)}, ColumnType::Float64},
      {{M(), M()}, ColumnType::Float64},
      {{}, ColumnType::Float64},
      {{B(true), B(false)}, ColumnType::Bool},
      {{B(true), M()}, ColumnType::Object},
      {{date, M()}, ColumnType::DateTime},
      {{T("a"), M(), T("")}, ColumnType::Text},
      {{T("a"), N()}, ColumnType::Object},
      {{T("a"), I(1)}, ColumnType::Object},
      {{I(1), B(true)}, ColumnType::Object},
      {{Cell::list({})}, ColumnType::Object},
  };
  for (const Case& c : cases) EXPECT_EQ(Column::fromCells(c.cells).type(), c.type) << textForm(Cell::list(c.cells));
}

// A text column stores each distinct text once and gives a missing cell no dictionary entry, so
// four cells need two entries. An object column keeps None apart from missing.
TEST(Inference, KeepsEveryCell) {
  const std::vector<Cell> cells = {T("a"), M(), T(""), T("a")};
  const Column c = Column::fromCells(cells);
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(c.at(i), cells[i]);
  EXPECT_EQ(c.dictionary().size(), 2u);  // "a" and "" stored once each
  const Column mixed = Column::fromCells({T("a"), N(), M(), I(3)});
  EXPECT_EQ(mixed.at(1), N());
  EXPECT_TRUE(mixed.isNa(1));
  EXPECT_FALSE(mixed.isMissing(1));
  EXPECT_TRUE(mixed.isMissing(2));
}

TEST(ColumnTake, MissingRowsWidenLikeTheTableLibrary) {
  // Takes source row 1, then a row that exists nowhere and must come out as a gap.
  const uint32_t rows[] = {1, Column::kMissingRow};
  EXPECT_EQ(Column::int64s({1, 2}).take(rows).type(), ColumnType::Float64);
  EXPECT_EQ(Column::bools({1, 0}).take(rows).type(), ColumnType::Object);
  EXPECT_THAT(texts(Column::texts({"a", "b"}).take(rows)), ElementsAre("b", "nan"));
  EXPECT_THAT(texts(Column::datetimes({0, 0}).take(rows)), ElementsAre("1970-01-01 00:00:00", "NaT"));
}

// Every type of column as numbers: the typed columns as stored, booleans as 1 and 0, and NaN for
// missing cells and for every value that is no number, also among numbers in an object column.
TEST(ColumnNumbers, NumbersBooleansAndNaNForEverythingElse) {
  const double nan = std::nan("");
  const struct {
    const char* what;
    Column column;
    std::vector<double> expected;
  } cases[] = {
      {"whole numbers", Column::int64s({-3, 0, 1LL << 53}), {-3, 0, 9007199254740992.0}},
      {"decimals with a missing cell", Column::fromCells({F(2.5), M(), F(-0.125)}), {2.5, nan, -0.125}},
      {"booleans", Column::bools({1, 0}), {1, 0}},
      {"texts, even of numbers", Column::fromCells({T("3"), M(), T("x")}), {nan, nan, nan}},
      {"date-times", Column::datetimes({0, Column::kNaT}), {nan, nan}},
      {"an object column", Column::objects({I(7), F(1.5), B(true), N(), M(), T("8"), Cell::datetime({0})}),
       {7, 1.5, 1, nan, nan, nan, nan}},
      {"no rows", Column::int64s({}), {}},
  };
  for (const auto& c : cases) {
    const std::vector<double> got = numbersOrNaN(c.column);
    // Stops here on a wrong size, since the loop below indexes the expected values by the rows
    // received.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t row = 0; row < got.size(); ++row) {
      // NaN does not equal itself, so an expected NaN needs its own check.
      if (std::isnan(c.expected[row])) {
        EXPECT_TRUE(std::isnan(got[row])) << c.what << ", row " << row;
      } else {
        EXPECT_EQ(got[row], c.expected[row]) << c.what << ", row " << row;
      }
    }
  }
}

TEST(CopyOnWrite, CopiesShareUntilOneSideWrites) {
  Table original = makeTable({{"a", {I(1), I(2)}}, {"b", {T("x"), T("y")}}});
  Table copy = original;
  EXPECT_TRUE(copy.column(0).sharesBufferWith(original.column(0)));
  // The first write to a shared column must give the copy its own buffer; writing in place would
  // change the original too.
  copy.set(0, 0, I(10));
  copy.set(1, 1, T("z"));
  EXPECT_EQ(original.at(0, 0), I(1));
  EXPECT_EQ(original.at(1, 1), T("y"));
  EXPECT_EQ(copy.at(0, 0), I(10));
  EXPECT_EQ(copy.at(1, 1), T("z"));
  EXPECT_FALSE(copy.column(0).sharesBufferWith(original.column(0)));
  EXPECT_TRUE(copy.column(1).type() == ColumnType::Text);
}

// Widening must carry over the values already stored: after Int64, Float64 and Object, the 1.5 in
// row 0 is still there.
TEST(CopyOnWrite, WritesThatDoNotFitWidenTheColumn) {
  Table t = makeTable({{"a", {I(1), I(2)}}});
  t.set(0, 0, F(1.5));
  EXPECT_EQ(t.column(0).type(), ColumnType::Float64);
  t.set(1, 0, T("x"));
  EXPECT_EQ(t.column(0).type(), ColumnType::Object);
  EXPECT_THAT(texts(t, "a"), ElementsAre("1.5", "x"));
}

TEST(CopyOnWrite, CopiesAreSafeToReadFromAnotherThread) {
  Table t = makeTable({{"a", {I(1), I(2), I(3)}}});
  Table snapshot = t;
  int64_t seen = 0;
  // The worker may read before, during or after the write below. Its sum is 1 + 2 + 3 = 6 at any
  // moment only if the write leaves the shared buffer alone; otherwise it could reach 105. The
  // join must come before seen is read.
  std::thread worker([&] {
    for (size_t i = 0; i < snapshot.rowCount(); ++i) seen += snapshot.at(i, 0).asInt();
  });
  t.set(0, 0, I(100));
  worker.join();
  EXPECT_EQ(seen, 6);
}

// Lookup and assign by name touch the first match only, whereas rename and drop act on every
// column of that name.
TEST(TableColumns, DuplicateNamesStaySafe) {
  Table t = makeTable({{"a", {I(1)}}, {"b", {I(2)}}, {"a", {I(3)}}});
  EXPECT_EQ(t.column("a").at(0), I(1));  // by name: the first
  EXPECT_EQ(t.column(2).at(0), I(3));    // by position: any
  EXPECT_THAT(t.positions("a"), ElementsAre(0u, 2u));
  t.assign("a", Column::int64s({9}));
  EXPECT_EQ(t.at(0, 0), I(9));
  EXPECT_EQ(t.at(0, 2), I(3));
  const Table renamed = t.rename({{"a", "z"}});
  EXPECT_THAT(renamed.names(), ElementsAre("z", "b", "z"));
  const Table dropped = t.drop({"a"});
  EXPECT_THAT(dropped.names(), ElementsAre("b"));
  EXPECT_THAT(t.names(), ElementsAre("a", "b", "a"));  // unchanged
}

TEST(TableColumns, UnknownNamesNameTheColumn) {
  const Table t = makeTable({{"a", {I(1)}}});
  // Returns a fixed text when nothing is thrown, so a missing error shows up as a plain mismatch.
  auto message = [&](auto&& call) {
    try {
      call();
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { t.column("症状"); }), "列 '症状' 不存在");
  EXPECT_EQ(message([&] { t.select({"a", "x"}); }), "列 'x' 不存在");
  EXPECT_EQ(message([&] { t.drop({"y"}); }), "列 'y' 不存在");
  EXPECT_EQ(message([&] { t.rename({{"q", "r"}}); }), "列 'q' 不存在");
}

// A filtered row keeps the label it had in the source. Row 1 of picked came from row 2 of t, so
// after the second filter it is at position 0 and still labelled 2.
TEST(TableRows, LabelsStayApartFromPositions) {
  const Table t = makeTable({{"a", {I(10), I(20), I(30)}}});
  const Table picked = t.filter({0, 1, 1});
  EXPECT_EQ(picked.rowCount(), 2u);
  EXPECT_EQ(picked.rowLabel(0), I(1));
  EXPECT_EQ(picked.rowLabel(1), I(2));
  EXPECT_EQ(picked.at(0, 0), I(20));
  EXPECT_FALSE(t.hasRowLabels());
  const Table again = picked.filter({0, 1});
  EXPECT_EQ(again.rowLabel(0), I(2));
}

// These calls return new tables; withColumn keeps the column's place even when its type changes.
TEST(TableEdits, SelectInsertAndWithColumnLeaveTheSourceAlone) {
  const Table t = makeTable({{"a", {I(1)}}, {"b", {I(2)}}});
  const Table s = t.select({"b", "a"});
  EXPECT_THAT(s.names(), ElementsAre("b", "a"));
  const Table inserted = t.withInserted(1, "c", Column::texts({"x"}));
  EXPECT_THAT(inserted.names(), ElementsAre("a", "c", "b"));
  const Table assigned = t.withColumn("b", Column::texts({"y"}));
  EXPECT_EQ(assigned.at(0, 1), T("y"));
  EXPECT_THAT(t.names(), ElementsAre("a", "b"));
  EXPECT_EQ(t.at(0, 1), I(2));
}

}  // namespace model_test
}  // namespace veltora::table
