// The cleaning tool's replay on exports the size of a large national export (300,000 rows): the
// shipped device and drug trails, 扩展多行 of the device export's multi-value column 伤害表现, and
// 加关键词 with the drug SOC rule table on the cleaned drug table. Each result is checked once before
// timing.
//
// When VELTORA_BENCH_DIR names a folder, the value counts of the checked columns of each result
// (digest_<name>.tsv: column, value, count) are written there for bench/cleaning_pandas.py, which
// computes the same in pandas and compares.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/checks.h"
#include "tests/support/export_generator.h"
#include "workbench/cleaning/replay.h"
#include "workbench/library/resource_db.h"
#include "workbench/tables/helpers_mark.h"
#include "workbench/tables/helpers_split.h"

namespace veltora::bench {
namespace {

using table::Table;
using testing::ExportKind;

constexpr std::size_t kRows = 300'000;
constexpr uint64_t kSeed = 1;

Table shipped(const std::string& name) {
  return workbench::readTabSeparated(std::filesystem::path(VELTORA_LIBRARY_SOURCES) / (name + ".tsv"));
}

const Table& deviceExport() {
  static const Table t = testing::generateExport(ExportKind::Device, kRows, kSeed);
  return t;
}
const Table& drugExport() {
  static const Table t = testing::generateExport(ExportKind::Drug, kRows, kSeed);
  return t;
}

Table replay(const Table& df, const Table& trail) {
  std::ostringstream console;
  Table out = workbench::CLEAN_replay_operations(df, trail, console);
  check(console.str().find("操作失败") == std::string::npos && console.str().find("错误") == std::string::npos,
        "every trail row completes");
  return out;
}

// The value counts of `columns`, written for the pandas side when VELTORA_BENCH_DIR is set.
void digest(const std::string& name, const Table& t, const std::vector<std::string>& columns) {
  const char* folder = std::getenv("VELTORA_BENCH_DIR");
  if (!folder) return;
  std::ofstream out(std::filesystem::path(folder) / ("digest_" + name + ".tsv"), std::ios::binary);
  out << "rows\t\t" << t.rowCount() << '\n';
  for (const std::string& column : columns) {
    std::map<std::string, std::size_t> counts;
    const table::Column& values = t.column(column);
    for (std::size_t row = 0; row < t.rowCount(); ++row) ++counts[values.text(row)];
    for (const auto& [value, count] : counts) out << column << '\t' << value << '\t' << count << '\n';
  }
}

const std::vector<std::string> kDeviceColumns = {"-伤害", "-监测机构", "-注册人备案人", "年龄段", "报告年份", "事件发生年份",
                                                 "报告月份", "报告季度", "报告超时", "新的加严重的"};
const std::vector<std::string> kDrugColumns = {"不良反应名称（规整）", "-伤害", "-监测机构", "-注册人备案人", "特殊人群",
                                               "不良反应发生时间减用药开始时间", "报告年份", "事件发生年份", "报告季度",
                                               "报告超时", "新的加严重的"};

void BM_ReplayDeviceTrail(benchmark::State& state) {
  const Table trail = shipped("lumo_器械规整-基础清洗");
  const Table first = replay(deviceExport(), trail);
  check(first.has("---器械数据规整---") && first.column("报告超时").type() == table::ColumnType::Int64, "device columns");
  digest("device", first, kDeviceColumns);
  for (auto _ : state) benchmark::DoNotOptimize(replay(deviceExport(), trail));
  recordPeak(state);
}

void BM_ReplayDrugTrail(benchmark::State& state) {
  const Table trail = shipped("lumo_药品规整-基础清洗");
  const Table first = replay(drugExport(), trail);
  check(first.has("不良反应名称（规整）") && first.column("新的加严重的").type() == table::ColumnType::Int64, "drug columns");
  digest("drug", first, kDrugColumns);
  for (auto _ : state) benchmark::DoNotOptimize(replay(drugExport(), trail));
  recordPeak(state);
}

void BM_ExpandRows(benchmark::State& state) {
  const Table first = workbench::CLEAN_expand_rows(deviceExport(), ";", {"伤害表现"});
  check(first.rowCount() > kRows / 2, "split rows");
  digest("expand", first, {"伤害表现", "groupby_column_0"});
  for (auto _ : state) benchmark::DoNotOptimize(workbench::CLEAN_expand_rows(deviceExport(), ";", {"伤害表现"}));
  recordPeak(state);
}

void BM_AddKeywords(benchmark::State& state) {
  const Table cleaned = replay(drugExport(), shipped("lumo_药品规整-基础清洗"));
  const Table rules = shipped("lumo_药品规整-SOC-关键词");
  std::ostringstream console;
  Table first = cleaned;
  workbench::CLEAN_tarnix(first, rules, "加关键词", std::nullopt, &console);
  check(first.has("-表现归类(关键词法)"), "mark column");
  digest("keywords", first, {"-表现归类(关键词法)"});
  for (auto _ : state) {
    Table marked = cleaned;
    console.str("");
    workbench::CLEAN_tarnix(marked, rules, "加关键词", std::nullopt, &console);
    benchmark::DoNotOptimize(marked);
  }
  recordPeak(state);
}

BENCHMARK(BM_ReplayDeviceTrail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplayDrugTrail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExpandRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddKeywords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltora::bench
