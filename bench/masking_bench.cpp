// Speed of the one-click device-report masking on a generated 100,000-row device export (the kept
// columns, name removal, related-value replacement, pseudonyms, then the workbook and key file
// written to a temporary folder, as after a scripted save dialog) and of its restore from the key
// file's text, and of the advanced filter (one
// condition of each operator) and the key-column merge on the 300,000-row export. Each result is
// checked once before timing. bench/masking_pandas.py runs the same in pandas and prints both.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "core/platform/files.h"
#include "tests/support/export_generator.h"
#include "workbench/filters/advanced_filter.h"
#include "workbench/masking/masking_engine.h"
#include "workbench/store/store_engine.h"

namespace veltora::bench {
namespace {

using table::Table;
namespace fs = std::filesystem;

const Table& deviceExport(std::size_t rows) {
  static std::map<std::size_t, Table> tables;
  auto found = tables.find(rows);
  if (found == tables.end()) {
    found = tables.emplace(rows, testing::asRead(testing::generateExport(testing::ExportKind::Device, rows, 20261217))).first;
  }
  return found->second;
}

void BM_OneClickDeviceMasking(benchmark::State& state) {
  const Table& df = deviceExport(100'000);
  const fs::path folder = runSubfolder("masking");
  const fs::path workbook = folder / "masked.xlsx";
  std::ostringstream console;
  {
    const workbench::MaskedTable masked = workbench::maskDeviceReports(df, folder, console);
    check(masked.table.columnCount() == 45 && masked.table.rowCount() == df.rowCount(), "45 kept columns");
    check(masked.keys.size() == 8, "eight masked columns");
  }
  for (auto _ : state) {
    const workbench::MaskedTable masked = workbench::maskDeviceReports(df, folder, console);
    workbench::writeMaskedPair(workbook, workbench::deviceKeyFile(workbook), masked.table, masked.keys);
    console.str("");
  }
  check(fs::exists(workbench::deviceKeyFile(workbook)), "key file written");
  fs::remove_all(folder);
  recordPeak(state);
}
BENCHMARK(BM_OneClickDeviceMasking)->Unit(benchmark::kMillisecond)->Iterations(2);

// The restore of that masking: the key file's text read back and every masked column mapped back.
void BM_RestoreDeviceMasking(benchmark::State& state) {
  const Table& df = deviceExport(100'000);
  const fs::path folder = runSubfolder("masking");
  std::ostringstream console;
  const workbench::MaskedTable masked = workbench::maskDeviceReports(df, folder, console);
  const std::string keyText = workbench::keyFileText(masked.keys);
  {
    const Table restored = workbench::restoreFromKeyText(masked.table, keyText, "key.json").table;
    check(restored.column("单位名称").text(0) == df.column("单位名称").text(0), "values restored");
  }
  for (auto _ : state) benchmark::DoNotOptimize(workbench::restoreFromKeyText(masked.table, keyText, "key.json"));
  state.counters["key_file_MB"] = static_cast<double>(keyText.size()) / 1e6;
  fs::remove_all(folder);
  recordPeak(state);
}
BENCHMARK(BM_RestoreDeviceMasking)->Unit(benchmark::kMillisecond);

std::vector<workbench::FilterCondition> oneOfEach() {
  return {{"产品名称", "包含", "输液|注射"},
          {"器械故障表现", "不含", "破裂"},
          {"年龄", "大于", "18"},
          {"年龄", "小于", "80"},
          {"性别", "等于", "女"},
          {"报告日期", "时间段", "20230101 至 20241231"}};
}

void BM_AdvancedFilterEachOperator(benchmark::State& state) {
  const Table& df = deviceExport(300'000);
  std::ostringstream console;
  const workbench::FilterResult result = workbench::Clean_advanced_filter(df, oneOfEach(), "AND", console);
  check(result.skipped.empty() && result.table.rowCount() > 0 && result.table.rowCount() < df.rowCount(), "filter");
  for (auto _ : state) benchmark::DoNotOptimize(workbench::Clean_advanced_filter(df, oneOfEach(), "AND", console));
  state.counters["kept_rows"] = static_cast<double>(result.table.rowCount());
  recordPeak(state);
}
BENCHMARK(BM_AdvancedFilterEachOperator)->Unit(benchmark::kMillisecond);

void BM_MergeOnKeyColumns(benchmark::State& state) {
  const Table& df = deviceExport(300'000);
  Table append = workbench::firstRowPerKey(df.select({"报告编码", "产品名称", "型号", "伤害"}), "报告编码");
  {
    // Its key column with a text dictionary of its own, as a table read from a workbook has.
    const table::Column& codes = append.column("报告编码");
    table::TextColumnBuilder own;
    for (std::size_t row = 0; row < codes.size(); ++row) {
      if (codes.isMissing(row)) own.appendMissing();
      else own.append(codes.textAt(row));
    }
    append.assign("报告编码", own.finish());
  }
  const workbench::KeyMergeRequest request{df.select({"报告编码", "报告日期", "单位名称", "产品名称", "年龄"}),
                                           append, "报告编码", "报告编码", std::nullopt, std::nullopt,
                                           workbench::MergeProfile::Store};
  {
    const workbench::KeyMergePlan plan = workbench::merge_on_key_columns_plan(request);
    check(!plan.refusal && plan.shared == std::vector<std::string>{"产品名称"}, "plan");
    check(workbench::merge_on_key_columns_join(plan).rowCount() == df.rowCount(), "one row per main row");
  }
  for (auto _ : state) {
    const workbench::KeyMergePlan plan = workbench::merge_on_key_columns_plan(request);
    benchmark::DoNotOptimize(workbench::merge_on_key_columns_join(plan));
  }
  recordPeak(state);
}
BENCHMARK(BM_MergeOnKeyColumns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
