// Speed of the disproportionality signal tables on a synthetic 300,000-row report table (about
// 2,000 products and 3,000 event terms): the signal table from the table (distinct report codes,
// without and with the four criteria), and the signal table from a SQLite `table1` of the same rows
// (every product as a target, and one product). Results are checked once against a naive count
// before timing. bench/signals_pandas.py runs the table form in pandas.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "bench/signals_data.h"
#include "workbench/signals/measures.h"
#include "workbench/signals/signal_database.h"
#include "workbench/signals/signal_table.h"

namespace veltora::bench {
namespace {

using namespace veltora::table;
using namespace veltora::workbench;

constexpr size_t kRows = 300'000;
// The row count and this seed repeat the literals in the main function of signals_bench_data, and
// the pandas comparison works on the same rows only while both pairs stay equal.
constexpr uint64_t kSeed = 20261217;
const std::vector<std::string> kAllCriteria = {"ROR", "PRR", "BCPNN", "MGPS"};

const Table& reportTable() {
  // Built on the first call, then shared by both benchmarks, the naive check and the SQLite file.
  // Each benchmark reaches it before its timed loop, so generating the rows is not measured.
  static const Table table = makeSignalTable(kRows, kSeed);
  return table;
}

using Key = std::tuple<std::string, std::string, std::string>;

// Distinct codes per (product, SOC, PT), per product, per (SOC, PT) and overall.
void checkCounts(const Table& t, const Table& result) {
  // Sets make repeated rows of one report count once. The map's ascending key order (product, SOC,
  // PT) is also the row order demanded of the result.
  std::map<Key, std::set<std::string>> combos;
  std::map<std::string, std::set<std::string>> products;
  std::map<std::pair<std::string, std::string>, std::set<std::string>> events;
  std::set<std::string> all;
  for (size_t r = 0; r < t.rowCount(); ++r) {
    const std::string code = t.text(r, 0), pt = t.text(r, 2), soc = t.text(r, 3);
    all.insert(code);
    events[{soc, pt}].insert(code);
    // A report without a product is already in the overall and event sets, so it still adds to c
    // or d, but it forms no combination of its own.
    if (t.column(1).isMissing(r)) continue;
    products[t.text(r, 1)].insert(code);
    combos[{t.text(r, 1), soc, pt}].insert(code);
  }
  check(result.rowCount() == combos.size(), "one row per combination");
  size_t row = 0;
  for (const auto& [key, codes] : combos) {
    const auto& [product, soc, pt] = key;
    check(result.text(row, 0) == product && result.text(row, 1) == soc && result.text(row, 2) == pt, "order");
    // With 100 reports overall, 10 on the product, 7 with the event and 4 with both: a = 4, b = 10
    // - 4 = 6, c = 7 - 4 = 3 and d = 100 - 4 - 6 - 3 = 87.
    const int64_t a = static_cast<int64_t>(codes.size());
    const int64_t b = static_cast<int64_t>(products[product].size()) - a;
    const int64_t c = static_cast<int64_t>(events[{soc, pt}].size()) - a;
    check(result.at(row, "a").asInt() == a && result.at(row, "b").asInt() == b && result.at(row, "c").asInt() == c &&
              result.at(row, "d").asInt() == static_cast<int64_t>(all.size()) - a - b - c,
          "counts");
    ++row;
  }
}

// Writes the file on the first call only; later calls return the stored path, so the runs for both
// arguments read the same file.
const std::string& databasePath() {
  static const std::string path = [] {
    const std::string p = (runFolder() / "signals_bench.db").string();
    writeSignalDatabase(reportTable(), p);
    return p;
  }();
  return path;
}

void BM_SignalTableFromTable(benchmark::State& state) {
  const Table& t = reportTable();
  const bool criteria = state.range(0) != 0;
  // The library can enter this function several times, once per argument and again while it
  // settles the iteration count. The static flag limits the slow naive count to the first entry.
  static bool checked = false;
  if (!checked) {
    checkCounts(t, countSignalPairs(t, "产品名称", "SOC", "PT", "报告编码", CountMode::Distinct));
    checked = true;
  }
  size_t rows = 0;
  for (auto _ : state) {
    SignalTable s = TOOLS_ROR_from_df(t, "产品名称", "PT", "SOC", "报告编码",
                                      criteria ? kAllCriteria : std::vector<std::string>{}, "详细表", "nunique");
    rows = s.table.rowCount();
    benchmark::DoNotOptimize(s);
  }
  state.counters["result_rows"] = static_cast<double>(rows);
  recordPeak(state);
}
// UseRealTime lets wall-clock time, not the main thread's CPU time, steer the number of
// iterations.
BENCHMARK(BM_SignalTableFromTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignalTableFromDatabase(benchmark::State& state) {
  // Constructed outside the loop, so this step is not timed and one object serves all passes.
  const SignalDatabase db(databasePath());
  // The name has to be one that makeSignalTable generates, or the one-product run would measure an
  // empty selection.
  const std::string object = state.range(0) == 0 ? std::string() : std::string("产品0001");
  std::ostringstream console;
  static bool checked = false;
  if (!checked) {
    const DatabaseSignals all = TOOLS_ROR_from_DB(db, "产品名称", "PT", "SOC", "报告编码", "", SignalSelection::of({}),
                                                  "详细表", "count", "", "", &console);
    const Table fromTable = countSignalPairs(reportTable(), "产品名称", "SOC", "PT", "报告编码", CountMode::Distinct);
    check(all.table.rowCount() == fromTable.rowCount(), "database pairs");
    // Pairs are matched by key, so the two results may differ in row order. A database pair that
    // the table lacks makes at() throw.
    std::map<Key, int64_t> a;
    for (size_t r = 0; r < fromTable.rowCount(); ++r)
      a[{fromTable.text(r, 0), fromTable.text(r, 1), fromTable.text(r, 2)}] = fromTable.at(r, "a").asInt();
    for (size_t r = 0; r < all.table.rowCount(); ++r)
      check(a.at({all.table.text(r, 0), all.table.text(r, 1), all.table.text(r, 2)}) == all.table.at(r, "a").asInt(),
            "database a");
    check(all.source.rowCount() + static_cast<size_t>(0) <= kRows, "source rows");
    checked = true;
  }
  size_t rows = 0, source = 0;
  for (auto _ : state) {
    // Emptied on each pass, or text from earlier passes would pile up in the stream as iterations
    // increase.
    console.str({});
    DatabaseSignals s = TOOLS_ROR_from_DB(db, "产品名称", "PT", "SOC", "报告编码", object,
                                          SignalSelection::of(kAllCriteria), "详细表", "count", "", "", &console);
    rows = s.table.rowCount();
    source = s.source.rowCount();
    benchmark::DoNotOptimize(s);
  }
  state.counters["result_rows"] = static_cast<double>(rows);
  state.counters["source_rows"] = static_cast<double>(source);
  recordPeak(state);
}
BENCHMARK(BM_SignalTableFromDatabase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltora::bench
