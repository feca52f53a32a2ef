// holvane's start-up around its main window: the program folder and package path before the window
// is built, then setting.cfg, the first-start folder question with seeding, and the configuration
// folder. Engine only: the caller builds the window in between and connects the state's log.
#pragma once

#include <filesystem>
#include <string>

#include "quality/shell/state.h"

namespace veltora::quality {

// The text the log pane starts with (before its two line breaks).
extern const char* const kWelcomeText;

// The state of a fresh start for a program in `programFolder`: no tables, version "1.1.8", csdir and
// def_path = data/def.zip.
void initialiseState(HolvaneState& state, const std::filesystem::path& programFolder);

// The window title: "Tessivo JQX_" and the version.
std::string windowTitle(const HolvaneState& state);

// The steps after the window is built: reads setting.cfg (a new file is announced in the log pane,
// every read on the console), asks for a work folder while `settingdir` is 0 ("提示" box, folder
// dialog, seeding from def_path, the normalised folder written into setting.cfg), settles
// `peizhidir` (the folder `settingdir` names), creates it when missing (not seeded) and logs
// "\n配置文件路径：<folder>\n". Asks through the dialogs service.
// Throws app::ProgramExit when the user cancels or declines, and after showing "错误提示" /
// "配置文件夹初始化失败：<cause>" when the package cannot be unpacked (setting.cfg unchanged);
// throws Error when setting.cfg cannot be read or written or the folder cannot be created.
void settleConfiguration(HolvaneState& state);

}  // namespace veltora::quality
