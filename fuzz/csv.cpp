// CSV files: the input is the file's bytes (UTF-8 or GB18030 text).
#include "fuzz/fuzz_support.h"
#include "fuzz/workbook_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora::fuzz;
  readEveryTable("input.csv", bytes(data, size));
  return 0;
}
