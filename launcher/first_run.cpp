/*
 * Two existence checks run in a fixed order, since the second file is derived from the first:
 * setting.xml is generated from the record loaded back from setting.cfg.
 */
#include "launcher/first_run.h"

#include "core/app/extract.h"
#include "core/app/settings_cfg.h"
#include "core/platform/paths.h"
#include "launcher/setting_xml.h"

namespace veltora::launcher {

namespace fs = std::filesystem;

void check_and_generate_files(const fs::path& programFolder, const fs::path& defPath,
                              const fs::path& homeFolder) {
  const fs::path settingsPath = app::settingsCfgPath(programFolder);
  const fs::path xmlPath = settingXmlPath(programFolder);

  if (!fs::exists(settingsPath)) {
    const fs::path workFolder = homeFolder / "veltora";
    // A folder that already exists is adopted as it stands: nothing is unpacked into it, so files
    // already there are not overwritten.
    if (!fs::exists(workFolder)) {
      fs::create_directories(workFolder);
      app::extract_zip_file(platform::pathToUtf8(defPath), platform::pathToUtf8(workFolder));
    }
    app::SettingsRecord record = text::PyValue::dict();
    record.setItem(text::PyValue::str("settingdir"),
                   text::PyValue::str(platform::pathToUtf8(workFolder)));
    // Written last, so a failed extraction leaves no setting.cfg naming the folder.
    app::write_setting_cfg(settingsPath, record);
  }
  if (!fs::exists(xmlPath)) {
    generate_setting_xml(app::load_setting_cfg(settingsPath), xmlPath);
  }
}

void run_apps(std::ostream& console) { console << "done.\n"; }

}  // namespace veltora::launcher
