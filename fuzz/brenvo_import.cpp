// brenvo's import pipeline on an export's cells: the input is an export table, either an XLSX
// workbook's member list (see fuzz_support.h) or a file's bytes (the CSV text a user may save one
// as), read as the import reads a chosen file, recognised by its marker columns and cleaned by the
// stages of its kind (the rule normalisation, which needs a configuration folder, left out). The
// seeds are the tests' generated device, drug and cosmetic exports in both forms.
#include "basicstats/cleaning/cleaning.h"
#include "basicstats/importing/import.h"
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  static const basicstats::ImportPipeline pipeline = [] {
    basicstats::ImportPipeline made;
    basicstats::installCleaningStages(made, [](const std::string& mode) {
      basicstats::CleaningContext context;
      context.mode = mode;
      return context;
    });
    return made;
  }();
  const auto file = writeExport("export", bytes(data, size));
  try {
    const basicstats::ImportResult result = basicstats::importWorkbooks({file}, pipeline, [](const std::string&) {});
    touch(result.table);
    if (result.byRegistration) touch(*result.byRegistration);
  } catch (const Error&) {
    // A refused table is a correct answer.
  }
  return 0;
}
