// The one way JSON text from outside (files, model services, helper processes) becomes a document:
// parsed with its nesting bounded and in time linear in the text.
//
// Nesting: the parser keeps its own stack, but copying, comparing and writing a parsed document go
// one call deeper for each level, so a text nested tens of thousands of levels deep would overflow
// the stack there; such a text is refused while it is parsed, before anything is built from it.
//
// Time: the document is built by a builder of its own. The library's callback parser walks the
// whole enclosing array each time an object ends (quadratic in the records of a file), and its
// member-ordered objects look each new member up one by one (quadratic in the members); here a
// large ordered object keeps an index of its members while it is built.
//
// Failures: JsonError, whose message names what was read and where the text stops being JSON
// ("方案文件 a.json 不是有效的 JSON：第 3 行第 7 列处有语法错误"); the JSON library's own description
// of the fault goes to the console.
//
// Unpaired surrogates: JSON's grammar takes any "\uXXXX" escape, also one of a UTF-16 surrogate
// that no other escape pairs ("\ud800" alone, "\udc00" alone). It stands for no character, so the
// document, whose texts are UTF-8, cannot hold it. A reader that gives a LoneSurrogates record reads
// each such escape as U+FFFD, the replacement character, and finds in the record what it made of
// them, to say so; without one, the text is refused where the first of them stands ("… 不能读作
// 文本：第 1 行第 9 列处的 \ud800 是未配对的代理项转义，不代表任何字符"), as what it is and not as a
// syntax error.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"

namespace veltora::io {

// The deepest nesting accepted: the top-level array or object is level 1.
inline constexpr int kMaxJsonDepth = 100;

// What a reader made of the unpaired surrogate escapes of a text (see above): each was read as
// U+FFFD.
struct LoneSurrogates {
  std::size_t count = 0;
  std::string first;  // the first of them as written, "\ud800"
};

// The sentence that says it, for a console line or a log: "<what>中有 2 个未配对的代理项转义（如
// \ud800），不代表任何字符，已读作替换字符 U+FFFD（�）"; empty when there were none.
inline std::string loneSurrogateNote(std::string_view what, const LoneSurrogates& read) {
  if (read.count == 0) return {};
  return std::string(what) + "中有 " + std::to_string(read.count) + " 个未配对的代理项转义（如 " + read.first +
         "），不代表任何字符，已读作替换字符 U+FFFD（�）";
}

// What parseJsonWithin throws: text that is not JSON, or nesting beyond the bound ("… 嵌套超过 100
// 层"). The message is the cause as a user reads it; callers put their action in front of it.
class JsonError : public Error {
 public:
  JsonError(const std::string& message, bool tooDeep) : Error(message), tooDeep_(tooDeep) {}
  bool tooDeep() const { return tooDeep_; }

