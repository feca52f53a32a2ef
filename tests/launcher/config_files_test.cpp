#include <gtest/gtest.h>

#include "core/app/settings_cfg.h"
#include "core/platform/error.h"
#include "launcher/launcher_settings.h"
#include "launcher/setting_xml.h"
#include "launcher_fixture.h"

namespace veltora::launcher {
namespace config_files_test {

using SettingsCfgTest = LauncherTest;

TEST_F(SettingsCfgTest, SettingXmlHasItsFixedForm) {
  app::SettingsRecord record = text::parsePyLiteral("{'settingdir': '/home/a&b/<x>'}");
  generate_setting_xml(record, program / "setting.xml");
  EXPECT_EQ(readText(program / "setting.xml"),
            "<?xml version='1.0' encoding='utf-8'?>\n<settings><python_command>python</python_command>"
            "<work_dir>/home/a&amp;b/&lt;x&gt;</work_dir><check_interval>60000</check_interval>"
            "</settings>");
  EXPECT_EQ(readWorkDirElement(program / "setting.xml"), "/home/a&b/<x>");

  generate_setting_xml(text::parsePyLiteral("{'settingdir': 0}"), program / "setting.xml");
  EXPECT_NE(readText(program / "setting.xml").find("<work_dir />"), std::string::npos);
  EXPECT_EQ(readWorkDirElement(program / "setting.xml"), std::nullopt);

  writeText(program / "setting.xml", "<settings><work_dir>  /w  </work_dir></settings>");
  EXPECT_EQ(readWorkDirElement(program / "setting.xml"), "  /w  ");
}

TEST_F(SettingsCfgTest, LauncherSettingsDefaultAndOverride) {
  // The file holds the account values: the owner's only when written, and once read when others
  // could read it.
  const auto ownerOnly = [this] {
    return (fs::status(program / "launcher.cfg").permissions() & fs::perms::all) ==
           (fs::perms::owner_read | fs::perms::owner_write);
  };
  LauncherSettings defaults = loadLauncherSettings(program);
  EXPECT_EQ(defaults.updateUrl, "http://127.0.0.1:5000/");
  EXPECT_EQ(defaults.username_iv.size(), 24u);
  EXPECT_TRUE(ownerOnly());
  fs::permissions(program / "launcher.cfg", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  EXPECT_EQ(loadLauncherSettings(program).password_ct, defaults.password_ct);
  EXPECT_TRUE(ownerOnly());

  LauncherSettings changed = defaults;
  changed.updateUrl = "https://update.example/";
  changed.toolboxPath = "/opt/工具箱/mirelox";
  saveLauncherSettings(program / "launcher.cfg", changed);
  LauncherSettings read = loadLauncherSettings(program);
  EXPECT_EQ(read.updateUrl, "https://update.example/");
  EXPECT_EQ(read.toolboxPath, "/opt/工具箱/mirelox");
  EXPECT_EQ(read.password_ct, defaults.password_ct);

  // Neither a malformed file nor one cut to nothing gives settings (the placeholder account values
  // would be sent as if they were the user's); a folder in its place keeps its permissions.
  for (const std::string text : {"update_url http://x/", ""}) {
    writeText(program / "launcher.cfg", text);
    EXPECT_THROW(loadLauncherSettings(program), Error);
    EXPECT_EQ(readText(program / "launcher.cfg"), text);
  }
  fs::remove(program / "launcher.cfg");
  fs::create_directory(program / "launcher.cfg");
  const fs::perms open = fs::status(program / "launcher.cfg").permissions() & fs::perms::all;
  ASSERT_NE(open & fs::perms::others_read, fs::perms::none);
  EXPECT_THROW(loadLauncherSettings(program), Error);
  EXPECT_EQ(fs::status(program / "launcher.cfg").permissions() & fs::perms::all, open);
}

}  // namespace config_files_test
}  // namespace veltora::launcher
