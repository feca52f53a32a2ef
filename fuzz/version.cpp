// Version texts: the input holds two texts separated by a line break. A text is a version exactly
// when it compares with itself; comparing equals itself, and the order is antisymmetric.
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "launcher/version_order.h"

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  const auto parts = split(bytes(data, size), '\n', 2);
  const std::string a(parts[0]);
  const std::string b(parts.size() > 1 ? parts[1] : "1.0");
  bool versions = true;
  for (const std::string& text : {a, b}) {
    const bool isVersion = launcher::isVersion(text);
    versions = versions && isVersion;
    try {
      check(launcher::compareVersions(text, text) == 0, "a version differs from itself");
      check(isVersion, "a text that is not a version compares");
    } catch (const Error&) {
      check(!isVersion, "a version does not compare with itself");
    }
  }
  if (versions) {
    check(sign(launcher::compareVersions(a, b)) == -sign(launcher::compareVersions(b, a)),
          "the order of two versions depends on the side they stand on");
  }
  return 0;
}
