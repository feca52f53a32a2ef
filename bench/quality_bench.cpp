// Speed of holvane's mode-0 import (three 100,000-row device exports, with 500 listed units and 20
// cities; reading timed apart), the drug digest of a 300,000-row drug export, and a sampling run
// (0.05 per class, both modes, 10 experts, the working table, draws, distribution and score sheets)
// on 300,000 device rows. Each result is checked once before timing. With VELTORA_BENCH_DIR set,
// the drug and sampling inputs are written there as CSV with the checked figures (checks.tsv), for
// bench/quality_pandas.py, which runs the same steps in pandas and compares.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/checks.h"
#include "bench/run_folder.h"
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

const fs::path kFolder = runFolder();

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

// The folder the pandas side reads, when set.
const char* pandasFolder() { return std::getenv("VELTORA_BENCH_DIR"); }

// Records a checked figure for the pandas side (checks.tsv: name, value).
void recordCheck(const std::string& name, std::size_t value) {
  if (!pandasFolder()) return;
  static std::map<std::string, std::size_t> figures;
  figures[name] = value;
  std::ofstream out(fs::path(pandasFolder()) / "checks.tsv");
  for (const auto& [key, figure] : figures) out << key << '\t' << figure << '\n';
}

void writeForPandas(const std::string& name, const Table& table) {
  if (!pandasFolder()) return;
  const fs::path file = fs::path(pandasFolder()) / name;
  if (!fs::exists(file)) io::writeCsv(file, table);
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
  recordPeak(state);
}
BENCHMARK(BM_ReadDeviceExports)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportDeviceExports(benchmark::State& state) {
  const std::vector<fs::path> files = deviceFiles();
  std::mt19937_64 random = makeRandom(1);
  const RawImport check = importRawReports(files, kFolder / "config", nullptr, random);
  require(check.ori.rowCount() > 250'000 && check.ori.name(0) == "index", "import");
  recordCheck("import_rows", check.ori.rowCount());
  for (auto _ : state) benchmark::DoNotOptimize(importRawReports(files, kFolder / "config", nullptr, random).ori.rowCount());
  recordPeak(state);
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
  writeForPandas("drug.csv", drugs);
  recordCheck("digest_reports", check.rowCount());
  std::size_t digestBytes = 0;
  for (std::size_t row = 0; row < check.rowCount(); ++row) digestBytes += check.column("药品信息").textAt(row).size();
  recordCheck("digest_bytes", digestBytes);
  for (auto _ : state) {
    std::vector<std::int64_t> own(drugs.rowCount(), 0);
    benchmark::DoNotOptimize(withDrugDigests(drugs, own, nullptr).rowCount());
  }
  recordPeak(state);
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
  writeForPandas("sampling_device.csv", device);
  for (auto _ : state) {
    const Table working = prepareWorking(device, "单位名称");
    const std::vector<std::uint32_t> drawn = sampleBySeverity(working, {size, size, size}, "单位名称", mode, random);
    const Table sampled = sampledTable(working, drawn);
    const Table distribution = samplingDistribution(working, drawn, "单位名称");
    std::size_t rows = 0;
    for (const auto& group : expertGroups(sampled, 10, random)) rows += scoreSheet(sampled, group, criteria, 1).rowCount();
    require(rows == sampled.rowCount() * 4 && distribution.rowCount() > 1, "sampling");
    recordCheck(state.range(0) ? "sampled_overall" : "sampled_coverage", sampled.rowCount());
    recordCheck("distribution_rows", distribution.rowCount());
    benchmark::DoNotOptimize(rows);
  }
  recordPeak(state);
}
BENCHMARK(BM_SamplingRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltora::bench

BENCHMARK_MAIN();
