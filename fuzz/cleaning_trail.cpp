// The cleaning trail replay: the input is a trail as a saved trail workbook holds it, one row a
// line, its cells 方法, 作用列 and 参数 (literal texts) separated by tabs; at most eight rows, so
// that operations which grow the table (copies merged into themselves, rows split again) stay
// within what one input may cost. The rows are replayed on a small generated device export.
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/export_generator.h"
#include "workbench/cleaning/replay.h"
#include "workbench/cleaning/trail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  static const table::Table exported =
      veltora::testing::asRead(veltora::testing::generateExport(veltora::testing::ExportKind::Device, 12, 3));
  std::vector<std::string> method, columns, params;
  for (std::string_view line : split(bytes(data, size), '\n', 8)) {
    if (line.empty()) continue;
    const std::vector<std::string_view> cells = split(line, '\t', 3);
    method.emplace_back(cells[0]);
    columns.emplace_back(cells.size() > 1 ? cells[1] : std::string_view());
    params.emplace_back(cells.size() > 2 ? cells[2] : std::string_view());
  }
  table::Table trail(method.size());
  trail.append(workbench::kTrailMethod, table::Column::texts(method));
  trail.append(workbench::kTrailColumns, table::Column::texts(columns));
  trail.append(workbench::kTrailParams, table::Column::texts(params));
  std::ostringstream console;
  try {
    touch(workbench::CLEAN_replay_operations(exported, trail, console));
  } catch (const Error&) {
  }
  return 0;
}
