// The trend dialog "趋势分析预处理" and the trend chart window "Trend Analysis".
//
// The dialog works on its own copy of the table it is given. Its buttons run the analysis: "趋势图"
// opens a chart window, "趋势表" the trend table as a new tab, and each then closes the dialog; a
// failing action shows "错误" with its cause and keeps the dialog open. A click on a point of the
// chart's count line opens that period's rows in the paged table viewer.
//
// Neither window grabs input or runs an event loop of its own; each keeps its state alive until it
// is destroyed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/chart/chart_canvas.h"
#include "core/chart/figure.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/trend/trend_dialog_model.h"
#include "workbench/trend/trend_series.h"

namespace veltora::workbench::trend {

struct TrendChartWindow {
  Host* host = nullptr;
  TrendRun run;
  ui::Toplevel window;
  std::unique_ptr<chart::Figure> figure;
  std::unique_ptr<chart::ChartCanvas> canvas;
  ui::Widget toolbar;
  size_t line = 0;  // the element index of the count line

  // The pick handler: a pick on the count line opens the rows of its first picked period.
  void on_click(const chart::Pick& pick);
};

// Fills `axes` with the trend chart of `run`: lines, legend, grid, texts and ticks. Returns the
// element index of the count line.
size_t drawTrend(chart::Axes& axes, const TrendRun& run);

// Opens the chart window of a trend run.
std::shared_ptr<TrendChartWindow> openTrendChart(Host& host, const std::string& fontFamily, TrendRun run);

struct TrendDialog {
  Host* host = nullptr;
  std::string fontFamily;
  table::Table df;  // the dialog's own copy
  std::vector<ObjectItem> items;

  ui::Toplevel root;
  ui::Combobox date_column_var, event_column_var, target_column_var, analysis_object_dropdown, method_var,
      freq_var, control_limit_var;
  ui::Entry windows_entry;
  ui::Widget table_button, chart_button;
  std::shared_ptr<TrendChartWindow> lastChart;  // the chart the last "趋势图" opened (tests read it)

  void update_unique_values();
  void confirm_1();  // 趋势图
  void confirm_2();  // 趋势表

 private:
  void confirm(bool draw);
};

// Prints the usage note and opens the dialog on a copy of `df`.
std::shared_ptr<TrendDialog> TOOLS_trend_analysis_GUI(Host& host, const std::string& fontFamily,
                                                      const table::Table& df);

}  // namespace veltora::workbench::trend
