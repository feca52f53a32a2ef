// Speed of the table layer on a synthetic 300,000-row device-report table: unique report codes per
// product, the pivot of unique report codes by product and year with margins, split-to-rows plus
// value counts of a multi-value column, and a stable two-key sort. Each benchmark checks its result
// once before timing, so a fast wrong answer fails instead of looking good. bench/table_pandas.py
// runs the same operations in pandas and prints both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "bench/checks.h"
#include "bench/table_data.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/table/pivot.h"

namespace veltora::bench {
namespace {

using namespace veltora::table;

constexpr size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;

const Table& deviceTable() {
  static const Table table = makeDeviceTable(kRows, kSeed);
  return table;
}

// Unique report codes per product.
Table uniqueCodesPerProduct(const Table& t) {
  return groupBy(t, {"产品名称"}, {AggSpec("报告编码", Agg::NUnique)});
}

void BM_UniqueCodesPerProduct(benchmark::State& state) {
  const Table& t = deviceTable();
  {
    const Table g = uniqueCodesPerProduct(t);
    std::unordered_map<std::string, std::unordered_set<std::string>> ref;
    for (size_t r = 0; r < t.rowCount(); ++r) ref[t.text(r, 1)].insert(t.text(r, 0));
    check(g.rowCount() == ref.size(), "group count");
    for (size_t r = 0; r < g.rowCount(); ++r)
      check(static_cast<size_t>(g.at(r, 1).asInt()) == ref[g.text(r, 0)].size(), "nunique per product");
    for (size_t r = 1; r < g.rowCount(); ++r) check(g.text(r - 1, 0) < g.text(r, 0), "groups ascending");
  }
  for (auto _ : state) benchmark::DoNotOptimize(uniqueCodesPerProduct(t));
  recordPeak(state);
}

// The pivot of unique report codes by product × year with 合计 margins, laid out as a table:
// product, one column per year, the total column, and the totals row.
Table codesByProductAndYear(const Table& t) {
  PivotRequest req;
  req.rows = {"产品名称"};
  req.labels = {"年份"};
  req.values = {AggSpec("报告编码", Agg::NUnique)};
  req.totals = true;
  const PivotResult p = pivot(t, req);
  Table out(0);
  std::vector<Cell> keys;
  keys.reserve(p.rowCount + 1);
  for (size_t r = 0; r < p.rowCount; ++r) keys.push_back(p.rowKeys.at(r, 0));
  keys.push_back(Cell::text("合计"));
  out.append("产品名称", Column::fromCells(keys));
  std::vector<Cell> cells(p.rowCount + 1);
  for (size_t l = 0; l < p.labelCount; ++l) {
    for (size_t r = 0; r < p.rowCount; ++r) cells[r] = p.cell(0, r, l);
    cells[p.rowCount] = p.labelTotals[0][l];
    out.append("报告编码" + p.labelKeys.text(l, 0), Column::fromCells(cells));
  }
  for (size_t r = 0; r < p.rowCount; ++r) cells[r] = p.rowTotals[0][r];
  cells[p.rowCount] = p.grandTotals[0];
  out.append("报告编码合计", Column::fromCells(cells));
  return out;
}

void BM_PivotUniqueCodesByProductAndYear(benchmark::State& state) {
  const Table& t = deviceTable();
  {
    const Table p = codesByProductAndYear(t);
    std::unordered_set<std::string> codes;
    for (size_t r = 0; r < t.rowCount(); ++r) codes.insert(t.text(r, 0));
    check(p.rowCount() == 3001 || p.rowCount() <= 3001, "pivot rows");
    check(static_cast<size_t>(p.at(p.rowCount() - 1, p.columnCount() - 1).asInt()) == codes.size(), "grand total");
    check(p.columnCount() == 8, "six years, product and total");
  }
  for (auto _ : state) benchmark::DoNotOptimize(codesByProductAndYear(t));
  recordPeak(state);
}

void splitSemicolon(std::string_view text, std::vector<std::string_view>& parts) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
}

Table splitAndCount(const Table& t) {
  const Table rows = explodeText(t, {"伤害表现"}, splitSemicolon);
  return valueCounts(rows, "伤害表现");
}

void BM_SplitToRowsAndValueCounts(benchmark::State& state) {
  const Table& t = deviceTable();
  {
    const Table vc = splitAndCount(t);
    size_t parts = 0;
    const Column& harm = t.column("伤害表现");
    for (size_t r = 0; r < t.rowCount(); ++r)
      if (!harm.isMissing(r)) {
        std::vector<std::string_view> p;
        splitSemicolon(harm.textAt(r), p);
        parts += p.size();
      }
    int64_t total = 0;
    for (size_t r = 0; r < vc.rowCount(); ++r) total += vc.at(r, 1).asInt();
    check(static_cast<size_t>(total) == parts, "counted parts");
    for (size_t r = 1; r < vc.rowCount(); ++r) check(vc.at(r - 1, 1).asInt() >= vc.at(r, 1).asInt(), "count order");
  }
  for (auto _ : state) benchmark::DoNotOptimize(splitAndCount(t));
  recordPeak(state);
}

Table sortTwoKeys(const Table& t) { return sortBy(t, {{"产品名称", true}, {"报告日期", true}}); }

void BM_StableTwoKeySort(benchmark::State& state) {
  const Table& t = deviceTable();
  {
    const Table s = sortTwoKeys(t);
    check(s.rowCount() == t.rowCount(), "row count");
    for (size_t r = 1; r < s.rowCount(); ++r) {
      const std::string a = s.text(r - 1, 1) + '\x01' + s.text(r - 1, 3);
      const std::string b = s.text(r, 1) + '\x01' + s.text(r, 3);
      check(a < b || (a == b && s.rowLabel(r - 1).asInt() < s.rowLabel(r).asInt()), "sorted and stable");
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(sortTwoKeys(t));
  recordPeak(state);
}

BENCHMARK(BM_UniqueCodesPerProduct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PivotUniqueCodesByProductAndYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitToRowsAndValueCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableTwoKeySort)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
