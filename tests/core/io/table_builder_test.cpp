/*
 * Feeds cells to a TableBuilder in many random and fixed mixes and checks the column types, values
 * and texts of the finished table. The random tests compare it with a second way to the same
 * result: inference over the whole column in one, a single builder taking the rows in order in the
 * other. Calls follow one order: shared strings, header row 0, rows with rising numbers, then
 * finish. The generators have fixed seeds, so a round number in a failure message names the same
 * data on the next run.
 */
#include "core/io/table_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/core/table/helpers.h"

namespace veltora::io {
namespace table_builder_test {

using ::testing::ElementsAre;
using table::Cell;
using table::Column;
using table::testing::texts;

// Feeds one column of cells (after a header) through the builder. With `sharedMask`, the texts
// "甲" and "乙" of rows whose bit is set come as shared strings 0 and 1.
table::Table build(const std::vector<Cell>& cells, std::vector<std::string> textColumns = {},
                   uint32_t sharedMask = 0) {
  TableBuilder builder(std::move(textColumns));
  static const std::vector<std::string> shared = {"甲", "乙"};
  // The lambda captures nothing because `shared` is static; the views it returns stay valid after
  // this function ends.
  builder.setSharedStrings([](uint32_t i) { return std::string_view(shared[i]); }, shared.size());
  builder.beginRow(0);
  builder.text(0, "c");
  // The second column gets a value in every row, so a row whose tested cell is missing still
  // counts, the last row included.
  builder.text(1, "k");
  for (size_t i = 0; i < cells.size(); ++i) {
    // Row 0 is the header, so cell i lands in row i + 1 here and at index i of the finished
    // column.
    builder.beginRow(i + 1);
    const Cell& c = cells[i];
    switch (c.kind()) {
      case Cell::Kind::Int: builder.integer(0, c.asInt()); break;
      case Cell::Kind::Float: builder.number(0, c.asFloat()); break;
      case Cell::Kind::Bool: builder.boolean(0, c.asBool()); break;
      case Cell::Kind::DateTime: builder.dateTime(0, c.asDateTime()); break;
      case Cell::Kind::Text: {
        auto it = std::find(shared.begin(), shared.end(), c.asText());
        // The shift binds before the `&`: with mask 5 (binary 101), rows 0 and 2 may come shared
        // and row 1 stays plain. "丙" is not in the list, so it comes plain whatever its bit. The
        // shift needs i below 32.
        if ((sharedMask >> i & 1) && it != shared.end()) {
          builder.sharedText(0, static_cast<uint32_t>(it - shared.begin()), c.asText());
        } else {
          builder.text(0, c.asText());
        }
        break;
      }
      default: break;  // missing: no cell
    }
    builder.integer(1, 0);  // keeps every row
  }
  return builder.finish();
}

// The builder widens column by column as it goes; whatever the order of the kinds, the result must
// be what type inference over the whole column gives.
TEST(TableBuilder, IncrementalTypingMatchesInferenceOverTheWholeColumn) {
  // "甲" and "乙" can come shared, "丙" only plain, so a column can mix both ways of giving text. The
  // date-time is one day in nanoseconds, 1970-01-02.
  const std::vector<Cell> pool = {Cell(),           Cell::integer(7),     Cell::integer(-2),
                                  Cell::number(1.5), Cell::boolean(true), Cell::datetime({86400000000000}),
                                  Cell::text("甲"),  Cell::text("乙"),    Cell::text("丙")};
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    // Zero to five cells; n = 0 checks the type of a column that has a header and no rows.
    size_t n = random() % 6;
    std::vector<Cell> cells;
    // Mostly draw from two or three kinds so that the plain types come up often.
    size_t a = random() % pool.size(), b = random() % pool.size(), c = random() % pool.size();
    for (size_t i = 0; i < n; ++i) {
      // Picks 0 and 1 take a, 2 and 3 take b, 4 takes c: shares of 40, 40 and 20 percent. The
      // three draws may coincide, which gives columns of a single kind.
      size_t pick = random() % 5;
      cells.push_back(pool[pick < 2 ? a : pick < 4 ? b : c]);
    }
    // Texts come as plain or shared strings in any mix.
    table::Table t = build(cells, {}, static_cast<uint32_t>(random()));
    Column expected = Column::fromCells(cells);
    // Stops the test on a wrong row count, before the loop below indexes rows that may not exist.
    ASSERT_EQ(t.rowCount(), n);
    const Column& got = t.column(0);
    ASSERT_EQ(got.type(), expected.type()) << "round " << round;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(got.at(i), expected.at(i)) << "round " << round << " row " << i;
    }
  }
}

