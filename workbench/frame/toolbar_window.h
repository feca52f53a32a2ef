// The buttons of a table tab: the tool row under the grid and, for a prepared drug or device report
// table, the report toolbar above it with its two count buttons at the end of the pager row. Which
// buttons a tab gets is decided once, when the tab opens (toolbars.h); each press reads the tab's
// table as it then stands (after any heading sort) and runs the button's registered command
// (menu_bar_window.h) with the tab's source table for drill-down.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "workbench/frame/workspace_window.h"

namespace veltora::workbench {

class WorkbenchTools;

// The column the tab's search row has chosen, read by the count buttons at the press ("列名" while
// none is chosen).
std::string chosenColumnOf(const TableTab& tab);

// Puts the tool row, the report toolbar and the count buttons into `tab`'s frames.
void buildTabTools(Workspace& workspace, WorkbenchState& state, std::shared_ptr<const WorkbenchTools> tools,
                   TableTab& tab);

}  // namespace veltora::workbench
