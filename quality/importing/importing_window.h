// holvane's import wired to the main window: the command of "导入原始数据" (file choice, the import
// on the command's background task, the loaded tables replaced only on success, the closing log
// line and message). Registered with the program's tools at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <optional>
#include <random>

#include "quality/shell/commands.h"
#include "quality/shell/state.h"

namespace veltora::quality {

// Registers the raw import ("导入原始数据"), the custom criteria ("更改评分标准") and the built-in
// cleaning ("内置数据清洗") as the buttons' commands. `state` outlives the tools' use. A
// `seed` makes the shuffles repeatable (tests); without one every import draws a fresh seed.
void installImportingTools(HolvaneTools& tools, HolvaneState& state, std::optional<std::uint64_t> seed = std::nullopt);

// The raw import as the button runs it (any thread; dialogs through the GUI thread). On success the
// criteria follow the kind imported: a drug or cosmetic export's sheet, none after a device export
// (custom criteria stay); a failure, or a table that is no report export, leaves them.
void Topentable_raw(HolvaneState& state, std::mt19937_64& random);

// The experts' score workbooks with the sampled-data workbook (the first step of the score
// statistics, on its worker): the combined score table (also the tool's `ori`) and the sampled-data
// workbooks when every score passes; nullopt after the box that says why not.
struct ScoreFiles {
  table::Table scores;
  std::vector<std::filesystem::path> sampledData;
};
std::optional<ScoreFiles> Topentable_scores(HolvaneState& state, std::mt19937_64& random);

// "更改评分标准": a custom criteria workbook as `biaozhun` and its city list as `dishi`.
void Topentable_criteria(HolvaneState& state);

}  // namespace veltora::quality
