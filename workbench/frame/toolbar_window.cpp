#include "workbench/frame/toolbar_window.h"

#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/toolbars.h"

namespace veltora::workbench {

std::string chosenColumnOf(const TableTab& tab) { return tab.xt11; }

namespace {

void addButton(Workspace& workspace, WorkbenchState& state, const std::shared_ptr<const WorkbenchTools>& tools,
               TableTab& tab, const ui::Widget& frame, const ToolbarButton& button) {
  ui::Widget widget = ui::createWidget("ttk::button", frame, {{"-text", button.label}});
  TableTab* raw = &tab;  // the button lives inside the tab's frame, so never longer than the tab
  widget.setCommand([&workspace, &state, tools, raw, button] {
    runTool(*tools, button.id, button.label, button.handOver, workspace, state, raw->ori_owercount_lumoread, raw->ori,
            chosenColumnOf(*raw));
  });
  widget.pack({{"-side", "left"}});
}

}  // namespace

void buildTabTools(Workspace& workspace, WorkbenchState& state, std::shared_ptr<const WorkbenchTools> tools,
                   TableTab& tab) {
  const std::vector<std::string> columns = tab.ori_owercount_lumoread.names();
  for (const ToolbarButton& button : toolRowButtons(columns, tools->registry()))
    addButton(workspace, state, tools, tab, tab.toolRow, button);
  for (const ToolbarButton& button : reportToolbarButtons(columns, tools->registry()))
    addButton(workspace, state, tools, tab, button.inSearchRow ? tab.pagerRow : tab.toolbar, button);
  // The drug and device buttons and the pager row (pager, search bar, counting buttons) wrap at the
  // pane's width: one line where they fit, as many as they need on a narrower window.
  const ui::Widget pane(tab.toolbar.interp(), tab.toolbar.interp().call({"winfo", "parent", tab.toolbar.path()}).str());
  ui::flowRow(tab.toolbar, pane.width());
  ui::flowRow(tab.pagerRow, pane.width(), ui::FlowStart::Left);
}

}  // namespace veltora::workbench
