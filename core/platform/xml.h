// Small XML files the programs read and write whole (setting.xml, model lists): a document with
// element handles. Built on pugixml, which stays out of this header. External entities and DTDs
// are never loaded.
//
// Ownership: an XmlElement is a handle into its XmlDocument, valid while the document lives and
// the element is not removed. A document and its elements are used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace veltora::platform {

class XmlElement {
 public:
  XmlElement() = default;  // the null element: false in a condition, empty answers
  explicit operator bool() const { return node_ != nullptr; }

  std::string name() const;
  // The text directly at the start of the element (before any child element), unchanged: white
  // space included, entities decoded. Empty when there is none.
  std::string text() const;
  std::optional<std::string> attribute(std::string_view name) const;

  // The first child element of that name, or the null element.
  XmlElement child(std::string_view name) const;
  // The child elements in document order; only those of that name when `name` is not empty.
  std::vector<XmlElement> children(std::string_view name = {}) const;

  // Changes. The null element cannot be changed (assertion).
  XmlElement appendChild(std::string_view name);
  void setText(std::string_view text);
  void setAttribute(std::string_view name, std::string_view value);
  // Removes a child element with everything inside it; false when it is not a child of this one.
  // The element's tail (text right after it) goes with it.
  bool removeChild(const XmlElement& child);

  // The text right after this element, before its next sibling element (its "tail"), unchanged;
  // empty when there is none. Only a document read with XmlWhitespace::Keep holds white-space tails.
  std::string tail() const;
  // Replaces the tail; an empty text removes it.
  void setTail(std::string_view text);

  bool operator==(const XmlElement& other) const { return node_ == other.node_; }

 private:
  friend class XmlDocument;
  explicit XmlElement(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

// Whether XML 1.0 allows the character `code` in a document (the production Char): tab, line feed,
// carriage return, U+0020–U+D7FF, U+E000–U+FFFD and U+10000–U+10FFFF. A character reference to any
// other code point (&#0;, &#1;, &#xFFFE;, …) makes the document malformed.
constexpr bool isXmlChar(uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// What makes a document malformed, named alike whichever parser found it (pugixml here, expat and
// the worksheet scanner in core/io): each parser turns its own error code into one of these, and
// its own words for the fault go to the console.
enum class XmlFault {
  Syntax,                    // "写法不符合 XML 的规定"
  UnclosedTag,               // "标签没有闭合"
  BadStartTag,               // "开始标签的写法不对"
  BadEndTag,                 // "结束标签的写法不对"
  MismatchedTag,             // "结束标签与开始标签不一致"
  EndsEarly,                 // "文档没有元素，或在元素闭合之前就结束了"
  NoDocumentElement,         // "文档中没有根元素"
  TextAfterDocument,         // "文档之后还有内容"
  UnknownEntity,             // "无法识别的实体"
  BadEntity,                 // "实体的用法不被接受"
  BadCharacterReference,     // "字符引用无效或指向 XML 不允许的字符"
  BadAttribute,              // "属性的写法不对"
  DuplicateAttribute,        // "同一个属性出现了两次"
  BadComment,                // "注释的写法不对"
  BadCdata,                  // "CDATA 段的写法不对或没有结束"
  BadInstruction,            // "XML 声明或处理指令的写法不对"
  BadDoctype,                // "文档类型声明的写法不对"
  DoctypeRefused,            // "含有文档类型声明，这样的文档不予读取"
  EntityDeclarationRefused,  // "含有实体声明，这样的文档不予读取"
  Encoding,                  // "文字的编码无效或无法识别"
  CutCharacter,              // "文档在一个字符的中间结束（文件末尾被截断）"
  DisallowedCharacter,       // "含有 XML 不允许的字符"
  OutOfMemory,               // "内存不足"
  Other,                     // "解析出错（错误码 N）", N the parser's own code
};

// "第 L 行第 C 列：" followed by the fault's sentence; line and column count from 1, the column in
// characters. `code` is the parser's own number, shown for XmlFault::Other, or the character of
// XmlFault::DisallowedCharacter ("含有 XML 不允许的字符 U+FFFE").
std::string xmlFaultText(XmlFault fault, std::uint64_t line, std::uint64_t column, long code = 0);
// The same for a parser that counts bytes only: "第 N 字节附近：" (N from 1) and the sentence.
std::string xmlFaultNearByte(XmlFault fault, std::uint64_t byte, long code = 0);

// How far a piece of a UTF-8 document, which begins at a character, is text XML takes: whole
// characters of UTF-8 that isXmlChar allows. `whole` is where the first fault begins (a byte of no
// UTF-8 character: Encoding; a character XML does not allow: DisallowedCharacter, `code` being the
// character; a character the piece's end cuts off, when the piece is the document's end
// (`complete`): CutCharacter), or else the piece's size less a character cut off at its end, which
// the next piece completes. Every reader of UTF-8 XML checks its bytes with it.
struct XmlTextCheck {
  std::size_t whole = 0;
  std::optional<XmlFault> fault;
  std::uint32_t code = 0;
};
XmlTextCheck checkXmlText(std::string_view utf8, bool complete);

// Whether text made only of white space (line breaks and indentation between elements) is kept
// when a document is read. Kept, it is written back unchanged by compactText().
enum class XmlWhitespace { Drop, Keep };

class XmlDocument {
 public:
  XmlDocument();  // empty: no root element
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;

  // Reads a file of at most `limit` bytes (readSettingsFile). Throws Error naming the file when it
  // cannot be read, is larger, or is not well-formed XML. The document is UTF-16 or UTF-32 (either
  // byte order) when a byte-order mark or its first "<" says so, and UTF-8 otherwise, whatever its
  // declaration names; it is refused where it stops being that encoding (a byte of no UTF-8
  // character, a lone surrogate, a code point above U+10FFFF, a character cut off by the end) and at
  // a character XML 1.0 does not allow (isXmlChar: control characters, U+FFFE, U+FFFF), as the
  // fault's line and column say.
  static XmlDocument load(const std::filesystem::path& file,
                          XmlWhitespace whitespace = XmlWhitespace::Drop,
                          std::uint64_t limit = kSettingsFileLimit);
  // Parses text as load() reads a file's bytes; `source` names its origin in error messages.
  static XmlDocument parse(std::string_view text, std::string_view source,
                           XmlWhitespace whitespace = XmlWhitespace::Drop);

  // The document element, or the null element for an empty document.
  XmlElement root() const;
  // Replaces the whole content with a new, empty document element.
  XmlElement createRoot(std::string_view name);

  // The document as UTF-8 text with the declaration <?xml version="1.0" encoding="utf-8"?> and
  // two-space indentation.
  std::string text() const;
  // Writes text() to `file` atomically. Throws Error naming the file on failure.
  void save(const std::filesystem::path& file, FileAccess access = FileAccess::Default) const;

  // The unindented form of the model and example files: the declaration
  // <?xml version='1.0' encoding='utf-8'?>, one line break, then the tree exactly as it stands,
  // without added white space and without a final line break. Texts escape &, <, > and carriage
  // returns (which a reader turns into line feeds when they stand raw); attribute values also ",
  // line breaks and tabs; an element without content is written
  // in the short form <name />. Comments and processing instructions inside the root are kept.
  std::string compactText() const;

 private:
  std::unique_ptr<pugi::xml_document> document_;
};

}  // namespace veltora::platform
