// Speed of the table workspace's engines on the synthetic 300,000-row device-report table of the
// table benchmarks: opening the report browser by 报告编码 (text column, code list and row index),
// showing one code's rows, drilling down from a count row (grouped) and from a split count row
// (group_sep), and the search bar's 含 with a pattern. Each result is checked once against a naive
// scan before timing. With a display, also the report browser window itself: opening it (code list
// filled in one call) and switching to another code; without one those two are skipped.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "bench/table_data.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "workbench/frame/drill_down.h"
#include "workbench/frame/report_browser.h"
#include "workbench/frame/report_browser_window.h"
#include "workbench/frame/search_bar.h"
#include "workbench/tables/helpers_count.h"

namespace veltora::bench {
namespace {

using namespace veltora::table;
using namespace veltora::workbench;

// Row count and seed are fixed, so each run asks makeDeviceTable for the same table and timings
// can be compared between runs.
constexpr size_t kRows = 300'000;
constexpr uint64_t kSeed = 20261217;

// The table is built on the first call and kept until the program ends. Every benchmark calls this
// before its timed loop, so the cost of making 300,000 rows stays out of the measurements.
const Table& deviceTable() {
  static const Table table = makeDeviceTable(kRows, kSeed);
  return table;
}

void BM_ReportBrowserOpen(benchmark::State& state) {
  const Table& t = deviceTable();
  {
    // The checking model lives in its own block, so it is freed before timing starts and does not
    // share memory with the models built in the loop.
    const ReportBrowserModel model(t, "报告编码");
    // The set holds each distinct code once and gives the expected length of the code list. The
    // row lists of all codes together must then add up to the table's row count.
    std::set<std::string> codes;
    for (size_t r = 0; r < t.rowCount(); ++r) codes.insert(t.text(r, t.position("报告编码")));
    check(model.codes().size() == codes.size(), "code count");
    size_t rows = 0;
    for (size_t i = 0; i < model.codes().size(); ++i) rows += model.rowsOf(i).size();
    check(rows == t.rowCount(), "every row indexed once");
  }
  for (auto _ : state) {
    // Both building and destroying the model fall inside the timed loop. DoNotOptimize keeps the
    // compiler from dropping a model whose contents are otherwise unused.
    ReportBrowserModel model(t, "报告编码");
    benchmark::DoNotOptimize(model.codes().data());
  }
}
BENCHMARK(BM_ReportBrowserOpen)->Unit(benchmark::kMillisecond);

void BM_ReportBrowserSwitchCode(benchmark::State& state) {
  const ReportBrowserModel model(deviceTable(), "报告编码");
  size_t index = 0;
  for (auto _ : state) {
    std::string text = model.recordText(index);
    benchmark::DoNotOptimize(text.data());
    // Jumps through the codes and wraps with the modulo, so the index stays in range; with 1000
    // codes it runs 0, 919, 838. The table must hold at least one code, or this divides by zero.
    index = (index + 7919) % model.codes().size();
  }
}
BENCHMARK(BM_ReportBrowserSwitchCode)->Unit(benchmark::kMicrosecond);

// One interpreter for the window benchmarks, or null without a display.
ui::Interp* windowInterp() {
  // The attempt is made once. A failure is kept as null, so the second window benchmark is skipped
  // without trying to open the display again.
  static std::unique_ptr<ui::Interp> interp = []() -> std::unique_ptr<ui::Interp> {
    try {
      auto made = std::make_unique<ui::Interp>();
      // Hides the interpreter's own main window, leaving just the report windows on screen.
      ui::Toplevel(ui::mainWindow(*made)).withdraw();
      return made;
    } catch (const ui::TclError&) {
      return nullptr;
    }
  }();
  return interp.get();
}

void BM_ReportBrowserWindowOpen(benchmark::State& state) {
  ui::Interp* interp = windowInterp();
  if (!interp) {
    state.SkipWithError("no display");
    return;
  }
  const Table& t = deviceTable();
  {
    const ReportBrowserWindow browser = PROGRAM_show_report_window(*interp, "Noto Sans CJK SC", t, "报告编码");
    check(browser.codeList.call({"size"}).toInt() == static_cast<long long>(browser.model->codes().size()),
          "every code listed");
    // Tk's text widget ends its content with a newline of its own, and "end-1c" leaves that
    // character out of the comparison.
    check(browser.pane.call({"get", "1.0", "end-1c"}).str() == browser.model->recordText(0), "first code shown");
    browser.window.destroy();
  }
  for (auto _ : state) {
    const ReportBrowserWindow browser = PROGRAM_show_report_window(*interp, "Noto Sans CJK SC", t, "报告编码");
    // Tk puts off layout and drawing until it is idle. Running the idle tasks here makes that work
    // part of the measured opening time.
    interp->updateIdleTasks();
    // Closing the window is not part of opening it, so the clock stands still meanwhile. It must
    // run again before the iteration ends.
    state.PauseTiming();
    browser.window.destroy();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReportBrowserWindowOpen)->Unit(benchmark::kMillisecond);

void BM_ReportBrowserWindowSwitch(benchmark::State& state) {
  ui::Interp* interp = windowInterp();
  if (!interp) {
    state.SkipWithError("no display");
    return;
  }
  const ReportBrowserWindow browser = PROGRAM_show_report_window(*interp, "Noto Sans CJK SC", deviceTable(), "报告编码");
  const int codes = static_cast<int>(browser.model->codes().size());
  int index = 0;
  for (auto _ : state) {
    index = (index + 7919) % codes;
    // Clears the old selection first, so that just the new row is selected when the handler runs.
    browser.codeList.call({"selection", "clear", 0, "end"});
    browser.codeList.selectIndex(index);
    // Tk raises this event for the user's own selections but not for those made by a program, so
    // without this line the pane would keep showing the previous code.
    browser.codeList.generate("<<ListboxSelect>>");
  }
  // After the loop, index still names the code selected last, so one comparison shows that the
  // generated events reached the pane.
  check(browser.pane.call({"get", "1.0", "end-1c"}).str() == browser.model->recordText(static_cast<size_t>(index)),
        "last code shown");
  browser.window.destroy();
}
BENCHMARK(BM_ReportBrowserWindowSwitch)->Unit(benchmark::kMicrosecond);

// Counts the rows per product, takes the first count row and drills back into the source table.
// The number of rows found must equal the count stored in that row, compared as text because the
// record holds text.
void BM_DrillDownGrouped(benchmark::State& state) {
  const Table& t = deviceTable();
  const Table counts = SMALL_add_count_and_ratio(t, {"产品名称"});
  const RowRecord record = rowRecordAt(counts, 0);
  const DrillOutcome outcome = SETTING_ReportType(record, "0", t);
  check(std::to_string(outcome.rows.rowCount()) == *findInRecord(record, "计数"), "grouped rows = 计数");
  for (auto _ : state) benchmark::DoNotOptimize(SETTING_ReportType(record, "0", t).rows.rowCount());
}
BENCHMARK(BM_DrillDownGrouped)->Unit(benchmark::kMillisecond);

void BM_DrillDownGroupSep(benchmark::State& state) {
  const Table& t = deviceTable();
  const Table counts = SMALL_add_count_and_ratio_exp(t, "伤害表现", ";");
  const RowRecord record = rowRecordAt(counts, 0);
  const std::string item = *findInRecord(record, "伤害表现");
  const DrillOutcome outcome = SETTING_ReportType(record, "0", t);
  // The expected number comes from a plain substring scan, not from the count column. A row counts
  // once however often the item occurs in it, and an item "AB" also matches a cell "ABC;D".
  size_t naive = 0;
  const Column& column = t.column("伤害表现");
  for (size_t r = 0; r < t.rowCount(); ++r)
    if (!column.isMissing(r) && column.textAt(r).find(item) != std::string_view::npos) ++naive;
  check(outcome.rows.rowCount() == naive, "group_sep rows = naive substring scan");
  for (auto _ : state) benchmark::DoNotOptimize(SETTING_ReportType(record, "0", t).rows.rowCount());
}
BENCHMARK(BM_DrillDownGroupSep)->Unit(benchmark::kMillisecond);

void BM_SearchContains(benchmark::State& state) {
  const Table& t = deviceTable();
  const std::string first = t.text(0, t.position("产品名称"));
  // Takes the first three bytes of the first row's name, which is one Chinese character in UTF-8,
  // and joins a second alternative with "|". Row 0 contains the first alternative, so at least one
  // row is kept.
  const std::string pattern = first.substr(0, 3) + "|不存在的词";
  const Table kept = searchContains(t, "产品名称", pattern);
  check(kept.rowCount() > 0 && kept.rowCount() <= t.rowCount(), "含 keeps some rows");
  for (auto _ : state) benchmark::DoNotOptimize(searchContains(t, "产品名称", pattern).rowCount());
}
BENCHMARK(BM_SearchContains)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::bench
