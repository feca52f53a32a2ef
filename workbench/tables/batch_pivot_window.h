// The batch pivot window "批量透视": a counting method, a count column, an optional pivot column and
// any number of processed columns; "执行" counts (or pivots) every processed column and opens the
// stacked result as a workspace tab. The tab's source table is the window's working table after the
// run, so a double-click on a result row opens the rows whose cell in the column its 列名 names
// holds its 项目.
//
// The working table is a copy of the given table made when the window opens; runs change only it,
// and only when they succeed (the processed and pivot columns turned into text). A run whose
// choices are incomplete does nothing, silently; a failing run shows the error box "错误" with the
// console line and leaves the working table and the window as they were.
//
// GUI thread only. The window's state lives until the window is destroyed.
#pragma once

#include <memory>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"

namespace veltora::workbench {

struct BatchPivotWindow {
  ui::Toplevel window;
  ui::Combobox method;       // 请选择方法
  ui::Combobox countColumn;  // 请选择计数列
  ui::Combobox pivotColumn;  // 透视列
  ui::Treeview list;         // one row per column of the working table
  ui::Widget runButton;      // 执行

  table::Table working;
  Host* host = nullptr;
  WorkbenchState* state = nullptr;

  // The selected column names, in list order.
  std::vector<std::string> selectedColumns() const;
  // 执行.
  void calculate();
};

// Opens the window on a copy of `dfs` and prints its usage text. Returns the window's widgets.
std::shared_ptr<BatchPivotWindow> TOOLS_stat_all_gui(Host& host, WorkbenchState& state,
                                                     const table::Table& dfs);

}  // namespace veltora::workbench
