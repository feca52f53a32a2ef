// The reference-example files of the processing windows (ai_cankao.xml, ai_cankao2.xml): titled
// prompt texts, read whole and written whole (atomically) in the compact form:
// <?xml version='1.0' encoding='utf-8'?>, a line break, <examples><example><title>…</title>
// <content>…</content></example>…</examples> on one line; an empty library is <examples />.
// Thread-safe (each call works on its own file).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veltora::assist {

struct ReferenceExample {
  std::string title;
  std::string content;
  friend bool operator==(const ReferenceExample&, const ReferenceExample&) = default;
};

std::string referenceFileText(const std::vector<ReferenceExample>& examples);
// Reads the examples in file order (the root's direct `example` children, texts as stored); a
// missing file is first written empty. Throws TokError (tok_file.h) when the file cannot be read
// or does not parse; the file is then left as it is.
std::vector<ReferenceExample> loadReferenceExamples(const std::filesystem::path& file);
// Replaces the file with `examples`. Throws Error naming the file on failure.
void saveReferenceExamples(const std::filesystem::path& file, const std::vector<ReferenceExample>& examples);

}  // namespace veltora::assist
