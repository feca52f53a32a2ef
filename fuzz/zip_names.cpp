// ZIP member names: the input's first byte gives the UTF-8 mark, the rest is a stored name. The
// repaired name is UTF-8, and a name that passes the safety check stays inside the folder.
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/zip.h"
#include "fuzz/fuzz_support.h"

namespace {

bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  if (relative.empty() || relative.is_absolute()) return false;
  return *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  if (size == 0) return 0;
  const bool utf8Mark = data[0] & 1;
  const std::string_view raw = bytes(data + 1, size - 1);
  const std::string name = platform::repairZipMemberName(raw, utf8Mark);
  check(platform::isValidUtf8(name), "a repaired member name is not UTF-8");
  static const std::filesystem::path folder = [] {
    std::filesystem::create_directories(scratch() / "names");
    return scratch() / "names";
  }();
  for (std::string_view candidate : {std::string_view(name), raw}) {
    try {
      check(inside(folder, platform::safeMemberPath(folder, candidate)), "a member path leaves its folder");
    } catch (const Error&) {
    }
  }
  return 0;
}
