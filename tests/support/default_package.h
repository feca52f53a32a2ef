// The configuration folder a user starts with: the built default package (build/bin/data/def.zip)
// unpacked into a test's folder. Tests that use it make their program depend on the target def_zip.
#pragma once

#include <filesystem>

#include "core/platform/paths.h"
#include "core/platform/zip.h"

namespace veltora::testing {

#ifdef VELTORA_PROGRAM_DIR
inline void unpackDefaultPackage(const std::filesystem::path& folder) {
  platform::ZipReader package(std::filesystem::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip");
  for (const platform::ZipMember& member : package.members()) {
    if (member.name.empty() || member.name.back() == '/') continue;
    package.extractTo(member.index, folder / platform::pathFromUtf8(member.name));
  }
}
#endif

}  // namespace veltora::testing
