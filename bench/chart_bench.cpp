// The chart renderer on large series and the plotting tool's aggregation. bench/chart_matplotlib.py
// runs the same work in matplotlib (Agg) and pandas and prints the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/run_folder.h"
#include "core/chart/figure.h"
#include "core/chart/render.h"
#include "core/table/table.h"
#include "workbench/charts/draw_manager.h"

namespace {

using namespace veltora;

constexpr size_t kPoints = 100000;

// The series both sides draw: a slow wave with a deterministic ripple.
void series(std::vector<double>& xs, std::vector<double>& ys) {
  xs.resize(kPoints);
  ys.resize(kPoints);
  for (size_t i = 0; i < kPoints; ++i) {
    xs[i] = double(i);
    ys[i] = std::sin(double(i) / 500.0) * 100.0 + double((i * 7919) % 1000) / 10.0;
  }
}

void decorate(chart::Figure& fig, chart::Axes& ax) {
  ax.title = "100000 点";
  ax.titleStyle.size = 14;
  ax.x.label = "序号";
  ax.y.label = "数值";
  ax.setLegend("upper right");
  fig.tightLayout();
}

std::string output() { return (bench::runFolder() / "chart_bench.png").string(); }

void checkWritten(benchmark::State& state) {
  if (std::filesystem::file_size(output()) < 1000) state.SkipWithError("no image written");
}

void BM_LineWithMarkersToPng(benchmark::State& state) {
  std::vector<double> xs, ys;
  series(xs, ys);
  chart::setFontFamilies({"Noto Sans CJK JP"});
  for (auto _ : state) {
    chart::Figure fig(10, 6, 100);
    chart::Axes& ax = fig.addSubplot();
    chart::Line& line = ax.plot(xs, ys, std::nullopt, "数值");
    line.width = 2;
    line.marker = state.range(0) ? chart::Marker::Circle : chart::Marker::None;
    decorate(fig, ax);
    chart::SaveOptions options;
    options.tight = false;
    chart::saveFigure(fig, output(), options);
  }
  checkWritten(state);
}
BENCHMARK(BM_LineWithMarkersToPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScatterToPng(benchmark::State& state) {
  std::vector<double> xs, ys;
  series(xs, ys);
  chart::setFontFamilies({"Noto Sans CJK JP"});
  for (auto _ : state) {
    chart::Figure fig(10, 6, 100);
    chart::Axes& ax = fig.addSubplot();
    ax.scatter(xs, ys, std::nullopt, "数值");
    decorate(fig, ax);
    chart::SaveOptions options;
    options.tight = false;
    chart::saveFigure(fig, output(), options);
  }
  checkWritten(state);
}
BENCHMARK(BM_ScatterToPng)->Unit(benchmark::kMillisecond);

// Pan frames: the screen image redrawn with shifted limits.
void BM_PanFrame(benchmark::State& state) {
  std::vector<double> xs, ys;
  series(xs, ys);
  chart::Figure fig(10, 6, 100);
  chart::Axes& ax = fig.addSubplot();
  chart::Line& line = ax.plot(xs, ys);
  line.width = 2;
  line.marker = chart::Marker::Circle;
  decorate(fig, ax);
  double shift = 0;
  for (auto _ : state) {
    shift += 100;
    ax.x.limits = std::pair{shift, shift + double(kPoints)};
    benchmark::DoNotOptimize(chart::renderImage(fig));
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond);

// A draw of the chart canvas: the figure laid out for its widget and rendered, side by side with the
// rendering alone at the widget's size (range(1) 0: rendered only, 1: laid out first). range(0) 0:
// a pie of 16 wedges with its legend beside it in a 578 × 336 pane (too tall for it at full size);
// 1: the 100,000-point line in a 1000 × 600 canvas, which fits as it is (a pan frame).
void BM_CanvasDraw(benchmark::State& state) {
  chart::Figure fig(6, 4, 100);
  chart::Axes& ax = fig.addSubplot();
  std::vector<double> xs, ys;
  int width = 578, height = 336;
  if (state.range(0) == 0) {
    const chart::Pie& pie = ax.pie(std::vector<double>(16, 1.0), {}, "", 90, false, 1,
                                   [](double share) { return std::to_string(int(share)) + "%"; });
    std::vector<chart::LegendEntry> entries;
    for (size_t k = 0; k < pie.colors.size(); ++k)
      entries.push_back({chart::LegendEntry::Patch, pie.colors[k], 1, "器械故障表现第" + std::to_string(k) + "类"});
    chart::Legend& legend = ax.setLegend("center left", entries, false);
    legend.anchor = std::pair{1.0, 0.5};
    legend.title = "统计对象";
    legend.fontSize = 8;
    ax.title = "统计对象占比分布";
    ax.equalAspect = true;
    fig.tightLayout();
  } else {
    series(xs, ys);
    chart::Line& line = ax.plot(xs, ys);
    line.marker = chart::Marker::Circle;
    decorate(fig, ax);
    width = 1000, height = 600;
  }
  const bool laidOut = state.range(1) == 1;
  size_t pieces = 0;
  for (auto _ : state) {
    double dpi = fig.dpi;
    if (laidOut) {
      dpi = chart::fitToArea(fig, width, height);
    } else {
      fig.setSizePixels(width, height);
    }
    const double own = fig.dpi;
    fig.dpi = dpi;
    benchmark::DoNotOptimize(chart::renderImage(fig));
    if (laidOut) pieces = chart::figurePieces(fig, dpi).size();
    fig.dpi = own;
  }
  if (laidOut && pieces == 0) state.SkipWithError("no pieces laid out");
}
BENCHMARK(BM_CanvasDraw)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// 300,000 rows: a request summing Y per X label and group (first-occurrence groups).
void BM_AggregateRequest(benchmark::State& state) {
  const size_t rows = 300000;
  std::vector<std::string> labels(rows), groups(rows);
  std::vector<int64_t> values(rows);
  for (size_t i = 0; i < rows; ++i) {
    labels[i] = "产品" + std::to_string((i * 2654435761u) % 500);
    groups[i] = "组" + std::to_string(i % 7);
    values[i] = int64_t(i % 13);
  }
  table::Table t;
  t.append("X", table::Column::texts(labels));
  t.append("G", table::Column::texts(groups));
  t.append("V", table::Column::int64s(values));
  workbench::PlotRequest request{std::nullopt, "X", "V", std::nullopt, "G", "柱状图"};
  size_t groupsOut = 0;
  for (auto _ : state) groupsOut = workbench::preparePlot(t, request).df.rowCount();
  if (groupsOut != 3500) state.SkipWithError("wrong number of groups");
}
BENCHMARK(BM_AggregateRequest)->Unit(benchmark::kMillisecond);

}  // namespace
