// brenvo's single-day warning (`keti` to the warning table, with the fault classes of the products at
// or above the threshold through df_psur) on three shapes of report table:
//   - synthetic: a seeded 300,000-row device table over 365 days with about 2,000 registration
//     numbers, a small rule library read once per run;
//   - generated: the export generator's 100,000-row device export as brenvo's import leaves it,
//     with the default configuration package's warning parameters and keyword library, warning
//     date the export's last report day (what "实用工具 → 预警（单日）" runs);
//   - narratives: the same export with case narratives of a few hundred characters in its free-text
//     columns.
// Also the daily report series in chart mode and the keyword trend pivot on the synthetic table.
//
// With VELTORA_BENCH_WRITE=1 each shape's reports, parameter sheet, rule sheet and warning table
// are written as CSV into $VELTORA_BENCH_DIR/<shape> for bench/brenvo_warning_pandas.py.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basicstats/charts/charts.h"
#include "basicstats/cleaning/cleaning.h"
#include "basicstats/cleaning/cleaning_context.h"
#include "basicstats/importing/import.h"
#include "basicstats/importing/normalisation.h"
#include "basicstats/keywords/keyword_library.h"
#include "basicstats/keywords/psur.h"
#include "basicstats/warning/warning.h"
#include "bench/run_folder.h"
#include "core/io/read.h"
#include "core/io/write.h"
#include "core/table/dates.h"
#include "core/table/table.h"
#include "checks.h"
#include "tests/support/default_package.h"
#include "tests/support/export_generator.h"
#include "tests/support/read_pass.h"

