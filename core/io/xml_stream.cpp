#include "core/io/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/platform/failure_text.h"
#include "core/platform/xml.h"
#include "core/text/unicode.h"

namespace veltora::io {

namespace {

std::string_view localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

using platform::XmlFault;

XmlFault faultOf(XML_Error code) {
  switch (code) {
    case XML_ERROR_NO_MEMORY: return XmlFault::OutOfMemory;
    case XML_ERROR_SYNTAX:
    case XML_ERROR_INVALID_TOKEN: return XmlFault::Syntax;
    case XML_ERROR_NO_ELEMENTS: return XmlFault::EndsEarly;
    case XML_ERROR_UNCLOSED_TOKEN: return XmlFault::UnclosedTag;
    case XML_ERROR_PARTIAL_CHAR:
    case XML_ERROR_UNKNOWN_ENCODING:
    case XML_ERROR_INCORRECT_ENCODING: return XmlFault::Encoding;
    case XML_ERROR_TAG_MISMATCH: return XmlFault::MismatchedTag;
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return XmlFault::DuplicateAttribute;
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return XmlFault::TextAfterDocument;
    case XML_ERROR_UNDEFINED_ENTITY: return XmlFault::UnknownEntity;
    case XML_ERROR_PARAM_ENTITY_REF:
    case XML_ERROR_RECURSIVE_ENTITY_REF:
    case XML_ERROR_ASYNC_ENTITY:
    case XML_ERROR_BINARY_ENTITY_REF:
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
    case XML_ERROR_ENTITY_DECLARED_IN_PE:
    case XML_ERROR_INCOMPLETE_PE:
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH: return XmlFault::BadEntity;
    case XML_ERROR_BAD_CHAR_REF: return XmlFault::BadCharacterReference;
    case XML_ERROR_MISPLACED_XML_PI:
    case XML_ERROR_XML_DECL:
    case XML_ERROR_TEXT_DECL: return XmlFault::BadInstruction;
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return XmlFault::BadCdata;
    default: return XmlFault::Other;
  }
}

}  // namespace

struct XmlStream::Impl {
  XML_Parser parser = nullptr;
  std::string refusal;
  // The parser (expat before 2.6) parses a construct that a piece leaves unfinished (a comment, a
  // start tag with a long attribute value) again from its start with every later piece: one of
  // many megabytes fed a few hundred kilobytes at a time would be parsed over and over, in time
  // quadratic in its length. Later pieces are held back here until they hold as many bytes as the
  // unfinished construct, so that each parse of it comes with at least as many new bytes and every
  // byte is parsed a bounded number of times.
  std::string held;
  std::uint64_t fed = 0;      // bytes handed to the parser so far
  std::uint64_t pending = 0;  // of them, those of the construct it left unfinished

  bool parse(const char* data, size_t size, bool last) {
    constexpr size_t kMostAtOnce = size_t{1} << 30;  // the parser takes an int
    do {
      const size_t piece = std::min(size, kMostAtOnce);
      size -= piece;
      if (XML_Parse(parser, data, static_cast<int>(piece), last && size == 0) != XML_STATUS_OK) return false;
      data += piece;
      fed += piece;
    } while (size > 0);
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    pending = at >= 0 && static_cast<std::uint64_t>(at) <= fed ? fed - static_cast<std::uint64_t>(at) : 0;
    return true;
  }

  // The place where the parser stands, with the fault's sentence.
  std::string faultHere(XmlFault fault, long code = 0) const {
    return platform::xmlFaultText(fault, XML_GetCurrentLineNumber(parser),
                                  static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser)) + 1, code);
  }
};

XmlStream::XmlStream() : impl_(std::make_unique<Impl>()) {
  impl_->parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(impl_->parser, this);
  XML_SetElementHandler(
      impl_->parser,
      [](void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<XmlStream*>(self)->start(localName(name), attributes);
      },
      [](void* self, const XML_Char* name) {
        static_cast<XmlStream*>(self)->end(localName(name));
      });
  XML_SetCharacterDataHandler(impl_->parser, [](void* self, const XML_Char* text, int length) {
    static_cast<XmlStream*>(self)->characters(std::string_view(text, static_cast<size_t>(length)));
  });
  XML_SetStartDoctypeDeclHandler(
      impl_->parser, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* stream = static_cast<XmlStream*>(self);
        stream->impl_->refusal = stream->impl_->faultHere(XmlFault::DoctypeRefused);
        XML_StopParser(stream->impl_->parser, XML_FALSE);
      });
  XML_SetEntityDeclHandler(
      impl_->parser, [](void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* stream = static_cast<XmlStream*>(self);
        stream->impl_->refusal = stream->impl_->faultHere(XmlFault::EntityDeclarationRefused);
        XML_StopParser(stream->impl_->parser, XML_FALSE);
      });
}

XmlStream::~XmlStream() { XML_ParserFree(impl_->parser); }

std::string XmlStream::feed(const char* data, size_t size, bool last) {
  if (!impl_->refusal.empty()) return impl_->refusal;
  Impl& impl = *impl_;
  bool parsed;
  if (!last && impl.held.size() + size < impl.pending) {
    impl.held.append(data, size);
    return {};
  }
  if (impl.held.empty()) {
    parsed = impl.parse(data, size, last);
  } else {
    impl.held.append(data, size);
    std::string pieces = std::move(impl.held);
    impl.held.clear();
    parsed = impl.parse(pieces.data(), pieces.size(), last);
  }
  if (parsed) return {};
  if (!impl_->refusal.empty()) return impl_->refusal;
  const XML_Error code = XML_GetErrorCode(impl_->parser);
  platform::noteLibraryWords("expat", XML_ErrorString(code));
  return impl_->faultHere(faultOf(code), static_cast<long>(code));
}

const char* XmlStream::attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a; a += 2) {
    if (localName(a[0]) == name) return a[1];
  }
  return nullptr;
}

namespace {

// The code unit of the escape "_xHHHH_" at `at`, or -1 when there is none there.
long officeEscapeAt(std::string_view text, size_t at) {
  if (at + 6 >= text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
  long code = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    const char c = text[k];
    code <<= 4;
    if (c >= '0' && c <= '9') {
      code |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      code |= c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      code |= c - 'A' + 10;
    } else {
      return -1;
    }
  }
  return code;
}

}  // namespace

std::string unescapeOfficeText(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const long code = officeEscapeAt(text, i);
    if (code < 0) {
      out.push_back(text[i++]);
      continue;
    }
    i += 7;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A character beyond the first plane comes as its two UTF-16 halves.
      const long low = officeEscapeAt(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text::appendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(code) - 0xD800) << 10) +
                                  (static_cast<std::uint32_t>(low) - 0xDC00));
        i += 7;
        continue;
      }
    }
    // Half of such a pair alone is no character.
    text::appendUtf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : static_cast<std::uint32_t>(code));
  }
  return out;
}

}  // namespace veltora::io
