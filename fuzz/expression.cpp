// Expressions over a table: the input's first byte picks the use, the text after it up to a line
// break is the expression, the rest a value. The text is read in both languages, then filters,
// assigns or computes over a small table; a failed assignment or computation leaves the table as
// it was.
#include "core/platform/error.h"
#include "core/text/expression.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/table_fixture.h"
#include "workbench/tables/helpers_expression.h"

namespace {

using namespace veltora::testsupport;

veltora::table::Table sample() {
  return make({{"a", {F(1.5), F(6), F(12), M(), F(-4)}},
               {"b", {I(2), I(2), I(0), I(1), I(-5)}},
               {"f", {T("r"), T("s"), T("报告"), M(), T("R")}},
               {"d1", {T("2024-01-05"), T("2023-12-31;2024-01-02"), M(), T("2024-02-29 12:00:00"), T("nan")}},
               {"d2", {T("2024-01-01"), T("2024-01-01"), T("2024-01-01"), M(), T("")}}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  if (size == 0) return 0;
  const auto parts = split(bytes(data + 1, size - 1), '\n', 2);
  const std::string expression(parts[0]);
  const std::string value(parts.size() > 1 ? parts[1] : "x");
  for (text::ExprLanguage language : {text::ExprLanguage::Table, text::ExprLanguage::TwoColumns}) {
    try {
      (void)text::referencesColumn(text::parseExpression(expression, language));
    } catch (const Error&) {
    }
  }

  const table::Table original = sample();
  table::Table table = original;
  try {
    switch (data[0] % 4) {
      case 0: touch(workbench::SMALL_find_based_on_expression(table, expression)); break;
      case 1:
        workbench::SMALL_assign_value_based_on_expression(table, data[0] & 4 ? "a" : "新列", expression,
                                                          table::Cell::text(value));
        break;
      case 2: workbench::SMALL_apply_operation(table, {"a", "b"}, "c", expression); break;
      case 3: workbench::SMALL_apply_operation(table, {"d1", "d2"}, "c", expression); break;
    }
    touch(table);
  } catch (const Error&) {
    check(dump(table) == dump(original), "a failed expression changed the table");
  }
  return 0;
}
