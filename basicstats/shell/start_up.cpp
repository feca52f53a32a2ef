/*
 * Prepares the state in two steps around the building of the main window: initialiseState fills in
 * what follows from the program folder alone, then settleConfiguration reads the settings through
 * csdir and def_path, so it must run second. On a first start it also asks for the work folder and
 * records the answer before the configuration folder is derived from it.
 */
#include "basicstats/shell/start_up.h"

#include "core/app/seeding.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

namespace fs = std::filesystem;

void initialiseState(BrenvoState& state, const fs::path& programFolder) {
  state.ori.reset();
  state.data.reset();
  state.ini = Ini{};
  state.version_now = kVersionNow;
  state.csdir = programFolder;
  state.def_path = programFolder / "data" / "def.zip";
  state.title_all = std::string(kTitlePrefix) + state.version_now;
}

fs::path configurationFolder(const app::SettingsRecord& record, const fs::path& home) {
  const text::PyValue* value = record.find("settingdir");
  if (value && value->isStr() && !value->asStr().empty()) return platform::pathFromUtf8(value->asStr());
  return home / "veltora";
}

void settleConfiguration(BrenvoState& state, const fs::path& home) {
  state.setting_cfg = app::read_setting_cfg(state.csdir, state.log);
  state.setting_cfg = app::open_setting_cfg(state.csdir);
  const text::PyValue* settingdir = state.setting_cfg.find("settingdir");
  if (!settingdir) {
    throw Error("配置文件格式错误: " + platform::pathToUtf8(app::settingsCfgPath(state.csdir)) +
                ": 缺少 settingdir");
  }
  if (settingdir->isInt() && settingdir->asInt() == 0) {
    ui::dialogs().info("提示", "未发现默认配置文件夹，请选择一个。如该配置文件夹中并无配置文件，将生成默认配置文件。");
    const std::string choice = ui::dialogs().chooseFolder("", "");
    // Seeding comes before the record is written: if it throws, settingdir stays 0 and the
    // question is asked again at the next start.
    const std::string seeded = app::get_directory_path(choice, state.def_path);
    const std::string normal = app::normalisedFolder(seeded);
    app::update_setting_cfg(state.csdir, "settingdir", text::PyValue::str(normal),
                            app::UpdateMode::WhileZero);
    // Read again so that configurationFolder below sees the folder just written instead of 0.
    state.setting_cfg = app::open_setting_cfg(state.csdir);
  }

  state.peizhidir = configurationFolder(state.setting_cfg, home);
  std::error_code error;
  if (!fs::is_directory(state.peizhidir, error)) {
    // Replaces the code is_directory left, so a folder that merely did not exist yet is no
    // failure.
    fs::create_directories(state.peizhidir, error);
    if (error) {
      throw Error("创建配置文件夹失败: " + platform::pathToUtf8(state.peizhidir) + ": " + platform::errorCodeCause(error));
    }
  }
  state.writeLog("\n配置文件路径：" + state.peizhidirText() + "\n");
}

}  // namespace veltora::basicstats
