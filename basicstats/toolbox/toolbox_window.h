// brenvo's result-table toolbox on screen: the viewer buttons "导出" (save the shown table), "SQL"
// (the window "SQL查询"), "式" (the dialog "高级查找"), "时隔" (the deep view by 时隔), "精简" (the
// compact report table), "网" (the web page, opened in the browser) and the toolbox row's
// "自助报表" with its choosers. Results open in new report viewers (mode 1). A failure shows "错误信息" with
// "<label>失败：<cause>"; a cancelled dialog ends the command quietly. GUI thread only.
#pragma once

#include <memory>

#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "basicstats/toolbox/sql_query.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

// The window "SQL查询"; it lives as long as its Tk window (its commands hold it).
struct SqlWindow {
  table::Table data;
  std::string dataMode;  // its kind of data (`模式` of the viewer it was opened from)
  std::unique_ptr<SqlTable> database;
  ui::Toplevel win;
  ui::Widget query;   // the Text holding the statement
  ui::Widget run;     // "执行"
  ui::Menu menu;
};

// `TOOLS_sql` over `data`, of the kind `dataMode`: nothing (after "提示" / "不支持该表格。") when the
// table cannot be stored.
std::shared_ptr<SqlWindow> TOOLS_sql(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, const table::Table& data,
                                     const std::string& dataMode);

// The dialog "高级查找" over `data`, of the kind `dataMode`; its results open over `ori`.
struct FindDialog {
  table::Table data, ori;
  std::string dataMode;
  ui::Toplevel win;
  ui::Entry keywords, columns;
  ui::Widget confirm;
};
std::shared_ptr<FindDialog> TOOLS_findin(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, const table::Table& data,
                                         const table::Table& ori, const std::string& dataMode);

// The window "查看数据": `text` as it is and two line breaks.
ui::Toplevel TOOLS_view_dict(ui::Interp& interp, const std::string& text);

// Registers the commands with `tools`, with the keyword menu's "表现具体细项" (the element counts of
// the selected PSUR row over the viewer's source reports, opened over the reports the row counts)
// and the report card's "导出" (the card's text written on the worker the card starts, then
// "提示信息" / "保存成功。" on the GUI thread; a failed write ends the worker without a box). `interp`, `state` and `tools` outlive the windows.
void installToolbox(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools);

}  // namespace veltora::basicstats
