// The launcher's own settings, kept in the key=value file "launcher.cfg" beside setting.xml: the
// update server's base URL, the four account values it expects, and where the external toolbox
// program is installed. A missing file is written with the defaults, and keys missing from the file
// keep theirs; a file that cannot be read or parsed is reported (Error) and left as it is. The file
// holds the account values, so it is its owner's only (platform::SettingsFile::loadPrivate).
#pragma once

#include <filesystem>
#include <string>

namespace veltora::launcher {

struct LauncherSettings {
  std::string updateUrl = "http://127.0.0.1:5000/";
  std::string username_iv = "dmVsdG9yYS11c2VyLWl2Lg==";
  std::string username_ct = "dmVsdG9yYS11c2VyLWN0Lg==";
  std::string password_iv = "dmVsdG9yYS1wYXNzLWl2Lg==";
  std::string password_ct = "dmVsdG9yYS1wYXNzLWN0Lg==";
  std::string toolboxPath = "/opt/mirelox/mirelox";
};

std::filesystem::path launcherSettingsPath(const std::filesystem::path& programFolder);

LauncherSettings loadLauncherSettings(const std::filesystem::path& programFolder);
void saveLauncherSettings(const std::filesystem::path& file, const LauncherSettings& settings);

}  // namespace veltora::launcher
