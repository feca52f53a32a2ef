// The real-world-study encoding trace file: the input is the file's bytes. A file the tool takes
// is written back as the tool saves it, and that text must read back to itself (loading and saving
// again gives the same file); then its first entries are replayed on a small table of text,
// whole-number, real and truth-value columns.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "workbench/rws/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  using workbench::rws::TraceEntry;
  static const table::Table sample = [] {
    table::Table t(6);
    t.append("性别", table::Column::fromCells({table::Cell::text("男"), table::Cell::text("女"), table::Cell::text("男"),
                                               table::Cell(), table::Cell::text("女"), table::Cell::text("未知")}));
    t.append("年龄", table::Column::int64s({18, 30, 10, 20, 80, 45}));
    t.append("剂量", table::Column::float64s({1.0, NAN, 2.0, 1.0, 3.0, -0.5}));
    t.append("吸烟", table::Column::bools({true, false, false, true, true, false}));
    return t;
  }();
  std::vector<TraceEntry> trace;
  try {
    trace = workbench::rws::parseTraceFile(bytes(data, size));
  } catch (const Error&) {
    return 0;
  }
  const std::string saved = workbench::rws::traceFileText(trace);
  (void)workbench::rws::traceBoxText(trace);
  check(workbench::rws::traceFileText(workbench::rws::parseTraceFile(saved)) == saved,
        "a saved trace does not read back to the same file");
  if (trace.size() > 8) trace.resize(8);
  table::Table df = sample;
  std::string scalingMethod = "标准化";
  std::ostringstream console;
  try {
    workbench::rws::replayTrace(df, trace, scalingMethod, console, {});
  } catch (const Error&) {
  }
  touch(df);
  return 0;
}
