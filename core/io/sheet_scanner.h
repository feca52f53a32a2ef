// A small, fast streaming XML scanner for worksheet parts (internal to core/io). The sheet XML of
// a large workbook is hundreds of megabytes of a few simple elements; a general parser spends most
// of its time on generality this markup never uses. The scanner reports start tags with their
// attributes, end tags and character data (entities and character references decoded), checks that
// tags nest, skips comments and processing instructions, takes CDATA as text and refuses document
// type declarations (so no entity is ever defined or expanded). Every byte fed is checked as XML's
// text as it comes (platform::checkXmlText): UTF-8, of characters XML allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/xml.h"

namespace veltora::io {

struct XmlAttribute {
  std::string_view name;   // local name (prefix removed)
  std::string_view value;  // decoded
};

class SheetScanner {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void start(std::string_view name, const std::vector<XmlAttribute>& attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
    // Character data is only decoded and reported while this is true.
    virtual bool wantsText() const = 0;
    // A shortcut for the common forms of markup. Called at a start tag inside the document
    // element with the bytes from its '<' to the end of what the buffer holds: the handler may
    // take one or more whole elements from there (start tag, content and end tag each) and
    // return the number of bytes taken, or 0 to leave them to the scanner. What it takes must be
    // markup the scanner accepts (names matched, no entity or character reference, no CDATA; a
    // comment or instruction only whole, as the scanner skips it), and taking it must leave the
    // handler as the calls the scanner would have made leave it.
    virtual size_t elements(const char* /*begin*/, const char* /*end*/) { return 0; }
  };

  explicit SheetScanner(Handler& handler) : handler_(handler) {}

  // Feeds the next piece; `last` on the final one. Returns an empty string or the problem found,
  // where and what it is ("第 1024 字节附近：文档之后还有内容").
  std::string feed(const char* data, size_t size, bool last);

  // Scanning a stretch cut out of a document: the scanner starts inside the elements `open` (as
  // openElements() gave them for the place where the stretch begins), at the start of markup.
  void startInside(std::vector<uint64_t> open);
  const std::vector<uint64_t>& openElements() const { return open_; }
  // True when all bytes fed so far are scanned, no construct is left open but elements, and no
  // problem was found: a stretch may end here.
  bool atBoundary() const {
    return problem_.empty() && pending_ == Pending::None && pos_ == buffer_.size() && cutCharacter_.empty();
  }
  // Counts `bytes` that were scanned elsewhere (at a boundary) as scanned here, for the byte
  // positions of later problems.
  void skipped(uint64_t bytes);

 private:
  // Scans what the buffer holds; returns false (with problem_ set) on malformed markup.
  bool scan(const char* data, size_t size, bool last);
  int startTag(const char* data, size_t at, size_t size);
  bool tagComplete(const char* data, size_t size);
  void text(std::string_view raw);
  bool decode(std::string_view raw, std::string& out);
  // Records the problem `fault` at the place where the scan stands.
  void fail(platform::XmlFault fault);
  // Checks the next piece's bytes as text (the character the last piece cut off completed first);
  // false with problem_ set at the first fault.
  bool checkText(const char* data, size_t size, bool last);

  Handler& handler_;
  std::string buffer_;
  size_t pos_ = 0;
  // A construct begun at pos_ (or, for comments, instructions and CDATA, whose start is already
  // dropped) that the buffer does not hold to its end yet.
  enum class Pending { None, StartTag, EndTag, Comment, Instruction, Cdata } pending_ = Pending::None;
  size_t resume_ = 0;   // StartTag, EndTag: how far past pos_ the search for the end has got
  char tagQuote_ = 0;   // StartTag: the quote of the value the search stopped in, or 0
  uint64_t consumed_ = 0;  // bytes dropped from the front of the buffer so far
  std::vector<uint64_t> open_;  // fingerprints of the open elements' names
  std::vector<XmlAttribute> attributes_;
  std::vector<std::string> decodedValues_;
  std::string decoded_;
  std::string problem_;
  bool sawRoot_ = false;
  bool startSeen_ = false;  // the first bytes were checked for a byte-order mark
  std::string cutCharacter_;  // the start of a character the last piece fed cut off
};

}  // namespace veltora::io
