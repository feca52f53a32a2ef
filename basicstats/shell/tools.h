// What brenvo's windows can call: the tools the program carries (by the ids of the menu rows they
// serve), their menu handlers, the report viewer once one is installed, and the import of the main
// window's first button. Filled once by main (and by tests), read by the windows. GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "basicstats/shell/state.h"
#include "core/ui/tool_registry.h"

namespace veltora::basicstats {

// What a menu command of a window works on: that window's tables, and how the window takes a table
// the command changed (the main window as `ori` and `data`, a viewer as its shown table). Commands
// that only read leave `commit` alone.
struct MenuTarget {
  std::string window;  // the Tk path of the window whose bar it is
  TablePair tables;
  std::function<void(table::Table)> commit;
};

// Runs the command of menu row `row` (1 to 58) for `target`.
using MenuHandler = std::function<void(int row, const MenuTarget& target)>;
// Opens a report viewer on `shown` in `mode` (0 report rows, 1 statistics) over `source`.
using ViewerOpener = std::function<void(const table::Table& shown, int mode, const table::Table& source)>;

struct BrenvoTools {
  ui::ToolRegistry registry;
  std::map<std::string, MenuHandler, std::less<>> handlers;
  ViewerOpener viewer;             // installed with kViewerTool
  std::function<void()> importer;  // the command of "导入数据"

  void addMenuTool(std::string_view id, MenuHandler handler) {
    registry.add(std::string(id));
    handlers[std::string(id)] = std::move(handler);
  }
  void setViewer(ViewerOpener opener);
  bool hasViewer() const { return static_cast<bool>(viewer); }
  // Runs the handler of the row's tool; does nothing for a row whose tool is not there.
  void run(int row, const MenuTarget& target) const;
};

// The fill of the progress bar for `now_schedule` of `all_schedule` steps: its corners
// (5, 5) and (now ÷ all × 680, 25). Throws std::domain_error when `all_schedule` is 0.
struct FillCorners {
  double x1, y1, x2, y2;
};
FillCorners progressFill(double now_schedule, double all_schedule);

}  // namespace veltora::basicstats
