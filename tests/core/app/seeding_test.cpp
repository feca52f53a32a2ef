// The data folder, unpacking a package and seeding a chosen folder, shared by the three programs'
// start-up.
#include "core/app/seeding.h"

#include <gtest/gtest.h>

#include "core/app/extract.h"
#include "core/app/settings_cfg.h"
#include "core/platform/error.h"
#include "tests/core/app/program_folder_fixture.h"

namespace veltora::app {
namespace {

using SeedingTest = ProgramFolderTest;

TEST_F(SeedingTest, DataPathComesFromTheProgramNotTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root);
  const fs::path path = get_data_path("def.zip");
  fs::current_path(before);
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path, platform::programFolder() / "data" / "def.zip");
}

TEST_F(SeedingTest, ExtractionRefusesNamesThatLeaveTheFolder) {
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

TEST_F(SeedingTest, SeedingAsksOnlyForFoldersWithoutTheMarker) {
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

}  // namespace
}  // namespace veltora::app
