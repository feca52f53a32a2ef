// The grouping window "数据分组工具(DB)": five group slots ("行标签1"…"行标签5"), five value slots
// ("值列1"…"值列5") each with the aggregation under it (count, sum, avg, min, max, nunique,
// ValueCounts, count_all), and "提交", which groups the file inside SQLite and opens the result as
// a workspace tab whose rows drill down to their rows of the file.
//
// A value slot takes the aggregation under it; a used value slot whose aggregation is empty is
// refused ("分组失败：值列N的聚合方式为空。"). A failed grouping shows "错误" with its cause; the
// window keeps its choices. The window holds the tool's read-only connection and closes it with
// itself.
//
// GUI thread only; the grouping runs on it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/widgets.h"
#include "workbench/database/pivot_tool.h"
#include "workbench/host/host.h"

namespace veltora::workbench::database {

struct PivotToolWindow {
  ui::Toplevel window;
  std::vector<ui::Combobox> row_vars, value_vars, agg_method_vars;
  ui::Widget submitButton;
  std::unique_ptr<SQL_PivotTool> tool;
  Host* host = nullptr;

  // The request of the slots as they stand, or the refusal text.
  std::optional<PivotRequest> request(std::string& refusal) const;
  void on_submit();
};

// The menu command: asks for the file, opens the tool and its window. Null when nothing opened (a
// cancelled choice; a file that cannot be grouped shows "错误").
std::shared_ptr<PivotToolWindow> openDatabasePivot(Host& host, WorkbenchState& state);
std::shared_ptr<PivotToolWindow> create_pivot_tool_gui(Host& host, WorkbenchState& state,
                                                       std::unique_ptr<SQL_PivotTool> tool);

}  // namespace veltora::workbench::database
