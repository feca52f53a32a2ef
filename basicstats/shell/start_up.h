// brenvo's start-up around its main window: the program folder and package paths before the window
// is built, then setting.cfg, the first-start folder question and seeding, and the configuration
// folder. Engine only: the caller builds the window in between and gives the state its log.
#pragma once

#include <filesystem>
#include <string>

#include "basicstats/shell/state.h"

namespace veltora::basicstats {

// Steps before the window: the state of a fresh start for a program in `programFolder`
// (csdir, def_path = data/def.zip, version and title).
void initialiseState(BrenvoState& state, const std::filesystem::path& programFolder);

// The steps after the window is built: reads setting.cfg (creating it, with the log lines), asks for
// a work folder while `settingdir` is 0 ("提示" box, folder dialog, seeding from def.zip, the
// normalised folder written into setting.cfg), settles `peizhidir` (the folder `settingdir` names,
// else "veltora" in `home`), creates it and logs "\n配置文件路径：<folder>\n". Asks through the
// dialogs service. Throws app::ProgramExit when the user cancels or declines the seeding, and
// Error when setting.cfg cannot be read or written or the folder cannot be created.
void settleConfiguration(BrenvoState& state, const std::filesystem::path& home);

// The configuration folder a settings record gives: the folder `settingdir` names when it holds a
// non-empty text, else "veltora" in `home`.
std::filesystem::path configurationFolder(const app::SettingsRecord& record,
                                          const std::filesystem::path& home);

}  // namespace veltora::basicstats
