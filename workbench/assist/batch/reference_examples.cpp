/*
 * Converts the example library between a list of title and content pairs and its XML file. Loading
 * creates the file when it is absent, then reads and parses it in two separately guarded steps;
 * saving builds the whole text first and replaces the file with it.
 */
#include "workbench/assist/batch/reference_examples.h"

#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/xml.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {

namespace fs = std::filesystem;
using platform::XmlDocument;
using platform::XmlElement;

std::string referenceFileText(const std::vector<ReferenceExample>& examples) {
  XmlDocument document;
  XmlElement root = document.createRoot("examples");
  for (const ReferenceExample& example : examples) {
    XmlElement element = root.appendChild("example");
    element.appendChild("title").setText(example.title);
    element.appendChild("content").setText(example.content);
  }
  return document.compactText();
}

std::vector<ReferenceExample> loadReferenceExamples(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) saveReferenceExamples(file, {});
  std::string bytes;
  try {
    bytes = platform::readSettingsFile(file, platform::kListFileLimit);
  } catch (const Error& failure) {
    // The flag differs between the two failures: false when the bytes could not be read, true
    // below when they were read but did not parse.
    throw TokError(platform::describeFailure(failure), false);
  }
  XmlDocument document;
  try {
    // Keep retains blanks and line breaks, so a prompt text comes back as it was saved.
    document = XmlDocument::parse(bytes, platform::pathToUtf8(file), platform::XmlWhitespace::Keep);
  } catch (const Error& failure) {
    throw TokError(platform::describeFailure(failure), true);
  }
  std::vector<ReferenceExample> examples;
  for (const XmlElement& element : document.root().children("example")) {
    examples.push_back({element.child("title").text(), element.child("content").text()});
  }
  return examples;
}

void saveReferenceExamples(const fs::path& file, const std::vector<ReferenceExample>& examples) {
  platform::writeFileAtomically(file, referenceFileText(examples));
}

}  // namespace veltora::assist