 private:
  bool tooDeep_;
};

// The JsonError of nesting beyond the bound (tooDeep() is true).
class JsonTooDeep : public JsonError {
 public:
  explicit JsonTooDeep(const std::string& message) : JsonError(message, true) {}
};

namespace json_parse_detail {

// The JSON library's number for a number too large for a double.
inline constexpr int kJsonNumberOutOfRange = 406;

// The length of the UTF-8 character at text[i], or 0 when the byte there begins none (a stray
// continuation byte, an overlong form, a surrogate, a sequence cut short or beyond U+10FFFF).
inline std::size_t utf8CharacterAt(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                         : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                                         : 0;
  bool whole = length > 0 && i + length <= text.size();
  for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  if (whole && length >= 3) {
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xE0 && second < 0xA0) whole = false;   // overlong
    if (lead == 0xED && second >= 0xA0) whole = false;  // surrogate
    if (lead == 0xF0 && second < 0x90) whole = false;   // overlong
    if (lead == 0xF4 && second >= 0x90) whole = false;  // beyond U+10FFFF
  }
  return whole ? length : 0;
}

// Whether a byte before `end` belongs to no UTF-8 character.
inline bool notUtf8Before(std::string_view text, std::size_t end) {
  for (std::size_t i = 0; i < std::min(end, text.size());) {
    const std::size_t length = utf8CharacterAt(text, i);
    if (length == 0) return true;
    i += length;
  }
  return false;
}

// Why and where the parser stopped in `text`, having read `position` bytes (the byte at fault is
// the last one read; past the end, the text ended too early), for the library's fault number `id`:
// "不是有效的 JSON：" followed by "第 L 行第 C 列处有语法错误", "文本在第 L 行第 C 列处意外结束" or
// "第 L 行第 C 列处的数值超出了可以表示的范围", the column counted in characters from 1 and, where
// the line's characters before it take more bytes than one each, followed by the parser's place
// "（该行第 B 个字节）" (the bytes it read of the line, as its console line counts them); for text
// with a byte of no UTF-8 character before the fault, "不是 UTF-8 文本（第 L 行第 C 个字节处）", at
// the place the parser names.
inline std::string faultSentence(std::string_view text, std::size_t position, int id) {
  if (notUtf8Before(text, position)) {
    // The parser stopped at a byte of no character: columns in characters mean nothing there, so
    // the place is the parser's own, the byte counted from the line's start as the console line has it.
    const std::string_view read = text.substr(0, std::min(position, text.size()));
    const std::size_t newline = read.rfind('\n');
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t column = newline == std::string_view::npos ? read.size() : read.size() - newline - 1;
    return "不是 UTF-8 文本（第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 个字节处）";
  }
  if (id == kJsonNumberOutOfRange) position = std::min(position, text.size());  // the number's last byte
  const std::size_t fault = position == 0 ? 0 : position - 1;
  const bool atEnd = fault >= text.size();
  const std::string_view before = text.substr(0, std::min(fault, text.size()));
  const std::size_t newline = before.rfind('\n');
  const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t line = 1;
  for (const char character : before) line += character == '\n';
  std::size_t column = 1;
  for (std::size_t at = lineStart; at < before.size(); ++at) {
    column += (static_cast<unsigned char>(before[at]) & 0xC0) != 0x80;  // a byte that starts a character
  }
  // The parser's own place, the bytes it read of the line (its words on the console count them),
  // where it differs from the column in characters (the line holds characters of several bytes).
  const std::size_t byteColumn = position > lineStart ? position - lineStart : 1;
  const std::string place = "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列" +
                            (byteColumn != column ? "（该行第 " + std::to_string(byteColumn) + " 个字节）" : "");
  const std::string notJson = "不是有效的 JSON：";
  if (id == kJsonNumberOutOfRange) return notJson + place + "处的数值超出了可以表示的范围";
  return notJson + (atEnd ? "文本在" + place + "处意外结束" : place + "处有语法错误");
}

// The value of the four hex digits at text[at], or -1 when they are not four hex digits.
inline long hexQuad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Calls `each` with the offset of every unpaired surrogate escape (the backslash of "\ud800") in
// the strings of `text` before `end`, in order, until it returns false. Strings are told as the
// parser tells them, so that for the part of a text that is JSON the offsets are those the parser
// meets; beyond a fault the walk may see strings where there are none, which changes nothing the
// parser reads.
template <typename Each>
void forEachLoneSurrogate(std::string_view text, std::size_t end, Each&& each) {
  end = std::min(end, text.size());
  bool inString = false;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a one-character escape
      continue;
    }
    const long unit = hexQuad(text, i + 2);
    if (unit < 0xD800 || unit > 0xDFFF) {
      i += 5;
      continue;
    }
    if (unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const long low = hexQuad(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;  // a pair: one character
        continue;
      }
    }
    if (!each(i)) return;
    i += 5;
  }
}

// The place of the byte text[at]: "第 L 行第 C 列", the column counted in characters from 1.
inline std::string placeOfByte(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, std::min(at, text.size()));
  const std::size_t newline = before.rfind('\n');
  std::size_t line = 1;
  for (const char character : before) line += character == '\n';
  std::size_t column = 1;
  for (std::size_t k = newline == std::string_view::npos ? 0 : newline + 1; k < before.size(); ++k) {
    column += (static_cast<unsigned char>(before[k]) & 0xC0) != 0x80;  // a byte that starts a character
  }
  return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列";
}

// The sentence of a text refused at its first unpaired surrogate escape, when one stands among the
// `position` bytes the parser read (the parser stops at the first of them); nullopt otherwise.
inline std::optional<std::string> loneSurrogateFault(std::string_view text, std::size_t position) {
  std::optional<std::string> sentence;
  forEachLoneSurrogate(text, position, [&](std::size_t at) {
    sentence = "不能读作文本：" + placeOfByte(text, at) + "处的 " + std::string(text.substr(at, 6)) +
               " 是未配对的代理项转义，不代表任何字符";
    return false;
  });
  return sentence;
}

