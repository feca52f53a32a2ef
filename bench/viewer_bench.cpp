// Time to open brenvo's report viewer on a cleaned, generated 100,000-row device table: from the
// call until the window is shown on the screen (viewable) with every row in its table and the idle
// redraw done. Closing the window is not timed. Needs a display; run it under an Xvfb of its own:
//
//   Xvfb :147 -screen 0 1600x1000x24 -nolisten tcp &   DISPLAY=:147 build/bench/viewer_bench
//
// Without a display the benchmark is skipped. A Tk background error ends the run with an error
// instead of opening Tk's error dialog (which would wait for a click no one gives).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/viewer/viewer_window.h"
#include "bench/checks.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "tests/support/export_generator.h"

namespace veltora::bench {
namespace {

using table::Table;
using namespace veltora::basicstats;

constexpr std::size_t kRows = 100'000;

const Table& reports() {
  static const Table data = [] {
    CleaningContext context;
    context.mode = "器械";
    return CLEAN_qx(testing::generateExport(testing::ExportKind::Device, kRows, 20261217), context);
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

void BM_ViewerOpen100k(benchmark::State& state) {
  std::unique_ptr<ui::Interp> interp;
  try {
    interp = std::make_unique<ui::Interp>();
    ui::Toplevel(ui::mainWindow(*interp)).withdraw();
  } catch (const ui::TclError&) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<std::string> background;
  const std::string onBackgroundError = interp->command("", [&background](const ui::CallbackArgs& args) {
    background.push_back(args.empty() ? std::string() : args.front());
    return std::string();
  });
  interp->call({"interp", "bgerror", "", onBackgroundError});

  BrenvoState brenvo;
  brenvo.ini.mode = "器械";
  BrenvoTools tools;
  ViewerHost host(*interp, brenvo, tools);
  installViewer(tools, host);
  const Table& data = reports();
  {
    const auto viewer = host.TABLE_tree_Level_2(data, 0, data);
    waitUntilShown(*interp, viewer->win);
    check(viewer->tree.items().size() == kRows, "every row inserted");
    viewer->win.destroy();
    interp->processPendingEvents();
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto viewer = host.TABLE_tree_Level_2(data, 0, data);
    waitUntilShown(*interp, viewer->win);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    viewer->win.destroy();
    interp->processPendingEvents();
  }
  if (!background.empty()) state.SkipWithError(("background error: " + background.front()).c_str());
  state.counters["rows"] = static_cast<double>(kRows);
  recordPeak(state);
}
BENCHMARK(BM_ViewerOpen100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace veltora::bench
