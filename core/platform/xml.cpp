#include "core/platform/xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

pugi::xml_node nodeOf(pugi::xml_node_struct* node) { return pugi::xml_node(node); }

std::string own(std::string_view text) { return std::string(text); }

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;

// The text is always written as UTF-8, so a declaration naming another encoding is corrected.
void ensureDeclaration(pugi::xml_document& document) {
  if (pugi::xml_node existing = document.first_child();
      existing.type() == pugi::node_declaration) {
    if (pugi::xml_attribute encoding = existing.attribute("encoding")) encoding = "utf-8";
    return;
  }
  pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
}

// The text's code units in the encoding its first bytes show (a byte-order mark or a first "<" of
// UTF-16 or UTF-32), else UTF-8: 1, 2 or 4 bytes wide, in either byte order. Only ASCII units are
// looked at. Text already decoded is taken as UTF-8 (`detect` false).
class CodeUnits {
 public:
  explicit CodeUnits(std::string_view bytes, bool detect = true) : bytes_(bytes) {
    if (!detect) return;
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    using namespace std::string_view_literals;
    if (starts("\0\0\xFE\xFF"sv) || starts("\0\0\0<"sv)) {
      width_ = 4, big_ = true;
    } else if (starts("\xFF\xFE\0\0"sv) || starts("<\0\0\0"sv)) {
      width_ = 4, big_ = false;
    } else if (starts("\xFE\xFF"sv) || starts("\0<"sv)) {
      width_ = 2, big_ = true;
    } else if (starts("\xFF\xFE"sv) || starts("<\0"sv)) {
      width_ = 2, big_ = false;
    }
  }
  size_t size() const { return bytes_.size() / width_; }
  size_t width() const { return width_; }
  uint32_t operator[](size_t i) const {
    if (i >= size()) return 0;
    uint32_t unit = 0;
    for (size_t b = 0; b < width_; ++b) {
      const auto byte = static_cast<unsigned char>(bytes_[i * width_ + (big_ ? b : width_ - 1 - b)]);
      unit = (unit << 8) | byte;
    }
    return unit;
  }
  bool at(size_t i, std::string_view ascii) const {
    for (size_t k = 0; k < ascii.size(); ++k)
      if ((*this)[i + k] != static_cast<unsigned char>(ascii[k])) return false;
    return i + ascii.size() <= size();
  }
  // The unit index just past the next `ascii` from `i`, or size().
  size_t past(size_t i, std::string_view ascii) const {
    for (; i + ascii.size() <= size(); ++i)
      if (at(i, ascii)) return i + ascii.size();
    return size();
  }

 private:
  std::string_view bytes_;
  size_t width_ = 1;
  bool big_ = false;
};

// The place (a code unit's index) of the first character reference (&#…; or &#x…;) to a character
// XML does not allow. The parser would put such a character into a text or an attribute value, where a NUL
// cuts it short and a later save writes the shortened value; the document is malformed, so it is
// refused instead. Comments, CDATA sections and processing instructions hold no references.
std::optional<size_t> disallowedReference(std::string_view utf8) {
  const CodeUnits units(utf8, false);
  const size_t n = units.size();
  size_t i = 0;
  while (i < n) {
    const uint32_t c = units[i];
    if (c == '<') {
      if (units.at(i, "<!--")) i = units.past(i + 4, "-->");
      else if (units.at(i, "<![CDATA[")) i = units.past(i + 9, "]]>");
      else if (units.at(i, "<?")) i = units.past(i + 2, "?>");
      else ++i;
      continue;
    }
    if (c != '&' || units[i + 1] != '#') {
      ++i;
      continue;
    }
    const bool hex = units[i + 2] == 'x';
    size_t j = i + (hex ? 3 : 2);
    uint64_t code = 0;
    size_t digits = 0;
    for (;; ++j, ++digits) {
      const uint32_t d = units[j];
      int value = -1;
      if (d >= '0' && d <= '9') value = static_cast<int>(d - '0');
      else if (hex && d >= 'a' && d <= 'f') value = static_cast<int>(d - 'a' + 10);
      else if (hex && d >= 'A' && d <= 'F') value = static_cast<int>(d - 'A' + 10);
      if (value < 0 || j >= n) break;
      code = std::min<uint64_t>(code * (hex ? 16 : 10) + static_cast<uint64_t>(value), 0x110000);
    }
    if (digits > 0 && units[j] == ';' && j < n && !isXmlChar(static_cast<uint32_t>(code))) return i;
    i = j;
  }
  return std::nullopt;
}