// `text` with every unpaired surrogate escape written "\ufffd" (as long as the escape it replaces,
// so that every place in the text stays where it was), and what was replaced; nullopt when there
// were none.
inline std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text, LoneSurrogates& replaced) {
  std::optional<std::string> out;
  forEachLoneSurrogate(text, text.size(), [&](std::size_t at) {
    if (!out) {
      out.emplace(text);
      replaced.first = std::string(text.substr(at, 6));
    }
    out->replace(at, 6, "\\ufffd");
    ++replaced.count;
    return true;
  });
  return out;
}

// The library's description with every byte that does not belong to a UTF-8 sequence replaced, so
// that a fault in text that is not UTF-8 still gives a message a window can show.
inline std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t length = utf8CharacterAt(text, i)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

template <typename Json>
class BoundedBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;
  using object_t = typename Json::object_t;

  // `each`, when given, takes every element of a top-level array as soon as it is complete; the
  // element is dropped from the document afterwards.
  BoundedBuilder(Json& root, std::string_view text, std::string_view what, int maxDepth,
                 std::function<void(Json&)> each = {})
      : root_(root), text_(text), what_(what), maxDepth_(maxDepth), each_(std::move(each)) {}

  bool null() { return put(nullptr), handOver(), true; }
  bool boolean(bool value) { return put(value), handOver(), true; }
  bool number_integer(number_integer_t value) { return put(value), handOver(), true; }
  bool number_unsigned(number_unsigned_t value) { return put(value), handOver(), true; }
  bool number_float(number_float_t value, const string_t&) { return put(value), handOver(), true; }
  bool string(string_t& value) { return put(std::move(value)), handOver(), true; }
  bool binary(binary_t&) { return put(nullptr), handOver(), true; }  // JSON text has no binary values

  bool start_object(std::size_t) { return open(Json::value_t::object), true; }
  bool start_array(std::size_t) { return open(Json::value_t::array), true; }
  bool end_object() { return stack_.pop_back(), handOver(), true; }
  bool end_array() { return stack_.pop_back(), handOver(), true; }

  bool key(string_t& name) {
    Frame& frame = stack_.back();
    auto& object = frame.value->template get_ref<object_t&>();
    if constexpr (requires { typename object_t::Container; }) {
      // A member-ordered object: its members in a vector, a repeated name keeps its first place
      // and its last value.
      auto& members = static_cast<typename object_t::Container&>(object);
      if (frame.index.empty() && members.size() < kLinearMembers) {
        for (auto& member : members) {
          if (member.first == name) {
            slot_ = &member.second;
            return true;
          }
        }
      } else {
        if (frame.index.empty()) {
          for (std::size_t k = 0; k < members.size(); ++k) frame.index.emplace(members[k].first, k);
        }
        const auto [found, added] = frame.index.emplace(name, members.size());
        if (!added) {
          slot_ = &members[found->second].second;
          return true;
        }
      }
      members.emplace_back(std::move(name), Json());
      slot_ = &members.back().second;
    } else {
      slot_ = &object[std::move(name)];
    }
    return true;
  }

  template <typename Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& fault) {
    platform::noteLibraryWords("json", validUtf8(fault.what()));
    if (std::optional<std::string> surrogate = loneSurrogateFault(text_, position)) {
      throw JsonError(std::string(what_) + *surrogate, false);
    }
    throw JsonError(std::string(what_) + faultSentence(text_, position, fault.id), false);
  }

 private:
  // Below this many members a new name is compared with each; from there on an index is kept.
  static constexpr std::size_t kLinearMembers = 16;

  struct Frame {
    Json* value;
    std::unordered_map<string_t, std::size_t> index;  // member positions of a large ordered object
  };

  template <typename Value>
  Json* put(Value&& value) {
    if (stack_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *stack_.back().value;
    if (parent.is_array()) {
      auto& items = parent.template get_ref<typename Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *slot_ = Json(std::forward<Value>(value));
    return slot_;
  }

  // A value just completed directly inside a top-level array goes to `each_`.
  void handOver() {
    if (!each_ || stack_.size() != 1 || !stack_.back().value->is_array()) return;
    auto& items = stack_.back().value->template get_ref<typename Json::array_t&>();
    each_(items.back());
    items.pop_back();
  }

  void open(typename Json::value_t kind) {
    if (static_cast<int>(stack_.size()) >= maxDepth_) {
      throw JsonTooDeep(std::string(what_) + "的嵌套超过 " + std::to_string(maxDepth_) + " 层");
    }
    Json* value = put(kind);
    stack_.push_back(Frame{value, {}});
  }

  Json& root_;
  std::string_view text_;
  std::string_view what_;
  int maxDepth_;
  std::function<void(Json&)> each_;
  std::vector<Frame> stack_;
  Json* slot_ = nullptr;  // the value of the member whose name was read last
};

}  // namespace json_parse_detail