namespace veltora::basicstats {
namespace {

using table::Cell;
using table::Column;
using table::Table;

constexpr size_t kRows = 300'000;
constexpr int kProducts = 2'000;

const Table& reports() {
  static const Table table = [] {
    std::mt19937_64 random(20241230);
    const table::DateTime last = table::makeDateTime(2024, 12, 30);
    constexpr int64_t kDay = 86'400'000'000'000;
    std::vector<int64_t> dates(kRows);
    std::vector<std::string> codes(kRows), holders(kRows), categories(kRows), kinds(kRows), names(kRows), regs(kRows),
        batches(kRows), models(kRows), units(kRows), harms(kRows), faults(kRows), months(kRows);
    const std::vector<std::string> harmTexts = {"其他", "其他", "其他", "严重伤害", "死亡"};
    const std::vector<std::string> faultTexts = {"导管断裂", "渗漏", "无法开机", "报警异常", "使用正常"};
    for (size_t row = 0; row < kRows; ++row) {
      // Products are skewed: a few carry many reports.
      const int product = static_cast<int>(std::min<uint64_t>(kProducts - 1, (random() % kProducts) * (random() % 100) / 99));
      dates[row] = last.ns - static_cast<int64_t>(random() % 365) * kDay;
      // About one report in twenty stands on two rows.
      codes[row] = "R" + std::to_string(row - row / 20);
      holders[row] = "持有人" + std::to_string(product / 10);
      categories[row] = product % 3 == 0 ? "有源" : "无源";
      kinds[row] = product % 7 == 0 ? "导管" : "N";
      names[row] = "产品" + std::to_string(product);
      regs[row] = "国械注准" + std::to_string(20240000 + product);
      batches[row] = "B" + std::to_string(random() % 20);
      models[row] = "M" + std::to_string(random() % 5);
      units[row] = "单位" + std::to_string(random() % 500);
      harms[row] = harmTexts[random() % harmTexts.size()];
      faults[row] = faultTexts[random() % faultTexts.size()];
      months[row] = table::formatDateTime(table::DateTime{dates[row]}, "%Y-%m");
    }
    // Cells an export leaves empty are missing, as an import gives them.
    const Column blanks = Column::fromCells(std::vector<Cell>(kRows));
    Table t(kRows);
    t.append("报告日期", Column::datetimes(dates));
    t.append("报告编码", Column::texts(codes));
    t.append("上市许可持有人名称", Column::texts(holders));
    t.append("产品类别", Column::texts(categories));
    t.append("规整后品类", Column::texts(kinds));
    t.append("产品名称", Column::texts(names));
    t.append("注册证编号/曾用注册证编号", Column::texts(regs));
    t.append("产品批号", Column::texts(batches));
    t.append("型号", Column::texts(models));
    t.append("规格", blanks);
    t.append("单位名称", Column::texts(units));
    t.append("伤害", Column::texts(harms));
    t.append("持有人报告状态", Column::texts(std::vector<std::string>(kRows, "待评价")));
    t.append("伤害与评价", blanks);
    t.append("器械故障表现", Column::texts(faults));
    for (const char* name : {"伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"}) t.append(name, blanks);
    t.append("事件发生月份", Column::texts(months));
    t.append("事件发生日期", Column::datetimes(dates));
    return t;
  }();
  return table;
}

// k7 lets the few highest-scoring products reach the fault classes.
constexpr double kThreshold = 180;

Table parameterSheet() {
  Table sheet(7);
  sheet.append("权重", Column::float64s({1, 2, 3, 4, 5, -1, kThreshold}));
  sheet.append("值", Column::fromCells({Cell(), Cell(), Cell(), Cell::text("断裂|渗漏"), Cell::text("无法开机"),
                                       Cell::text("使用正常"), Cell()}));
  return sheet;
}

// The device sheet of the keyword library: general, passive, active and catheter rules over the
// generator's fault texts.
Table ruleSheet() {
  const std::vector<std::string> scopes = {"通用监测关键字", "无源", "有源", "导管", "有源", "无源"};
  const std::vector<std::string> values = {"断裂", "渗漏|漏液", "无法开机|黑屏", "导管", "报警", "使用正常"};
  const std::vector<Cell> exclusions = {Cell(), Cell(), Cell(), Cell::text("使用正常"), Cell(), Cell()};
  const size_t n = scopes.size();
  std::vector<int64_t> numbers(n);
  for (size_t i = 0; i < n; ++i) numbers[i] = static_cast<int64_t>(i + 1);
  Table sheet(n);
  sheet.append("序号", Column::int64s(numbers));
  sheet.append("适用范围列", Column::texts(std::vector<std::string>(n, "产品类别")));
  sheet.append("适用范围", Column::texts(scopes));
  sheet.append("查找位置", Column::texts(std::vector<std::string>(n, "器械故障表现")));
  sheet.append("值", Column::texts(values));
  sheet.append("排除值", Column::fromCells(exclusions));
  for (const char* term : {"国家故障术语集（大类）", "国家故障术语集（小类）", "IMDRF有关术语（故障）", "国家伤害术语集（大类）",
                           "国家伤害术语集（小类）", "IMDRF有关术语（伤害）"})
    sheet.append(term, Column::texts(std::vector<std::string>(n, "术语")));
  return sheet;
}

// ---- the generator's export as the import leaves it

namespace fs = std::filesystem;

const fs::path kFolder = bench::runFolder();

struct Imported {
  Table reports;
  fs::path config;  // the default configuration package, unpacked
  table::DateTime lastDay;
};

// The 100,000-row device export (seed 1), written once as XLSX and read by "导入数据" with the
// device cleaning of the default package.
const Imported& imported(bool narratives) {
  static Imported shapes[2];
  static bool made[2] = {false, false};
  Imported& shape = shapes[narratives];
  if (made[narratives]) return shape;
  shape.config = kFolder / "config";
  if (!fs::exists(shape.config / kWarningWorkbook)) testing::unpackDefaultPackage(shape.config);
  const fs::path file = kFolder / (narratives ? "device_narratives.xlsx" : "device.xlsx");
  if (!fs::exists(file)) {
    testing::ExportOptions options;
    options.longTexts = narratives;
    testing::writeExport(file, testing::generateExport(testing::ExportKind::Device, 100'000, 1, options),
                         testing::ExportFormat::Xlsx);
  }
  ImportPipeline pipeline;
  installCleaningStages(pipeline, [](const std::string& mode, const ImportRun& run) { return cleaningContext(run, mode); });
  ImportRun run;
  run.peizhidir = shape.config;
  const ImportResult result = importWorkbooks({file}, pipeline, run);
  bench::check(result.mode == "器械", "a device export");
  shape.reports = result.table;
  const Column& dates = shape.reports.column("报告日期");
  int64_t last = Column::kNaT;
  for (size_t row = 0; row < dates.size(); ++row)
    if (!dates.isNa(row)) last = std::max(last, dates.int64s()[row]);
  shape.lastDay = table::dateOnly(table::DateTime{last});
  made[narratives] = true;
  return shape;
}

void writeShape(const std::string& name, const Table& reports, const Table& sheet, const Table& rules,
                const Table& warning) {
  const char* dir = std::getenv("VELTORA_BENCH_DIR");
  if (!dir || !std::getenv("VELTORA_BENCH_WRITE")) return;
  const fs::path folder = fs::path(dir) / name;
  fs::create_directories(folder);
  io::writeCsv(folder / "reports.csv", reports);
  io::writeCsv(folder / "parameters.csv", sheet);
  io::writeCsv(folder / "rules.csv", rules);
  io::writeCsv(folder / "warning.csv", warning);
}

void BM_KetiToWarningTable(benchmark::State& state) {
  const Table& data = reports();
  const Table sheet = parameterSheet();
  const Table rules = ruleSheet();
  const KeywordContext context;
  size_t products = 0, classified = 0;
  WarningRun last;
  for (auto _ : state) {
    // As the warning window does: the library sheet is taken once per run, every rule matched once.
    std::unique_ptr<PsurClasses> classifier;
    classified = 0;
    const FaultClasses classes = [&](const Table& data30, std::span<const uint32_t> rows,
                                     const PsurRequest& request) -> std::optional<ClassCounts> {
      if (!classifier) classifier = std::make_unique<PsurClasses>(data30, "器械", context, rules);
      ++classified;
      return classifier->classes(rows, request);
    };
    WarningRun run = keti(data, sheet, "器械", table::makeDateTime(2024, 12, 30), classes, nullptr);
    products = run.table.rowCount();
    benchmark::DoNotOptimize(products);
    last = std::move(run);
  }
  state.counters["products"] = static_cast<double>(products);
  state.counters["classified"] = static_cast<double>(classified);
  bench::recordPeak(state);
  writeShape("synthetic", data, sheet, rules, last.table);
  const WarningParameters parameters = warningParameters(sheet);
  const WarningWindows windows = warningWindows(data, parameters, "器械", table::makeDateTime(2024, 12, 30));
  state.counters["month_rows"] = static_cast<double>(windows.data30.rowCount());
  state.counters["df30"] = static_cast<double>(productAggregates(windows.data30).rowCount());
}
BENCHMARK(BM_KetiToWarningTable)->Unit(benchmark::kMillisecond);

void BM_KetiOnTheImportedExport(benchmark::State& state, bool narratives) {
  const Imported& shape = imported(narratives);
  const Table sheet = veltora::testing::readSheet(shape.config / kWarningWorkbook, std::string_view("器械"));
  KeywordContext keywords;
  keywords.peizhidir = shape.config;
  WarningRun last;
  for (auto _ : state) {
    last = keti(shape.reports, sheet, "器械", shape.lastDay, libraryFaultClasses(keywords, "器械"), nullptr);
    benchmark::DoNotOptimize(last.table.rowCount());
  }
  bench::check(last.table.rowCount() > 100 && last.table.columnCount() == 37, "a ranked product per row");
  size_t classified = 0, missing = 0;
  for (size_t row = 0; row < last.table.rowCount(); ++row) {
    classified += !last.table.text(row, last.table.position("主要故障分类")).empty();
    missing += last.table.at(row, "总体评分").isNa();
  }
  state.counters["rows"] = static_cast<double>(shape.reports.rowCount());
  state.counters["month_rows"] = static_cast<double>(last.data30.rowCount());
  state.counters["products"] = static_cast<double>(last.table.rowCount());
  state.counters["classified"] = static_cast<double>(classified);
  state.counters["missing_scores"] = static_cast<double>(missing);
  bench::recordPeak(state);
  const Table rules = readKeywordSheet(shape.config, "器械");
  writeShape(narratives ? "narratives" : "generated", shape.reports, sheet, rules, last.table);
}
BENCHMARK_CAPTURE(BM_KetiOnTheImportedExport, generated, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KetiOnTheImportedExport, narratives, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DailySeriesChartMode(benchmark::State& state) {
  const Table& data = reports();
  for (auto _ : state) benchmark::DoNotOptimize(TOOLS_time(data, "事件发生日期", 0).rowCount());
  bench::recordPeak(state);
}
BENCHMARK(BM_DailySeriesChartMode)->Unit(benchmark::kMillisecond);

void BM_KeywordTrendPivot(benchmark::State& state) {
  // A keyword-library risk table of 5 keywords × 2,000 products × 12 months.
  static const Table risk = [] {
    std::vector<std::string> words, keys;
    std::vector<int64_t> counts, totals;
    for (int product = 0; product < kProducts; ++product)
      for (int month = 1; month <= 12; ++month)
        for (const char* word : {"断裂", "渗漏", "无法开机", "报警", "异味"}) {
          words.emplace_back(word);
          keys.push_back("2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "/" + std::to_string(product));
          counts.push_back((product + month) % 7);
          totals.push_back(product % 50);
        }
    Table t(words.size());
    t.append("关键字", Column::texts(words));
    t.append("事件发生月份", Column::texts(keys));
    t.append("计数", Column::int64s(counts));
    t.append("该元素总数量", Column::int64s(totals));
    return t;
  }();
  for (auto _ : state) {
    std::string rowKey;
    benchmark::DoNotOptimize(keywordTrend(risk, rowKey).rowCount());
  }
  state.counters["rows"] = static_cast<double>(risk.rowCount());
}
BENCHMARK(BM_KeywordTrendPivot)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::basicstats
