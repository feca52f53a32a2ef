// A streaming XML parser for the parts of office files (internal to core/io). Elements are
// reported by their local name (any namespace prefix removed). Documents with a document type
// declaration or entity declarations are refused, so no entity is ever expanded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace veltora::io {

class XmlStream {
 public:
  XmlStream();
  virtual ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Feeds the next piece of the document; `last` on the final piece. Returns an empty string, or
  // where and why the document is malformed ("第 3 行第 7 列：标签没有闭合"); the parser's own words
  // for it go to the console.
  std::string feed(const char* data, size_t size, bool last);

 protected:
  // `attributes` is expat's null-terminated name/value array; use attribute() to look one up.
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void characters(std::string_view) {}

  static const char* attribute(const char** attributes, std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Replaces the "_xHHHH_" escapes that office files use for characters XML cannot carry (and for a
// "_" that would begin one: "_x005F_"): each by its UTF-16 code unit, a pair of surrogate halves by
// the character they make, a half alone by U+FFFD.
std::string unescapeOfficeText(std::string_view text);

}  // namespace veltora::io
