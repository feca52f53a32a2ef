// Ordering of keys. A Text column is ranked by one byte-order sort of its distinct texts; the same
// texts held in an Object column go through the general value-by-value comparison, so each case
// checks the one against the other (and against std::string's own order), for sorting and grouping,
// under 1 and 8 threads. Sorting on several keys is checked against a stable sort of the cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "core/table/keys.h"
#include "core/table/ops.h"

namespace veltora::table {
namespace key_ordering_test {

struct TextCase {
  const char* name;
  std::vector<Cell> cells;  // texts and missing cells only
};

// Texts built to defeat a byte-wise sort: empty texts, texts that are prefixes of others, long shared
// prefixes, bytes on both sides of 0x80, Chinese texts that share their first bytes, repeats and
// missing cells, in stretches both below and above the size where the radix steps begin.
std::vector<TextCase> cases() {
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"", "a", "ab", "b", "国械注准", "国械注进", "国", "\x7f", "\x80", "\xff",
                                           "0", "A", " ", "批号", "-未填写-", "z"};
  const auto word = [&](std::size_t parts, const std::string& prefix) {
    std::string text = prefix;
    for (std::size_t i = 0; i < parts; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  const auto column = [&](std::size_t rows, std::size_t parts, const std::string& prefix, unsigned missingEvery) {
    std::vector<Cell> cells;
    for (std::size_t row = 0; row < rows; ++row)
      cells.push_back(missingEvery != 0 && row % missingEvery == 0 ? Cell() : Cell::text(word(random() % (parts + 1), prefix)));
    return cells;
  };
  std::vector<TextCase> out;
  out.push_back({"one text", {Cell::text("x")}});
  out.push_back({"only missing and empty", {Cell(), Cell::text(""), Cell(), Cell::text("")}});
  out.push_back({"prefixes of each other", {Cell::text("abc"), Cell::text("ab"), Cell::text(""), Cell::text("abcd"),
                                            Cell::text("a"), Cell::text("abd"), Cell::text("ab")}});
  out.push_back({"small, below the radix size", column(40, 3, "", 0)});
  out.push_back({"many short texts with missing", column(3000, 3, "", 7)});
  out.push_back({"long shared prefix", column(2000, 4, std::string(300, 'p') + "国械注准20", 11)});
  out.push_back({"mostly distinct long texts", column(5000, 12, "", 0)});
  std::vector<Cell> sameBytes;  // one text repeated past the radix size, then one that extends it
  for (int i = 0; i < 100; ++i) sameBytes.push_back(Cell::text("国械注准2019"));
  sameBytes.push_back(Cell::text("国械注准20190"));
  sameBytes.push_back(Cell::text("国械注准201"));
  out.push_back({"a repeated text and its neighbours", sameBytes});
  return out;
}

class KeyOrderingTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::setThreadCount(0); }
};

TEST_F(KeyOrderingTest, TextColumnsRankAsTheGeneralComparisonAndStringOrder) {
  for (const TextCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const Column text = Column::fromCells(c.cells);
    const Column object = Column::objects(c.cells);
    ASSERT_EQ(text.type(), ColumnType::Text);
    for (const bool naAsValue : {false, true}) {
      const keys::Factorized f = keys::factorize(text, naAsValue);
      const keys::Factorized g = keys::factorize(object, naAsValue);
      ASSERT_EQ(f.codes, g.codes);
      const std::vector<uint32_t> rank = keys::rankCodes(text, f);
      EXPECT_EQ(rank, keys::rankCodes(object, g));
      // And by std::string's order directly: missing last.
      std::vector<uint32_t> byString(f.count);
      for (uint32_t code = 0; code < f.count; ++code) byString[code] = code;
      std::sort(byString.begin(), byString.end(), [&](uint32_t a, uint32_t b) {
        if (a == f.naCode || b == f.naCode) return b == f.naCode && a != f.naCode;
        return c.cells[f.firstRow[a]].asText() < c.cells[f.firstRow[b]].asText();
      });
      for (uint32_t place = 0; place < f.count; ++place) EXPECT_EQ(rank[byString[place]], place);
    }
  }
}

TEST_F(KeyOrderingTest, SortingAndGroupingTextKeysMatchTheGeneralPathOnAnyThreadCount) {
  std::mt19937 random(11);
  for (const TextCase& c : cases()) {
    SCOPED_TRACE(c.name);
    // A second key breaks ties among equal texts, so stability shows.
    std::vector<int64_t> second(c.cells.size());
    for (int64_t& value : second) value = static_cast<int64_t>(random() % 3);
    Table asText(c.cells.size()), asObject(c.cells.size());
    asText.append("k", Column::fromCells(c.cells));
    asText.append("n", Column::int64s(second));
    asObject.append("k", Column::objects(c.cells));
    asObject.append("n", Column::int64s(second));
    for (const std::size_t threads : {1u, 8u}) {
      SCOPED_TRACE(threads);
      platform::setThreadCount(threads);
      for (const bool ascending : {true, false}) {
        const std::vector<SortKey> keys = {{"k", ascending}, {"n", !ascending}};
        EXPECT_EQ(sortOrder(asText, keys), sortOrder(asObject, keys));
        EXPECT_EQ(sortOrder(asText, {{"k", ascending}}), sortOrder(asObject, {{"k", ascending}}));
      }
      const GroupIndex byText = groupRows(asText, {"k", "n"});
      const GroupIndex byObject = groupRows(asObject, {"k", "n"});
      EXPECT_EQ(byText.groupOfRow, byObject.groupOfRow);
      EXPECT_EQ(byText.groupCount, byObject.groupCount);
    }
  }
}

// Cells compared as a sort compares them: missing after every value, numbers by value before
// texts, texts by their bytes; descending reverses the values but keeps missing last.
int compareCells(const Cell& a, const Cell& b, bool ascending) {
  if (a.isNa() || b.isNa()) return a.isNa() == b.isNa() ? 0 : a.isNa() ? 1 : -1;
  int c = 0;
  if (a.isText() != b.isText()) {
    c = a.isText() ? 1 : -1;  // numbers before texts
  } else if (a.isText()) {
    c = a.asText().compare(b.asText());
  } else {
    c = a.asFloat() < b.asFloat() ? -1 : a.asFloat() > b.asFloat() ? 1 : 0;
  }
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  return ascending ? c : -c;
}

TEST_F(KeyOrderingTest, SortOrderIsTheStableOrderOfTheKeys) {
  std::mt19937 random(3);
  const std::size_t rows = 6000;
  // Keys of few and of many distinct values (so that the packed key spans several radix digits),
  // with missing cells and many ties.
  std::vector<Cell> few, many, decimals, words, mixed;
  for (std::size_t row = 0; row < rows; ++row) {
    few.push_back(Cell::integer(static_cast<int64_t>(random() % 3)));
    many.push_back(Cell::integer(static_cast<int64_t>(random() % 5000) - 2500));
    decimals.push_back(random() % 9 == 0 ? Cell() : Cell::number(static_cast<double>(random() % 40) / 4));
    words.push_back(random() % 7 == 0 ? Cell() : Cell::text("批号" + std::to_string(random() % 900)));
    const unsigned kind = random() % 4;
    mixed.push_back(kind == 0   ? Cell()
                    : kind == 1 ? Cell::integer(static_cast<int64_t>(random() % 30))
                    : kind == 2 ? Cell::number(static_cast<double>(random() % 30) + 0.5)
                                : Cell::text(std::to_string(random() % 30)));
  }
  Table t(rows);
  t.append("few", Column::fromCells(few));
  t.append("many", Column::fromCells(many));
  t.append("decimals", Column::fromCells(decimals));
  t.append("words", Column::fromCells(words));
  t.append("mixed", Column::objects(mixed));
  const std::vector<std::vector<SortKey>> keyLists = {
      {{"few", true}},
      {{"many", false}},
      {{"decimals", false}, {"few", true}},
      {{"words", true}, {"decimals", true}},
      {{"few", false}, {"words", false}, {"many", true}},
      {{"words", false}, {"many", false}, {"decimals", false}, {"few", true}},
      {{"mixed", true}, {"few", false}},
      {{"few", true}, {"mixed", false}, {"words", true}},
  };
  for (const auto& keyList : keyLists) {
    std::vector<uint32_t> expected(rows);
    for (uint32_t row = 0; row < rows; ++row) expected[row] = row;
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      for (const SortKey& key : keyList) {
        const int c = compareCells(t.column(key.column).at(a), t.column(key.column).at(b), key.ascending);
        if (c != 0) return c < 0;
      }
      return false;
    });
    for (const std::size_t threads : {1u, 8u}) {
      platform::setThreadCount(threads);
      EXPECT_EQ(sortOrder(t, keyList), expected) << keyList.front().column << " and " << keyList.size() - 1 << " more";
    }
  }
  Table empty(0);
  empty.append("k", Column::int64s({}));
  EXPECT_TRUE(sortOrder(empty, {{"k", false}}).empty());
}

}  // namespace key_ordering_test
}  // namespace veltora::table
