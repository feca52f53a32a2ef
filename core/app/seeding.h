// Seeding a work or configuration folder that the user has just chosen, shared by the launcher and
// the two tools, and the form in which a chosen folder is stored.
#pragma once

#include <filesystem>
#include <string>

namespace veltora::app {

// Thrown to end the program during its start-up (the user cancelled or declined); the program's
// main catches it and ends with `code`, before any event loop runs.
struct ProgramExit {
  int code = 0;
};

// The marker file of a seeded folder.
inline constexpr const char* kMarkerFileName = "！！！配置表版本（请勿删除本文件）.txt";

// Returns `directory_path` unchanged once the folder holds the marker file (a regular file), or after
// the user agreed to the question "确认解压" and `defPath` was unpacked into it. Throws ProgramExit
// when `directory_path` is empty (the folder dialog was cancelled) or the user declines. Unpacking
// failures throw veltora::Error. Asks through the dialogs service.
std::string get_directory_path(const std::string& directory_path,
                               const std::filesystem::path& defPath);

// A path with redundant separators and "." and ".." parts removed and no trailing separator.
std::string normalisedFolder(const std::string& folder);

}  // namespace veltora::app