TEST(TableBuilder, TextColumnsTakeTheTextOfEveryValue) {
  // The forced column is named by its header text, so the name here must equal the text given in
  // row 0.
  TableBuilder builder({"码"});
  builder.beginRow(0);
  builder.text(0, "码");
  // The order matches the expected texts below. The integer lies beyond 2^53 and would lose its
  // last digits if it passed through a double; the error cell is expected as "nan".
  const std::vector<std::function<void()>> cells = {
      [&] { builder.integer(0, 123456789012345678); },
      [&] { builder.number(0, 1e20); },
      [&] { builder.number(0, 0.1); },
      [&] { builder.number(0, 2.5e-7, "2.5E-7"); },
      [&] { builder.boolean(0, false); },
      [&] { builder.dateTime(0, table::DateTime{86400000000000}); },
      [&] { builder.error(0); },
      [&] { builder.text(0, "A01"); },
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    builder.beginRow(i + 1);
    cells[i]();
  }
  table::Table t = builder.finish();
  EXPECT_EQ(t.column(0).type(), table::ColumnType::Text);
  EXPECT_THAT(texts(t, "码"), ElementsAre("123456789012345678", "100000000000000000000", "0.1",
                                         "0.00000025", "False", "1970-01-02 00:00:00", "nan", "A01"));
}

TEST(TableBuilder, NumberLiteralsInFixedNotation) {
  // The expected text is empty where the literal is no complete number ("1e", "1.2.3"). Otherwise
  // the point moves by the exponent: "1.2345E+17" becomes 12345 and 13 zeros. Extra zeros and a
  // plus sign go. The pairs 1E-7 and 9.9E-8, 9.99E+20 and 1E+21 stand on both sides of the switch
  // to exponent form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12", "12"},         {"-0.5", "-0.5"},       {"1.2345E+17", "123450000000000000"},
      {"1E-3", "0.001"},    {"42.000", "42"},       {"007", "7"},
      {"+3.10", "3.1"},     {"-0", "0"},            {".5", "0.5"},
      {"5.", "5"},          {"1.5e2", "150"},       {"abc", ""},
      {"1e", ""},           {"", ""},               {"1.2.3", ""},
      // Where fixed notation would run to dozens of zeros: the shortest round-trip form.
      {"1E-7", "0.0000001"},  {"9.9E-8", "9.9e-08"},  {"1E-300", "1e-300"},
      {"-4.9406564584124654E-324", "-5e-324"},        {"9.99E+20", "999000000000000000000"},
      {"1E+21", "1e+21"},     {"+1.5e300", "1.5e+300"},
  };
  for (const auto& [literal, digits] : cases) EXPECT_EQ(numberLiteralDigits(literal), digits) << literal;
  // Doubles follow the same limits: 1e-7 and 1e20 stay fixed, -2.5e-8 and 1e21 take an exponent.
  // Negative zero loses its sign.
  const std::vector<std::pair<double, std::string>> values = {
      {1.23456789012346e17, "123456789012346000"}, {-0.0, "0"}, {1e-7, "0.0000001"},
      {1e20, "100000000000000000000"}, {1e-300, "1e-300"}, {5e-324, "5e-324"}, {-2.5e-8, "-2.5e-08"},
      {1e21, "1e+21"}, {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& [value, digits] : values) EXPECT_EQ(numberDigits(value), digits) << digits;
}

