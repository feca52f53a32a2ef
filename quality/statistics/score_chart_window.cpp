/*
 * Converts both value lists, builds the figure, then stacks a spacer frame, the canvas and its
 * toolbar in a new window. The parts share one ScoreChartWindow, held by the returned pointer and
 * by the destroy callback.
 */
#include "quality/statistics/score_chart_window.h"

#include "quality/statistics/score_chart.h"

namespace veltora::quality {

std::shared_ptr<ScoreChartWindow> Tpo(ui::Interp& interp, const std::vector<table::Cell>& y,
                                      const std::vector<std::string>& y1, const std::vector<std::string>& index,
                                      const std::string& yL, const std::string& y1L, const std::string& title) {
  std::vector<double> full, scored;
  for (const table::Cell& cell : y) full.push_back(chartValue(cell));
  for (const std::string& text : y1) scored.push_back(chartValue(text));

  auto chart = std::make_shared<ScoreChartWindow>();
  chart->figure = scoreFigure(full, scored, index, yL, y1L, title);
  chart->window = ui::Toplevel::create(ui::mainWindow(interp));
  chart->window.title(title);
  ui::createWidget("ttk::frame", chart->window, {{"-height", 20}}).pack({{"-side", "top"}});
  // The canvas is given the figure by dereference, so the figure has to be stored first; the
  // struct declares it before the canvas, so it is also destroyed after it.
  chart->canvas = std::make_unique<chart::ChartCanvas>(chart->window, *chart->figure);
  chart->canvas->widget().pack({{"-expand", 1}});
  chart->toolbar = chart->canvas->createToolbar(chart->window);
  chart->toolbar.pack({{"-side", "bottom"}, {"-fill", "x"}});
  chart->canvas->widget().pack({{"-expand", 1}});
  chart->canvas->draw();
  // The canvas and its figure go with the window.
  interp.whenDestroyed(chart->window.path(), [chart] { chart->canvas.reset(); });
  return chart;
}

}  // namespace veltora::quality
