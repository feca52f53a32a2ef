// Speed of the visualization panel's counts on a generated 300,000-row prepared device table, as
// the panel computes them after its "-未填写-" fill: the group counts by "-注册证备案证" (with the
// "(全部)" count), the pivot counts by "器械故障表现" for "(全部)" and for the largest group, and
// the trend of "事件发生日期" by month and by day. Each result is checked once against a naive count
// before timing. bench/panel_pandas.py runs the same in pandas and prints both.
#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>

#include "bench/checks.h"
#include "bench/panel_data.h"
#include "core/table/dates.h"
#include "tests/support/export_generator.h"
#include "workbench/panel/panel_charts.h"
#include "workbench/panel/panel_model.h"

namespace veltora::bench {
namespace {

using table::Table;
using workbench::PanelColumns;

// Times the panel's counting functions on one shared table, which is generated on first use and
// only read afterwards. Before its timed loop each benchmark compares the engine's answer with
// sets of distinct report codes built row by row, so a wrong count is noticed before its speed is
// reported. The group and pivot benchmarks share checkCounts(), while the two trend benchmarks go
// through trendBench() and differ only in the period. These three column names decide what is
// filled, grouped and dated throughout.
const PanelColumns kColumns{"-注册证备案证", "器械故障表现", "事件发生日期"};

// The first benchmark to ask for the table pays for generating it, but ahead of its loop, so that
// cost stays out of the timings.
const Table& panelTable() {
  static const Table table = [] {
    Table t = testing::generatePrepared(testing::ExportKind::Device, kPanelRows, kPanelSeed);
    // The fill changes the table in place, so it has to happen here, before the table becomes
    // const. The naive counts and the engine then read the same filled cells.
    workbench::fillUnfilled(t, kColumns);
    return t;
  }();
  return table;
}

// Distinct codes per value of `column`, by text form.
std::map<std::string, std::set<std::string>> naiveCounts(const Table& t, const std::string& column) {
  // The sets drop repeated codes: rows (A, 1), (A, 1) and (A, 2) give A a count of 2, not 3.
  std::map<std::string, std::set<std::string>> out;
  const std::size_t key = t.position(column), code = t.position("报告编码");
  for (std::size_t row = 0; row < t.rowCount(); ++row) out[t.text(row, key)].insert(t.text(row, code));
  return out;
}

// Expects the value in column 0 and its count in column 1. Equal neighbouring counts pass, and the
// order among ties is left open. at() throws for a value that the naive count lacks, where
// operator[] would quietly add it.
void checkCounts(const Table& result, const std::map<std::string, std::set<std::string>>& naive) {
  check(result.rowCount() == naive.size(), "one row per value");
  int64_t previous = INT64_MAX;
  for (std::size_t row = 0; row < result.rowCount(); ++row) {
    const int64_t count = result.at(row, 1).asInt();
    check(count <= previous, "largest count first");
    previous = count;
    check(static_cast<std::size_t>(count) == naive.at(result.text(row, 0)).size(), "count");
  }
}

// Relies on countReports() ranking the largest count first, the order checkCounts() tests, and
// needs at least one row.
std::string largestGroup() { return workbench::countReports(panelTable(), kColumns.group).text(0, 0); }

void BM_GroupCounts(benchmark::State& state) {
  const Table& t = panelTable();
  checkCounts(workbench::countReports(t, kColumns.group), naiveCounts(t, kColumns.group));
  // One iteration covers both calls, so the reported time is their sum.
  for (auto _ : state) {
    benchmark::DoNotOptimize(workbench::countReports(t, kColumns.group));
    benchmark::DoNotOptimize(workbench::reportCount(t));
  }
  recordPeak(state);
}
BENCHMARK(BM_GroupCounts)->Unit(benchmark::kMillisecond);

void BM_PivotCountsAll(benchmark::State& state) {
  const Table& t = panelTable();
  checkCounts(workbench::countReports(t, kColumns.pivot), naiveCounts(t, kColumns.pivot));
  for (auto _ : state) benchmark::DoNotOptimize(workbench::countReports(workbench::rowsOfGroup(t, kColumns, "(全部)"), kColumns.pivot));
  recordPeak(state);
}
BENCHMARK(BM_PivotCountsAll)->Unit(benchmark::kMillisecond);

void BM_PivotCountsLargestGroup(benchmark::State& state) {
  const Table& t = panelTable();
  const std::string group = largestGroup();
  const Table rows = workbench::rowsOfGroup(t, kColumns, group);
  checkCounts(workbench::countReports(rows, kColumns.pivot), naiveCounts(rows, kColumns.pivot));
  // The selection of the group's rows is repeated inside the loop and so is part of the time,
  // whereas finding the group's name is not.
  for (auto _ : state) benchmark::DoNotOptimize(workbench::countReports(workbench::rowsOfGroup(t, kColumns, group), kColumns.pivot));
  recordPeak(state);
}
BENCHMARK(BM_PivotCountsLargestGroup)->Unit(benchmark::kMillisecond);

void checkTrend(const workbench::TrendSeries& series, table::PeriodKind kind) {
  const Table& t = panelTable();
  std::map<int64_t, std::set<std::string>> naive;
  std::size_t valid = 0;
  for (std::size_t row = 0; row < t.rowCount(); ++row) {
    const auto date = table::parseDateLenient(t.text(row, t.position(kColumns.time)));
    // Cells that do not parse as a date are left out of both the valid rows and the periods.
    if (!date) continue;
    ++valid;
    naive[table::periodOf(*date, kind).ordinal].insert(t.text(row, t.position("报告编码")));
  }
  check(series.validRows == valid, "valid rows");
  // The ordered map holds the earliest period first and the latest last, so at least one valid
  // date is required. With ordinals 10 and 13 the series must have 13 - 10 + 1 = 4 entries, and
  // those for 11 and 12 must be zero.
  const int64_t first = naive.begin()->first;
  check(series.counts.size() == static_cast<std::size_t>(naive.rbegin()->first - first + 1), "zero-filled range");
  for (std::size_t k = 0; k < series.counts.size(); ++k) {
    const auto found = naive.find(first + static_cast<int64_t>(k));
    // Exact comparison of doubles works here because the counts are small whole numbers.
    check(series.counts[k] == (found == naive.end() ? 0.0 : static_cast<double>(found->second.size())), "period count");
  }
}

void trendBench(benchmark::State& state, table::PeriodKind kind) {
  const Table& t = panelTable();
  checkTrend(*workbench::trendSeries(t, kColumns.time, "报告编码", kind), kind);
  for (auto _ : state) benchmark::DoNotOptimize(workbench::trendSeries(t, kColumns.time, "报告编码", kind));
  recordPeak(state);
}
// BENCHMARK registers a function that takes just the state, so each period gets a thin wrapper and
// a name of its own in the results.
void BM_TrendByMonth(benchmark::State& state) { trendBench(state, table::PeriodKind::Month); }
void BM_TrendByDay(benchmark::State& state) { trendBench(state, table::PeriodKind::Day); }
BENCHMARK(BM_TrendByMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendByDay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
