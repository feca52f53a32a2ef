// brenvo's report viewer on a whole export, against reading that export, in one run:
//   BM_ReadExport       reads the generated national device export of 100,000 rows (the XLSX file
//                       io_read_bench reads as BM_ReadXlsx/0/100000, with the same options);
//   BM_ViewerOpenClose  "数据查看" on that export as the import leaves it (duplicates dropped, cleaned):
//                       from the call until the window is shown (viewable) with every row in its
//                       table and the idle redraw done ("open_ms"), then closing it until the event
//                       loop is done with it ("close_ms");
//   BM_DrillDownOpenClose  the double-click on the row "-未规整的-" of 地市统计 (the cities' counts):
//                       the drill-down viewer of that row's reports opened and shown, then closed.
// Each viewer benchmark reports "vs_read", its time (open and close) over BM_ReadExport's mean time
// in the same run: the goal is at most 1. Needs a display; run it under an Xvfb of its own:
//
//   Xvfb :147 -screen 0 1600x1000x24 -nolisten tcp &   DISPLAY=:147 build/bench/viewer_bench
//
// Without a display the viewer benchmarks are skipped. A Tk background error ends the run with an
// error instead of opening Tk's error dialog (which would wait for a click no one gives).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/cleaning/cleaning_context.h"
#include "basicstats/importing/workbook_reading.h"
#include "basicstats/statistics/countall.h"
#include "basicstats/viewer/viewer_window.h"
#include "bench/checks.h"
#include "bench/export_files.h"
#include "bench/run_folder.h"
#include "core/io/read.h"
#include "core/platform/zip.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"

namespace veltora::bench {
namespace {

using table::Table;
using namespace veltora::basicstats;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRows = 100'000;

const std::filesystem::path& exportPath() {
  static const std::filesystem::path path = nationalDeviceExport(kRows);
  return path;
}

// The read benchmark's mean time, once it has run.
double g_readSeconds = 0;

void BM_ReadExport(benchmark::State& state) {
  g_readSeconds = timeFirstSheetReads(state, exportPath(), io::ReadOptions{{"报告编码", "报告编码.1", "合并报告编码"}}, kRows);
}
BENCHMARK(BM_ReadExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The table "数据查看" shows after the import of the export: its first sheet read, duplicates
// dropped, the device cleaning run with the rule normalisations of the default configuration.
const Table& imported() {
  static const Table data = [] {
    const std::filesystem::path config = runFolder() / "config";
    std::filesystem::remove_all(config);
    platform::extractArchive(std::filesystem::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip", config);
    ImportRun run;
    run.peizhidir = config;
    return CLEAN_qx(withoutUnnamedColumns(Useful_tools_openfiles({exportPath()}, std::size_t{0})),
                    cleaningContext(run, "器械"));
  }();
  return data;
}

// Runs events until `window` is viewable (mapped with its parents), then the idle work.
void waitUntilShown(ui::Interp& interp, const ui::Toplevel& window) {
  while (interp.call({"winfo", "viewable", window.path()}).str() != "1") {
    interp.processPendingEvents();
    interp.call({"after", 1});
  }
  interp.updateIdleTasks();
}

// A Tk interpreter with brenvo's viewer installed, or nothing without a display.
struct ViewerRig {
  std::unique_ptr<ui::Interp> interp;
  std::vector<std::string> background;
  BrenvoState brenvo;
  BrenvoTools tools;
  std::unique_ptr<ViewerHost> host;

  bool start(benchmark::State& state) {
    try {
      interp = std::make_unique<ui::Interp>();
      ui::Toplevel(ui::mainWindow(*interp)).withdraw();
    } catch (const ui::TclError&) {
      state.SkipWithError("no display");
      return false;
    }
    const std::string onBackgroundError = interp->command("", [this](const ui::CallbackArgs& args) {
      background.push_back(args.empty() ? std::string() : args.front());
      return std::string();
    });
    interp->call({"interp", "bgerror", "", onBackgroundError});
    brenvo.ini.mode = "器械";
    host = std::make_unique<ViewerHost>(*interp, brenvo, tools);
    installViewer(tools, *host);
    return true;
  }
  // Times each iteration: `open` opens a viewer, which is then waited for until shown, checked
  // with `shown`, and closed; the events that follow are handled until none is left.
  void measure(benchmark::State& state, const std::function<std::shared_ptr<ReportViewer>()>& open,
               const std::function<void(const ReportViewer&)>& shown) {
    double opening = 0, closing = 0;
    int runs = 0;
    for (auto _ : state) {
      const auto start = Clock::now();
      const std::shared_ptr<ReportViewer> viewer = open();
      waitUntilShown(*interp, viewer->win);
      const auto opened = Clock::now();
      shown(*viewer);
      const auto closeStart = Clock::now();
      viewer->win.destroy();
      interp->processPendingEvents();
      const auto end = Clock::now();
      opening += std::chrono::duration<double>(opened - start).count();
      closing += std::chrono::duration<double>(end - closeStart).count();
      ++runs;
      state.SetIterationTime(std::chrono::duration<double>((opened - start) + (end - closeStart)).count());
    }
    if (!background.empty()) state.SkipWithError(("background error: " + background.front()).c_str());
    if (runs == 0) return;
    state.counters["open_ms"] = opening / runs * 1000;
    state.counters["close_ms"] = closing / runs * 1000;
    if (g_readSeconds > 0) state.counters["vs_read"] = (opening + closing) / runs / g_readSeconds;
    recordPeak(state);
  }
};

void BM_ViewerOpenClose(benchmark::State& state) {
  ViewerRig rig;
  if (!rig.start(state)) return;
  const Table& data = imported();
  rig.measure(
      state, [&] { return rig.host->TABLE_tree_Level_2(data, 0, data); },
      [&](const ReportViewer& viewer) { check(viewer.tree.items().size() == data.rowCount(), "every row inserted"); });
  state.counters["rows"] = static_cast<double>(data.rowCount());
}
BENCHMARK(BM_ViewerOpenClose)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_DrillDownOpenClose(benchmark::State& state) {
  ViewerRig rig;
  if (!rig.start(state)) return;
  const Table& data = imported();
  const Table byCity = Countall(data, "器械").df_org("市级监测机构");
  const auto cities = rig.host->TABLE_tree_Level_2(byCity, 1, data);
  waitUntilShown(*rig.interp, cities->win);
  std::string unsettled;
  for (const std::string& item : cities->tree.items())
    if (cities->tree.values(item).front() == "-未规整的-") unsettled = item;
  check(!unsettled.empty(), "地市统计 has the row -未规整的-");
  std::size_t reports = 0;
  rig.measure(
      state,
      [&] {
        const std::size_t before = rig.host->openViewers().size();
        cities->doubleClick(unsettled);
        const std::vector<std::shared_ptr<ReportViewer>> open = rig.host->openViewers();
        check(open.size() == before + 1, "the drill-down opened a viewer");
        return open.back();
      },
      [&](const ReportViewer& viewer) { reports = viewer.shown.rowCount(); });
  state.counters["rows"] = static_cast<double>(reports);
}
BENCHMARK(BM_DrillDownOpenClose)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace veltora::bench
