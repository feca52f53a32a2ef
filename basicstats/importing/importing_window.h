// brenvo's import, raw import, normalisations, batch filter and masking, wired to the main window's
// button "导入数据" and to the menu rows they serve. GUI thread only; the import and the raw import
// read on a worker.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "basicstats/importing/import.h"
#include "basicstats/shell/main_window.h"
#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"

namespace veltora::basicstats {

using QuickButtons = std::vector<std::pair<std::string, std::function<void()>>>;

// What the cleaning and statistics parts of the tool give the import.
struct ImportServices {
  ImportPipeline pipeline;
  // The quick-statistics buttons of an import of a kind other than "其他".
  std::function<QuickButtons()> quickButtons;
};

// "导入数据": asks for workbooks and imports them on a worker, returning at once; only a whole
// successful import changes `ori`, `data`, `模式`, `原始模式`, the menu bar and the quick-statistics
// buttons, on the window's thread once the worker is done. A failure shows "导入数据失败：<cause>" in
// the box "错误信息" and on the console. While the workbooks are read and cleaned the windows are
// redrawn, the log lines appear as they are written, a progress box shows how far the import has
// come, and the windows are held busy until the table is in place, so clicks made meanwhile run no
// command.
void TOOLS_allfileopen(MainWindow& window, BrenvoState& state, const ImportServices& services);

// Registers the importing part's menu tools (raw import, normalisations, batch filter, masking) and
// makes TOOLS_allfileopen the command of "导入数据". The raw import reads on a worker as the import
// does and opens its viewer once the read is done. `window`, `state` and `services` outlive `tools`'
// use.
void installImportingTools(BrenvoTools& tools, MainWindow& window, BrenvoState& state, const ImportServices& services);

}  // namespace veltora::basicstats
