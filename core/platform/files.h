// Whole-file reading, atomic file replacement and temporary files. Thread-safe (each call works on
// its own files); failures throw veltora::Error naming the file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace veltora::platform {

// The whole content of a file, as bytes.
std::string readFile(const std::filesystem::path& file);

enum class FileAccess {
  Default,    // a new file gets the usual permissions (umask applies); a replaced file keeps its own
  OwnerOnly,  // readable and writable by the owner only (key files, model lists)
};

// Replaces `file` with `content` so that readers see either the old or the new file, never a part:
// the content goes to a new temporary file in the same folder, is flushed to disk and then renamed
// over `file`. On failure the temporary file is removed, `file` is left as it was and Error is thrown.
void writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         FileAccess access = FileAccess::Default);

// Test hook: called by writeFileAtomically after the temporary file is written and flushed and
// before the rename, with the temporary file's path. A hook that throws makes the write fail there.
// Pass an empty function to remove it. Install only while no other thread writes files.
void setBeforeRenameHookForTesting(std::function<void(const std::filesystem::path&)> hook);

// Creates a new, empty file with a unique name ending in `suffix` in the system's temporary folder
// (owner-only permissions) and returns its path. The file stays after the call, until the caller
// deletes it.
std::filesystem::path createTempFile(std::string_view suffix = {});

// A folder of this program's own in the system's temporary folder, open to its user only, for files
// handed to other programs (a page shown in the browser) that must not land in the program folder.
// Created on first use; removed with its content when the program ends (a normal exit, or
// removePrivateTempFolder). Throws Error when it cannot be created.
std::filesystem::path privateTempFolder();
// Removes the folder of privateTempFolder with its content, if it was created; the next use creates
// a new one. Called when the program ends.
void removePrivateTempFolder();

}  // namespace veltora::platform
