// Resource-library updates of the work folder: online from the update server at every launcher
// start, offline from a package the user picks. Both back the work folder up first and unpack the
// package over it. Everything runs on the launcher's GUI thread; outcomes are reported through the
// dialogs service and on `console`.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "launcher/launcher_settings.h"

namespace veltora::platform {
class HttpClient;
}

namespace veltora::launcher {

struct UpdateContext {
  std::filesystem::path programFolder;
  LauncherSettings settings;
  platform::HttpClient* http = nullptr;
  std::ostream* console = nullptr;
};

// The work folder that setting.xml names; the program folder when setting.xml is missing; nullopt
// when its `work_dir` is empty. A setting.xml that cannot be read is no work folder at all (an update
// must not land in the program folder): a console line, then Error with the reader's cause.
std::optional<std::filesystem::path> get_work_dir(const std::filesystem::path& programFolder,
                                                  std::ostream& console);

// The installed version: version.txt of the work folder, trimmed; "0.0.0" when missing or
// unreadable. Throws Error when the work folder is unknown.
std::string get_local_version(const std::filesystem::path& programFolder, std::ostream& console);

// Saves every file of `work_dir` (except inside folders named "backup") into
// backup/<YYYYmmdd_HHMMSS>_<NN>.zip; returns its path, or nullopt (with a console line) when no
// backup could be made.
std::optional<std::filesystem::path> create_backup(const std::filesystem::path& work_dir,
                                                   std::ostream& console);

// Unpacks every member into `work_dir` under its repaired name. Each member is written beside its
// file and renamed into place only when complete, so a damaged member leaves the existing file as
// it was. A member that cannot be read or written, or whose name would leave the folder, gets its
// own warning box and is skipped. The top-level version.txt is written last, and only when every
// other member succeeded (a console line says when it was held back), so the installed version is
// never raised over an incomplete library. Returns how many members failed. Throws Error when the
// package cannot be opened as a ZIP archive.
int unpack_update_package(const std::filesystem::path& package_path,
                          const std::filesystem::path& work_dir, std::ostream& console);

// True when the update server answers GET of its base URL with status 200 within 3 seconds. Prints
// "资源库更新检查中..." whenever an answer arrives.
bool check_server_connection(const UpdateContext& context);

// The online update with the package `filename` on the server.
void update_database(const UpdateContext& context, const std::string& filename);

// The offline update: asks for a package and unpacks it over the work folder.
void update_database_local(const UpdateContext& context);
// The package chooser; nullopt when the user chose none.
std::optional<std::string> select_zip_file();

}  // namespace veltora::launcher
