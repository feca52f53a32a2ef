#include "core/platform/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/platform/error.h"
#include "tests/support/temp_folder.h"

namespace veltora::platform {
namespace settings_test {

using ::testing::HasSubstr;
using veltora::testing::TempFolder;

TEST(SettingsFile, RoundTripKeepsOrderAndAnyValue) {
  TempFolder temp;
  SettingsFile settings;
  settings.set("update_url", "http://127.0.0.1:5000/");
  settings.set("library_password", "qz_hidden_lockkeys");
  settings.set("work folder", "C:\\用户\\anna\\veltora");
  settings.set("multi", "line one\nline two\ttab\r= and \\n literally");
  settings.set("empty", "");
  settings.set("update_url", "https://updates.invalid/");  // replaced in its place
  settings.save(temp / "veltora.cfg");

  SettingsFile read = SettingsFile::load(temp / "veltora.cfg");
  EXPECT_EQ(read.entries(), settings.entries());
  EXPECT_EQ(read.entries()[0].first, "update_url");
  EXPECT_EQ(read.get("update_url"), "https://updates.invalid/");
  EXPECT_EQ(read.get("multi"), "line one\nline two\ttab\r= and \\n literally");
  EXPECT_EQ(read.get("empty"), "");
  EXPECT_EQ(read.get("missing"), std::nullopt);
  EXPECT_EQ(read.get("missing", "default"), "default");
  EXPECT_TRUE(read.remove("empty"));
  EXPECT_FALSE(read.remove("empty"));
}

TEST(SettingsFile, ReadsHandEditedFiles) {
  SettingsFile settings = SettingsFile::parse(
      "\xEF\xBB\xBF# comment\r\n\r\n  key one = value with blanks \r\nkey one=last wins\nx=a=b",
      "test");
  ASSERT_EQ(settings.entries().size(), 2u);
  EXPECT_EQ(settings.get("key one"), "last wins");
  EXPECT_EQ(settings.get("x"), "a=b");
}

TEST(SettingsFile, MissingFileIsEmptyButBadFilesAreErrorsAndStayUntouched) {
  TempFolder temp;
  EXPECT_TRUE(SettingsFile::load(temp / "none.cfg").entries().empty());
  struct Case {
    std::string text;
    std::string cause;
  };
  const Case cases[] = {
      {"a=1\nno equals sign\n", "line 2: the line has no \"=\""},
      {"=value\n", "line 1: the key is empty"},
      {"a=bad \\q escape\n", "line 1: unknown escape \\q"},
      {"a=ends with \\", "line 1: the value ends with a lone backslash"},
      {"a=\xD6\xD0\n", "the file is not UTF-8 text"},
      {"a=1\n\xEF\xBB\xBF" "b=2\n", "line 2: the key is not valid"},  // a byte-order mark inside the file
  };
  for (const Case& c : cases) {
    std::filesystem::path file = temp / "bad.cfg";
    std::filesystem::remove(file);
    { std::ofstream(file, std::ios::binary) << c.text; }
    try {
      SettingsFile::load(file);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr("reading settings " + file.string()));
      EXPECT_THAT(error.what(), HasSubstr(c.cause));
    }
    EXPECT_EQ(readFile(file), c.text);
  }
}

TEST(SettingsFile, InvalidKeysAreRefused) {
  SettingsFile settings;
  for (const char* key : {"", "a=b", "#a", " a", "a\nb", "\xEF\xBB\xBF" "a"}) {
    EXPECT_THROW(settings.set(key, "v"), Error) << key;
  }
  EXPECT_TRUE(settings.entries().empty());
}

}  // namespace settings_test
}  // namespace veltora::platform
