#include "workbench/signals/signal_common.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/workbench/signals/helpers.h"

namespace veltora::workbench::signals {
namespace signal_common_test {

using table::Column;
using table::Table;
using namespace testing;

// A measures table of hand-picked rounded values: one row per case, flags all true.
struct Row {
  int64_t a;
  double rorLow, prrLow, icLow, eb05;
};

Table measures(const std::vector<Row>& rows) {
  std::vector<int64_t> a;
  std::vector<double> ror, prr, ic, eb;
  for (const Row& r : rows) {
    a.push_back(r.a);
    ror.push_back(r.rorLow);
    prr.push_back(r.prrLow);
    ic.push_back(r.icLow);
    eb.push_back(r.eb05);
  }
  Table t(rows.size());
  std::vector<std::string> ids;
  for (size_t i = 0; i < rows.size(); ++i) ids.push_back("R" + std::to_string(i));
  t.append("id", Column::texts(ids));
  t.append("a", Column::int64s(a));
  t.append("ROR_CI_95_low", Column::float64s(ror));
  t.append("PRR_CI_95_low", Column::float64s(prr));
  t.append("BCPNN_IC_CI_95_low", Column::float64s(ic));
  t.append("MGPS_EB05", Column::float64s(eb));
  for (const char* f : {"ROR_signal", "PRR_signal", "BCPNN_signal", "MGPS_signal"})
    t.append(f, Column::bools(std::vector<uint8_t>(rows.size(), 1)));
  return t;
}

std::vector<std::string> kept(const Table& t) {
  std::vector<std::string> out;
  for (size_t r = 0; r < t.rowCount(); ++r) out.push_back(text(t, r, "id"));
  return out;
}

// Lower limits and EB05 must exceed their thresholds strictly; a is inclusive (3, or 2 for MGPS).
TEST(SignalCriteria, ThresholdsOnRoundedValues) {
  const Table m = measures({
      {3, 1.01, 1.01, 0.01, 2.01},  // R0: every criterion
      {3, 1.0, 1.0, 0.0, 2.0},      // R1: none, each value on its threshold
      {2, 9.0, 9.0, 5.0, 9.0},      // R2: only MGPS (a = 2)
      {1, 9.0, 9.0, 5.0, 9.0},      // R3: none
      {4, NAN, 2.0, NAN, NAN},      // R4: PRR only; NaN compares false
  });
  struct Case {
    std::vector<std::string> criteria;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {{"ROR"}, {"R0"}},
      {{"PRR"}, {"R0", "R4"}},
      {{"BCPNN"}, {"R0"}},
      {{"MGPS"}, {"R0", "R2"}},
      {{"PRR", "ROR"}, {"R0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria.front());
    EXPECT_EQ(kept(selectSignals(m, c.criteria, false)), c.rows);
  }
  EXPECT_EQ(text(selectSignals(m, {"PRR", "ROR"}, false), 0, "信号判断标准"),
            "PRR (a>=3 & PRR_CI_95_low>1) & ROR (a>=3 & ROR_CI_95_low>1)");
}

// Any_signal is the AND of the flag columns on every row, before the rows are filtered.
TEST(SignalCriteria, AnySignalFromTheFlags) {
  Table m = measures({{3, 2.0, 2.0, 1.0, 3.0}, {3, 2.0, 2.0, 1.0, 3.0}});
  m.replace(m.position("MGPS_signal"), Column::bools({1, 0}));
  const Table both = selectSignals(m, {"ROR", "MGPS"}, false);
  ASSERT_EQ(both.rowCount(), 2u);
  EXPECT_TRUE(flag(both, 0, "Any_signal"));  // true first
  EXPECT_FALSE(flag(both, 1, "Any_signal"));
  m.append("ROR", Column::float64s({2.0, 5.0}));
  const Table every = selectAllPairs(m);
  EXPECT_EQ(text(every, 0, "id"), "R1");  // highest ROR first
  EXPECT_TRUE(flag(every, 1, "Any_signal"));
  EXPECT_EQ(text(every, 0, "信号判断标准"), "全部");
}

}  // namespace signal_common_test
}  // namespace veltora::workbench::signals
