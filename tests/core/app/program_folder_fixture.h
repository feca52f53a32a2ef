// A temporary program folder and home folder for the start-up tests of the launcher and the shared
// start-up helpers, with the scripted dialogs service installed and the console captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "core/ui/dialogs.h"

namespace veltora::app {

namespace fs = std::filesystem;

inline fs::path u8(const std::string& text) { return platform::pathFromUtf8(text); }

inline std::string readText(const fs::path& file) { return platform::readFile(file); }

inline void writeText(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
}

class ProgramFolderTest : public ::testing::Test {
 protected:
  ProgramFolderTest() {
    std::random_device seed;
    root = fs::temp_directory_path() / ("veltora-launcher-" + std::to_string(seed()));
    program = root / "程序 文件夹";
    home = root / "home";
    fs::create_directories(program / "data");
    fs::create_directories(home);
    previousDialogs = ui::installDialogs(script);
  }
  ~ProgramFolderTest() override {
    ui::installDialogs(previousDialogs);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // A default package like the real one: the marker file, version.txt and a nested folder.
  fs::path makeDefaultPackage() {
    fs::path archive = program / "data" / "def.zip";
    platform::ZipWriter writer(archive);
    writer.addBytes("！！！配置表版本（请勿删除本文件）.txt", "1.0.0");
    writer.addBytes("version.txt", "1.0.0\n");
    writer.addBytes("0（范例）比例失衡关键字库.xls", "xls");
    writer.addFolder("资源库/my/");
    writer.close();
    return archive;
  }

  fs::path root, program, home;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previousDialogs;
  std::ostringstream console;
};

}  // namespace veltora::app
