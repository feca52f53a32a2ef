// Speed of the workbench pivot engine on the synthetic 300,000-row device-report table of the table
// benchmarks: the standard pivot of unique report codes by product × year with 合计 totals, and the
// same with a multi-value count of 伤害表现 and the composition ratio of the total column, each as
// the engine returns it (named columns, count lists, tag). Results are checked once against a
// naive count before timing. bench/pivot_pandas.py runs the same in pandas and prints both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "bench/table_data.h"
#include "workbench/tables/pivot_engine.h"

namespace veltora::bench {
namespace {

using namespace veltora::table;
using workbench::PivotSpec;

constexpr size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;

const Table& deviceTable() {
  static const Table table = makeDeviceTable(kRows, kSeed);
  return table;
}

PivotSpec productByYear() {
  PivotSpec spec;
  spec.row_labels = {"产品名称"};
  spec.col_labels = std::vector<std::string>{"年份"};
  spec.value_cols = {"报告编码"};
  spec.agg_methods = {"nunique"};
  return spec;
}

// Distinct report codes per (product, year), per product, per year and overall, over the rows that
// have all three values.
void checkAgainstReference(const Table& t, const Table& result) {
  std::map<std::pair<std::string, std::string>, std::set<std::string>> cells;
  std::map<std::string, std::set<std::string>> products, years;
  std::set<std::string> all;
  const Column& product = t.column("产品名称");
  const Column& year = t.column("年份");
  const Column& code = t.column("报告编码");
  for (size_t r = 0; r < t.rowCount(); ++r) {
    if (product.isNa(r) || year.isNa(r) || code.isNa(r)) continue;
    cells[{product.text(r), year.text(r)}].insert(code.text(r));
    products[product.text(r)].insert(code.text(r));
    years[year.text(r)].insert(code.text(r));
    all.insert(code.text(r));
  }
  check(result.rowCount() == products.size() + 1, "one row per product plus 合计");
  check(result.columnCount() == years.size() + 3, "product, one column per year, total, tag");
  const size_t last = result.rowCount() - 1;
  check(result.text(last, 0) == "合计", "totals row last");
  check(result.at(last, result.position("报告编码合计")).asInt() == static_cast<int64_t>(all.size()), "grand total");
  for (const auto& [y, codes] : years)
    check(result.at(last, result.position("报告编码" + y)).asFloat() == static_cast<double>(codes.size()), "year total");
  for (size_t r = 0; r < last; ++r) {
    const std::string p = result.text(r, 0);
    check(result.at(r, result.position("报告编码合计")).asInt() == static_cast<int64_t>(products[p].size()),
          "product total");
    for (const auto& [y, codes] : years) {
      const Cell cell = result.at(r, result.position("报告编码" + y));
      const auto found = cells.find({p, y});
      check(found == cells.end() ? cell.isMissing() : cell.asFloat() == static_cast<double>(found->second.size()),
            "cell");
    }
  }
  check(result.text(0, result.position("报表类型")) == "{'grouped':['产品名称']}", "tag");
}

void BM_StandardPivotUniqueCodesByProductAndYear(benchmark::State& state) {
  const Table& t = deviceTable();
  const PivotSpec spec = productByYear();
  checkAgainstReference(t, workbench::TOOLS_create_pivot_tool(t, spec).table);
  for (auto _ : state) benchmark::DoNotOptimize(workbench::TOOLS_create_pivot_tool(t, spec));
  recordPeak(state);
}
BENCHMARK(BM_StandardPivotUniqueCodesByProductAndYear)->Unit(benchmark::kMillisecond);

void BM_StandardPivotWithMultiValueAndRatio(benchmark::State& state) {
  const Table& t = deviceTable();
  PivotSpec spec = productByYear();
  spec.text_content = {{"伤害表现", "count_EN_semicolon"}};
  spec.all_ratio.composition = "报告编码合计";
  {
    const workbench::PivotOutcome out = workbench::TOOLS_create_pivot_tool(t, spec);
    check(!out.multiValueError, "multi-value step");
    check(out.table.text(0, 0) == "合计" && out.table.text(0, out.table.position("构成比")) == "100.0",
          "totals row first after the ratio sort");
    check(out.table.has("伤害表现"), "count list column");
  }
  for (auto _ : state) benchmark::DoNotOptimize(workbench::TOOLS_create_pivot_tool(t, spec));
  recordPeak(state);
}
BENCHMARK(BM_StandardPivotWithMultiValueAndRatio)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
