// The event reader of core/io/json_parse.h: members in the text's order, and the same failures as
// the document reader for the same text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/io/json_parse.h"

namespace veltora::io {
namespace json_events_test {

// Writes each event as a short word.
struct Recorder {
  // Words in the order the parser made its calls, with nothing merged or sorted.
  std::vector<std::string> seen;
  bool null() { return add("null"); }
  bool boolean(bool value) { return add(value ? "true" : "false"); }
  bool number_integer(std::int64_t value) { return add(std::to_string(value)); }
  // Signed and unsigned numbers give the same kind of word, so the record doesn't show which of
  // the two was called.
  bool number_unsigned(std::uint64_t value) { return add(std::to_string(value)); }
  // Keeps the number as spelled in the text: 2.50 stays "2.50", where std::to_string would give
  // "2.500000".
  bool number_float(double, const std::string& written) { return add(written); }
  // The quotes tell the string "null" from the literal null.
  bool string(std::string& value) { return add("\"" + value + "\""); }
  bool binary(nlohmann::json::binary_t&) { return add("binary"); }
  bool start_object(std::size_t) { return add("{"); }
  bool key(std::string& name) { return add(name + ":"); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t) { return add("["); }
  bool end_array() { return add("]"); }
  bool add(std::string word) {
    seen.push_back(std::move(word));
    // True tells the parser to go on, so a parse ends early only through a fault in the text.
    return true;
  }
};

// What a reader throws for `text`: the exception's message, or "" when it reads.
template <typename Read>
std::string failureOf(Read read) {
  try {
    read();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "";
}

TEST(JsonEvents, MembersInTheTextsOrderAndTheDocumentReadersFailures) {
  Recorder recorder;
  // The key b comes before a and appears twice, which a sorted document with unique keys could not
  // show.
  parseJsonEventsWithin<nlohmann::json>(R"({"b": [1, -2, 2.50], "a": {"b": null, "a": true}, "b": "x"})", recorder);
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"{", "b:", "[", "1", "-2", "2.50", "]", "a:", "{", "b:", "null",
                                                     "a:", "true", "}", "b:", "\"x\"", "}"}));

  // nested(2) gives "[[]]".
  const auto nested = [](int levels) { return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']'); };
  // Depth at the bound, one past it and far past it, then text that is malformed, cut short, empty
  // or followed by a second document.
  for (const std::string& text : {nested(kMaxJsonDepth), nested(kMaxJsonDepth + 1), nested(100'000), std::string("{not json"),
                                  std::string("[1, 2"), std::string(""), std::string("[1] [2]")}) {
    Recorder events;
    const std::string byEvents = failureOf([&] { parseJsonEventsWithin<nlohmann::json>(text, events); });
    const std::string byDocument = failureOf([&] { (void)parseJsonWithin<nlohmann::json>(text); });
    EXPECT_EQ(byEvents, byDocument) << text.substr(0, 40);
    // Only the text exactly at the bound may read. Without this check, two readers that both
    // accepted a bad text would agree on "" and pass.
    EXPECT_EQ(byEvents.empty(), text == nested(kMaxJsonDepth)) << byEvents;
  }
}

}  // namespace json_events_test
}  // namespace veltora::io
