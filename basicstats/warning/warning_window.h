// The dialog "风险预警" of the single-day warning and its run: the warning table opens in a report
// viewer over the 30-day reports, with the 365-day reports for its right-click menu. GUI thread.
#pragma once

#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "basicstats/viewer/viewer_window.h"
#include "basicstats/warning/warning.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

struct WarningDialog {
  table::Table data;
  std::string dataMode;  // its kind of data (`模式` of the window it was opened from)
  ui::Toplevel win;
  ui::Entry date;
  ui::Widget confirm;
};

// Opens the dialog over `data`, grown from 350 × 35 pixels to its content; "确定" runs the warning
// with the entry's text, the dialog staying open. A failure shows "错误信息" with "预警失败：<cause>";
// a date whose 30-day window holds no report shows "提示" with the window and the data's report
// dates, and no viewer; a product whose keyword rule set has no rule ends the run with "提示" /
// "未找到相应的自定义规则，任务结束。", and no viewer.
std::shared_ptr<WarningDialog> TOOLS_keti(ui::Interp& interp, BrenvoState& state, ViewerHost& host,
                                          const table::Table& data, const std::string& dataMode);
// One run with the date text: the warning viewer, or nothing after a failure (reported).
std::shared_ptr<ReportViewer> runWarning(BrenvoState& state, ViewerHost& host, const table::Table& data,
                                         const std::string& dataMode, const std::string& timex);

// Registers the menu entry "预警（单日）".
void installWarning(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, ViewerHost& host);

}  // namespace veltora::basicstats
