/*
 * Settles whether a chosen folder must still be filled from the archive, and leaves start-up
 * through ProgramExit when the user backs out.
 */
#include "core/app/seeding.h"

#include "core/app/extract.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"

namespace veltora::app {

namespace fs = std::filesystem;

std::string get_directory_path(const std::string& directory_path, const fs::path& defPath) {
  if (directory_path.empty()) throw ProgramExit{0};
  const fs::path marker = platform::pathFromUtf8(directory_path) / platform::pathFromUtf8(kMarkerFileName);
  // With an error code instead of an exception, a marker that cannot be examined counts as absent,
  // and the user is asked.
  std::error_code error;
  if (!fs::is_regular_file(marker, error)) {
    const bool agreed = ui::dialogs().askYesNo(
        "确认解压",
        "程序将在该目录内生成相关配置文件。这个目录内的同名文件将会被取代，建议做好备份，请问是否继续？");
    if (!agreed) throw ProgramExit{0};
    extract_zip_file(platform::pathToUtf8(defPath), directory_path);
  }
  return directory_path;
}

std::string normalisedFolder(const std::string& folder) {
  // lexically_normal keeps a trailing separator: "/work/./a/" becomes "/work/a/", and the loop
  // below cuts it to "/work/a". A lone "/" stays, and an empty path becomes ".".
  fs::path normal = platform::pathFromUtf8(folder).lexically_normal();
  std::string text = platform::pathToUtf8(normal);
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace veltora::app
