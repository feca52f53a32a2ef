// holvane's import wired to the main window: the command of "导入原始数据" (file choice, the import
// on the command's background task, the loaded tables replaced only on success, the closing log
// line and message). Registered with the program's tools at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "quality/shell/commands.h"
#include "quality/shell/state.h"

namespace veltora::quality {

// Registers the raw import as the command of "导入原始数据". `state` outlives the tools' use. A
// `seed` makes the shuffles repeatable (tests); without one every import draws a fresh seed.
void installImportingTools(HolvaneTools& tools, HolvaneState& state, std::optional<std::uint64_t> seed = std::nullopt);

// The raw import as the button runs it (any thread; dialogs through the GUI thread).
void Topentable_raw(HolvaneState& state, std::mt19937_64& random);

}  // namespace veltora::quality