// Parses `text` as one JSON document (Json is nlohmann::json or nlohmann::ordered_json; an ordered
// document keeps members in the order of the text). `what` names what was read, as the first words
// of a sentence: "方案文件 a.json", "模型的回答". Throws JsonError for text that is not JSON, for
// text with an unpaired surrogate escape, and for arrays and objects nested more than `maxDepth`
// levels.
template <typename Json>
Json parseJsonWithin(std::string_view text, std::string_view what = "读到的文本", int maxDepth = kMaxJsonDepth) {
  Json document;
  json_parse_detail::BoundedBuilder<Json> builder(document, text, what, maxDepth);
  Json::sax_parse(text, &builder);
  return document;
}

// The same, for text from outside that may hold unpaired surrogate escapes (a model's answer): each
// is read as U+FFFD, and `replaced` says how many there were (loneSurrogateNote tells it).
template <typename Json>
Json parseJsonWithin(std::string_view text, std::string_view what, LoneSurrogates& replaced,
                     int maxDepth = kMaxJsonDepth) {
  replaced = LoneSurrogates{};
  const std::optional<std::string> readable = json_parse_detail::withLoneSurrogatesReplaced(text, replaced);
  return parseJsonWithin<Json>(readable ? std::string_view(*readable) : text, what, maxDepth);
}

// As parseJsonWithin, for documents that may be long arrays: when the document is an array, each
// element is handed to `each` (which may move it away) as soon as it is complete, in order, and
// is then dropped, so that the array returned is empty and no more than one element is held at a
// time; any other document is returned whole. What `each` throws ends the parse.
template <typename Json>
Json parseJsonArrayWithin(std::string_view text, std::string_view what, const std::function<void(Json&)>& each,
                          int maxDepth = kMaxJsonDepth) {
  Json document;
  json_parse_detail::BoundedBuilder<Json> builder(document, text, what, maxDepth, each);
  Json::sax_parse(text, &builder);
  return document;
}

namespace json_parse_detail {

// Passes a parser's events on to `inner`, refusing nesting past `maxDepth`. A text it refuses is
// handed to parseJsonWithin, so that both report a failure with the same exception and message.
template <typename Json, typename Handler>
struct BoundedJsonEvents {
  Handler& inner;
  std::string_view text;
  std::string_view what;
  int maxDepth;
  int depth = 0;
  template <typename Failure>
  [[noreturn]] void fail(const Failure& otherwise) {
    (void)parseJsonWithin<Json>(text, what, maxDepth);
    throw otherwise;  // not reached: the same parser refuses the same text
  }
  void open() {
    if (depth >= maxDepth) fail(JsonTooDeep(std::string(what) + "的嵌套超过 " + std::to_string(maxDepth) + " 层"));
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

}  // namespace json_parse_detail

// The same bound for a reader that takes the document as events (nlohmann's SAX interface: null,
// boolean, number_*, string, binary, start_object, key, end_object, start_array, end_array) instead
// of building it: `handler` sees the members in the order the text has them. Throws what
// parseJsonWithin throws for the same text; a handler's own exceptions pass through.
template <typename Json, typename Handler>
void parseJsonEventsWithin(std::string_view text, Handler& handler, std::string_view what = "读到的文本",
                           int maxDepth = kMaxJsonDepth) {
  json_parse_detail::BoundedJsonEvents<Json, Handler> bounded{handler, text, what, maxDepth};
  Json::sax_parse(text, &bounded);
}

}  // namespace veltora::io
