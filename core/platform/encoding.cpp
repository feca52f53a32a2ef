#include "core/platform/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/platform/error.h"

namespace veltora::platform {

namespace {

const char* converterName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Gb18030:
      return "GB18030";
    case Encoding::Gbk:
      return "GBK";
    case Encoding::Cp437:
      return "ibm-437";
  }
  return "UTF-8";
}

const char* displayName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Gb18030:
      return "GB18030";
    case Encoding::Gbk:
      return "GBK";
    case Encoding::Cp437:
      return "code page 437";
  }
  return "UTF-8";
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first sequence it cannot map, in both directions.
Converter openStrict(Encoding encoding) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(converterName(encoding), &status));
  if (U_FAILURE(status) || !converter) {
    throw Error(std::string("text conversion: the encoding ") + displayName(encoding) +
                " is not available (" + u_errorName(status) + ")");
  }
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  return converter;
}

// GBK proper: ASCII bytes and two-byte characters. ICU's GBK table is Microsoft's code page 936,
// which also takes the single bytes 0x80 and 0xFF and maps the user-defined areas to private-use
// characters; none of these is a GBK character.
bool gbkStructureValid(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (lead < 0x81 || lead > 0xFE || at + 1 >= bytes.size()) return false;
    auto trail = static_cast<unsigned char>(bytes[at + 1]);
    if (trail < 0x40 || trail == 0x7F || trail > 0xFE) return false;
    at += 2;
  }
  return true;
}

bool hasPrivateUse(const std::u16string& text) {
  for (char16_t unit : text) {
    if (unit >= 0xE000 && unit <= 0xF8FF) return true;
  }
  return false;
}

// Decodes into UTF-16; false when a byte sequence does not map.
bool decode(std::string_view bytes, Encoding encoding, std::u16string& out) {
  if (encoding == Encoding::Gbk && !gbkStructureValid(bytes)) return false;
  Converter converter = openStrict(encoding);
  out.assign(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return encoding != Encoding::Gbk || !hasPrivateUse(out);
}

std::string utf16ToUtf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::string out(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                &status);
  return out;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t size = bytes.size();
  size_t at = 0;
  while (at < size) {
    unsigned char lead = data[at];
    if (lead < 0x80) {
      ++at;
      // Runs of ASCII (digits, separators, Latin text) eight bytes at a time.
      for (uint64_t word; size - at >= 8; at += 8) {
        std::memcpy(&word, data + at, 8);
        if (word & 0x8080808080808080ull) break;
      }
      continue;
    }
    // Three-byte characters that can be neither overlong nor surrogates (most of CJK text).
    if (lead >= 0xE1 && lead != 0xED && lead <= 0xEF && size - at > 2 && (data[at + 1] & 0xC0) == 0x80 &&
        (data[at + 2] & 0xC0) == 0x80) {
      at += 3;
      continue;
    }
    size_t extra;
    char32_t codePoint;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (size - at <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = data[at + k];
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if ((extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000) ||
        codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    at += extra + 1;
  }
  return true;
}

bool isValidIn(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Utf8) return isValidUtf8(bytes);
  std::u16string ignored;
  return decode(bytes, encoding, ignored);
}

std::string toUtf8(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Utf8) {
    if (!isValidUtf8(bytes)) throw Error("text conversion: the bytes are not valid UTF-8");
    return std::string(bytes);
  }
  std::u16string text;
  if (!decode(bytes, encoding, text)) {
    throw Error(std::string("text conversion: the bytes are not valid ") + displayName(encoding));
  }
  return utf16ToUtf8(text);
}

std::string fromUtf8(std::string_view utf8, Encoding encoding) {
  if (!isValidUtf8(utf8)) throw Error("text conversion: the text is not valid UTF-8");
  if (encoding == Encoding::Utf8) return std::string(utf8);
  std::u16string text = utf8ToUtf16(utf8);
  Converter converter = openStrict(encoding);
  UErrorCode status = U_ZERO_ERROR;
  int32_t capacity = UCNV_GET_MAX_BYTES_FOR_STRING(static_cast<int32_t>(text.size()),
                                                   ucnv_getMaxCharSize(converter.get()));
  std::string out(static_cast<size_t>(capacity), '\0');
  int32_t length = ucnv_fromUChars(converter.get(), out.data(), capacity, text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    throw Error(std::string("text conversion: the text holds a character that ") +
                displayName(encoding) + " cannot represent");
  }
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string repairZipMemberName(std::string_view rawName, bool utf8Mark) {
  if (isValidUtf8(rawName)) return std::string(rawName);
  if (!utf8Mark) {
    std::u16string text;
    if (decode(rawName, Encoding::Gbk, text)) return utf16ToUtf8(text);
  }
  return toUtf8(rawName, Encoding::Cp437);  // every byte is a character of code page 437
}

}  // namespace veltora::platform
