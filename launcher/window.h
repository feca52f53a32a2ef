// The launcher window: five buttons (three tools, the external toolbox, the offline update) and a
// text area with a short description and the configuration folder. GUI thread only; the online
// update check of each start runs on a worker of its own while the window is shown.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/launcher_settings.h"

namespace veltora::platform {
class HttpClient;
}
namespace veltora::ui {
class Interp;
}

namespace veltora::launcher {

struct UpdateCheck;

// Starts a program without arguments, without a shell, and waits for it; returns its exit status.
// Throws when the program cannot be started.
using ChildRunner = std::function<int(const std::filesystem::path& program)>;

// What the launcher settles at start-up and its windows read.
struct LauncherState {
  std::string version_now;
  std::filesystem::path csdir;     // the program folder
  std::filesystem::path def_path;  // data/def.zip of the program folder
  std::filesystem::path home;      // the user's home folder
  LauncherSettings settings;
  platform::HttpClient* http = nullptr;
  ChildRunner runChild;
  std::ostream* console = nullptr;
  std::shared_ptr<UpdateCheck> updateCheck;  // the online update check of this start, once started
  // A request of the check that receives nothing for this long ends with its box.
  std::chrono::milliseconds updateStallLimit{30'000};
};

// The button labels, top to bottom.
extern const std::vector<std::string> kLauncherButtonLabels;
// The line below the buttons while the online update check waits, before "（N 秒）"; while it
// unpacks a package; and after a click has ended it, until its end.
inline constexpr const char* kUpdateWaitingText = "正在检查资源库更新…";
inline constexpr const char* kUpdateUnpackingText = "正在更新资源库…";
inline constexpr const char* kUpdateEndingText = "正在结束资源库更新检查…";

// Builds the window in the main window "." (steps that need no settings): title, centring, the
// button column with hover colours and an empty waiting line below it, and the text area with its
// first text.
void buildLauncherWindow(ui::Interp& interp, LauncherState& state);

// The start-up steps that need the window: the work folder when none is set, the configuration
// folder line, then the start of the online update check. The check runs on a worker while the
// event loop draws the window and the waiting line counts the seconds until it is over; its console
// lines reach `console` in order, and its boxes open over the window. While it waits for the
// server the buttons take clicks: a click ends the check at once (a package half downloaded is
// dropped, the backup made for it stays) and the button's command follows; while it unpacks a
// package over the work folder, the buttons are greyed out until it ends. A failure that escapes
// it is "资源库获取更新不成功。" on the console and in an error box. Throws app::ProgramExit when the
// user cancels the folder choice or declines the seeding; other failures throw and end the launcher
// before its event loop.
void prepareLauncher(ui::Interp& interp, LauncherState& state);

// True while the update check of `state` has not ended. The HTTP client must outlive it.
bool updateCheckRunning(const LauncherState& state);

// The whole window: build, prepare, event loop, then "done." on the console.
void load_ui(ui::Interp& interp, LauncherState& state);

// The tool buttons: closes the window, runs the program and waits for it, then runs a new launcher
// from the program folder and waits for that one too.
void load_app(ui::Interp& interp, LauncherState& state, const std::string& package_name);
// The same for the external toolbox at its configured path; when it is not installed, an error box
// is shown and the window stays.
void load_app2(ui::Interp& interp, LauncherState& state, const std::string& package_name);

}  // namespace veltora::launcher
