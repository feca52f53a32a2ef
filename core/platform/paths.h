// Paths and well-known folders. File names are UTF-8 text everywhere in the program; these helpers
// convert between that text and std::filesystem::path on every platform. Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veltora::platform {

// The path named by UTF-8 text, and back. pathToUtf8 uses the platform's preferred separators.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& path);

// The folder that holds the running program's executable. Throws Error when the system does not
// tell it.
std::filesystem::path programFolder();
// The folder of a program's executable, given the executable's path (its parent folder, made
// absolute against the current folder when it is relative).
std::filesystem::path programFolderOf(const std::filesystem::path& executable);

// The user's home folder: $HOME (%USERPROFILE% on Windows), else the account database. Throws
// Error when neither names one.
std::filesystem::path homeFolder();

}  // namespace veltora::platform
