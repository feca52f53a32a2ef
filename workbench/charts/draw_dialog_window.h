// The plotting window "数据绘图工具": a control panel (chart kind, five column selectors, the
// actions, the kind's description) beside the chart with its navigation toolbar, opened from a
// tab's "图形绘制" button on a copy of the tab's table.
//
// The window draws through its DrawManager (no Tk) and shows the figure in a ChartCanvas. Every
// failed command the user starts shows an error box and leaves the window open. It styles its
// widgets through style names of its own ("Plot.TLabel", "Plot.TCombobox", …), so the other
// windows keep their look. GUI thread only; the window's state lives until it is destroyed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/chart/chart_canvas.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/charts/draw_manager.h"
#include "workbench/host/host.h"

namespace veltora::workbench {

// The six initial choices of a window (each may be absent).
struct PlotChoices {
  std::optional<std::string> plot_type, x_values_col, x_label_col, y_values_col, y_label_col, group_col;
  bool any() const;
};

struct DrawDialog {
  ui::Toplevel window;
  std::unique_ptr<DrawManager> draw_manager;
  PlotChoices auto_plot_params;
  ui::Widget control_panel;
  ui::Combobox plot_type_combo, x_values_combo, x_label_combo, y_values_combo, y_label_combo, group_combo;
  ui::Widget plot_button, clear_button, legend_button, grid_button, save_scheme_button, load_scheme_button,
      export_button;
  bool legend_visible = true;
  bool grid_visible = false;
  ui::ScrolledText description_textedit;
  ui::Widget plot_panel, canvas_frame, toolbar_frame, toolbar;
  std::unique_ptr<chart::ChartCanvas> canvas;
  std::optional<std::vector<std::string>> _columns;
  std::optional<bool> _data_loaded;
  // The open export dialog and its widgets.
  ui::Toplevel export_dialog;
  ui::Widget dpi_spinbox;
  ui::Combobox format_combo;
  std::string fontFamily;
  std::ostream* console = nullptr;

  void center_window();
  void set_data(const table::Table& data);
  void update_plot_description();
  void on_plot();
  void on_clear();
  void on_toggle_legend();
  void on_toggle_grid();
  void on_save_scheme();
  void on_load_scheme();
  void on_export();
  void do_export();

  // Shows or hides every legend, and switches every grid (not for a pie chart).
  void applyLegend(bool visible);
  void applyGrid(bool visible);
};

// Opens one plotting window on `ori_df` (the caller's copy of the tab's table), which gets the
// column "-行计数-" of ones; with initial choices from `plot_scheme` the window draws a first chart
// before it is shown. Prints "loading..." first. A failure while building prints the trace,
// destroys the window and passes on.
std::shared_ptr<DrawDialog> DRAW_plot_df(Host& host, WorkbenchState& state, table::Table ori_df,
                                         const std::map<std::string, std::string>& plot_scheme = {});

}  // namespace veltora::workbench
