// brenvo's drug-evaluation commands on screen: "新的不良反应检测(证号)" and "(品种)" (menu rows 8
// and 9) run on a worker whose steps reach the window through the message queue; the rows of
// "品种评价" that count one column (20–24, 26–28, 31–56 but for the ones other tools serve) and
// the viewer button "统" open composition tables. Every result opens in a new report viewer (mode
// 1). A failure shows "错误信息" with "<label>失败：<cause>". GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "core/ui/interp.h"

namespace veltora::basicstats {

// The column and mode a "品种评价" row counts, or nothing for a row served elsewhere.
std::optional<std::pair<std::string, int>> varietyRow(int row);

// Registers the commands with `tools`. `interp`, `state` and `tools` outlive the windows.
void installEvaluationTools(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools);

}  // namespace veltora::basicstats
