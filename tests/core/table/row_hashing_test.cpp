// De-duplication and key combination over generated device exports: the parallel row hashing gives
// what a naive reference gives, under 1 and 8 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "core/table/keys.h"
#include "core/table/ops.h"
#include "tests/support/export_generator.h"

namespace veltora::table {
namespace row_hashing_test {

// A cell's value as de-duplication compares it: 1, 1.0 and True alike; -0.0 as 0; missing and
// None each one value.
std::string canonical(const Cell& cell) {
  // The leading letter keeps kinds apart: the text "1" gives t1, while 1, 1.0 and True all give
  // i1.
  switch (cell.kind()) {
    case Cell::Kind::Missing: return "M";
    case Cell::Kind::None: return "N";
    case Cell::Kind::Bool:
    case Cell::Kind::Int: return "i" + std::to_string(cell.asInt());
    case Cell::Kind::Float: {
      const double v = cell.asFloat();
      // Whole numbers share the integer form, which also turns -0.0 into 0. The bound keeps the
      // cast within int64_t; infinities and larger values fall through to their bit pattern, as
      // does NaN, which is not equal to itself. So 2.0 gives i2, but 2.5 an f with its bits.
      if (std::trunc(v) == v && std::fabs(v) < 9e18) return "i" + std::to_string(static_cast<int64_t>(v));
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      return "f" + std::to_string(bits);
    }
    case Cell::Kind::DateTime: return "d" + std::to_string(cell.asDateTime().ns);
    case Cell::Kind::Text: return "t" + cell.asText();
    default: return "o" + textForm(cell);
  }
}

std::vector<uint32_t> referenceFirstRows(const Table& t, const std::vector<std::string>& subset) {
  std::vector<size_t> positions;
  for (const std::string& name : subset) positions.push_back(t.position(name));
  if (subset.empty())
    for (size_t p = 0; p < t.columnCount(); ++p) positions.push_back(p);
  std::map<std::string, uint32_t> seen;
  std::vector<uint32_t> firsts;
  for (size_t row = 0; row < t.rowCount(); ++row) {
    std::string key;
    for (size_t p : positions) {
      const std::string part = canonical(t.at(row, p));
      // The length in front keeps neighbouring parts from running together. The texts "at", "b"
      // and "a", "tb" would both join to tattb; with lengths they are 3:tat2:tb and 2:ta3:ttb.
      key += std::to_string(part.size()) + ":" + part;
    }
    // emplace reports true just for a key not seen before, so the first row of each key is
    // recorded, in ascending order.
    if (seen.emplace(key, static_cast<uint32_t>(row)).second) firsts.push_back(static_cast<uint32_t>(row));
  }
  return firsts;
}

// A generated export with copies of earlier rows spread through it, plus columns that hold equal
// values in different forms on the copies (1 / 1.0 / True, 0.0 / -0.0, missing / NaN).
Table exportWithDuplicates(size_t rows, uint64_t seed) {
  const Table source = testing::generateExport(testing::ExportKind::Device, rows, seed);
  std::mt19937 rng(static_cast<uint32_t>(seed));
  std::vector<uint32_t> order;
  for (uint32_t row = 0; row < rows; ++row) {
    order.push_back(row);
    // About one row in five is followed by a copy of a row picked from 0 up to and including
    // itself.
    if (rng() % 5 == 0) order.push_back(static_cast<uint32_t>(rng() % (row + 1)));
  }
  Table t = source.take(order);
  std::vector<Cell> mixed, floats;
  std::vector<int64_t> ints;
  std::vector<uint8_t> flags;
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t row = order[i];
    // Fresh rows come in rising order and a copy is never above the row just before it, so a
    // number that does not rise marks a copy. In 0, 1, 2, 1, 3 that is the second 1.
    const bool copy = i > 0 && order[i] <= order[i - 1];
    // The case depends on the source row number, so a copy takes the same branch as its original
    // and holds an equal value, at times in another form. The text "1" in case 4 must stay
    // distinct from the number 1.
    switch (row % 6) {
      case 0: mixed.push_back(copy ? Cell::boolean(true) : Cell::integer(1)); break;
      case 1: mixed.push_back(copy ? Cell::number(1.0) : Cell::integer(1)); break;
      case 2: mixed.push_back(Cell::none()); break;
      case 3: mixed.emplace_back(); break;
      case 4: mixed.push_back(Cell::text("1")); break;
      default: mixed.push_back(Cell::number(row % 7 + 0.5)); break;
    }
    if (row % 4 == 1) {
      floats.emplace_back();
    } else {
      floats.push_back(Cell::number(row % 4 == 0 ? (copy ? -0.0 : 0.0) : row % 3 * 0.25));
    }
    ints.push_back(row % 11);
    flags.push_back(row % 3 == 0);
  }
  t.append("混合", Column::objects(mixed));
  t.append("小数", Column::fromCells(floats));
  t.append("整数", Column::int64s(ints));
  t.append("标志", Column::bools(flags));
  return t;
}

class RowHashingTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test body early, so a count of 8 does not carry over
  // into the next test.
  void TearDown() override { platform::setThreadCount(0); }
};

