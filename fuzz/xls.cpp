// XLS workbooks: the input is the file's bytes (an OLE2 compound file holding a Workbook stream).
#include "fuzz/fuzz_support.h"
#include "fuzz/workbook_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora::fuzz;
  readEveryTable("input.xls", bytes(data, size));
  return 0;
}
