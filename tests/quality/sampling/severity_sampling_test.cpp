/*
 * Checks how report rows are drawn at random for each severity class, from the typed sample size
 * to the rows chosen out of a table. A size text is parsed into a count or a fraction, get_ori1
 * draws that many rows from one pool, and sampleBySeverity does so for the pools of a whole table.
 * Expectations are on counts, membership and repeatability, not on which rows a seed happens to
 * give.
 */
#include "quality/sampling/severity_sampling.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/platform/error.h"
#include "quality/importing/raw_import.h"
#include "tests/support/table_fixture.h"

namespace veltora::quality {
namespace severity_sampling_test {

using testsupport::M;
using testsupport::make;
using testsupport::T;

SampleSize size(const std::string& text) { return parseSampleSize(text, "一般报告"); }

// A working table: `counts` gives, per (severity, unit), how many reports; rows in that order.
table::Table working(const std::vector<std::tuple<std::string, std::string, int>>& counts) {
  // The id is taken from the vector's length before the push, so the rows are numbered 0, 1, 2 and
  // on across all groups.
  std::vector<table::Cell> harm, unit, id;
  for (const auto& [h, u, n] : counts) {
    for (int i = 0; i < n; ++i) {
      harm.push_back(T(h));
      // An empty unit goes in through M(), so that the row counts as having no object.
      unit.push_back(u.empty() ? M() : T(u));
      id.push_back(testsupport::I(static_cast<std::int64_t>(id.size())));
    }
  }
  return make({{"伤害", harm}, {"单位名称", unit}, {"识别代码", id}});
}

TEST(SeveritySamplingTest, SampleSizesAsTyped) {
  struct Case {
    const char* text;
    bool ok;
    bool count;
    double value;
  };
  // Whole numbers above 1 are counts, and values from 0 to 1 are fractions. "1" therefore means
  // all reports, not one report, and "2.5" is neither and is refused.
  const Case cases[] = {
      {"3", true, true, 3},     {" 5.0 ", true, true, 5},  {"1e3", true, true, 1000}, {"1", true, false, 1},
      {"0", true, false, 0},    {"0.07", true, false, 0.07}, {"2.5", false, false, 0}, {"-0.5", false, false, 0},
      {"abc", false, false, 0}, {"  ", false, false, 0},   {"50%", false, false, 0},  {"nan", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.ok) {
      EXPECT_THROW(size(c.text), Error);
      continue;
    }
    const SampleSize parsed = size(c.text);
    EXPECT_EQ(parsed.count, c.count);
    EXPECT_EQ(c.count ? static_cast<double>(parsed.reports) : parsed.fraction, c.value);
  }
}

TEST(SeveritySamplingTest, CountsPerClassAndPerEvaluationObject) {
  struct Case {
    const char* name;
    std::string size;
    SamplingMode mode;
    int rows;
    std::size_t drawn;
  };
  // Overall draws round a half to the even number: 2.5 gives 2, 3.5 gives 4 and 1.5 gives 2.
  // Coverage rounds up, so 0.3 gives 1. In doubles 0.07 * 100 is slightly above 7, which makes it
  // 8.
  const Case cases[] = {
      {"0.5 of 5, overall", "0.5", SamplingMode::OverallRandom, 5, 2},
      {"0.5 of 7, overall", "0.5", SamplingMode::OverallRandom, 7, 4},
      {"0.5 of 3, overall", "0.5", SamplingMode::OverallRandom, 3, 2},
      {"0.5 of 5, coverage", "0.5", SamplingMode::MaxCoverage, 5, 3},
      {"0.5 of 3, coverage", "0.5", SamplingMode::MaxCoverage, 3, 2},
      {"0.1 of 3, coverage", "0.1", SamplingMode::MaxCoverage, 3, 1},
      {"0.07 of 100, coverage", "0.07", SamplingMode::MaxCoverage, 100, 8},
      {"1 is every report", "1", SamplingMode::OverallRandom, 6, 6},
      {"0 is none", "0", SamplingMode::MaxCoverage, 6, 0},
      {"count above the rows", "9", SamplingMode::OverallRandom, 4, 4},
      {"count 3", "3", SamplingMode::OverallRandom, 10, 3},
  };
  std::mt19937_64 random = makeRandom(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> rows;
    // Only even row numbers are in the pool, so a draw that returned positions instead of the
    // pool's values could show up as an odd number.
    for (int i = 0; i < c.rows; ++i) rows.push_back(static_cast<std::uint32_t>(i * 2));
    const std::vector<std::uint32_t> drawn = get_ori1(rows, size(c.size), c.mode, random);
    EXPECT_EQ(drawn.size(), c.drawn);
    // A set as large as the draw means that no row came twice.
    EXPECT_EQ(std::set<std::uint32_t>(drawn.begin(), drawn.end()).size(), drawn.size());
    for (std::uint32_t row : drawn) EXPECT_EQ(row % 2, 0u);
  }

  // Per evaluation object under coverage, per class overall; classes in order of first report;
  // other harm texts and rows without an object are never drawn.
  const table::Table table = working({{"死亡", "甲", 2}, {"其他", "甲", 5}, {"其他", "乙", 1}, {"其他", "", 4},
                                      {"-未填写-", "甲", 3}, {"严重伤害", "乙", 4}});
  // The sizes stand in the order 其他, 严重伤害, 死亡: count 3, half, and all.
  const ClassSizes sizes = {size("3"), size("0.5"), size("1")};
  const auto classesOf = [&table](const std::vector<std::uint32_t>& rows) {
    std::map<std::string, int> counts;
    for (std::uint32_t row : rows)
      ++counts[table.column("伤害").text(row) + "/" + table.column("单位名称").text(row)];
    return counts;
  };
  const std::vector<std::uint32_t> coverage = sampleBySeverity(table, sizes, "单位名称", SamplingMode::MaxCoverage, random);
  // 其他 gives 3 of the 5 at 甲 and the single one at 乙; half of the 4 严重伤害 is 2.
  EXPECT_EQ(classesOf(coverage), (std::map<std::string, int>{{"死亡/甲", 2}, {"其他/甲", 3}, {"其他/乙", 1}, {"严重伤害/乙", 2}}));
  EXPECT_EQ(table.column("伤害").text(coverage.front()), "死亡");
  const std::vector<std::uint32_t> overall = sampleBySeverity(table, sizes, "单位名称", SamplingMode::OverallRandom, random);
  // Overall, the count 3 covers 其他 as a whole instead of each unit.
  std::map<std::string, int> perClass;
  for (std::uint32_t row : overall) ++perClass[table.column("伤害").text(row)];
  EXPECT_EQ(perClass, (std::map<std::string, int>{{"死亡", 2}, {"其他", 3}, {"严重伤害", 2}}));
  EXPECT_EQ(std::set<std::uint32_t>(overall.begin(), overall.end()).size(), overall.size());
  EXPECT_THROW(sampleBySeverity(table, sizes, "市级监测机构", SamplingMode::MaxCoverage, random), Error);
}

TEST(SeveritySamplingTest, SeededDrawsRepeatAndSeedsDiffer) {
  std::vector<std::uint32_t> rows(200);
  for (std::uint32_t i = 0; i < rows.size(); ++i) rows[i] = i;
  // A draw advances its generator, so each call gets its own. Equal seeds must give the same rows
  // in the same order.
  std::mt19937_64 a = makeRandom(5), b = makeRandom(5), c = makeRandom(6);
  const auto first = get_ori1(rows, size("0.1"), SamplingMode::OverallRandom, a);
  EXPECT_EQ(first, get_ori1(rows, size("0.1"), SamplingMode::OverallRandom, b));
  EXPECT_NE(first, get_ori1(rows, size("0.1"), SamplingMode::OverallRandom, c));
}

}  // namespace severity_sampling_test
}  // namespace veltora::quality
