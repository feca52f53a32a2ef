// "评估得分统计" wired to holvane's main window: the score import, the statistics run on the
// command's background task, the boxes and log lines through the GUI thread, and the score viewer.
// Registered with the program's tools at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "core/ui/interp.h"
#include "quality/shell/commands.h"
#include "quality/shell/state.h"

namespace veltora::quality {

// `Ttolvex`: the run as the button starts it (a worker; dialogs through the GUI thread). A failure
// of the statistics escapes as Error for the button's error box; the workbooks written stay.
void Ttolvex(ui::Interp& interp, HolvaneState& state, std::mt19937_64& random);

// Registers "评估得分统计". A `seed` makes the import's shuffle repeatable (tests).
void installStatisticsTools(HolvaneTools& tools, ui::Interp& interp, HolvaneState& state,
                            std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace veltora::quality
