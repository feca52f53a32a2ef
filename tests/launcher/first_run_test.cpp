#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "core/app/settings_cfg.h"
#include "core/platform/error.h"
#include "launcher/first_run.h"
#include "launcher/setting_xml.h"
#include "launcher_fixture.h"

namespace veltora::launcher {
namespace {

using FirstRunTest = LauncherTest;

TEST_F(FirstRunTest, FreshInstallationSeedsTheDefaultFolderAndWritesBothFiles) {
  const fs::path defPath = makeDefaultPackage();
  check_and_generate_files(program, defPath, home);

  const fs::path work = home / "veltora";
  EXPECT_TRUE(fs::is_regular_file(work / u8("！！！配置表版本（请勿删除本文件）.txt")));
  EXPECT_EQ(readText(work / "version.txt"), "1.0.0\n");
  EXPECT_TRUE(fs::is_directory(work / u8("资源库/my")));
  EXPECT_EQ(app::settingdirOf(app::open_setting_cfg(program)), platform::pathToUtf8(work));
  EXPECT_EQ(readWorkDirElement(program / "setting.xml"), platform::pathToUtf8(work));

  // A second start changes nothing.
  const auto cfgTime = fs::last_write_time(program / "setting.cfg");
  const auto xmlTime = fs::last_write_time(program / "setting.xml");
  writeText(work / "version.txt", "1.1.0");
  check_and_generate_files(program, defPath, home);
  EXPECT_EQ(fs::last_write_time(program / "setting.cfg"), cfgTime);
  EXPECT_EQ(fs::last_write_time(program / "setting.xml"), xmlTime);
  EXPECT_EQ(readText(work / "version.txt"), "1.1.0");
}

TEST_F(FirstRunTest, AnExistingFolderIsNotUnpackedIntoAndFilesAreRebuiltIndependently) {
  const fs::path defPath = makeDefaultPackage();
  fs::create_directories(home / "veltora");
  writeText(home / "veltora" / "mine.txt", "keep");
  check_and_generate_files(program, defPath, home);
  EXPECT_FALSE(fs::exists(home / "veltora" / "version.txt"));
  EXPECT_EQ(readText(home / "veltora" / "mine.txt"), "keep");

  // setting.xml rebuilt from what setting.cfg holds now.
  app::update_setting_cfg(program, "settingdir", text::PyValue::str("/data/自选"));
  fs::remove(program / "setting.xml");
  check_and_generate_files(program, defPath, home);
  EXPECT_EQ(readWorkDirElement(program / "setting.xml"), "/data/自选");

  // settingdir 0 written by a tool before the launcher ever ran: an empty work_dir.
  writeText(program / "setting.cfg", "{\"settingdir\": 0}");
  fs::remove(program / "setting.xml");
  check_and_generate_files(program, defPath, home);
  EXPECT_EQ(readWorkDirElement(program / "setting.xml"), std::nullopt);
}

TEST_F(FirstRunTest, AMissingPackageStopsTheStartAfterCreatingTheFolder) {
  EXPECT_THROW(check_and_generate_files(program, program / "data" / "def.zip", home), Error);
  EXPECT_TRUE(fs::is_directory(home / "veltora"));
  EXPECT_FALSE(fs::exists(program / "setting.cfg"));
  // The next start finds the folder, unpacks nothing and writes setting.cfg.
  check_and_generate_files(program, program / "data" / "def.zip", home);
  EXPECT_TRUE(fs::exists(program / "setting.cfg"));
}

TEST(RunApps, PrintsDone) {
  std::ostringstream console;
  run_apps(console);
  EXPECT_EQ(console.str(), "done.\n");
}

}  // namespace
}  // namespace veltora::launcher
