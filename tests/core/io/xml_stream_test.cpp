// The streaming parser of the workbook and document parts gives the same elements, texts and
// failures however the document is cut into pieces, also where a comment, a start tag or a text
// runs through many pieces (pieces are held back while such a construct is unfinished).
#include "core/io/xml_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltora::io {
namespace xml_stream_test {

// What the parser reports, written down in order.
struct Recorder : XmlStream {
  std::string events;
  void start(std::string_view name, const char** attributes) override {
    events += "<" + std::string(name);
    for (const char** a = attributes; *a; a += 2) events += " " + std::string(a[0]) + "=" + std::to_string(std::string(a[1]).size());
    events += ">";
  }
  void end(std::string_view name) override { events += "</" + std::string(name) + ">"; }
  void characters(std::string_view text) override { events += text; }
};

struct Result {
  std::string events, failure;
};

Result parsed(const std::string& document, size_t piece) {
  Recorder recorder;
  Result result;
  for (size_t at = 0; at < document.size() && result.failure.empty(); at += piece) {
    const size_t size = std::min(piece, document.size() - at);
    result.failure = recorder.feed(document.data() + at, size, at + size == document.size());
  }
  result.events = recorder.events;
  return result;
}

TEST(XmlStream, PiecesOfAnySizeGiveWhatTheWholeDocumentGives) {
  const std::string longText(300000, 'x');
  const std::string good = "<sst count=\"2\"><!--" + longText + "--><si><t>甲</t></si>\n<numFmt formatCode=\"" + longText +
                           "\"/><si><t>" + longText + "</t></si><?pi " + longText + "?></sst>";
  const std::vector<std::string> documents = {
      good,
      good.substr(0, good.size() - 6) + "</si>",                               // a mismatched end tag after them
      "<sst>\n<!--" + longText + "-->\n<si a=\"1\" a=\"2\"/></sst>",             // a repeated attribute
      "<sst><si x=\"" + longText,                                              // cut off inside a value
      "<sst><!--" + longText,                                                  // cut off inside a comment
  };
  for (size_t i = 0; i < documents.size(); ++i) {
    const Result whole = parsed(documents[i], documents[i].size());
    EXPECT_EQ(whole.failure.empty(), i == 0) << i;
    for (size_t piece : {size_t{1000}, size_t{65536}, size_t{262144}}) {
      const Result cut = parsed(documents[i], piece);
      EXPECT_EQ(cut.failure, whole.failure) << i << " in pieces of " << piece;
      if (i == 0) {
        EXPECT_EQ(cut.events, whole.events) << "pieces of " << piece;
      }
    }
  }
}

}  // namespace xml_stream_test
}  // namespace veltora::io
