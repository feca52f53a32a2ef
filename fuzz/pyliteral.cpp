// Literal texts: the input is the text. A literal that reads is written with pyRepr and must read
// back as an equal value; any UTF-8 text written with pyStrRepr must read back as itself.
#include <cmath>

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/text/pyliteral.h"
#include "fuzz/fuzz_support.h"

namespace {

using veltora::text::PyValue;

// NaN equals nothing and inf is written as a name no literal reads, so values holding either are
// not compared.
bool finite(const PyValue& value) {
  switch (value.kind()) {
    case PyValue::Kind::kFloat: return std::isfinite(value.asFloat());
    case PyValue::Kind::kList:
    case PyValue::Kind::kTuple:
    case PyValue::Kind::kSet:
      for (const PyValue& item : value.items()) {
        if (!finite(item)) return false;
      }
      return true;
    case PyValue::Kind::kDict:
      for (const PyValue::Entry& entry : value.entries()) {
        if (!finite(entry.key) || !finite(entry.value)) return false;
      }
      return true;
    default: return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  const std::string_view input = bytes(data, size);
  try {
    const PyValue value = text::parsePyLiteral(input);
    if (finite(value)) {
      const std::string repr = text::pyRepr(value);
      PyValue again;
      try {
        again = text::parsePyLiteral(repr);
      } catch (const Error& error) {
        std::fprintf(stderr, "%s\n%s\n", repr.c_str(), error.what());
        check(false, "a literal's repr does not read back");
      }
      check(again == value, "a literal's repr reads back as another value");
    }
  } catch (const Error&) {
  }
  if (platform::isValidUtf8(input)) {
    const PyValue str = text::parsePyLiteral(text::pyStrRepr(input));
    check(str.isStr() && str.asStr() == input, "a str's repr does not read back as the same text");
  }
  return 0;
}
