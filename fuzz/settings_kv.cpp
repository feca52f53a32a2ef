// key=value settings files: the input is the file's text. Settings that parse are written and
// parse again to the same entries; every key finds its value.
#include "core/platform/error.h"
#include "core/platform/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  platform::SettingsFile settings;
  try {
    settings = platform::SettingsFile::parse(bytes(data, size), "fuzz.cfg");
  } catch (const Error&) {
    return 0;
  }
  const std::string text = settings.text();
  try {
    check(platform::SettingsFile::parse(text, "written").entries() == settings.entries(),
          "written settings parse to other entries");
  } catch (const Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    check(false, "written settings do not parse");
  }
  for (const auto& [key, value] : settings.entries()) check(settings.get(key).has_value(), "a key has no value");
  // Loading from a file goes the same way.
  try {
    (void)platform::SettingsFile::load(writeInput("settings.cfg", bytes(data, size)));
  } catch (const Error&) {
    check(false, "a text that parses does not load from a file");
  }
  return 0;
}
