// The PSUR preparation and the new-reaction detection on exports the size of a large national
// export (300,000 rows): the device pipeline, the drug pipeline (the MedDRA table loaded once, as in
// a program run) and the detection by registration number on the drug pipeline's result. Each
// result is checked once before timing.
//
// When VELTORA_BENCH_DIR names a folder, the value counts of the checked columns of each result
// (digest_<name>.tsv: column, value, count) are written there for bench/psur_pandas.py, which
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
#include "workbench/library/resource_db.h"
#include "workbench/newadr/detection.h"
#include "workbench/psur/device_pipeline.h"
#include "workbench/psur/drug_pipeline.h"

namespace veltora::bench {
namespace {

using table::Table;
using testing::ExportKind;
using workbench::StandardTables;

constexpr std::size_t kRows = 300'000;
constexpr uint64_t kSeed = 1;

std::filesystem::path data(const std::string& relative) { return std::filesystem::path(VELTORA_DATA_SOURCES) / relative; }
Table shipped(const std::string& name) { return workbench::readTabSeparated(data("library/" + name + ".tsv")); }

// A sheet of a workbook source (<N>-<sheet>.tsv): a column named "x:n" is the number column x.
Table sheetSource(const std::filesystem::path& file) {
  Table t = workbench::readTabSeparated(file);
  std::vector<std::pair<std::string, std::string>> renames;
  for (const std::string& name : t.names())
    if (name.ends_with(":n")) renames.push_back({name, name.substr(0, name.size() - 2)});
  return t.rename(renames);
}

const Table& deviceExport() {
  static const Table t = testing::generateExport(ExportKind::Device, kRows, kSeed);
  return t;
}
const Table& drugExport() {
  static const Table t = testing::generateExport(ExportKind::Drug, kRows, kSeed);
  return t;
}

// The standard tables and library of a program run, with the MedDRA table not loaded yet.
struct Library {
  StandardTables biaozhun;
  std::shared_ptr<workbench::MemoryDb> db = workbench::MemoryDb::create();
  std::ostringstream console;
  workbench::psur::PipelineContext context{
      biaozhun,
      {},
      "/library",
      [](const std::filesystem::path&, const std::string& fileName) {
        if (fileName == workbench::psur::kWarningParameters)
          return sheetSource(data("defaults/资源库/lumo_WarningParameters.xlsx.d/1-器械.tsv"));
        return sheetSource(data("defaults/资源库/share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx.d/1-simple.tsv"));
      },
      console};
  Library() {
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"药品清洗", "lumo_药品规整-基础清洗"},
             {"药品清洗-扩行后", "lumo_药品规整-基础清洗-扩行后"},
             {"药品不良反应名称规整-AI", "lumo_药品规整-不良反应名称规整-AI"},
             {"药品信息库", "lumo_药品规整-药品信息库"},
             {"药品重点关注库", "lumo_药品规整-重点关注"},
             {"器械清洗", "lumo_器械规整-基础清洗"},
             {"器械品种库", "lumo_器械规整-品种信息库-测试"}})
      biaozhun[key] = shipped(name);
    biaozhun["meddra"] = 0;
    db->writeTable(workbench::psur::kDeviceRuleTable, shipped(workbench::psur::kDeviceRuleTable));
    context.library = workbench::LibraryAccess{db, "/library", context.reader, &console};
  }
};

Library& library() {
  static Library l;
  return l;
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

Table devicePipeline() {
  library().console.str("");
  return workbench::psur::PSUR_qixie(deviceExport(), library().context);
}

Table drugPipeline() {
  library().console.str("");
  return workbench::psur::PSUR_yaopin(drugExport(), library().context);
}

const Table& preparedDrug() {
  static const Table t = drugPipeline();
  return t;
}

struct Detection {
  Table result, flagged;
  std::string error;
};

Detection detectByNumber() {
  Detection out;
  workbench::newadr::DetectionSink sink{[](int, const std::string&) {},
                                        [&](const Table& result, const Table& source) {
                                          out.result = result;
                                          out.flagged = source;
                                        },
                                        [](const std::string&) {}, [&](const std::string& e) { out.error = e; }, [] {}};
  workbench::newadr::process_data(preparedDrug(), "证号", 1, library().biaozhun, sink);
  return out;
}

void BM_DevicePipeline(benchmark::State& state) {
  const Table first = devicePipeline();
  check(first.has("是否已清洗") && first.has("二级类别") && first.rowCount() == kRows, "prepared device table");
  digest("device", first, {"敏感词", "通用故障表现", "产品类别", "器械故障表现", "产品大类", "一级类别", "二级类别"});
  for (auto _ : state) benchmark::DoNotOptimize(devicePipeline());
  recordPeak(state);
}

void BM_DrugPipeline(benchmark::State& state) {
  const Table& first = preparedDrug();
  check(first.has("是否已清洗") && first.has("重点关注ADR") && first.rowCount() > kRows, "prepared drug table");
  check(library().console.str().find("●正在执行SOC进一步映射成功。") != std::string::npos, "MedDRA mapping");
  digest("drug", first,
         {"不良反应名称（规整）", "SOC", "HLT", "HLGT", "PT", "code", "用法用量", "用量单位（规整后）", "重点关注ADR", "药品分类",
          "groupby_column_0"});
  for (auto _ : state) benchmark::DoNotOptimize(drugPipeline());
  recordPeak(state);
}

void BM_DetectByNumber(benchmark::State& state) {
  const Detection first = detectByNumber();
  check(first.error.empty() && first.result.rowCount() > 1 && first.flagged.has("不在历史库中的不良反应"), "detection");
  digest("detect", first.result, {"-注册证备案证", "新的评分", "重点关注评分", "总评分", "报告编码合计"});
  digest("flags", first.flagged,
         {"疑似新的不良反应", "疑似非新的不良反应", "重点关注的不良反应", "不在说明书集的不良反应", "不在历史库中的不良反应"});
  for (auto _ : state) benchmark::DoNotOptimize(detectByNumber());
  recordPeak(state);
}

BENCHMARK(BM_DevicePipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrugPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectByNumber)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltora::bench
