// Reading JSON files: a trace file of the data-encoding tool (parseTraceFile on the file's bytes)
// and a JSON table of generated device records (readJsonTable), each of 10,000 and 100,000 entries.
// Reading should grow in proportion to the entries: 10 times the entries in at most 12 times the
// time. The files are written into the run's folder (bench/run_folder.h: $VELTORA_BENCH_DIR, or a
// fresh temporary folder when unset) before the first run, where bench/json_read_python.py reads
// them with Python's json module.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/run_folder.h"
#include "core/io/json_table.h"
#include "core/platform/files.h"
#include "tests/support/export_generator.h"
#include "workbench/rws/encoding.h"
#include "tests/support/read_pass.h"

namespace {

namespace fs = std::filesystem;
using veltora::workbench::rws::TraceEntry;

const fs::path& folder() { return veltora::bench::runFolder(); }

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A trace of `entries` encodings of the columns of a study table, as the tool saves it (about 127
// bytes an entry).
fs::path traceFile(std::size_t entries) {
  const fs::path file = folder() / ("trace_" + std::to_string(entries) + ".json");
  if (fs::exists(file)) return file;
  static const char* const kColumns[] = {"性别", "年龄", "剂量", "吸烟", "伤害", "使用场所"};
  static const char* const kOptions[] = {"none", "one_hot", "binning", "scaling"};
  std::vector<TraceEntry> trace;
  trace.reserve(entries);
  for (std::size_t k = 0; k < entries; ++k) {
    veltora::workbench::rws::EncodingRequest request;
    request.column = kColumns[k % 6];
    request.option = kOptions[k % 4];
    request.rules = request.option == "binning" ? "0-18:少年\n18-60:成年" : "男:0\n女:1";
    request.scalingMethod = k % 8 < 4 ? "标准化" : "归一化";
    trace.push_back(veltora::workbench::rws::traceEntry(request));
  }
  veltora::platform::writeFileAtomically(file, veltora::workbench::rws::traceFileText(trace));
  return file;
}

// `records` generated device reports, ten of their columns, as records.
fs::path tableFile(std::size_t records) {
  const fs::path file = folder() / ("table_" + std::to_string(records) + ".json");
  if (fs::exists(file)) return file;
  const veltora::table::Table reports =
      veltora::testing::generateExport(veltora::testing::ExportKind::Device, records, 20261218)
          .select({"报告编码", "报告日期", "单位名称", "产品名称", "型号", "伤害", "年龄", "性别", "器械故障表现", "使用场所"});
  veltora::io::writeJsonTable(reports, file, veltora::io::JsonOrient::Records);
  return file;
}

void BM_TraceFile(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const std::string bytes = slurp(traceFile(entries));
  for (auto _ : state) {
    const std::vector<TraceEntry> trace = veltora::workbench::rws::parseTraceFile(bytes);
    if (trace.size() != entries) state.SkipWithError("wrong entry count");
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_JsonTable(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const fs::path file = tableFile(records);
  veltora::io::ReadOptions options;
  options.textColumns = {"报告编码"};
  for (auto _ : state) {
    const veltora::table::Table table = veltora::testing::readJsonTable(file, options);
    if (table.rowCount() != records) state.SkipWithError("wrong record count");
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

}  // namespace

BENCHMARK(BM_TraceFile)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonTable)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
