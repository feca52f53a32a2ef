// Reading JSON files: a trace file of the data-encoding tool (parseTraceFile on the file's bytes)
// and a JSON table of generated device records (readJsonTable), each of 10,000 and 100,000 entries.
// Reading should grow in proportion to the entries: 10 times the entries in at most 12 times the
// time. Beside them, a model service's answer of 20,000 report lines, every Chinese character
// escaped as services send them (about 3 MB), read as any JSON text is and as model answers are
// (the unpaired surrogate escapes looked for, none and a few of them there): the look should cost
// a small share of the reading. The files are written into the run's folder (bench/run_folder.h:
// $VELTORA_BENCH_DIR, or a fresh temporary folder when unset) before the first run, where
// bench/json_read_python.py reads them with Python's json module.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/run_folder.h"
#include "core/io/json_parse.h"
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

// A chat-completion answer whose content is `lines` report lines, written with every non-ASCII
// character escaped; `lone` of its lines end in an unpaired surrogate escape.
std::string modelAnswer(std::size_t lines, std::size_t lone) {
  std::string content;
  for (std::size_t k = 0; k < lines; ++k) {
    content += "报告 " + std::to_string(k) + "：器械故障表现为导管断裂，伤害表现为局部红肿，已处理。\n";
  }
  nlohmann::json body = {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
  std::string text = body.dump(-1, ' ', true);
  // An unpaired high surrogate before every (lines / lone)-th line break, written "\n".
  const std::size_t every = lone == 0 ? 0 : lines / lone;
  std::size_t breaks = 0, marked = 0;
  for (std::size_t at = text.find("\\n"); at != std::string::npos && marked < lone; at = text.find("\\n", at + 2)) {
    if (++breaks % every != 0) continue;
    text.insert(at, "\\ud800");
    at += 6;
    ++marked;
  }
  return text;
}

// range(0): 0 as any JSON text is read (no look for unpaired surrogates), 1 as a model's answer
// is, 2 as a model's answer with a few unpaired surrogates (copied once, each replaced).
void BM_ModelAnswer(benchmark::State& state) {
  const auto mode = state.range(0);
  static const std::string plain = modelAnswer(20'000, 0);
  static const std::string lone = modelAnswer(20'000, 20);
  const std::string& text = mode == 2 ? lone : plain;
  for (auto _ : state) {
    veltora::io::LoneSurrogates replaced;
    const nlohmann::json answer = mode == 0 ? veltora::io::parseJsonWithin<nlohmann::json>(text, "模型服务的回答")
                                            : veltora::io::parseJsonWithin<nlohmann::json>(text, "模型服务的回答", replaced);
    if (!answer.is_object() || replaced.count != (mode == 2 ? 20u : 0u)) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(answer);
  }
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ModelAnswer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TraceFile)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonTable)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
