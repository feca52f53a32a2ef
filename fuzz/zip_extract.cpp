// ZIP archives: the input is the archive's bytes. Members are listed and read under a size cap,
// then the archive is extracted into a folder that already holds a link pointing out of it; nothing
// may land outside that folder, and no more than the cap may be written.
#include <system_error>

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/zip.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::uint64_t kCap = 1 << 20;

std::uint64_t bytesBelow(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && !it->is_symlink()) total += it->file_size();
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  namespace fs = std::filesystem;
  const fs::path archive = writeInput("input.zip", bytes(data, size));
  const fs::path out = scratch() / "out";
  const fs::path outside = scratch() / "outside";
  fs::remove_all(out);
  fs::remove_all(outside);
  fs::create_directories(out);
  fs::create_directories(outside);
  fs::create_directory_symlink("../outside", out / "link");

  try {
    platform::ZipReader reader(archive);
    for (const platform::ZipMember& member : reader.members()) {
      check(platform::repairZipMemberName(member.rawName, member.utf8Mark) == member.name,
            "a member's name is not the repaired form of its stored bytes");
      if (member.isFolder || member.isLink) continue;
      try {
        check(reader.read(member.index, kCap).size() <= kCap, "a read member exceeds its cap");
      } catch (const Error&) {
      }
    }
  } catch (const Error&) {
  }

  try {
    platform::extractArchive(archive, out, platform::ExtractOptions{kCap});
  } catch (const Error&) {
  }
  for (const auto& entry : fs::directory_iterator(scratch())) {
    const std::string name = entry.path().filename().string();
    check(name == "input.zip" || name == "out" || name == "outside", "extraction wrote beside its folder");
  }
  check(fs::is_empty(outside), "extraction wrote through a link out of its folder");
  check(bytesBelow(out) <= kCap, "extraction wrote more than its cap");
  return 0;
}
