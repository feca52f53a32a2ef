// Conversions between UTF-8, the program's one internal text form, and the legacy encodings the
// workstation meets in files and archives: GB18030 and GBK (Chinese Windows) and code page 437 (the
// ZIP format's reading of member names without the UTF-8 mark). All functions are thread-safe and
// keep no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltora::platform {

enum class Encoding { Utf8, Gb18030, Gbk, Cp437 };

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF). The empty text is valid.
bool isValidUtf8(std::string_view bytes);
// The length in bytes of the longest start of `bytes` that is well-formed UTF-8 and ends on a
// character's end: bytes.size() for valid text, else where the first faulty character begins.
std::size_t validUtf8Length(std::string_view bytes);

// True when every byte sequence of `bytes` is a character of `encoding` (strict: no replacement).
bool isValidIn(std::string_view bytes, Encoding encoding);

// Decodes `bytes` from `encoding` into UTF-8. Throws veltora::Error when a byte sequence is not a
// character of that encoding (nothing is replaced silently).
std::string toUtf8(std::string_view bytes, Encoding encoding);

// Encodes UTF-8 text into `encoding`. Throws veltora::Error when `utf8` is not valid UTF-8 or holds
// a character that `encoding` cannot represent.
std::string fromUtf8(std::string_view utf8, Encoding encoding);

// The repaired form of a ZIP member name, as UTF-8. `rawName` is the name's bytes as stored in the
// archive and `utf8Mark` the member's UTF-8 flag (general-purpose bit 11).
// A marked name is UTF-8 by the archive's own statement and is returned as stored. An unmarked name
// is read as UTF-8 when its bytes are valid UTF-8, else as GBK when they are valid GBK, else as code
// page 437 (the ZIP format's own reading). A marked name whose bytes are not valid UTF-8 is read as
// code page 437 too. Separators are not touched.
std::string repairZipMemberName(std::string_view rawName, bool utf8Mark);

}  // namespace veltora::platform
