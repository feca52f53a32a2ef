// setting.xml in the program folder: root `settings` with `python_command`, `work_dir` and
// `check_interval`, written on one line after the XML declaration, as UTF-8, atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app/settings_cfg.h"

namespace veltora::launcher {

// "setting.xml" in `programFolder`.
std::filesystem::path settingXmlPath(const std::filesystem::path& programFolder);

// Writes the file for the record's `settingdir` (an empty `work_dir` while it holds 0), replacing
// any file at `output_path`. Throws Error when the record has no usable `settingdir` or the file
// cannot be written.
void generate_setting_xml(const app::SettingsRecord& setting_dict,
                          const std::filesystem::path& output_path);

// The text of `work_dir` in `file`, unchanged (not trimmed); nullopt for an element without text.
// Throws Error when the file cannot be read or parsed or has no `work_dir` element.
std::optional<std::string> readWorkDirElement(const std::filesystem::path& file);

// Escapes text for an XML element: &, < and >.
std::string xmlEscapeText(const std::string& text);

}  // namespace veltora::launcher
