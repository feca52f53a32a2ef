// Speed of the workbench's table-tab engines on the synthetic 300,000-row device-report table:
// opening a packed library of that table (key derivation, decryption and the in-memory database),
// reading it back, a heading sort of 报告日期, the same sort answered by the sort cache, and the
// "psur" preparation of a count table, and the texts a tab of 300,000 rows measures to make room
// for its values.
// Each benchmark checks its result once before timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "bench/table_data.h"
#include "core/table/cell.h"
#include "core/table/view_text.h"
#include "workbench/frame/grid_model.h"
#include "workbench/library/resource_db.h"

namespace veltora::bench {
namespace {

using namespace veltora::table;
namespace fs = std::filesystem;

constexpr size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;

const Table& deviceTable() {
  static const Table table = makeDeviceTable(kRows, kSeed);
  return table;
}

// A library folder holding packages.db with the device table, made once.
const fs::path& libraryFolder() {
  static const fs::path folder = [] {
    const fs::path dir = runSubfolder("library");
    const workbench::LibrarySettings defaults;
    workbench::packTables({{"lumo_器械规整-SOC-关键词", deviceTable()}}, dir / "packages.db",
                          workbench::SQL_generate_key_from_password(defaults.password, defaults.salt));
    return dir;
  }();
  return folder;
}

void BM_OpenLibrary(benchmark::State& state) {
  std::ostringstream console;
  const workbench::LibrarySettings defaults;
  check(workbench::SQL_decrypt_db_and_print_tables(defaults.password, libraryFolder(), console)->tableNames().size() == 1,
        "one table");
  for (auto _ : state) {
    auto db = workbench::SQL_decrypt_db_and_print_tables(defaults.password, libraryFolder(), console);
    benchmark::DoNotOptimize(db.get());
  }
}
BENCHMARK(BM_OpenLibrary)->Unit(benchmark::kMillisecond);

void BM_ReadLibraryTable(benchmark::State& state) {
  std::ostringstream console;
  const workbench::LibrarySettings defaults;
  auto db = workbench::SQL_decrypt_db_and_print_tables(defaults.password, libraryFolder(), console);
  check(db->readTable("lumo_器械规整-SOC-关键词").rowCount() == kRows, "rows read back");
  for (auto _ : state) benchmark::DoNotOptimize(db->readTable("lumo_器械规整-SOC-关键词").rowCount());
}
BENCHMARK(BM_ReadLibraryTable)->Unit(benchmark::kMillisecond);

void BM_HeadingSort(benchmark::State& state) {
  const Table sorted = workbench::sortForHeading(deviceTable(), "报告日期", true);
  check(sorted.column("报告日期").text(0) <= sorted.column("报告日期").text(kRows / 2), "ascending");
  for (auto _ : state) benchmark::DoNotOptimize(workbench::sortForHeading(deviceTable(), "报告日期", true).rowCount());
}
BENCHMARK(BM_HeadingSort)->Unit(benchmark::kMillisecond);

void BM_HeadingSortCached(benchmark::State& state) {
  workbench::SortCache cache;
  cache.sorted(deviceTable(), "报告日期", true);
  for (auto _ : state) benchmark::DoNotOptimize(cache.sorted(deviceTable(), "报告日期", true).rowCount());
  check(cache.hits() > 0, "cache answered");
}
BENCHMARK(BM_HeadingSortCached)->Unit(benchmark::kMicrosecond);

void BM_PsurPreparation(benchmark::State& state) {
  // A count table of 20,000 groups: a count map per row, three count columns and the tag.
  constexpr size_t groups = 20'000;
  std::vector<Cell> maps, tags;
  std::vector<double> ones, totals;
  std::vector<int64_t> serious;
  for (size_t i = 0; i < groups; ++i) {
    maps.push_back(Cell::text("{'头痛': " + std::to_string(i % 7 + 1) + ", '恶心': 2}"));
    tags.push_back(Cell::text("{'grouped': ['产品名称']}"));
    ones.push_back(static_cast<double>(i % 13));
    totals.push_back(static_cast<double>(i % 29) + 0.5);
    serious.push_back(static_cast<int64_t>(i % 3));
  }
  Table counts(groups);
  counts.append("产品名称", Column::texts(std::vector<std::string>(groups, "输液器")));
  counts.append("报告表编码一般", Column::float64s(ones));
  counts.append("报告表编码严重", Column::int64s(serious));
  counts.append("报告表编码合计", Column::float64s(totals));
  counts.append("伤害表现", Column::fromCells(maps));
  counts.append("报表类型", Column::fromCells(tags));
  const Table prepared = workbench::PSRU_ori_owercount_lumoread(counts);
  check(prepared.column("合计").text(0) == "0" && prepared.column("伤害表现").text(0) == "头痛（1）、恶心（2）",
        "prepared cells");
  for (auto _ : state) benchmark::DoNotOptimize(workbench::PSRU_ori_owercount_lumoread(counts).rowCount());
}
BENCHMARK(BM_PsurPreparation)->Unit(benchmark::kMillisecond);

// What a tab of 300,000 rows and ten columns picks to measure before it opens, so that no value
// shows cut (the font measures themselves: widths_bench): the texts that can be the widest of each
// column of makeValueTab (counts by their extremes, counts made decimal, decimals by the kind of their
// text, mixed counts and marks, dates, codes, registration and lot numbers, free text), then the
// same of the ten decimal columns of makeDecimalTab.
const std::vector<Column>& tabColumns() {
  static const std::vector<Column> columns = [] {
    const Table tab = makeValueTab(kRows);
    std::vector<Column> out;
    for (size_t c = 0; c < tab.columnCount(); ++c) out.push_back(tab.column(c));
    return out;
  }();
  return columns;
}

// One text of seven digits: every count of the columns has seven digits or fewer.
bool sevenDigits(const ValueWidths& widths) { return widths.texts.size() == 1 && widths.texts.front().size() == 7; }

void BM_WidestValueTexts(benchmark::State& state) {
  const std::vector<Column>& columns = tabColumns();
  std::vector<uint8_t> whole;
  for (const Column& column : columns) whole.push_back(showsWholeNumbers(column));
  size_t measured = 0;
  for (size_t c = 0; c < columns.size(); ++c) measured += widestValueTexts(columns[c], whole[c]).texts.size();
  check(widestValueTexts(columns[0], false).texts == std::vector<std::string>{"199999"} &&
            sevenDigits(widestValueTexts(columns[1], true)) && sevenDigits(widestValueTexts(columns[4], true)) &&
            widestValueTexts(columns[5], false).texts == std::vector<std::string>{"2022-01-01 00:00:00"} &&
            widestValueTexts(columns[9], false).empty(),
        "widest values");
  for (auto _ : state) {
    for (size_t c = 0; c < columns.size(); ++c) {
      const bool shownWhole = showsWholeNumbers(columns[c]);
      benchmark::DoNotOptimize(widestValueTexts(columns[c], shownWhole));
    }
  }
  state.counters["texts_measured"] = static_cast<double>(measured);
}
BENCHMARK(BM_WidestValueTexts)->Unit(benchmark::kMillisecond);

void BM_WidestDecimalTexts(benchmark::State& state) {
  const Table tab = makeDecimalTab(kRows);
  size_t measured = 0;
  for (size_t c = 0; c < tab.columnCount(); ++c) measured += widestValueTexts(tab.column(c), false).texts.size();
  check(measured <= 2 * tab.columnCount(), "a few texts a column");
  for (auto _ : state) {
    for (size_t c = 0; c < tab.columnCount(); ++c) {
      const bool shownWhole = showsWholeNumbers(tab.column(c));
      benchmark::DoNotOptimize(widestValueTexts(tab.column(c), shownWhole));
    }
  }
  state.counters["texts_measured"] = static_cast<double>(measured);
}
BENCHMARK(BM_WidestDecimalTexts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
