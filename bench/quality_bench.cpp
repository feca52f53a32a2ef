// Speed of holvane's mode-0 import (three 100,000-row device exports, with 500 listed units and 20
// cities; reading timed apart), the drug digest of a 300,000-row drug export, and a sampling run
// (0.05 per class, both modes, 10 experts, the working table, draws, distribution and score sheets)
// on 300,000 device rows. Each result is checked once before timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "quality/importing/raw_import.h"
#include "quality/sampling/preparation.h"
#include "quality/sampling/score_sheets.h"
#include "quality/sampling/severity_sampling.h"
#include "tests/support/export_generator.h"

namespace veltora::bench {
namespace {

namespace fs = std::filesystem;
using table::Column;
using table::Table;
using testing::ExportKind;
using namespace veltora::quality;

const fs::path kFolder = "/tmp/veltora_holvane_bench";

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

std::vector<fs::path> deviceFiles() {
  fs::create_directories(kFolder / "config");
  std::vector<fs::path> files;
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    const fs::path file = kFolder / ("device_" + std::to_string(seed) + ".xlsx");
    if (!fs::exists(file)) {
      testing::writeExport(file, testing::generateExport(ExportKind::Device, 100'000, seed), testing::ExportFormat::Xlsx);
    }
    files.push_back(file);
  }
  const fs::path units = kFolder / "config" / kUnitWorkbook;
  if (!fs::exists(units)) {
    std::vector<std::string> names, former, agency, cities;
    for (int i = 0; i < 500; ++i) {
      names.push_back("单位" + std::to_string(i));
      former.push_back("旧单位" + std::to_string(i));
      agency.push_back("监测站" + std::to_string(i % 20));
    }
    for (int i = 0; i < 20; ++i) cities.push_back("城市" + std::to_string(i));
    Table unitSheet(500);
    unitSheet.append("单位名称", Column::texts(names));
    for (const char* name : {"曾用名1", "曾用名2", "曾用名3", "曾用名4", "曾用名5"}) unitSheet.append(name, Column::texts(former));
    unitSheet.append("监测机构", Column::texts(agency));
    Table agencySheet(20);
    agencySheet.append("监测机构", Column::texts(std::vector<std::string>(agency.begin(), agency.begin() + 20)));
    for (const char* name : {"曾用名1", "曾用名2", "曾用名3"})
      agencySheet.append(name, Column::texts(std::vector<std::string>(20, "无")));
    Table citySheet(20);
    citySheet.append("地市列表", Column::texts(cities));
    io::writeXls(units, std::vector<io::NamedTable>{{"报告单位", unitSheet}, {"监测机构", agencySheet}, {"地市清单", citySheet}});
  }
  return files;
}

void BM_ReadDeviceExports(benchmark::State& state) {
  const std::vector<fs::path> files = deviceFiles();
  for (auto _ : state) benchmark::DoNotOptimize(readExports(files).rowCount());
}
BENCHMARK(BM_ReadDeviceExports)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportDeviceExports(benchmark::State& state) {
  const std::vector<fs::path> files = deviceFiles();
  std::mt19937_64 random = makeRandom(1);
  const RawImport check = importRawReports(files, kFolder / "config", nullptr, random);
  require(check.ori.rowCount() > 250'000 && check.ori.name(0) == "index", "import");
  for (auto _ : state) benchmark::DoNotOptimize(importRawReports(files, kFolder / "config", nullptr, random).ori.rowCount());
}
BENCHMARK(BM_ImportDeviceExports)->Unit(benchmark::kMillisecond)->Iterations(1);

Table drugExport() {
  Table drugs = testing::generateExport(ExportKind::Drug, 300'000, 7);
  // The digest's columns the generated layout lacks.
  std::vector<std::string> serial(drugs.rowCount());
  for (std::size_t row = 0; row < serial.size(); ++row) serial[row] = std::to_string(row % 3 + 1);
  drugs.assign("药品序号", Column::texts(serial));
  for (const char* name : {"商品名称", "给药途径", "用药终止时间"})
    if (!drugs.has(name)) drugs.assign(name, Column::texts(std::vector<std::string>(drugs.rowCount(), "x")));
  drugs.assign("报告编码", drugs.column("报告表编码"));
  return drugs;
}

void BM_DrugDigest(benchmark::State& state) {
  const Table drugs = drugExport();
  std::vector<std::int64_t> numbers(drugs.rowCount(), 0);
  const Table check = withDrugDigests(drugs, numbers, nullptr);
  require(check.rowCount() < drugs.rowCount() && check.has("药品信息"), "digest");
  for (auto _ : state) {
    std::vector<std::int64_t> own(drugs.rowCount(), 0);
    benchmark::DoNotOptimize(withDrugDigests(drugs, own, nullptr).rowCount());
  }
}
BENCHMARK(BM_DrugDigest)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SamplingRun(benchmark::State& state) {
  Table device = testing::generateExport(ExportKind::Device, 300'000, 3);
  const SamplingMode mode = state.range(0) ? SamplingMode::OverallRandom : SamplingMode::MaxCoverage;
  const SampleSize size = parseSampleSize("0.05", "x");
  const Table criteria = [] {
    Table t(3);
    t.append("评分项", Column::texts({"识别代码", "伤害", "型号和规格"}));
    t.append("打分标准", Column::texts({"", "a", "b"}));
    t.append("满分分值", Column::int64s({0, 8, 4}));
    return t;
  }();
  std::mt19937_64 random = makeRandom(2);
  for (auto _ : state) {
    const Table working = prepareWorking(device, "单位名称");
    const std::vector<std::uint32_t> drawn = sampleBySeverity(working, {size, size, size}, "单位名称", mode, random);
    const Table sampled = sampledTable(working, drawn);
    const Table distribution = samplingDistribution(working, drawn, "单位名称");
    std::size_t rows = 0;
    for (const auto& group : expertGroups(sampled, 10, random)) rows += scoreSheet(sampled, group, criteria, 1).rowCount();
    require(rows == sampled.rowCount() * 4 && distribution.rowCount() > 1, "sampling");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SamplingRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltora::bench

BENCHMARK_MAIN();
