#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "core/platform/error.h"
#include "launcher/extract.h"
#include "launcher/first_run.h"
#include "launcher/seeding.h"
#include "launcher/setting_xml.h"
#include "launcher/settings_cfg.h"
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
  EXPECT_EQ(settingdirOf(open_setting_cfg(program)), platform::pathToUtf8(work));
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
  update_setting_cfg(program, "settingdir", text::PyValue::str("/data/自选"));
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

TEST_F(FirstRunTest, DataPathComesFromTheProgramNotTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root);
  const fs::path path = get_data_path("def.zip");
  fs::current_path(before);
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path, platform::programFolder() / "data" / "def.zip");
}

TEST_F(FirstRunTest, ExtractionRefusesNamesThatLeaveTheFolder) {
  EXPECT_EQ(extract_zip_file((program / "missing.zip").string(), ""), 0);

  const fs::path archive = root / "bad.zip";
  {
    platform::ZipWriter writer(archive);
    writer.addBytes("ok.txt", "ok");
    writer.addBytes("../outside.txt", "bad");
    writer.close();
  }
  const fs::path target = root / "target";
  EXPECT_THROW(extract_zip_file(archive.string(), target.string()), Error);
  EXPECT_FALSE(fs::exists(root / "outside.txt"));
  EXPECT_FALSE(fs::exists(target / "ok.txt"));
}

TEST_F(FirstRunTest, SeedingAsksOnlyForFoldersWithoutTheMarker) {
  const fs::path defPath = makeDefaultPackage();
  const fs::path seeded = root / "seeded";
  writeText(seeded / u8(kMarkerFileName), "");
  EXPECT_EQ(get_directory_path(seeded.string() + "/", defPath), seeded.string() + "/");
  EXPECT_TRUE(script->asked().empty());

  // Yes unpacks the package and keeps the folder's other files.
  const fs::path chosen = root / "chosen";
  writeText(chosen / "version.txt", "old");
  writeText(chosen / "mine.txt", "mine");
  script->answer(true);
  EXPECT_EQ(get_directory_path(chosen.string(), defPath), chosen.string());
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "确认解压");
  EXPECT_EQ(readText(chosen / "version.txt"), "1.0.0\n");
  EXPECT_EQ(readText(chosen / "mine.txt"), "mine");

  // A folder named like the marker does not count; no ends the program.
  const fs::path other = root / "other";
  fs::create_directories(other / u8(kMarkerFileName));
  script->answer(false);
  EXPECT_THROW(get_directory_path(other.string(), defPath), ProgramExit);
  EXPECT_EQ(script->asked().size(), 2u);
  EXPECT_FALSE(fs::exists(other / "version.txt"));
  // No folder at all ends it without a question.
  EXPECT_THROW(get_directory_path("", defPath), ProgramExit);
  EXPECT_EQ(script->asked().size(), 2u);
}

TEST(RunApps, PrintsDone) {
  std::ostringstream console;
  run_apps(console);
  EXPECT_EQ(console.str(), "done.\n");
}

}  // namespace
}  // namespace veltora::launcher
