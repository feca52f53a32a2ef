// JSON text parsed with its nesting bounded. The parser keeps its own stack, but copying, comparing
// and writing a parsed document go one call deeper for each level, so a file nested tens of
// thousands of levels deep would overflow the stack there; such a file is refused while it is
// parsed, before anything is built from it.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace veltora::io {

// The deepest nesting accepted: the top-level array or object is level 1.
inline constexpr int kMaxJsonDepth = 100;

// What parseJsonWithin throws for nesting beyond its bound; the message says so ("嵌套超过 100 层").
struct JsonTooDeep : std::length_error {
  using std::length_error::length_error;
};

// Parses `text` as one JSON document (Json is nlohmann::json or nlohmann::ordered_json). Throws
// nlohmann::json::parse_error for text that is not JSON and JsonTooDeep for arrays and objects
// nested more than `maxDepth` levels.
template <typename Json>
Json parseJsonWithin(std::string_view text, int maxDepth = kMaxJsonDepth) {
  return Json::parse(text, [maxDepth](int depth, typename Json::parse_event_t event, Json&) {
    // `depth` counts the containers already open around the event.
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= maxDepth) throw JsonTooDeep("嵌套超过 " + std::to_string(maxDepth) + " 层");
    return true;
  });
}

}  // namespace veltora::io