// Rows filled into segments (as threads fill them) and appended in order give the table that
// giving every cell to one builder gives: every kind change at a segment's edge, texts plain,
// shared and forced, rows skipped between and inside segments.
TEST(TableBuilder, SegmentsAppendedInOrderMatchOneBuilder) {
  const std::vector<Cell> pool = {Cell(),           Cell::integer(7),     Cell::integer(int64_t{1} << 60),
                                  Cell::number(1.5), Cell::boolean(true), Cell::datetime({86400000000000}),
                                  Cell::text("甲"),  Cell::text("乙"),    Cell::text("丙")};
  static const std::vector<std::string> shared = {"甲", "乙"};
  auto lookup = [](uint32_t i) { return std::string_view(shared[i]); };
  struct Given {
    size_t row;
    std::vector<std::pair<size_t, Cell>> cells;
  };
  auto give = [&](TableBuilder& b, const Given& g, uint32_t bits) {
    b.beginRow(g.row);
    for (const auto& [column, c] : g.cells) {
      switch (c.kind()) {
        case Cell::Kind::Int: b.integer(column, c.asInt()); break;
        case Cell::Kind::Float: b.number(column, c.asFloat()); break;
        case Cell::Kind::Bool: b.boolean(column, c.asBool()); break;
        case Cell::Kind::DateTime: b.dateTime(column, c.asDateTime()); break;
        case Cell::Kind::Text: {
          auto it = std::find(shared.begin(), shared.end(), c.asText());
          // The choice hangs on the row number, not on the call, so both builders get a given
          // row's texts in the same form.
          if ((bits >> (g.row % 32) & 1) && it != shared.end()) {
            b.sharedText(column, static_cast<uint32_t>(it - shared.begin()), c.asText());
          } else {
            b.text(column, c.asText());
          }
          break;
        }
        // A missing cell from the pool is given as an error here; a truly empty cell is left out
        // of `cells` and causes no call.
        default: b.error(column); break;
      }
    }
  };
  std::mt19937 random(2024);
  for (int round = 0; round < 1500; ++round) {
    const size_t columns = 1 + random() % 4, n = random() % 24;
    // Three kinds per column: column 2 draws from entries 6 to 8. Few kinds per column let plain
    // types survive and still change at segment edges.
    std::vector<size_t> kinds(3 * columns);
    for (size_t& k : kinds) k = random() % pool.size();
    std::vector<Given> rows;
    size_t row = 1;
    for (size_t i = 0; i < n; ++i) {
      Given g{row, {}};
      for (size_t c = 0; c < columns; ++c) {
        if (random() % 4 == 0) continue;  // an empty cell
        g.cells.push_back({c, pool[kinds[3 * c + random() % 3]]});
      }
      rows.push_back(g);
      // About one row in five is followed by a gap: after row 4 comes row 6, and row 5 is not
      // given to either builder.
      row += random() % 5 == 0 ? 2 : 1;
    }
    const uint32_t bits = static_cast<uint32_t>(random());
    // With a single column there is no "h1", so the forced name then matches nothing.
    std::vector<std::string> forced = random() % 3 == 0 ? std::vector<std::string>{"h1"} : std::vector<std::string>{};
    // Only the two whole builders get the shared strings and header; segments are made from
    // `joined` after this has run.
    auto header = [&](TableBuilder& b) {
      b.setSharedStrings(lookup, shared.size());
      b.beginRow(0);
      for (size_t c = 0; c < columns; ++c) b.text(c, "h" + std::to_string(c));
    };
    TableBuilder one(forced);
    header(one);
    for (const Given& g : rows) give(one, g, bits);
    const table::Table expected = one.finish();

    TableBuilder joined(forced);
    header(joined);
    size_t i = 0;
    if (n > 0 && random() % 2) give(joined, rows[i++], bits);  // some rows before the first segment
    // Joins handed out as tasks run late, in any order, or never; rows given here between segments.
    std::vector<std::function<void()>> joins;
    // Each task is erased once run, so none runs twice; those still here at finish() are not run
    // at all.
    auto runSomeJoins = [&] {
      while (!joins.empty() && random() % 2) {
        const size_t k = random() % joins.size();
        joins[k]();
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(k));
      }
    };
    while (i < n) {
      if (i > 0 && random() % 5 == 0) {
        give(joined, rows[i++], bits);
        continue;
      }
      // The segment is destroyed at the end of this pass while its join tasks may still wait in
      // `joins`, so they have to work without it.
      std::unique_ptr<TableBuilder> part = joined.segment();
      for (size_t take = 1 + random() % 6; take > 0 && i < n; --take) give(*part, rows[i++], bits);
      ASSERT_TRUE(joined.canAppend(*part));
      joined.append(*part);
      // Runs before new tasks are fetched, so fresh ones wait for a later pass, after more rows
      // have arrived.
      runSomeJoins();
      if (random() % 3 == 0) {
        for (auto& join : joined.joinTasks()) joins.push_back(std::move(join));
      }
    }
    runSomeJoins();
    const table::Table got = joined.finish();
    ASSERT_EQ(got.names(), expected.names()) << "round " << round;
    ASSERT_EQ(got.rowCount(), expected.rowCount()) << "round " << round;
    for (size_t c = 0; c < expected.columnCount(); ++c) {
      ASSERT_EQ(got.column(c).type(), expected.column(c).type()) << "round " << round << " column " << c;
      // Equal cells could hide a different code order, so the dictionaries are compared code by
      // code: texts must get their codes in the order one builder gives them.
      if (expected.column(c).type() == table::ColumnType::Text) {
        const table::TextDictionary& want = expected.column(c).dictionary();
        const table::TextDictionary& have = got.column(c).dictionary();
        ASSERT_EQ(have.size(), want.size()) << "round " << round << " column " << c;
        for (uint32_t code = 0; code < want.size(); ++code) ASSERT_EQ(have.at(code), want.at(code)) << "round " << round;
      }
      for (size_t r = 0; r < expected.rowCount(); ++r) {
        ASSERT_EQ(got.at(r, c), expected.at(r, c)) << "round " << round << " column " << c << " row " << r;
      }
    }
  }
}

}  // namespace table_builder_test
}  // namespace veltora::io
