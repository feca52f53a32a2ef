// Unpacking a whole package into a folder, shared by the launcher and the tools' folder seeding.
#pragma once

#include <string>

namespace veltora::app {

// Unpacks every member of the archive at `zip_file_path` into `extract_path` (created when missing)
// under its repaired name: UTF-8 names as they are, unmarked names read as UTF-8, else GBK, else
// code page 437; "\" in a name is a folder separator. Existing files of the same names are
// replaced; other files stay. Returns 0 without opening the archive when `extract_path` is empty,
// otherwise 1 once every member is written. Throws veltora::Error when the archive cannot be read
// or a member cannot be written (members before it stay), and before writing anything when a
// member name would leave the folder (absolute, drive letter, "..") or a member is a link.
int extract_zip_file(const std::string& zip_file_path, const std::string& extract_path);

}  // namespace veltora::app
