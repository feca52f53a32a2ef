// XLSX workbooks: the input is a member list (see fuzz_support.h) written as an archive.
#include "fuzz/fuzz_support.h"
#include "fuzz/workbook_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora::fuzz;
  readEveryTable("input.xlsx", storedZip(parseMembers(bytes(data, size))));
  return 0;
}
