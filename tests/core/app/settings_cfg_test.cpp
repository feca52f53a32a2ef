// setting.cfg as the launcher and the two tools read, create and update it.
#include "core/app/settings_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "tests/core/app/program_folder_fixture.h"
#include "tests/support/failure_texts.h"

namespace veltora::app {
namespace settings_cfg_test {

using SettingsCfgTest = ProgramFolderTest;

TEST_F(SettingsCfgTest, ReadCreatesTheFileOpenAndUpdateNever) {
  EXPECT_THROW(open_setting_cfg(program), Error);
  EXPECT_THROW(update_setting_cfg(program, "settingdir", text::PyValue::str("/x")), Error);
  EXPECT_FALSE(fs::exists(program / "setting.cfg"));

  SettingsRecord record = read_setting_cfg(program);
  EXPECT_EQ(settingdirOf(record), std::nullopt);
  EXPECT_EQ(readText(program / "setting.cfg"), "{'settingdir': 0}");
}

TEST_F(SettingsCfgTest, WritesPathsAsLiteralsAndReadsThemBack) {
  const struct {
    std::string folder;
    std::string literal;
  } cases[] = {
      {"/home/anna/veltora", "{'settingdir': '/home/anna/veltora'}"},
      {"C:\\Users\\anna\\veltora", "{'settingdir': 'C:\\\\Users\\\\anna\\\\veltora'}"},
      {"/home/o'brien", "{'settingdir': \"/home/o'brien\"}"},
      {"/a'b\"c", "{'settingdir': '/a\\'b\"c'}"},
      {"/home/张三/配置 文件夹", "{'settingdir': '/home/张三/配置 文件夹'}"},
  };
  for (const auto& c : cases) {
    writeText(program / "setting.cfg", "{'settingdir': 0}");
    update_setting_cfg(program, "settingdir", text::PyValue::str(c.folder));
    EXPECT_EQ(readText(program / "setting.cfg"), c.literal);
    EXPECT_EQ(settingdirOf(open_setting_cfg(program)), c.folder);
  }
}

TEST_F(SettingsCfgTest, ReadsFilesOfOtherWritersAndEncodings) {
  // A tool's file with double quotes and white space.
  writeText(program / "setting.cfg", "{ \"settingdir\" :\n 0 }");
  EXPECT_EQ(settingdirOf(open_setting_cfg(program)), std::nullopt);
  // A file an older launcher wrote in GB18030 with a Chinese folder.
  writeText(program / "setting.cfg",
            platform::fromUtf8("{'settingdir': '/home/张三/药警'}", platform::Encoding::Gb18030));
  EXPECT_EQ(settingdirOf(open_setting_cfg(program)), "/home/张三/药警");
  // Rewriting it turns it into UTF-8.
  update_setting_cfg(program, "settingdir", text::PyValue::str("/home/张三/药警"));
  EXPECT_EQ(readText(program / "setting.cfg"), "{'settingdir': '/home/张三/药警'}");
}

TEST_F(SettingsCfgTest, UpdateKeepsOtherEntriesInTheirPlace) {
  writeText(program / "setting.cfg", "{'a': 1, 'settingdir': 0, 'b': 'x'}");
  update_setting_cfg(program, "settingdir", text::PyValue::str("/w"));
  update_setting_cfg(program, "c", text::PyValue::integer(-2));
  EXPECT_EQ(readText(program / "setting.cfg"), "{'a': 1, 'settingdir': '/w', 'b': 'x', 'c': -2}");
}

TEST_F(SettingsCfgTest, ToolsLogTheirReadsAndWriteOnlyWhileTheValueIsZero) {
  std::string log;
  const SettingsLog sink = [&log](const std::string& line) { log += line; };
  SettingsRecord record = read_setting_cfg(program, sink);
  EXPECT_EQ(log, "未初始化，正在初始化...\n已完成初始化\n");
  EXPECT_EQ(settingdirOf(record), std::nullopt);
  log.clear();
  read_setting_cfg(program, sink);
  EXPECT_EQ(log, "已完成初始化\n");

  update_setting_cfg(program, "settingdir", text::PyValue::str("/w"), UpdateMode::WhileZero);
  EXPECT_EQ(readText(program / "setting.cfg"), "{'settingdir': '/w'}");
  // A stored folder, or any value other than 0, stays.
  update_setting_cfg(program, "settingdir", text::PyValue::str("/other"), UpdateMode::WhileZero);
  EXPECT_EQ(readText(program / "setting.cfg"), "{'settingdir': '/w'}");
  writeText(program / "setting.cfg", "{'settingdir': ''}");
  update_setting_cfg(program, "settingdir", text::PyValue::str("/other"), UpdateMode::WhileZero);
  EXPECT_EQ(readText(program / "setting.cfg"), "{'settingdir': ''}");
  // A key the record lacks is an error and writes nothing.
  EXPECT_THROW(update_setting_cfg(program, "c", text::PyValue::integer(1), UpdateMode::WhileZero), Error);
  EXPECT_EQ(readText(program / "setting.cfg"), "{'settingdir': ''}");
}

TEST_F(SettingsCfgTest, MalformedFilesAreReportedAndLeftAlone) {
  for (const std::string content :
       {"__import__('os').system('touch /tmp/x')", "{'settingdir': 0", "settingdir", "[1, 2]",
        "{'settingdir': 0} extra", "{1: 2}", "\xff\xfe\xfa",
        // UTF-8 with an overlong "/" and UTF-8 cut inside its last character: both valid GB18030
        // (蜡, a folder of that name), but UTF-8 with a fault.
        "{'settingdir': '/tmp/\xC0\xAF'}", "{'settingdir': '/tmp/\xE8\x9C"}) {
    writeText(program / "setting.cfg", content);
    try {
      read_setting_cfg(program);
      ADD_FAILURE() << "read: " << content;
    } catch (const Error& error) {
      // Told in Chinese, as a box shows it.
      EXPECT_THAT(error.what(), ::testing::HasSubstr("配置文件")) << content;
      EXPECT_THAT(veltora::testing::failureTextProblems(error.what()), ::testing::ElementsAre()) << error.what();
    }
    EXPECT_THROW(update_setting_cfg(program, "settingdir", text::PyValue::str("/w")), Error);
    EXPECT_EQ(readText(program / "setting.cfg"), content);
  }
  writeText(program / "setting.cfg", "{'other': 1}");
  EXPECT_THROW(settingdirOf(open_setting_cfg(program)), Error);
  // A path that would end at a NUL where the system takes it names no folder.
  writeText(program / "setting.cfg", "{'settingdir': '/home/anna\\x00/tmp'}");
  EXPECT_THROW(settingdirOf(open_setting_cfg(program)), Error);
}

// A file of valid text far beyond any real setting.cfg is refused unread, and what a parse error
// quotes of the file is its start, cut, however long the name or number it quotes: the message
// (and the box that shows it) stays a few lines long.
TEST_F(SettingsCfgTest, LargeFilesAreRefusedAndParseErrorsQuoteTheirInputCut) {
  const std::string name(600'000, 'a');
  const std::string digits = "1" + std::string(600'000, '0') + "x";
  const struct {
    std::string content;
    std::string says;
  } cases[] = {
      {"{'settingdir': " + std::string(2'000'000, ' ') + "0}", "设置文件不会这么大"},
      {"{'settingdir': " + name + "}", "是名称“" + std::string(300, 'a') + "…（共 600,000 字节）”"},
      {"{'settingdir': " + name + "()}", "是函数调用“" + std::string(300, 'a') + "…（共 600,000 字节）(…)”"},
      {"{'settingdir': " + digits + "}", "的数字写法无效“1" + std::string(299, '0') + "…（共 600,002 字节）”"},
      {"{'settingdir': '\\N{" + name + "}'}", "的字符名“" + std::string(300, 'A') + "…（共 600,000 字节）”不存在"},
  };
  for (const auto& c : cases) {
    writeText(program / "setting.cfg", c.content);
    try {
      open_setting_cfg(program);
      ADD_FAILURE() << c.says;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.says));
      EXPECT_LT(std::string(error.what()).size(), 1'500u);
    }
  }
}

}  // namespace settings_cfg_test
}  // namespace veltora::app
