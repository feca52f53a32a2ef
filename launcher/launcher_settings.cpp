/*
 * One table pairs each key of the file with a struct member, and both saving and loading walk it,
 * so the two directions cannot disagree on a key. Loading starts from a default-constructed
 * struct, passes it on as the default file content, then lays the stored values over it.
 */
#include "launcher/launcher_settings.h"

#include "core/platform/settings.h"

namespace veltora::launcher {

namespace fs = std::filesystem;

namespace {

struct Field {
  const char* key;
  std::string LauncherSettings::*member;
};

// A new setting needs a row here as well as its member; without one it is neither written nor
// read.
const Field kFields[] = {
    {"update_url", &LauncherSettings::updateUrl},
    {"username_iv", &LauncherSettings::username_iv},
    {"username_ct", &LauncherSettings::username_ct},
    {"password_iv", &LauncherSettings::password_iv},
    {"password_ct", &LauncherSettings::password_ct},
    {"toolbox_path", &LauncherSettings::toolboxPath},
};

platform::SettingsFile settingsFileOf(const LauncherSettings& settings) {
  platform::SettingsFile out;
  for (const Field& field : kFields) out.set(field.key, settings.*field.member);
  return out;
}

}  // namespace

fs::path launcherSettingsPath(const fs::path& programFolder) {
  return programFolder / "launcher.cfg";
}

void saveLauncherSettings(const fs::path& file, const LauncherSettings& settings) {
  settingsFileOf(settings).save(file, platform::FileAccess::OwnerOnly);
}

LauncherSettings loadLauncherSettings(const fs::path& programFolder) {
  LauncherSettings settings;
  const platform::SettingsFile stored =
      platform::SettingsFile::loadPrivate(launcherSettingsPath(programFolder), settingsFileOf(settings));
  for (const Field& field : kFields) {
    // A key stored with an empty value still replaces the default; only an absent key keeps it.
    if (auto value = stored.get(field.key)) settings.*field.member = *value;
  }
  return settings;
}

}  // namespace veltora::launcher
