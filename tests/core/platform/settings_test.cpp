#include "core/platform/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "tests/support/temp_folder.h"

namespace veltora::platform {
namespace settings_test {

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
      {"a=1\nno equals sign\n", "第 2 行：没有“=”"},
      {"=value\n", "第 1 行：键为空"},
      {"a=bad \\q escape\n", "第 1 行：不认识的转义 \\q"},
      {"a=ends with \\", "第 1 行：值以单独的反斜杠结尾"},
      {"a=\xD6\xD0\n", "文件不是 UTF-8 文本"},
      {"a=1\n\xEF\xBB\xBF" "b=2\n", "第 2 行：键无效"},  // a byte-order mark inside the file
      // A control character would cut the value where it is handed on (a URL, an XML text).
      {std::string("deepseek_url=a\0b\n", 15), "第 1 行：含有控制字符 NUL，设置中不能有控制字符"},
      {"a=1\nb=\x01\n", "第 2 行：含有控制字符 U+0001，设置中不能有控制字符"},
      {"a=1\nb\x7F=2\n", "第 2 行：含有控制字符 U+007F，设置中不能有控制字符"},
      {std::string(kSettingsFileLimit + 1, '#'), "文件超过 1,048,576 字节，设置文件不会这么大：这不是设置文件，或它已损坏"},
  };
  for (const Case& c : cases) {
    std::filesystem::path file = temp / "bad.cfg";
    std::filesystem::remove(file);
    { std::ofstream(file, std::ios::binary) << c.text; }
    try {
      SettingsFile::load(file);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& error) {
      const std::string what = error.what();
      EXPECT_TRUE(what == "读取设置文件 " + file.string() + " 失败：" + c.cause ||
                  what == "读取文件 " + file.string() + " 失败：" + c.cause)
          << what;
    }
    EXPECT_EQ(readFile(file), c.text);
  }
}

// What is no regular file in a settings file's place is refused at once, without being read to its
// end (a device that never ends, a pipe that nobody writes to) and without being changed.
TEST(SettingsFile, WhatIsNoFileIsRefusedUnread) {
  TempFolder temp;
  const std::filesystem::path folder = temp / "folder.cfg";
  std::filesystem::create_directory(folder);
  const std::filesystem::path device = temp / "device.cfg";
  std::filesystem::create_symlink("/dev/zero", device);
  const std::filesystem::path pipe = temp / "pipe.cfg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const auto& [file, cause] : std::vector<std::pair<std::filesystem::path, std::string>>{
           {folder, "这是文件夹，不是文件"},
           {device, "这不是普通文件（而是设备、管道或套接字）"},
           {pipe, "这不是普通文件（而是设备、管道或套接字）"}}) {
    try {
      SettingsFile::load(file);
      ADD_FAILURE() << "no error for " << file;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "读取文件 " + file.string() + " 失败：" + cause);
    }
  }
}

// Settings holding secrets are their owner's only: written so when missing, and an existing file
// that others may read is made so as it is read, its content and its owner's own bits unchanged;
// one that cannot be parsed is still reported and left as it is.
TEST(SettingsFile, PrivateSettingsAreTheOwnersOnly) {
  TempFolder temp;
  const std::filesystem::path file = temp / "secret.cfg";
  const auto mode = [&] {
    return std::filesystem::status(file).permissions() & std::filesystem::perms::all;
  };
  using std::filesystem::perms;
  SettingsFile defaults;
  defaults.set("password", "default");

  EXPECT_EQ(SettingsFile::loadPrivate(file, defaults).get("password"), "default");
  EXPECT_EQ(mode(), perms::owner_read | perms::owner_write);
  EXPECT_EQ(readFile(file), "password=default\n");

  const struct {
    perms before;
    std::string text;
    perms after;
  } cases[] = {
      {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, "password=mine\n",
       perms::owner_read | perms::owner_write},
      {perms::owner_all | perms::group_all | perms::others_all, "password=mine\n", perms::owner_all},
      {perms::owner_read | perms::group_read, "password=mine\n", perms::owner_read},
      {perms::owner_read | perms::owner_write | perms::others_read, "no equals sign\n",
       perms::owner_read | perms::owner_write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::permissions(file, perms::owner_write | perms::owner_read);
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text; }
    std::filesystem::permissions(file, c.before);
    if (c.text.find('=') != std::string::npos) {
      EXPECT_EQ(SettingsFile::loadPrivate(file, defaults).get("password"), "mine");
    } else {
      EXPECT_THROW(SettingsFile::loadPrivate(file, defaults), Error);
    }
    EXPECT_EQ(mode(), c.after);
    EXPECT_EQ(readFile(file), c.text);
  }

  // A file without any setting was cut off or emptied: refused, so that the defaults (placeholder
  // account values) are not taken for the user's, and left as it is.
  for (const std::string text : {"", "\n\n", "# only a comment\n"}) {
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
    try {
      SettingsFile::loadPrivate(file, defaults);
      ADD_FAILURE() << "no error for " << text;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "读取设置文件 " + file.string() +
                                  " 失败：文件里没有任何设置（可能在写入时被截断）；删除它，下次启动时会以默认值重新写出");
    }
    EXPECT_EQ(readFile(file), text);
  }

  // A folder in the file's place is reported, its permissions untouched.
  const std::filesystem::path folder = temp / "folder.cfg";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                           perms::others_exec);
  EXPECT_THROW(SettingsFile::loadPrivate(folder, defaults), Error);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & perms::all,
            perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
}

TEST(SettingsFile, InvalidKeysAndValuesAreRefused) {
  SettingsFile settings;
  for (const std::string key : {"", "a=b", "#a", " a", "a\nb", "\xEF\xBB\xBF" "a"}) {
    try {
      settings.set(key, "v");
      ADD_FAILURE() << "no error for " << key;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "修改设置失败：“" + key + "”不是有效的键");
    }
  }
  try {
    settings.set("a", "\xD6\xD0");
    ADD_FAILURE() << "no error for a value that is not UTF-8";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), std::string("修改设置失败：键“a”的值不是 UTF-8 文本"));
  }
  EXPECT_THROW(settings.set(std::string("a\0b", 3), "v"), Error);
  try {
    settings.set("a", std::string("x\0y", 3));
    ADD_FAILURE() << "no error for a value with NUL";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), std::string("修改设置失败：键“a”的值含有控制字符 NUL"));
  }
  EXPECT_TRUE(settings.entries().empty());
}

}  // namespace settings_test
}  // namespace veltora::platform