// The line and column (from 1, the column in characters) of the code unit `index` of the text.
std::pair<uint64_t, uint64_t> placeOf(const CodeUnits& units, size_t index) {
  uint64_t line = 1, column = 1;
  const size_t end = std::min(index, units.size());
  for (size_t i = 0; i < end; ++i) {
    const uint32_t unit = units[i];
    if (unit == '\n') {
      ++line;
      column = 1;
    } else if (units.width() != 1 || (unit & 0xC0) != 0x80) {  // a UTF-8 continuation byte adds nothing
      ++column;
    }
  }
  return {line, column};
}

// The characters of a document as UTF-8, read in the encoding CodeUnits finds (a byte-order mark
// left out), up to the first place where the bytes stop being that encoding or hold a character
// XML does not allow. The parser is handed this text as UTF-8: it would take whatever comes,
// writing a code point beyond U+10FFFF or a lone surrogate of UTF-16 and UTF-32 as ill-formed
// UTF-8, and reads a single-byte text in an encoding its declaration names.
struct DecodedDocument {
  std::string text;                        // up to the fault, when there is one
  std::optional<XmlFault> fault;           // what stands where `text` ends
  std::uint32_t code = 0;                  // the character of a DisallowedCharacter fault
};

// A UTF-8 text: well-formed (cut off inside its last character being a fault of its own) and of
// characters XML allows.
DecodedDocument decodeUtf8Document(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const XmlTextCheck check = checkXmlText(bytes, true);
  return {std::string(bytes.substr(0, check.whole)), check.fault, check.code};
}

// A UTF-16 or UTF-32 text, character by character.
DecodedDocument decodeWideDocument(const CodeUnits& units, std::size_t bytes) {
  DecodedDocument out;
  const std::size_t count = units.size();
  const auto stop = [&out](XmlFault fault, std::uint32_t code = 0) {
    out.fault = fault;
    out.code = code;
    return out;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t code = units[i];
    if (units.width() == 2 && code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 == count) return stop(XmlFault::CutCharacter);  // its other half cut off
      const std::uint32_t low = units[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return stop(XmlFault::Encoding);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return stop(XmlFault::Encoding);
    }
    if (i == 0 && code == 0xFEFF) continue;  // the byte-order mark
    if (!isXmlChar(code)) return stop(XmlFault::DisallowedCharacter, code);
    appendUtf8(out.text, code);
  }
  if (bytes % units.width() != 0) return stop(XmlFault::CutCharacter);
  return out;
}

DecodedDocument decodeDocument(std::string_view bytes) {
  const CodeUnits units(bytes);
  return units.width() == 1 ? decodeUtf8Document(bytes) : decodeWideDocument(units, bytes.size());
}

XmlFault faultOf(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_out_of_memory: return XmlFault::OutOfMemory;
    case pugi::status_unrecognized_tag: return XmlFault::Syntax;
    case pugi::status_bad_pi: return XmlFault::BadInstruction;
    case pugi::status_bad_comment: return XmlFault::BadComment;
    case pugi::status_bad_cdata: return XmlFault::BadCdata;
    case pugi::status_bad_doctype: return XmlFault::BadDoctype;
    case pugi::status_bad_pcdata: return XmlFault::Syntax;
    case pugi::status_bad_start_element: return XmlFault::BadStartTag;
    case pugi::status_bad_attribute: return XmlFault::BadAttribute;
    case pugi::status_bad_end_element: return XmlFault::BadEndTag;
    case pugi::status_end_element_mismatch: return XmlFault::MismatchedTag;
    case pugi::status_no_document_element: return XmlFault::NoDocumentElement;
    default: return XmlFault::Other;
  }
}