TEST_F(RowHashingTest, DropDuplicatesMatchesTheReferenceUnderOneAndEightThreads) {
  const Table t = exportWithDuplicates(3000, 7);
  // Some 3600 rows are expected, 3000 plus a fifth; the check guards against a table with too few
  // copies to test anything.
  ASSERT_GT(t.rowCount(), 3300u);
  const std::vector<std::vector<std::string>> subsets = {
      {}, {"报告编码"}, {"产品名称", "型号"}, {"混合", "小数", "标志"}, {"整数"}};
  for (const auto& subset : subsets) {
    const std::vector<uint32_t> expected = referenceFirstRows(t, subset);
    for (size_t threads : {1, 8}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << subset.size() << " key columns");
      platform::setThreadCount(threads);
      const Table out = dropDuplicates(t, subset);
      ASSERT_EQ(out.rowCount(), expected.size());
      ASSERT_EQ(out.columnCount(), t.columnCount());
      for (size_t i = 0; i < expected.size(); ++i) {
        // A kept row brings its old label along: if row 2 is dropped, output row 2 must carry the
        // label of row 3.
        ASSERT_EQ(out.rowLabel(i), t.rowLabel(expected[i])) << i;
        for (size_t c = 0; c < t.columnCount(); ++c) ASSERT_EQ(out.at(i, c), t.at(expected[i], c)) << i << "," << c;
      }
    }
  }
  // A table without duplicates comes back as it is, labels and all.
  const Table unique = dropDuplicates(testing::generateExport(testing::ExportKind::Device, 500, 3));
  EXPECT_EQ(unique.rowCount(), 500u);
  EXPECT_FALSE(unique.hasRowLabels());
}

TEST_F(RowHashingTest, CombinedKeysNumberedInOrderOfFirstAppearance) {
  const Table t = exportWithDuplicates(4000, 11);
  // Wide key spaces go through the hashing; narrow ones through a direct table.
  const std::vector<std::vector<std::string>> keySets = {
      {"报告编码", "注册证编号/曾用注册证编号", "型号"}, {"产品名称", "管理类别"}, {"混合", "小数", "报告编码"}};
  for (const auto& names : keySets) {
    std::vector<keys::Factorized> parts;
    for (const std::string& name : names) parts.push_back(keys::factorize(t.column(name), false));
    std::vector<const keys::Factorized*> pointers;
    // Addresses are taken once parts is complete, because a push_back that reallocates would leave
    // earlier pointers dangling.
    for (const auto& part : parts) pointers.push_back(&part);
    std::map<std::vector<uint32_t>, uint32_t> ids;
    std::vector<uint32_t> codes(t.rowCount(), keys::kNone), firstRows;
    for (size_t row = 0; row < t.rowCount(); ++row) {
      std::vector<uint32_t> key;
      for (const auto& part : parts) key.push_back(part.codes[row]);
      // One absent key part excludes the whole row, which keeps the kNone that codes was filled
      // with.
      if (std::find(key.begin(), key.end(), keys::kNone) != key.end()) continue;
      // The size is read before the insertion, so new keys get 0, 1, 2 and so on without gaps.
      // Keys A, B, A give codes 0, 1, 0 and first rows 0 and 1.
      auto [it, added] = ids.emplace(key, static_cast<uint32_t>(ids.size()));
      if (added) firstRows.push_back(static_cast<uint32_t>(row));
      codes[row] = it->second;
    }
    for (size_t threads : {1, 8}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, keys from " << names.front());
      platform::setThreadCount(threads);
      const keys::Factorized combined = keys::combine(pointers, t.rowCount());
      EXPECT_EQ(combined.count, ids.size());
      EXPECT_EQ(combined.firstRow, firstRows);
      EXPECT_EQ(combined.codes, codes);
    }
  }
  // Grouping on those keys gives the same table whatever the number of threads.
  const std::vector<std::string> keyColumns = {"报告编码", "型号"};
  platform::setThreadCount(1);
  const Table one = groupBy(t, keyColumns, {AggSpec("产品名称", Agg::NUnique)});
  platform::setThreadCount(8);
  const Table eight = groupBy(t, keyColumns, {AggSpec("产品名称", Agg::NUnique)});
  // Equal row counts are asserted first, since the loop indexes both tables by the rows of the
  // first.
  ASSERT_EQ(one.rowCount(), eight.rowCount());
  for (size_t r = 0; r < one.rowCount(); ++r)
    for (size_t c = 0; c < one.columnCount(); ++c) ASSERT_EQ(one.at(r, c), eight.at(r, c));
}

}  // namespace row_hashing_test
}  // namespace veltora::table
