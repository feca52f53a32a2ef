// setting.xml: the input is the file's bytes; the launcher reads the work folder from it.
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "launcher/setting_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  const auto file = writeInput("setting.xml", bytes(data, size));
  try {
    (void)launcher::readWorkDirElement(file);
  } catch (const Error&) {
  }
  return 0;
}