const char* faultSentence(XmlFault fault) {
  switch (fault) {
    case XmlFault::Syntax: return "写法不符合 XML 的规定";
    case XmlFault::UnclosedTag: return "标签没有闭合";
    case XmlFault::BadStartTag: return "开始标签的写法不对";
    case XmlFault::BadEndTag: return "结束标签的写法不对";
    case XmlFault::MismatchedTag: return "结束标签与开始标签不一致";
    case XmlFault::EndsEarly: return "文档没有元素，或在元素闭合之前就结束了";
    case XmlFault::NoDocumentElement: return "文档中没有根元素";
    case XmlFault::TextAfterDocument: return "文档之后还有内容";
    case XmlFault::UnknownEntity: return "无法识别的实体";
    case XmlFault::BadEntity: return "实体的用法不被接受";
    case XmlFault::BadCharacterReference: return "字符引用无效或指向 XML 不允许的字符";
    case XmlFault::BadAttribute: return "属性的写法不对";
    case XmlFault::DuplicateAttribute: return "同一个属性出现了两次";
    case XmlFault::BadComment: return "注释的写法不对";
    case XmlFault::BadCdata: return "CDATA 段的写法不对或没有结束";
    case XmlFault::BadInstruction: return "XML 声明或处理指令的写法不对";
    case XmlFault::BadDoctype: return "文档类型声明的写法不对";
    case XmlFault::DoctypeRefused: return "含有文档类型声明，这样的文档不予读取";
    case XmlFault::EntityDeclarationRefused: return "含有实体声明，这样的文档不予读取";
    case XmlFault::Encoding: return "文字的编码无效或无法识别";
    case XmlFault::CutCharacter: return "文档在一个字符的中间结束（文件末尾被截断）";
    case XmlFault::DisallowedCharacter: return "含有 XML 不允许的字符";
    case XmlFault::OutOfMemory: return "内存不足";
    case XmlFault::Other: break;
  }
  return nullptr;
}

std::string sentenceOf(XmlFault fault, long code) {
  if (fault == XmlFault::DisallowedCharacter) {
    static const char* kHex = "0123456789ABCDEF";
    std::string digits;
    for (auto rest = static_cast<std::uint32_t>(code); digits.size() < 4 || rest != 0; rest >>= 4) {
      digits.insert(digits.begin(), kHex[rest & 15]);
    }
    return std::string(faultSentence(fault)) + " U+" + digits;
  }
  if (const char* sentence = faultSentence(fault)) return sentence;
  return "解析出错（错误码 " + std::to_string(code) + "）";
}

#if defined(__x86_64__) && defined(__GNUC__)
// How many of the first bytes of `bytes` (well-formed UTF-8, `size` bytes) are known to hold no
// character that XML does not allow, looked at 32 at a time on processors with AVX2: a block's
// controls by two compares and one lookup (a byte of the three allowed, tab, line feed and carriage
// return, is the one the lookup by its low half gives back), its noncharacters only when it holds
// an EF byte, which text in ASCII and most CJK text do not. The block that holds one is left to the
// caller to look at byte by byte.
__attribute__((target("avx2"))) std::size_t allowedPrefixAvx2(const unsigned char* bytes, std::size_t size) {
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  const __m256i allowedControls =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
  const __m256i ef = _mm256_set1_epi8(static_cast<char>(0xEF)), bf = _mm256_set1_epi8(static_cast<char>(0xBF));
  const __m256i one = _mm256_set1_epi8(1);
  std::size_t i = 0;
  for (; i + 34 <= size; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(block, lastControl), lastControl);
    __m256i disallowed =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(allowedControls, block), block), control);
    const __m256i lead = _mm256_cmpeq_epi8(block, ef);
    if (!_mm256_testz_si256(lead, lead)) {
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 1));
      const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 2));
      disallowed = _mm256_or_si256(
          disallowed, _mm256_and_si256(_mm256_and_si256(lead, _mm256_cmpeq_epi8(second, bf)),
                                       _mm256_cmpeq_epi8(_mm256_or_si256(third, one), bf)));
    }
    if (!_mm256_testz_si256(disallowed, disallowed)) break;
  }
  return i;
}
#endif

// The first character in `utf8` (well-formed UTF-8) that XML does not allow, which in UTF-8 is told
// by its bytes: a control below U+0020 but tab, line feed and carriage return, or U+FFFE and U+FFFF
// (EF BF BE, EF BF BF). Sixteen bytes are looked at a time (32 with AVX2), and only where one of
// them begins such a character one by one.
std::optional<std::size_t> firstDisallowed(std::string_view utf8, std::uint32_t& code) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = allowedPrefixAvx2(bytes, size);
#endif
#if defined(__SSE2__)
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t'), lineFeed = _mm_set1_epi8('\n'), carriageReturn = _mm_set1_epi8('\r');
  const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF)), bf = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 18 <= size; i += 16) {
    const auto* at = reinterpret_cast<const __m128i*>(bytes + i);
    const __m128i block = _mm_loadu_si128(at);
    const __m128i control = _mm_andnot_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, tab), _mm_cmpeq_epi8(block, lineFeed)),
                     _mm_cmpeq_epi8(block, carriageReturn)),
        _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl));
    const __m128i noncharacter = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(block, ef),
                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1)), bf)),
        _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 2)), one), bf));
    if (_mm_movemask_epi8(_mm_or_si128(control, noncharacter)) != 0) break;
  }
