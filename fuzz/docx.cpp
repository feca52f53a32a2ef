// Word documents: the input is a member list (see fuzz_support.h) written as an archive.
#include "core/io/docx.h"
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"

// Input with no member line still reaches the reader, as an archive with no entries; an Error
// thrown while reading ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  const auto path = writeInput("input.docx", storedZip(parseMembers(bytes(data, size))));
  try {
    const io::DocxDocument document = io::readDocx(path);
    size_t cells = 0;
    for (const io::DocxTable& table : document.tables) {
      // Counted row by row, so rows may differ in length.
      for (const auto& row : table.rows) cells += row.size();
    }
    // A mismatch aborts rather than throws, so the catch below cannot hide it: 4 paragraphs and
    // rows of 2 and 3 cells need 9 texts.
    check(document.inOrder.size() == document.paragraphs.size() + cells,
          "the texts in document order are not the paragraphs and cells together");
  } catch (const Error&) {
  }
  return 0;
}
