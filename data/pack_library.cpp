// Build tool: packs the resource-library sources (data/library, one tab-separated text file per
// table, named after the table) into the encrypted packages.db with the default password and salt.
//   veltora_pack_library <source folder> <output packages.db>
// Tables are written in sorted file-name order.
//
// Maintainers repack a library from workbooks with the second form: every "*.xlsx" of the working
// folder becomes the table named after its file (its first sheet), added to the plain database
// packages.db of the resource-library folder when one is there, and the result is written encrypted
// as packages_encrypted.db in the working folder, with the password and salt of the workbench
// settings (tarnix.cfg) of the program folder.
//   veltora_pack_library --workbooks <working folder> <resource-library folder> <program folder>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "workbench/library/resource_db.h"

namespace fs = std::filesystem;
namespace platform = veltora::platform;
namespace workbench = veltora::workbench;

namespace {

int packWorkbooks(const fs::path& workingFolder, const fs::path& peizhidir, const fs::path& programFolder) {
  try {
    const workbench::LibrarySettings settings = workbench::loadLibrarySettings(programFolder);
    workbench::SQL_save_xlsx_to_db_and_encrypt(settings.password, workingFolder, peizhidir,
                                               workbench::firstSheetReader(), std::cout, settings.salt);
  } catch (const std::exception& failure) {
    std::cerr << platform::describeFailure(failure) << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--workbooks")
    return packWorkbooks(platform::pathFromUtf8(argv[2]), platform::pathFromUtf8(argv[3]),
                         platform::pathFromUtf8(argv[4]));
  if (argc != 3) {
    std::cerr << "用法：veltora_pack_library <源文件夹> <要写出的 packages.db>\n"
                 "      veltora_pack_library --workbooks <工作文件夹> <资源库文件夹> <程序文件夹>"
              << std::endl;
    return 2;
  }
  try {
    std::vector<fs::path> files;
    for (const fs::path& file : workbench::filesOfFolder(platform::pathFromUtf8(argv[1]), "源文件夹")) {
      if (file.extension() == ".tsv") files.push_back(file);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, veltora::table::Table>> tables;
    for (const fs::path& file : files) {
      tables.emplace_back(platform::pathToUtf8(file.stem()), workbench::readTabSeparated(file));
    }
    const workbench::LibrarySettings defaults;
    fs::create_directories(fs::path(argv[2]).parent_path());
    workbench::packTables(tables, argv[2],
                          workbench::SQL_generate_key_from_password(defaults.password, defaults.salt));
  } catch (const std::exception& failure) {
    std::cerr << "packages.db: " << platform::describeFailure(failure) << std::endl;
    return 1;
  }
  return 0;
}
