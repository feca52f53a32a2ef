// Build tool: packs the default configuration folder (data/defaults) into def.zip.
//   veltora_pack_defaults <source folder> <output zip> [member=file ...]
// Every file becomes a member under its path relative to the source folder, with UTF-8 names and
// the UTF-8 flag; a ".keep" file stands for its folder, which becomes a folder entry of its own.
// Members are added in sorted order so the package is the same on every build; each extra
// "member=file" argument adds a file made elsewhere in the build (the packed resource library)
// under that member name, after the folder's members.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/paths.h"
#include "core/platform/zip.h"

namespace fs = std::filesystem;
namespace platform = veltora::platform;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: veltora_pack_defaults <source folder> <output zip> [member=file ...]" << std::endl;
    return 2;
  }
  try {
    const fs::path source = argv[1];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    fs::create_directories(fs::path(argv[2]).parent_path());
    platform::ZipWriter writer(argv[2]);
    for (const fs::path& file : files) {
      const fs::path relative = file.lexically_relative(source);
      if (file.filename() == ".keep") {
        writer.addFolder(platform::zipMemberName(relative.parent_path()));
      } else {
        writer.addFile(platform::zipMemberName(relative), file);
      }
    }
    for (int extra = 3; extra < argc; ++extra) {
      const std::string argument = argv[extra];
      const std::size_t equals = argument.find('=');
      if (equals == std::string::npos) throw std::runtime_error("expected member=file: " + argument);
      writer.addFile(argument.substr(0, equals), platform::pathFromUtf8(argument.substr(equals + 1)));
    }
    writer.close();
  } catch (const std::exception& failure) {
    std::cerr << "def.zip: " << failure.what() << std::endl;
    return 1;
  }
  return 0;
}
