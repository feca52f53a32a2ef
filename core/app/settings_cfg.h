// The pointer file setting.cfg in the program folder and the data-folder lookup, shared by the
// launcher and the two tools. The file holds one record literal, {'settingdir': 0} until a work folder
// is chosen, then {'settingdir': '<folder>'}. It is written as UTF-8, atomically, and read as UTF-8
// with a GB18030 fall-back for bytes that are no UTF-8 at all (files written by older installations;
// platform::utf8OrGb18030: a UTF-8 file cut short or with a faulty sequence is refused as such, never
// re-read as GB18030). Its content is parsed as data
// and never evaluated. Failures throw veltora::Error naming the file; a file that cannot be read or
// parsed is never replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/text/pyliteral.h"

namespace veltora::app {

// The record: a dict with text keys, entries in file order.
using SettingsRecord = text::PyValue;

// "setting.cfg" in `programFolder`.
std::filesystem::path settingsCfgPath(const std::filesystem::path& programFolder);

// Reads and parses a settings file.
SettingsRecord load_setting_cfg(const std::filesystem::path& file_path);
// Where a program writes the progress lines of read_setting_cfg (the tools' log pane).
using SettingsLog = std::function<void(const std::string&)>;

// Reads setting.cfg of the program folder, first writing {'settingdir': 0} when no file is there.
// With a `log`, a new file is announced with "未初始化，正在初始化...\n" and every read with
// "已完成初始化\n" (the tools); the launcher logs nothing.
SettingsRecord read_setting_cfg(const std::filesystem::path& programFolder, const SettingsLog& log = nullptr);
// Reads setting.cfg of the program folder; never creates it.
SettingsRecord open_setting_cfg(const std::filesystem::path& programFolder);
// How update_setting_cfg treats the stored value: the launcher replaces it (or appends a new key);
// the tools write only while the key holds the integer 0, and a key the record lacks is an error.
enum class UpdateMode { Replace, WhileZero };

// Sets one key as `mode` says and writes the whole record back when it changed.
void update_setting_cfg(const std::filesystem::path& programFolder, const std::string& keys,
                        const text::PyValue& values, UpdateMode mode = UpdateMode::Replace);
// Writes `record` as the file's record literal.
void write_setting_cfg(const std::filesystem::path& file_path, const SettingsRecord& record);

// The work folder that `settingdir` names, or nullopt while it holds 0. Throws Error when the record
// has no `settingdir` or holds another kind of value.
std::optional<std::string> settingdirOf(const SettingsRecord& record);

// The path of `filename` in the folder "data" of the running program's folder; tests nothing.
std::filesystem::path get_data_path(const std::string& filename);

}  // namespace veltora::app
