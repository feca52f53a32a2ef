// The main window's menu bar and the commands behind it. The bar of the selected tab is built from
// composeMenuBar (menu_model.h): only the entries whose tool the program registered are shown, and
// every shown entry runs its registered command on the bar's table, handed over as its entry says
// (the table itself, or a fresh copy at each pick). The same registry serves the tool row and the
// report toolbars (toolbar_window.h).
//
// A command that fails shows the error box "错误" with "<entry>: <cause>" and the same console line;
// the windows stay open.
//
// GUI thread only. The tools are registered once, before the first tab opens.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/frame/menu_model.h"
#include "workbench/frame/workspace_window.h"

namespace veltora::workbench {

// What a command works on when it runs.
struct ToolContext {
  Workspace& workspace;
  WorkbenchState& state;
  ui::Widget mainWindow;
  // The bar's (or the tab's) table itself, or a fresh copy when the entry hands over a copy.
  table::Table& table;
  // The source table the results drill down into.
  const table::Table& ori;
  std::string id;            // the entry or button id
  std::string label;         // its label
  std::string chosenColumn;  // the search row's column choice (toolbar count buttons only)
};
using ToolCommand = std::function<void(const ToolContext&)>;

// The commands of the program's tools, by entry and button id.
class WorkbenchTools {
 public:
  void add(const std::string& id, ToolCommand command);
  void add(const std::vector<std::string>& ids, const ToolCommand& command);
  const ToolRegistry& registry() const { return registry_; }
  // The command of `id`, or nullptr.
  const ToolCommand* find(std::string_view id) const;

 private:
  ToolRegistry registry_;
  std::map<std::string, ToolCommand, std::less<>> commands_;
};

// Every tool of the workbench that exists, registered under its ids: the one list to extend when
// a tool is built.
void registerWorkbenchTools(WorkbenchTools& tools);

// Runs the command of `id` on `table` (a copy of it when `handOver` is Copy), reporting a failure
// as "<label>: <cause>" on the console and in the error box "错误".
void runTool(const WorkbenchTools& tools, const std::string& id, const std::string& label, HandOver handOver,
             Workspace& workspace, WorkbenchState& state, table::Table& table, const table::Table& ori,
             const std::string& chosenColumn = {});

// Builds the bar for `data` and attaches it to `data.windows` as its menu bar; the previous bar is
// destroyed once the window loop is idle again. Returns the new bar.
ui::Menu SETTING_create_menu(Workspace& workspace, WorkbenchState& state, std::shared_ptr<const WorkbenchTools> tools,
                             const MenuRequest& data);

// Gives the workspace its menu bar, tool row and report toolbars, all served by `tools`.
void installWorkbenchTools(Workspace& workspace, WorkbenchState& state, std::shared_ptr<const WorkbenchTools> tools);

}  // namespace veltora::workbench
