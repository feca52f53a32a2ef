#include "core/io/xml_stream.h"

#include <expat.h>

#include <cstring>

namespace veltora::io {

namespace {

std::string_view localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

}  // namespace

struct XmlStream::Impl {
  XML_Parser parser = nullptr;
  std::string refusal;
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
        stream->impl_->refusal = "document type declarations are not accepted";
        XML_StopParser(stream->impl_->parser, XML_FALSE);
      });
  XML_SetEntityDeclHandler(
      impl_->parser, [](void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* stream = static_cast<XmlStream*>(self);
        stream->impl_->refusal = "entity declarations are not accepted";
        XML_StopParser(stream->impl_->parser, XML_FALSE);
      });
}

XmlStream::~XmlStream() { XML_ParserFree(impl_->parser); }

std::string XmlStream::feed(const char* data, size_t size, bool last) {
  if (!impl_->refusal.empty()) return impl_->refusal;
  if (XML_Parse(impl_->parser, data, static_cast<int>(size), last) == XML_STATUS_OK) return {};
  if (!impl_->refusal.empty()) return impl_->refusal;
  return "line " + std::to_string(XML_GetCurrentLineNumber(impl_->parser)) + ": " +
         XML_ErrorString(XML_GetErrorCode(impl_->parser));
}

const char* XmlStream::attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a; a += 2) {
    if (localName(a[0]) == name) return a[1];
  }
  return nullptr;
}

std::string unescapeOfficeText(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' &&
        text[i + 6] == '_') {
      unsigned code = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        char c = text[k];
        code <<= 4;
        if (c >= '0' && c <= '9') {
          code |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
          code |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
          code |= static_cast<unsigned>(c - 'A' + 10);
        } else {
          hex = false;
        }
      }
      if (hex) {
        if (code < 0x80) {
          out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (code >> 6)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xE0 | (code >> 12)));
          out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        i += 7;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace veltora::io
