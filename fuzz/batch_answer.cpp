// The batch tools' model answers: the input is one answer text. Its JSON part, when it has one that
// parses to an object, fills 分析结果 of a small table by data link code, as a row run merges it.
#include <string>

#include <nlohmann/json.hpp>

#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "workbench/assist/batch/batch_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  nlohmann::json value;
  try {
    value = assist::parseAnswer(bytes(data, size));
  } catch (const Error&) {
    return 0;
  }
  (void)assist::cellOfJson(value);
  if (!value.is_object()) return 0;
  table::Table rows(3);
  rows.append(std::string(assist::kLinkColumn), table::Column::texts({"R1", "R2", "R3"}));
  rows.append("描述", table::Column::texts({"导管断裂", "", "漏液"}));
  assist::BatchResult results;
  for (auto it = value.begin(); it != value.end(); ++it) results[it.key()] = it.value();
  assist::fillResults(rows, results);
  check(rows.rowCount() == 3 && rows.has(std::string(assist::kResultColumn)), "the results changed the table's shape");
  touch(rows);
  return 0;
}
