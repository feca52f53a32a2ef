// The visualization panel "可视化面板": the group list on the left and, in a 2 × 2 grid, the pivot
// list, the chart of the pivot counts, the report list and the trend chart of the shown rows; each
// list has its context menu. And the column chooser "选择列名" that opens a panel for any table.
//
// The panel works on the table it is handed (callers hand a copy, which the panel fills with
// "-未填写-") and counts through panel_model.h; the figures are chart models (panel_charts.h)
// shown in ChartCanvas widgets. A failed command shows its console line and the error box "错误";
// the panel stays open. GUI thread only; a panel's state lives until its window is destroyed.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "core/chart/chart_canvas.h"
#include "core/chart/figure.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/host/state.h"
#include "workbench/panel/panel_charts.h"
#include "workbench/panel/panel_model.h"

namespace veltora::workbench {

struct PanelWindow;

// The registered tool the model entries hand their table to: the whole-table model window.
inline const std::string kWholeTableModelTool = "智能辅助/大模型辅助分析（整表模式）";

// The context menu of one list; every entry acts on the whole list, whatever is selected.
// "导出整个表格" writes the list, every cell as text, to an XLSX workbook (sheet "Sheet1");
// "大模型辅助分析" opens the whole-table model tool (through the host, by its id) over the list;
// "大模型辅助分析(原始报告）" opens it over the rows of the panel's table that carry the list's
// report codes, with their own row labels.
struct RightClickMenu {
  ui::Menu menu;
  ui::Treeview treeview;
  Host* host = nullptr;
  const table::Table* df = nullptr;  // the panel's table, owned by the panel
  std::ostream* console = nullptr;

  RightClickMenu(const ui::Widget& parent, const ui::Treeview& list, Host& host, const table::Table& df,
                 std::ostream* out);
  void show(int screenX, int screenY) const;
  // The list as a table: its headings as column names, every row in display order, cells as text.
  table::Table snapshot() const;
  void export_csv() const;
  void print_table() const;
  void find_original_reports() const;
};

struct PanelWindow {
  Host* host = nullptr;
  std::ostream* console = nullptr;
  table::Table df;
  PanelColumns columns;
  std::string current_reg = kAllGroups;
  table::Table current_filtered_df, current_pivot_df, current_display_data;
  PanelChartKind current_chart = PanelChartKind::Pie;
  std::string current_time_granularity = "month";

  ui::Toplevel window;
  ui::Treeview reg_tree, tl_tree, bl_tree;
  std::unique_ptr<RightClickMenu> reg_tree_menu, tl_tree_menu, bl_tree_menu;
  std::unique_ptr<chart::Figure> fig, trend_fig;
  std::unique_ptr<chart::ChartCanvas> canvas, trend_canvas;
  ui::Widget toggle_button, export_button, trend_export_button;
  ui::Widget day_button, month_button, quarter_button, year_button;

  void update_views(const std::string& reg_number = kAllGroups);
  void update_bottom_left(const table::Table& data);
  void on_reg_select();
  void on_pivot_select();
  void on_pivot_double_click();
  void print_data_row();
  void print_row();
  void update_chart(const table::Table& pivot_data);
  void toggle_chart();
  void export_chart();
  void update_trend(const table::Table& data);
  void set_time_granularity(const std::string& granularity);
  void export_trend_chart();
};

// Opens a panel on `df` with the group column `target1`, the pivot column `column` and the time
// column `event_date_col`. Throws veltora::Error "缺少必要列: …" (no window) when a column is missing.
std::shared_ptr<PanelWindow> DRAW_show_analysis(Host& host, WorkbenchState& state, table::Table df,
                                                const std::string& target1, const std::string& column,
                                                const std::string& event_date_col);

// The column chooser: three read-only boxes of the table's columns; "确认" prints
// "当前选择: <group>, <pivot>, <time>", warns "请完整选择三个列" while a box is empty, else opens the
// panel and closes; "取消" closes.
struct PanelChooser {
  ui::Toplevel root;
  table::Table df;
  ui::Combobox combo1, combo2, combo3;
  ui::Widget confirm_button, cancel_button;
};
std::shared_ptr<PanelChooser> DRAW_show_analysis_gui(Host& host, WorkbenchState& state, table::Table df);

}  // namespace veltora::workbench