#endif
  for (; i < size; ++i) {
    const unsigned char byte = bytes[i];
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      code = byte;
      return i;
    }
    if (byte == 0xEF && i + 2 < size && bytes[i + 1] == 0xBF && (bytes[i + 2] == 0xBE || bytes[i + 2] == 0xBF)) {
      code = bytes[i + 2] == 0xBE ? 0xFFFE : 0xFFFF;
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string xmlFaultText(XmlFault fault, std::uint64_t line, std::uint64_t column, long code) {
  return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列：" + sentenceOf(fault, code);
}

std::string xmlFaultNearByte(XmlFault fault, std::uint64_t byte, long code) {
  return "第 " + std::to_string(byte) + " 字节附近：" + sentenceOf(fault, code);
}

XmlTextCheck checkXmlText(std::string_view utf8, bool complete) {
  std::size_t end = utf8.size();
  if (!complete) {
    // A last character the piece cuts off is the next piece's to complete.
    std::size_t start = end;
    while (start > 0 && end - start < 3 && (static_cast<unsigned char>(utf8[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
      const auto lead = static_cast<unsigned char>(utf8[start - 1]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (lead >= 0xC0 && length > end - (start - 1)) end = start - 1;
    }
  }
  const std::string_view checked = utf8.substr(0, end);
  const std::size_t valid = validUtf8Length(checked);
  XmlTextCheck result;
  std::uint32_t code = 0;
  if (const std::optional<std::size_t> disallowed = firstDisallowed(checked.substr(0, valid), code)) {
    result.whole = *disallowed;
    result.fault = XmlFault::DisallowedCharacter;
    result.code = code;
  } else if (valid < end) {
    result.whole = valid;
    result.fault = complete && judgeUtf8(checked).form == Utf8Form::CutEnd ? XmlFault::CutCharacter : XmlFault::Encoding;
  } else {
    result.whole = end;
  }
  return result;
}

std::string XmlElement::name() const { return node_ ? nodeOf(node_).name() : ""; }

std::string XmlElement::text() const {
  if (!node_) return {};
  pugi::xml_node first = nodeOf(node_).first_child();
  if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) return first.value();
  return {};
}

std::optional<std::string> XmlElement::attribute(std::string_view name) const {
  if (!node_) return std::nullopt;
  pugi::xml_attribute found = nodeOf(node_).attribute(own(name).c_str());
  if (!found) return std::nullopt;
  return std::string(found.value());
}

XmlElement XmlElement::child(std::string_view name) const {
  if (!node_) return {};
  return XmlElement(nodeOf(node_).child(own(name).c_str()).internal_object());
}

std::vector<XmlElement> XmlElement::children(std::string_view name) const {
  std::vector<XmlElement> found;
  if (!node_) return found;
  for (pugi::xml_node child : nodeOf(node_).children()) {
    if (child.type() == pugi::node_element && (name.empty() || name == child.name())) {
      found.push_back(XmlElement(child.internal_object()));
    }
  }
  return found;
}

XmlElement XmlElement::appendChild(std::string_view name) {
  assert(node_);
  return XmlElement(nodeOf(node_).append_child(own(name).c_str()).internal_object());
}

void XmlElement::setText(std::string_view text) {
  assert(node_);
  pugi::xml_node node = nodeOf(node_);
  pugi::xml_node first = node.first_child();
  if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) {
    node.remove_child(first);
  }
  if (!text.empty()) node.prepend_child(pugi::node_pcdata).set_value(own(text).c_str());
}

void XmlElement::setAttribute(std::string_view name, std::string_view value) {
  assert(node_);
  pugi::xml_node node = nodeOf(node_);
  std::string key = own(name);
  pugi::xml_attribute found = node.attribute(key.c_str());
  if (!found) found = node.append_attribute(key.c_str());
  found.set_value(own(value).c_str());
}

bool XmlElement::removeChild(const XmlElement& child) {
  if (!node_ || !child.node_ || nodeOf(child.node_).parent() != nodeOf(node_)) return false;
  XmlElement(child.node_).setTail({});
  return nodeOf(node_).remove_child(nodeOf(child.node_));
}

std::string XmlElement::tail() const {
  if (!node_) return {};
  std::string out;
  for (pugi::xml_node next = nodeOf(node_).next_sibling();
       next && (next.type() == pugi::node_pcdata || next.type() == pugi::node_cdata);
       next = next.next_sibling()) {
    out += next.value();
  }
  return out;
}

void XmlElement::setTail(std::string_view text) {
  assert(node_);
  pugi::xml_node node = nodeOf(node_);
  pugi::xml_node parent = node.parent();
  while (pugi::xml_node next = node.next_sibling()) {
    if (next.type() != pugi::node_pcdata && next.type() != pugi::node_cdata) break;
    parent.remove_child(next);
  }
  if (!text.empty()) parent.insert_child_after(pugi::node_pcdata, node).set_value(own(text).c_str());
}

XmlDocument::XmlDocument() : document_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlDocument XmlDocument::load(const std::filesystem::path& file, XmlWhitespace whitespace, std::uint64_t limit) {
  return parse(readSettingsFile(file, limit), pathToUtf8(file), whitespace);
}

XmlDocument XmlDocument::parse(std::string_view text, std::string_view source,
                               XmlWhitespace whitespace) {
  const auto failed = [&] { return "读取 XML 文档 " + std::string(source) + " 失败：不是有效的 XML（"; };
  const DecodedDocument decoded = decodeDocument(text);
  const CodeUnits units(decoded.text, false);
  if (decoded.fault) {
    const auto [line, column] = placeOf(units, decoded.text.size());
    throw Error(failed() + xmlFaultText(*decoded.fault, line, column, static_cast<long>(decoded.code)) + "）");
  }
  XmlDocument document;
  unsigned options = kParseOptions;
  if (whitespace == XmlWhitespace::Keep) options |= pugi::parse_ws_pcdata | pugi::parse_comments;
  pugi::xml_parse_result result =
      document.document_->load_buffer(decoded.text.data(), decoded.text.size(), options, pugi::encoding_utf8);
  if (!result) {
    noteLibraryWords("pugixml", result.description());
    const auto [line, column] = placeOf(units, static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)));
    throw Error(failed() + xmlFaultText(faultOf(result.status), line, column, static_cast<long>(result.status)) + "）");
  }
  if (const std::optional<size_t> bad = disallowedReference(decoded.text)) {
    const auto [line, column] = placeOf(units, *bad);
    throw Error(failed() + xmlFaultText(XmlFault::BadCharacterReference, line, column) + "）");
  }
  if (!document.document_->document_element()) throw Error(failed() + "没有根元素");
  return document;
}

XmlElement XmlDocument::root() const {
  return XmlElement(document_->document_element().internal_object());
}

XmlElement XmlDocument::createRoot(std::string_view name) {
  document_->reset();
  ensureDeclaration(*document_);
  return XmlElement(document_->append_child(own(name).c_str()).internal_object());
}

std::string XmlDocument::text() const {
  ensureDeclaration(*document_);
  std::ostringstream out;
  document_->save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

void XmlDocument::save(const std::filesystem::path& file, FileAccess access) const {
  writeFileAtomically(file, text(), access);
}

namespace {

void escapeInto(std::string& out, const char* text, bool attribute) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += "&#13;"; break;  // read back raw, it would become a line feed
      case '\t': out += attribute ? "&#09;" : "\t"; break;
      default: out += *p;
    }
  }
}

