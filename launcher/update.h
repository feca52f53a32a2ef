// Resource-library updates of the work folder: online from the update server at every launcher
// start, offline from a package the user picks. Both back the work folder up first and unpack the
// package over it. Outcomes are reported through the context's dialogs and on its console; the
// online update runs on a worker of the launcher window (window.h), the offline one on the window's
// thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/launcher_settings.h"

namespace veltora::platform {
class HttpCancel;
class HttpClient;
}
namespace veltora::ui {
class Dialogs;
}

namespace veltora::launcher {

struct UpdateContext {
  std::filesystem::path programFolder;
  LauncherSettings settings;
  platform::HttpClient* http = nullptr;
  std::ostream* console = nullptr;
  // Where the update's boxes are asked; null: the window thread's service, ui::dialogs().
  ui::Dialogs* dialogs = nullptr;
  // Set (from another thread) to end the online update: a request waiting for the server ends at
  // once, and the update goes no further than the step it is in, without a box. Null: never.
  const platform::HttpCancel* cancel = nullptr;
  // Called on the update's thread just before the package is unpacked over the work folder: from
  // then on the update runs to its end, whatever `cancel` says.
  std::function<void()> unpacking;
  // A request to the update server that receives nothing for this long ends with its failure.
  std::chrono::milliseconds stallLimit{30'000};
};

// The most bytes the answers to the reachability probe and the version request may have, and the
// most a package may have (what it may unpack to).
inline constexpr std::uint64_t kProbeAnswerLimit = 64 * 1024;
inline constexpr std::uint64_t kVersionAnswerLimit = 64 * 1024;
inline constexpr std::uint64_t kPackageLimit = std::uint64_t{8} << 30;

// A member of an update package that could not be unpacked, and why (without its name).
struct UnpackFailure {
  std::string member;
  std::string cause;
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
// it was. A member that cannot be read or written, or whose name would leave the folder, is
// skipped with a console line "解压文件 <name> 时出错: <cause>" (naming the member once, its start
// only when the name is long). The top-level version.txt is written last, and only when every
// other member succeeded (a console line says when it was held back), so the installed version is
// never raised over an incomplete library. Returns the members that failed, in package order.
// Throws Error when the package cannot be opened as a ZIP archive.
std::vector<UnpackFailure> unpack_update_package(const std::filesystem::path& package_path,
                                                 const std::filesystem::path& work_dir, std::ostream& console);

// The one box of an unpacking in which members failed: "资源库更新未完成：N 个文件解压失败。", then
// the first few members by name (cut to one short line each) with their causes, then how many more
// the console lists; a box of a few lines however many members failed.
std::string unpackFailureText(const std::vector<UnpackFailure>& failures);

// True when the update server answers GET of its base URL with status 200 within 3 seconds (an
// answer beyond kProbeAnswerLimit counts by its status). Prints "资源库更新检查中..." whenever an
// answer arrives.
bool check_server_connection(const UpdateContext& context);

// The online update with the package `filename` on the server. Each failure after the server
// answered its first request (a request that fails, times out or stalls, an answer beyond its cap,
// a version that is no version on either side, naming the file for the local one, a package that is
// no ZIP archive) is said in an error box "资源库更新失败：<cause>" besides its console line, with
// the backup made before it named; a refusal says the status and the start of the body in quotes
// (an error page's start goes to the console only). Members that cannot be unpacked are said in one
// box (unpackFailureText). An update ended through `cancel` says so on the console only. Throws
// Error when the work folder is unknown while the server cannot be reached.
void update_database(const UpdateContext& context, const std::string& filename);

// The offline update: asks for a package and unpacks it over the work folder.
void update_database_local(const UpdateContext& context);
// The package chooser; nullopt when the user chose none.
std::optional<std::string> select_zip_file();

}  // namespace veltora::launcher
