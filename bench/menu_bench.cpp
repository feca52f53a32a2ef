// Speed of two heavy one-click statistics on the synthetic 300,000-row device-report table of the
// table benchmarks, given the report columns they read: the preset "-监测机构（去重）" (one row per
// report, harm grades, count lists of units and quarters, flag sums and three ratio columns) and
// the device toolbar's "敏感词" (split into rows at "；" or ";", distinct reports per term, count
// lists, sorted, retagged). Each result is checked once against a naive count before timing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "bench/table_data.h"
#include "workbench/frame/presets.h"
#include "workbench/frame/toolbars.h"

namespace veltora::bench {
namespace {

using namespace veltora::table;

constexpr size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;

// The device table with the columns of a prepared report table taken from its filler columns:
// institutions (300), units (2,000), quarters (5), a harm grade of three values, two 0/1 flags, and
// the sensitive words and generic faults from the harm terms.
const Table& reportTable() {
  static const Table table = [] {
    Table t = makeDeviceTable(kRows, kSeed);
    std::vector<std::string> grades(t.rowCount());
    std::vector<int64_t> overdue(t.rowCount()), serious(t.rowCount());
    const char* names[] = {"严重", "一般", "其他"};
    for (size_t row = 0; row < t.rowCount(); ++row) {
      grades[row] = names[(row * 7) % 3];
      overdue[row] = row % 3 == 0;
      serious[row] = row % 5 == 0;
    }
    t = t.rename(
        {{"字段04", "-监测机构"}, {"字段05", "-单位名称"}, {"字段01", "报告季度"}, {"字段03", "器械故障表现"}});
    t.append("-伤害", Column::texts(grades));
    t.append("报告超时", Column::int64s(overdue));
    t.append("新的加严重的", Column::int64s(serious));
    t.append("敏感词", t.column("伤害表现"));
    t.append("通用故障表现", t.column("伤害表现"));
    return t;
  }();
  return table;
}

// The totals row: distinct reports among the rows with a code, an institution and a harm grade;
// the overdue flags of the first such row of each report, where its quarter and unit are present
// (the engine's totals take the rows that have every row and multi-value column).
void checkInstitutions(const Table& t, const Table& result) {
  std::set<std::string> codes;
  int64_t overdue = 0;
  const Column& code = t.column("报告编码");
  const Column& institution = t.column("-监测机构");
  const Column& harm = t.column("-伤害");
  const Column& quarter = t.column("报告季度");
  const Column& unit = t.column("-单位名称");
  const Column& flag = t.column("报告超时");
  for (size_t row = 0; row < t.rowCount(); ++row) {
    if (code.isNa(row) || institution.isNa(row) || harm.isNa(row)) continue;
    if (codes.insert(code.text(row)).second && !quarter.isNa(row) && !unit.isNa(row)) overdue += flag.at(row).asInt();
  }
  check(result.text(0, 0) == "合计", "totals row first");
  check(result.text(0, result.position("报告编码合计")) == std::to_string(codes.size()), "distinct reports");
  check(result.at(0, result.position("报告超时")).asFloat() == static_cast<double>(overdue), "overdue reports");
  check(result.has("报告超时_报告编码合计_ratio"), "ratio columns");
}

void checkWords(const Table& t, const Table& result) {
  std::map<std::string, std::set<std::string>> reports;
  const Column& code = t.column("报告编码");
  const Column& words = t.column("敏感词");
  for (size_t row = 0; row < t.rowCount(); ++row) {
    if (code.isNa(row) || words.isNa(row)) continue;
    const std::string cell = words.text(row);
    size_t start = 0;
    while (true) {
      size_t end = cell.find(';', start);
      const std::string part = cell.substr(start, end == std::string::npos ? std::string::npos : end - start);
      reports[part].insert(code.text(row));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  check(result.rowCount() == reports.size(), "one row per term");
  for (size_t row = 0; row < result.rowCount(); ++row)
    check(result.text(row, 1) == std::to_string(reports.at(result.text(row, 0)).size()), "reports per term");
  for (size_t row = 1; row < result.rowCount(); ++row)
    check(result.at(row - 1, 1).asFloat() >= result.at(row, 1).asFloat(), "largest count first");
}

void BM_PresetInstitutionsOnePerReport(benchmark::State& state) {
  const Table& t = reportTable();
  const workbench::PresetStatistic& preset = workbench::presetStatistic("-监测机构（去重）");
  checkInstitutions(t, workbench::runPresetStatistic(preset, t).table);
  for (auto _ : state) benchmark::DoNotOptimize(workbench::runPresetStatistic(preset, t));
  recordPeak(state);
}
BENCHMARK(BM_PresetInstitutionsOnePerReport)->Unit(benchmark::kMillisecond);

void BM_DeviceSensitiveWords(benchmark::State& state) {
  const Table& t = reportTable();
  const workbench::ToolbarButton& button = workbench::toolbarButton("器械工具栏/敏感词");
  checkWords(t, workbench::runToolbarPivot(button, t).table);
  for (auto _ : state) benchmark::DoNotOptimize(workbench::runToolbarPivot(button, t));
  recordPeak(state);
}
BENCHMARK(BM_DeviceSensitiveWords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