// Writes a node's text, comment or instruction, or an element's start tag (the whole element when
// it is empty). True when the element's children follow.
bool writeOpening(std::string& out, pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata: escapeInto(out, node.value(), false); return false;
    case pugi::node_comment: out += "<!--"; out += node.value(); out += "-->"; return false;
    case pugi::node_pi:
      out += "<?"; out += node.name();
      if (*node.value()) { out += ' '; out += node.value(); }
      out += "?>";
      return false;
    case pugi::node_element: break;
    default: return false;
  }
  out += '<';
  out += node.name();
  for (pugi::xml_attribute attribute : node.attributes()) {
    out += ' ';
    out += attribute.name();
    out += "=\"";
    escapeInto(out, attribute.value(), true);
    out += '"';
  }
  if (!node.first_child()) {
    out += " />";
    return false;
  }
  out += '>';
  return true;
}

void writeClosing(std::string& out, pugi::xml_node element) {
  out += "</";
  out += element.name();
  out += '>';
}

// The tree below `root` in document order, walked along the tree's own links rather than by
// recursion, so that a document nested however deep is written with a flat stack.
void writeCompact(std::string& out, pugi::xml_node root) {
  pugi::xml_node node = root;
  for (;;) {
    if (writeOpening(out, node)) {
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      writeClosing(out, node);
    }
    if (node == root) return;
    node = node.next_sibling();
  }
}

}  // namespace

std::string XmlDocument::compactText() const {
  std::string out = "<?xml version='1.0' encoding='utf-8'?>\n";
  if (pugi::xml_node root = document_->document_element()) writeCompact(out, root);
  return out;
}

}  // namespace veltora::platform
