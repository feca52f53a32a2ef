// The device risk warning on an export the size of a large national export (300,000 rows) with the
// shipped device parameter set: the whole run to the ranked result table, for the windows
// "月份窗口" and "所有数据", warning date 2024-12-30 (the generator's last report day). Each result is
// checked once before timing.
//
// When VELTORA_BENCH_DIR names a folder, each result's rows (the product key, the scores, the
// explanation and the report count) are written there as result_<window>.tsv for
// bench/warning_pandas.py, which computes the same in pandas and compares.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/checks.h"
#include "tests/support/export_generator.h"
#include "workbench/warning/warning_engine.h"

namespace veltora::bench {
namespace {

using table::Table;

constexpr std::size_t kRows = 300'000;
constexpr uint64_t kSeed = 1;

const Table& deviceExport() {
  static const Table t = testing::generateExport(testing::ExportKind::Device, kRows, kSeed);
  return t;
}

// The shipped sheet's source: a header "参数", "权重:n" (numbers), "值", then one row per parameter.
Table readParameters() {
  std::ifstream in(std::filesystem::path(VELTORA_WARNING_PARAMETERS), std::ios::binary);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> labels, values;
  std::vector<int64_t> weights;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    labels.push_back(line.substr(0, a));
    weights.push_back(std::stoll(line.substr(a + 1, b - a - 1)));
    values.push_back(line.substr(b + 1));
  }
  Table t;
  t.append("参数", table::Column::texts(labels));
  t.append("权重", table::Column::int64s(weights));
  std::vector<table::Cell> cells;
  for (const std::string& value : values) cells.push_back(value.empty() ? table::Cell() : table::Cell::text(value));
  t.append("值", table::Column::fromCells(cells));
  return t;
}

const Table& parameters() {
  static const Table t = readParameters();
  return t;
}

workbench::warning::WarningResult run(const std::string& window) {
  std::ostringstream console;
  return workbench::warning::keti("2024-12-30", window, "报告日期", deviceExport(), parameters(), console);
}

const std::vector<std::string> kWritten = {"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号",
                                           "总体评分", "风险评分-影响", "风险评分-历史", "风险评分-批号", "证号计数",
                                           "评分说明"};

void write(const std::string& name, const Table& result) {
  const char* folder = std::getenv("VELTORA_BENCH_DIR");
  if (!folder) return;
  std::ofstream out(std::filesystem::path(folder) / ("result_" + name + ".tsv"), std::ios::binary);
  for (size_t i = 0; i < kWritten.size(); ++i) out << (i ? "\t" : "") << kWritten[i];
  out << '\n';
  for (size_t row = 0; row < result.rowCount(); ++row) {
    for (size_t i = 0; i < kWritten.size(); ++i) out << (i ? "\t" : "") << result.text(row, result.position(kWritten[i]));
    out << '\n';
  }
}

void BM_Warning(benchmark::State& state, const std::string& window, const std::string& name) {
  const auto first = run(window);
  check(first.result.columnCount() == 36 && first.result.rowCount() > 100, "a ranked product per row");
  write(name, first.result);
  for (auto _ : state) benchmark::DoNotOptimize(run(window));
  recordPeak(state);
}

BENCHMARK_CAPTURE(BM_Warning, month, std::string("月份窗口"), std::string("month"))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Warning, all, std::string("所有数据"), std::string("all"))
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltora::bench

BENCHMARK_MAIN();
