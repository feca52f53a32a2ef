// JSON text parsed with its nesting bounded. The parser keeps its own stack, but copying, comparing
// and writing a parsed document go one call deeper for each level, so a file nested tens of
// thousands of levels deep would overflow the stack there; such a file is refused while it is
// parsed, before anything is built from it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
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

namespace detail {

// Passes a parser's events on to `inner`, refusing nesting past `maxDepth`. A text it refuses is
// handed to parseJsonWithin, so that both report a failure with the same exception and message.
template <typename Json, typename Handler>
struct BoundedJsonEvents {
  Handler& inner;
  std::string_view text;
  int maxDepth;
  int depth = 0;
  template <typename Failure>
  [[noreturn]] void fail(const Failure& otherwise) {
    (void)parseJsonWithin<Json>(text, maxDepth);
    throw otherwise;  // not reached: the same parser refuses the same text
  }
  void open() {
    if (depth >= maxDepth) fail(JsonTooDeep("嵌套超过 " + std::to_string(maxDepth) + " 层"));
    ++depth;
  }
  bool null() { return inner.null(); }
  bool boolean(bool value) { return inner.boolean(value); }
  bool number_integer(typename Json::number_integer_t value) { return inner.number_integer(value); }
  bool number_unsigned(typename Json::number_unsigned_t value) { return inner.number_unsigned(value); }
  bool number_float(typename Json::number_float_t value, const typename Json::string_t& written) {
    return inner.number_float(value, written);
  }
  bool string(typename Json::string_t& value) { return inner.string(value); }
  bool binary(typename Json::binary_t& value) { return inner.binary(value); }
  bool start_object(std::size_t size) {
    open();
    return inner.start_object(size);
  }
  bool key(typename Json::string_t& name) { return inner.key(name); }
  bool end_object() {
    --depth;
    return inner.end_object();
  }
  bool start_array(std::size_t size) {
    open();
    return inner.start_array(size);
  }
  bool end_array() {
    --depth;
    return inner.end_array();
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& failure) {
    fail(failure);
    return false;
  }
};

}  // namespace detail

// The same bound for a reader that takes the document as events (nlohmann's SAX interface: null,
// boolean, number_*, string, binary, start_object, key, end_object, start_array, end_array) instead
// of building it: `handler` sees the members in the order the text has them. Throws what
// parseJsonWithin throws for the same text; a handler's own exceptions pass through.
template <typename Json, typename Handler>
void parseJsonEventsWithin(std::string_view text, Handler& handler, int maxDepth = kMaxJsonDepth) {
  detail::BoundedJsonEvents<Json, Handler> bounded{handler, text, maxDepth};
  Json::sax_parse(text, &bounded);
}

}  // namespace veltora::io
