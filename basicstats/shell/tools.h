// What brenvo's windows can call: the tools the program carries (by the ids of the menu rows they
// serve), their menu handlers, the report viewer once one is installed, and the import of the main
// window's first button. Filled once by main (and by tests), read by the windows. GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basicstats/shell/state.h"
#include "core/ui/tool_registry.h"

namespace veltora::basicstats {

// What a menu command of a window works on: that window's tables, the kind of data they are, and how
// the window takes a table the command changed (the main window as `ori` and `data`, a viewer as its
// shown table). Commands that only read leave `commit` alone.
struct MenuTarget {
  std::string window;  // the Tk path of the window whose bar it is
  TablePair tables;
  std::function<void(table::Table)> commit;
  // A viewer's controls: the search column the search-driven buttons read (`xt11`).
  std::string searchColumn;
  // `模式` as it was when the window got its tables ("药品", "器械", "化妆品" or "其他"): a window
  // opened before a later import keeps acting as the kind of its own tables. Commands read the mode
  // here, never the settings record's current one.
  std::string dataMode;
};

// Runs the command of menu row `row` (1 to 58) for `target`.
using MenuHandler = std::function<void(int row, const MenuTarget& target)>;
// Opens a report viewer on `shown` in `mode` (0 report rows, 1 statistics) over `source`; the viewer
// works as data of the kind `dataMode` (`模式`), the kind of the window or tables it came from.
using ViewerOpener = std::function<void(const table::Table& shown, int mode, const table::Table& source,
                                        const std::string& dataMode)>;


// What an entry of a viewer's right-click menu works on: the viewer's tables, its reference table
// (the first extra value it was opened with), the selected row's texts under the view's columns,
// the entry's arguments and the viewer's kind of data (`模式` as the viewer was opened with it;
// handlers read it here, never the settings record's current one).
struct ContextRequest {
  TablePair tables;
  std::optional<table::Table> reference;
  std::vector<std::string> columns;
  std::vector<std::string> texts;
  std::vector<std::string> arguments;
  std::string dataMode;
};
using ContextHandler = std::function<void(const ContextRequest&)>;

struct BrenvoTools {
  ui::ToolRegistry registry;
  std::map<std::string, MenuHandler, std::less<>> handlers;
  ViewerOpener viewer;             // installed with kViewerTool
  // The registration-number table of "产品统计", opened in registration mode over `source`, which is
  // also its reference table; installed with the viewer.
  std::function<void(const table::Table& shown, const table::Table& source, const std::string& dataMode)> productViewer;
  std::function<void()> importer;  // the command of "导入数据"
  // The right-click menu entries' handlers by name ("callback1" … "callback10", "callbackK1"); an
  // entry whose handler is not there is left out of the menu.
  std::map<std::string, ContextHandler, std::less<>> contextHandlers;
  // Writes a report card's text to a file (on a worker); the card offers "导出" once it is there. The
  // outcome shows on the GUI thread over the card `owner`: "保存成功。", or "导出失败：<cause>" in the
  // box "错误信息".
  std::function<void(const std::string& text, const std::string& file, const std::string& owner)> saveText;
  // The drill-down's pie chart of a dictionary row (index, content) under the row's title; the
  // charts install it.
  std::function<void(const table::Table& data, const std::string& title)> drillPie;
  // A chart of the toolbox's methods ("饼图", "柱状图", "折线图", "托帕斯图", "堆叠柱状图") over `data`
  // with the chosen X, Y and Z columns; the charts install it.
  std::function<void(const table::Table& data, const std::string& kind, const std::string& x, const std::string& y,
                     const std::string& z)>
      chart;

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
