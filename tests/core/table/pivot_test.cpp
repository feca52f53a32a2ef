/*
 * Checks pivot and crosstab against small hand-counted tables, a naive recount with sets, and runs
 * on different thread counts. A PivotRequest goes through pivot(), and row() and cellsText() turn
 * the resulting cells into text, so that an empty cell can be matched as "nan" beside numbers.
 * Results are addressed by value block first, then by row group, then by label. One rule recurs in
 * the expectations: a cell skips the gaps of its own value column, while a total takes a row only
 * when every value column is filled.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/pivot.h"
#include "tests/core/table/helpers.h"

namespace veltora::table {
namespace pivot_test {

using namespace testing;
using ::testing::ElementsAre;

// Reads value block v of row group r across the labels, in the order of labelKeys. A group and a
// label that share no row show up as "nan".
std::vector<std::string> row(const PivotResult& p, size_t v, size_t r) {
  std::vector<std::string> out;
  for (size_t l = 0; l < p.labelCount; ++l) out.push_back(textForm(p.cell(v, r, l)));
  return out;
}

std::vector<std::string> cellsText(const std::vector<Cell>& cells) {
  std::vector<std::string> out;
  for (const Cell& c : cells) out.push_back(textForm(c));
  return out;
}

// Reports: harm, sex, report code, a second value column with a gap.
Table reports() {
  // The columns run in parallel, eight rows each, and the expected numbers below are counted from
  // them by hand. The R5 row has no 伤害 and drops out of pivots keyed on it, while the R6 row forms
  // a group of its own under the empty text. The gap in 批号 sits on the R2 row. R1 and R3 occur
  // twice each, which makes distinct counts differ from plain ones.
  return makeTable({
      {"伤害", {T("死亡"), T("死亡"), T("死亡"), T("轻伤"), T("轻伤"), T("轻伤"), M(), T("")}},
      {"性别", {T("男"), T("女"), T("男"), T("男"), T("男"), T("男"), T("女"), T("女")}},
      {"报告编码", {T("R1"), T("R1"), T("R2"), T("R3"), T("R3"), T("R4"), T("R5"), T("R6")}},
      {"批号", {T("b1"), T("b2"), M(), T("b3"), T("b3"), T("b4"), T("b5"), T("b6")}},
  });
}

TEST(Pivot, CountByLabelWithTotals) {
  PivotRequest req;
  req.rows = {"伤害"};
  req.labels = {"性别"};
  req.values = {AggSpec("报告编码", Agg::Count)};
  req.totals = true;
  const PivotResult p = pivot(reports(), req);
  EXPECT_THAT(texts(p.rowKeys, "伤害"), ElementsAre("", "死亡", "轻伤"));  // 死 U+6B7B < 轻 U+8F7B
  EXPECT_THAT(texts(p.labelKeys, "性别"), ElementsAre("女", "男"));      // 女 U+5973 < 男 U+7537
  EXPECT_THAT(row(p, 0, 0), ElementsAre("1", "nan"));  // no male row for the empty text: empty, not 0
  EXPECT_THAT(row(p, 0, 1), ElementsAre("1", "2"));
  EXPECT_THAT(row(p, 0, 2), ElementsAre("nan", "3"));
  // With a plain count over one value column the totals do add up: 1 + 2 = 3 for 死亡 across the
  // labels, 2 + 3 = 5 for 男 down the groups, 2 + 5 = 7 overall. An empty cell adds nothing.
  EXPECT_THAT(cellsText(p.rowTotals[0]), ElementsAre("1", "3", "3"));
  EXPECT_THAT(cellsText(p.labelTotals[0]), ElementsAre("2", "5"));
  EXPECT_EQ(textForm(p.grandTotals[0]), "7");  // the row with a missing 伤害 counts nowhere
}

TEST(Pivot, DistinctCountTotalsAreNotSumsOfCells) {
  PivotRequest req;
  req.rows = {"伤害"};
  req.labels = {"性别"};
  req.values = {AggSpec("报告编码", Agg::NUnique)};
  req.totals = true;
  const PivotResult p = pivot(reports(), req);
  EXPECT_THAT(row(p, 0, 1), ElementsAre("1", "2"));        // 死亡: R1 | R1, R2
  EXPECT_EQ(textForm(p.rowTotals[0][1]), "2");             // not 1 + 2
  EXPECT_THAT(row(p, 0, 2), ElementsAre("nan", "2"));      // 轻伤: R3, R3, R4
  EXPECT_THAT(cellsText(p.labelTotals[0]), ElementsAre("2", "4"));  // 女: R1, R6; 男: R1..R4
  EXPECT_EQ(textForm(p.grandTotals[0]), "5");              // R1, R2, R3, R4, R6; less than 1+2+2
}

TEST(Pivot, ARowMissingOneValueCountsInOtherCellsButInNoTotal) {
  PivotRequest req;
  req.rows = {"伤害"};
  req.labels = {"性别"};
  req.values = {AggSpec("报告编码", Agg::Count), AggSpec("批号", Agg::Count)};
  req.totals = true;
  const PivotResult p = pivot(reports(), req);
  EXPECT_THAT(row(p, 0, 1), ElementsAre("1", "2"));  // the R2 row still counts for 报告编码
  EXPECT_THAT(row(p, 1, 1), ElementsAre("1", "1"));
  EXPECT_EQ(textForm(p.rowTotals[0][1]), "2");      // but not in 报告编码's totals
  // Seven rows have a 伤害; leaving out the R2 row, which lacks 批号, gives 6 for both blocks alike.
  EXPECT_EQ(textForm(p.grandTotals[0]), "6");
  EXPECT_EQ(textForm(p.grandTotals[1]), "6");
}

TEST(Pivot, WithoutLabelsOneCellPerGroupAndNoTotalsUnlessAsked) {
  PivotRequest req;
  req.rows = {"性别", "伤害"};
  req.values = {AggSpec("报告编码", Agg::NUnique), AggSpec("报告编码", Agg::ValueCounts)};
  const PivotResult p = pivot(reports(), req);
  EXPECT_EQ(p.labelCount, 1u);
  EXPECT_THAT(texts(p.rowKeys, "性别"), ElementsAre("女", "女", "男", "男"));
  EXPECT_THAT(texts(p.rowKeys, "伤害"), ElementsAre("", "死亡", "死亡", "轻伤"));
  // With a single label slot the cells of a block are indexed by row group directly. The third
  // group, 男 with 死亡, holds R1 and R2; the fourth, 男 with 轻伤, holds R3, R3 and R4, so both have 2
  // distinct codes.
  EXPECT_THAT(cellsText(p.cells[0]), ElementsAre("1", "1", "2", "2"));
  EXPECT_EQ(textForm(p.cells[1][3]), "{'R3': 2, 'R4': 1}");
  EXPECT_TRUE(p.rowTotals.empty());
}

TEST(Pivot, NeedsRowKeys) {
  PivotRequest req;
  req.values = {AggSpec("报告编码", Agg::Count)};
  EXPECT_THROW(pivot(reports(), req), Error);
}

TEST(Pivot, UnknownColumnsAreNamed) {
  PivotRequest req;
  req.rows = {"伤害"};
  req.labels = {"年份"};
  req.values = {AggSpec("报告编码", Agg::Count)};
  // The handler checks the message and then throws the same error on. Without the rethrow
  // EXPECT_THROW would see a statement that throws nothing and fail, so this form checks both the
  // type and the text.
  EXPECT_THROW(
      {
        try {
          pivot(reports(), req);
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "列 '年份' 不存在");
          throw;
        }
      },
      Error);
}

// Naive reference: sets of values per cell and per total, over rows that take part.
TEST(Pivot, MatchesANaiveReferenceOnRandomTables) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> pick(0, 99);
  for (int round = 0; round < 25; ++round) {
    // Sizes grow from 1 row to 1 + 24 * 17 = 409, so sparse tables with absent cells and totals
    // are covered as well as full ones.
    const size_t rows = 1 + static_cast<size_t>(round) * 17;
    std::vector<Cell> r, l, v, w;
    for (size_t i = 0; i < rows; ++i) {
      // One draw decides the key, the label, the gaps and w, so gaps fall together in a fixed
      // pattern: x = 30 leaves both v and w missing, x = 12 leaves v missing but not w.
      const int x = pick(rng);
      r.push_back(x < 8 ? M() : T(std::string(1, static_cast<char>('a' + x % 4))));
      l.push_back(x % 9 == 0 ? M() : I(x % 3));
      v.push_back(x % 6 == 0 ? M() : T("c" + std::to_string(pick(rng) % 5)));
      w.push_back(x % 5 == 0 ? M() : I(x % 2));
    }
    const Table t = makeTable({{"r", r}, {"l", l}, {"v", v}, {"w", w}});
    PivotRequest req;
    req.rows = {"r"};
    req.labels = {"l"};
    req.values = {AggSpec("v", Agg::NUnique), AggSpec("w", Agg::Count), AggSpec("v", Agg::Unique)};
    req.totals = true;
    const PivotResult p = pivot(t, req);
    std::map<std::pair<std::string, int64_t>, std::set<std::string>> cells;
    std::map<std::pair<std::string, int64_t>, int64_t> counts;
    std::map<std::string, std::set<std::string>> rowTotal;
    std::map<int64_t, std::set<std::string>> labelTotal;
    std::set<std::string> grand;
    for (size_t i = 0; i < rows; ++i) {
      if (r[i].isMissing() || l[i].isMissing()) continue;
      // Labels go through asFloat here and when the result is read back, so the map key is the
      // same integer whether a label is held as an integer or as a floating-point number.
      const auto key = std::make_pair(r[i].asText(), static_cast<int64_t>(l[i].asFloat()));
      // The lookup creates the entry even if v is missing. That tells a cell with rows but no
      // values, which must be 0, from a cell without rows, which must be missing. A lone row with
      // x = 12 lands in "a" and 0 and gives 0 distinct v, yet a count of 1 for w.
      auto& set = cells[key];
      if (!v[i].isMissing()) set.insert(v[i].asText());
      counts[key] += w[i].isMissing() ? 0 : 1;
      if (v[i].isMissing() || w[i].isMissing()) continue;  // totals need every value column
      rowTotal[r[i].asText()].insert(v[i].asText());
      labelTotal[static_cast<int64_t>(l[i].asFloat())].insert(v[i].asText());
      grand.insert(v[i].asText());
    }
    for (size_t ri = 0; ri < p.rowCount; ++ri) {
      const std::string rk = p.rowKeys.text(ri, 0);
      for (size_t li = 0; li < p.labelCount; ++li) {
        const auto key = std::make_pair(rk, static_cast<int64_t>(p.labelKeys.at(li, 0).asFloat()));
        const auto it = cells.find(key);
        if (it == cells.end()) {
          EXPECT_TRUE(p.cell(0, ri, li).isMissing());
          EXPECT_TRUE(p.cell(2, ri, li).isMissing());
          continue;
        }
        EXPECT_EQ(p.cell(0, ri, li).asInt(), static_cast<int64_t>(it->second.size()));
        EXPECT_EQ(p.cell(1, ri, li).asInt(), counts[key]);
      }
      const auto rt = rowTotal.find(rk);
      // A group can have cells but no row with both v and w filled. Its total is then missing, not
      // 0.
      if (rt == rowTotal.end()) {
        EXPECT_TRUE(p.rowTotals[0][ri].isMissing());
      } else {
        EXPECT_EQ(p.rowTotals[0][ri].asInt(), static_cast<int64_t>(rt->second.size()));
      }
    }
    for (size_t li = 0; li < p.labelCount; ++li) {
      const auto lt = labelTotal.find(static_cast<int64_t>(p.labelKeys.at(li, 0).asFloat()));
      if (lt != labelTotal.end()) {
        EXPECT_EQ(p.labelTotals[0][li].asInt(), static_cast<int64_t>(lt->second.size()));
      }
    }
    // A small round may have no row that fills the keys and both values; round 0 has a single row
    // to offer. There is then no number to compare.
    if (!grand.empty()) {
      EXPECT_EQ(p.grandTotals[0].asInt(), static_cast<int64_t>(grand.size()));
    }
  }
}

// Groups and cells on many keys, with the work split over threads: the row groups come in
// ascending key order (first key column first), and one thread or several give the same result,
// also when several value blocks fail (the first block's failure is the one reported).
TEST(Pivot, ThreadCountChangesNothingAndGroupsAreOrdered) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> pick(0, 9999);
  const size_t rows = 20000;
  std::vector<Cell> a, b, c, l, v, w;
  for (size_t i = 0; i < rows; ++i) {
    const int x = pick(rng);
    a.push_back(x % 97 == 0 ? M() : T("p" + std::to_string(x % 41)));
    b.push_back(I(pick(rng) % 13 - 6));
    c.push_back(T(std::string(1 + x % 3, static_cast<char>('a' + pick(rng) % 5))));
    l.push_back(T(x % 2 ? "男" : "女"));
    v.push_back(x % 7 == 0 ? M() : T("c" + std::to_string(pick(rng) % 50)));
    w.push_back(I(x % 11));
  }
  const Table t = makeTable({{"a", a}, {"b", b}, {"c", c}, {"l", l}, {"v", v}, {"w", w}});
  PivotRequest req;
  req.rows = {"a", "b", "c"};
  req.labels = {"l"};
  req.values = {AggSpec("v", Agg::NUnique), AggSpec("w", Agg::Sum), AggSpec("v", Agg::ValueCounts),
                AggSpec("w", Agg::Count)};
  req.totals = true;

  // The thread count is global state, so it is set just around the call and put back to 0 before
  // the result is returned.
  auto run = [&](size_t threads) {
    platform::setThreadCount(threads);
    PivotResult p = pivot(t, req);
    platform::setThreadCount(0);
    return p;
  };
  // Lays a whole result out as one list of texts, so that counts, sums and the dictionary-like
  // ValueCounts cells can all be compared at once. The 3 is the number of row key columns and has
  // to follow req.rows; reading the totals needs req.totals to be on.
  auto flat = [](const PivotResult& p) {
    std::vector<std::string> out;
    for (size_t r = 0; r < p.rowCount; ++r)
      for (size_t k = 0; k < 3; ++k) out.push_back(textForm(p.rowKeys.at(r, k)));
    for (size_t block = 0; block < p.cells.size(); ++block) {
      for (const Cell& cell : p.cells[block]) out.push_back(textForm(cell));
      for (const Cell& cell : p.rowTotals[block]) out.push_back(textForm(cell));
      for (const Cell& cell : p.labelTotals[block]) out.push_back(textForm(cell));
      out.push_back(textForm(p.grandTotals[block]));
    }
    return out;
  };
  const PivotResult one = run(1);
  const PivotResult many = run(4);
  EXPECT_EQ(flat(one), flat(many));

  // The keys allow at most 41 * 13 * 15 = 7995 groups; the bound makes sure the order check below
  // has plenty to look at.
  ASSERT_GT(one.rowCount, 1000u);
  // The set drops repeats and sorts by first, second, then third key. Equal sizes therefore prove
  // that no group came out twice, and walking the set gives the order the pivot must have. Texts
  // compare by bytes, so "p10" comes before "p2".
  std::set<std::tuple<std::string, int64_t, std::string>> seen;
  for (size_t r = 0; r < one.rowCount; ++r)
    seen.insert({one.rowKeys.text(r, 0), one.rowKeys.at(r, 1).asInt(), one.rowKeys.text(r, 2)});
  ASSERT_EQ(seen.size(), one.rowCount);
  size_t r = 0;
  for (const auto& [ka, kb, kc] : seen) {
    EXPECT_EQ(one.rowKeys.text(r, 0), ka);
    EXPECT_EQ(one.rowKeys.at(r, 1).asInt(), kb);
    EXPECT_EQ(one.rowKeys.text(r, 2), kc);
    ++r;
  }

  // The sum over w can be computed, while the means over the text columns v and c both fail. The
  // error has to name v, the earlier of the two, even if another thread reaches c first.
  req.values = {AggSpec("w", Agg::Sum), AggSpec("v", Agg::Mean), AggSpec("c", Agg::Mean)};
  // Scheduling can differ from run to run, so four threads get three tries.
  for (size_t threads : {1, 4, 4, 4}) {
    platform::setThreadCount(threads);
    std::string message;
    try {
      pivot(t, req);
    } catch (const Error& e) {
      // If nothing is thrown the message stays empty and the check for 'v' fails.
      message = e.what();
    }
    platform::setThreadCount(0);
    EXPECT_THAT(message, ::testing::HasSubstr("'v'")) << threads;
  }
}

TEST(Crosstab, AllMarginsAndZeros) {
  const Table t = makeTable({{"a", {T("x"), T("x"), T("y"), M()}}, {"b", {I(1), I(2), I(2), I(1)}}});
  const Table c = crosstab(t, {"a"}, "b");
  EXPECT_THAT(c.names(), ElementsAre("a", "1", "2", "All"));
  EXPECT_THAT(texts(c, "a"), ElementsAre("x", "y", "All"));
  // No row pairs y with 1, and crosstab gives 0 there, where a pivot count leaves the cell
  // missing. The last row has no a and is left out, so the margin for 1 is 1 and the overall total
  // is 3.
  EXPECT_THAT(texts(c, "1"), ElementsAre("1", "0", "1"));
  EXPECT_THAT(texts(c, "2"), ElementsAre("1", "1", "2"));
  EXPECT_THAT(texts(c, "All"), ElementsAre("2", "1", "3"));
  const Table plain = crosstab(t, {"a"}, "b", false);
  EXPECT_THAT(plain.names(), ElementsAre("a", "1", "2"));
  EXPECT_EQ(plain.rowCount(), 2u);
}

}  // namespace pivot_test
}  // namespace veltora::table
