// The widths of a table tab's columns against reading the tab, in one run, for two tabs of 300,000
// rows and ten columns: makeValueTab (counts, counts made decimal by a missing count, shares,
// distinct decimals, counts mixed with marks, report dates, report codes, registration numbers, lot
// numbers, free text) and makeDecimalTab (ten columns of distinct decimals):
//   BM_ReadTab/<tab>    reads the tab written as an XLSX workbook (manual time);
//   BM_TabWidths/<tab>  every column's width as a tab works it out when it opens: the texts that can
//                       be the widest (table::widestValueTexts) measured in the grid's font through Tk
//                       (ui::Treeview::widthFor); "texts" counts the texts measured, "vs_read" is the
//                       time over BM_ReadTab's of the same tab. The goal is at most 100 ms.
// Needs a display; run it under an Xvfb of its own:
//
//   Xvfb :148 -screen 0 1600x1000x24 -nolisten tcp &   DISPLAY=:148 build/bench/widths_bench
//
// Without a display BM_TabWidths is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "bench/table_data.h"
#include "core/table/view_text.h"
#include "core/ui/interp.h"
#include "core/ui/style.h"
#include "core/ui/widgets.h"
#include "tests/support/export_generator.h"
#include "tests/support/read_pass.h"

namespace veltora::bench {
namespace {

using table::Table;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRows = 300'000;

const Table& tab(int which) {
  static const Table values = makeValueTab(kRows), decimals = makeDecimalTab(kRows);
  return which == 0 ? values : decimals;
}

const std::filesystem::path& tabFile(int which) {
  static const std::filesystem::path files[2] = {
      [] {
        const std::filesystem::path path = runFolder() / "widths_values.xlsx";
        testing::writeExport(path, tab(0), testing::ExportFormat::Xlsx);
        return path;
      }(),
      [] {
        const std::filesystem::path path = runFolder() / "widths_decimals.xlsx";
        testing::writeExport(path, tab(1), testing::ExportFormat::Xlsx);
        return path;
      }()};
  return files[which];
}

// The mean read time of each tab, once its read benchmark has run.
double g_readSeconds[2] = {0, 0};

void BM_ReadTab(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::filesystem::path& path = tabFile(which);
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const Table read = testing::readSheet(path);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    check(read.rowCount() == kRows && read.columnCount() == tab(which).columnCount(), "every row read");
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  if (runs) g_readSeconds[which] = total / runs;
}
BENCHMARK(BM_ReadTab)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_TabWidths(benchmark::State& state) {
  std::unique_ptr<ui::Interp> interp;
  try {
    interp = std::make_unique<ui::Interp>();
  } catch (const ui::TclError&) {
    state.SkipWithError("no display");
    return;
  }
  const ui::Toplevel main(ui::mainWindow(*interp));
  main.withdraw();
  ui::SETTING_style_UI(main, "Noto Sans CJK SC");
  const Table& shown = tab(static_cast<int>(state.range(0)));
  const ui::Treeview tree = ui::Treeview::create(main);
  std::size_t texts = 0;
  int widest = 0, runs = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    texts = 0;
    for (std::size_t c = 0; c < shown.columnCount(); ++c) {
      const table::ValueWidths widths = table::widestValueTexts(shown.column(c), table::showsWholeNumbers(shown.column(c)));
      texts += widths.texts.size();
      widest = std::max(widest, tree.widthFor(widths, 80));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  check(widest > 80, "a column wider than the least");
  state.counters["texts"] = static_cast<double>(texts);
  const double read = g_readSeconds[state.range(0)];
  if (read > 0 && runs > 0) state.counters["vs_read"] = total / runs / read;
}
BENCHMARK(BM_TabWidths)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
}  // namespace veltora::bench
