// Time to open brenvo's report viewer on a cleaned, generated 100,000-row device table: the window,
// its buttons, menu bar and every row inserted in one pass, up to the first idle redraw. Needs a
// display (run under Xvfb); without one the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <memory>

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

void BM_ViewerOpen100k(benchmark::State& state) {
  std::unique_ptr<ui::Interp> interp;
  try {
    interp = std::make_unique<ui::Interp>();
    ui::Toplevel(ui::mainWindow(*interp)).withdraw();
  } catch (const ui::TclError&) {
    state.SkipWithError("no display");
    return;
  }
  BrenvoState brenvo;
  brenvo.ini.mode = "器械";
  BrenvoTools tools;
  ViewerHost host(*interp, brenvo, tools);
  installViewer(tools, host);
  {
    const auto viewer = host.TABLE_tree_Level_2(reports(), 0, reports());
    check(viewer->tree.items().size() == kRows, "every row inserted");
    viewer->win.destroy();
  }
  for (auto _ : state) {
    const auto viewer = host.TABLE_tree_Level_2(reports(), 0, reports());
    interp->updateIdleTasks();
    state.PauseTiming();
    viewer->win.destroy();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ViewerOpen100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltora::bench
