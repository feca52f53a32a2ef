// The statistics wired to brenvo's main window: the registration-number table kept at import under
// `证号` (and rebuilt whenever the main window takes a changed table), and the five quick-statistics
// buttons. GUI thread only.
#pragma once

#include <string>

#include "basicstats/importing/importing_window.h"
#include "basicstats/shell/main_window.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"

namespace veltora::basicstats {

// The kind of a cleaned or saved table by its marker column ("其他" without one).
std::string modeOfTable(const table::Table& data);

// Installs the import's completion step and quick buttons into `services`, the rebuild of `证号`
// into `window`, and the menu tools of the briefing workbooks ("药品简报", "器械简报", "化妆品简报"),
// "规整查看" and "评价人员". Every argument outlives the program's use of `services` and `tools`.
void installStatistics(ImportServices& services, MainWindow& window, BrenvoState& state, BrenvoTools& tools);

}  // namespace veltora::basicstats
