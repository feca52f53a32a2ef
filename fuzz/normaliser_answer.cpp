// The device-report normaliser's model answers: the input is one answer text, read both as the
// answer to a batch of reports (in the one-term and the many-terms mode) and as the answer that
// names the term sets.
#include <string>

#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "workbench/assist/normaliser/classify.h"
#include "workbench/assist/normaliser/terms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  namespace normaliser = veltora::assist::normaliser;
  const std::string_view answer = bytes(data, size);
  static const normaliser::TermLists terms{{"断裂", "漏液", "其他"}, {"出血", "无伤害"}, {"导管", "其他"}};
  for (const bool oneToMany : {false, true}) {
    const normaliser::BatchAnswer read = normaliser::readBatchAnswer(answer, oneToMany, terms);
    check(read.readable || read.byCode.empty(), "an answer that could not be read left results");
    for (const auto& [code, positions] : read.byCode) {
      (void)normaliser::cellText(terms.fault, positions[0]);
      (void)normaliser::cellText(terms.harm, positions[1]);
      (void)normaliser::cellText(terms.part, positions[2]);
    }
  }
  try {
    const normaliser::TermLists found = normaliser::interpretTermAnswer(answer, 15, [](const std::string&) {});
    check(found.fault.size() <= 15 && found.harm.size() <= 15 && found.part.size() <= 15,
          "a term list is longer than the maximum");
  } catch (const Error&) {
  }
  return 0;
}
