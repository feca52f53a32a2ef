// brenvo's keyword commands on screen: the PSUR table of menu row 46 ("不良反应器官系统-术语") and of
// the viewer button "表现", and the rule-switch dialog "切换通用规则" (menu row 33 and "表现" on tables
// with a UDI column). Every command reads the keyword library anew, works on the window's table
// without changing it and opens its result in a new report viewer (mode 1, the window's source
// table). A failure shows "错误信息" with "<label>失败：<cause>". GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basicstats/keywords/keyword_library.h"
#include "basicstats/keywords/registration_analyses.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

// What the keyword engines report to, taken from the tool's state.
KeywordContext keywordContext(const BrenvoState& state);

// The rule-switch dialog. Lives as long as its window (the commands hold it).
struct RuleSwitchDialog {
  table::Table reports;  // the table handed over
  std::string dataMode;  // its kind of data (`模式` of the window it was opened from)
  table::Table guize3;   // the 器械 sheet as read when the dialog opened
  ui::Toplevel win;
  ui::Combobox comboxlist;
  ui::Widget confirm;    // "确定"
};

// `TOOLS_get_guize2`: opens the dialog over `reports`, data of the kind `dataMode`; nothing (after
// the error box) when the library cannot be read or its 器械 sheet has no rule.
std::shared_ptr<RuleSwitchDialog> TOOLS_get_guize2(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                                   const table::Table& reports, const std::string& dataMode);

// The keyword statistics of the registration-number menu's category analyses, under the
// configuration folder as it is when an entry runs (the kind of data comes with each call); a rule set that selects no
// rule shows "提示" / "未找到相应的自定义规则，任务结束。". main installs them in the viewer.
CategoryStatistics registrationStatistics(BrenvoState& state);

// Shows a topic table: its information boxes first, then a viewer (mode 1) that is its own source.
// `TOOLS_ror_mode2` and the other topic tables have no entry of their own; a caller that holds a
// report table (of the kind `dataMode`) and a column name uses this.
void showTopicTable(BrenvoTools& tools, const table::Table& table,
                    const std::vector<std::pair<std::string, std::string>>& notices, const std::string& dataMode);

// Registers the commands with `tools`. `interp`, `state` and `tools` outlive the windows.
void installKeywordTools(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools);

}  // namespace veltora::basicstats
