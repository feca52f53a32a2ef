// Conversions between UTF-8, the program's one internal text form, and the legacy encodings the
// workstation meets in files and archives: GB18030 and GBK (Chinese Windows) and code page 437 (the
// ZIP format's reading of member names without the UTF-8 mark). All functions are thread-safe and
// keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Where a text's bytes stand to UTF-8: the one rule by which every reader that takes UTF-8 or a
// legacy Chinese encoding (GB18030 text files, GBK names in ZIP archives) tells the two apart. A
// text is read in the legacy encoding only when its bytes are no UTF-8 at all (NotUtf8); UTF-8 cut
// off inside its last character, or holding a sequence no UTF-8 writer makes, is UTF-8 with a
// fault, never re-read as another encoding (GB18030 takes almost any pair of bytes, so such a
// reading would garble the whole text without a word).
// What the rule does not see: a legacy text whose every non-ASCII character happens to have UTF-8's
// byte structure (a few characters at most, such as the lone 蜡 of GB18030's C0 AF, which is an
// overlong "/" in UTF-8) is taken for faulty UTF-8; a UTF-8 text in which one stray byte breaks the
// structure is NotUtf8, and is read in the legacy encoding when its bytes happen to be valid there.
enum class Utf8Form {
  Valid,    // well-formed UTF-8 (the empty text too)
  CutEnd,   // well-formed up to a last character that the end of the bytes cuts off
  Faulty,   // built as UTF-8 is (each lead byte followed by its continuation bytes) but holding a
            // sequence that is no character: an overlong form, a surrogate, a code point above U+10FFFF
  NotUtf8,  // not built as UTF-8: a continuation byte without a lead byte, a lead byte without its
            // continuation bytes (but at the very end), or a byte UTF-8 never uses (F8-FF)
};
struct Utf8Judgement {
  Utf8Form form = Utf8Form::Valid;
  // Where the cut character, the first faulty sequence or the first break of the structure begins
  // (bytes.size() for valid text).
  std::size_t at = 0;
};
Utf8Judgement judgeUtf8(std::string_view bytes);

// The encoding the bytes of a text file that is UTF-8 or else GB18030 (setting.cfg, CSV files) are
// read in by that rule: Utf8 for valid UTF-8, Gb18030 for bytes that are no UTF-8 at all and valid
// GB18030. Otherwise `encoding` is empty and `fault` the sentence that says why, without the file's
// name: the end cut inside the last character, a faulty UTF-8 sequence (each with its line and byte),
// or neither encoding, places counted in the bytes given. A UTF-8 byte-order mark at the start is
// UTF-8's; GB18030 is judged by the bytes after it, which the caller then decodes.
struct TextEncoding {
  std::optional<Encoding> encoding;
  std::string fault;
};
TextEncoding utf8OrGb18030(std::string_view bytes);

// Appends the UTF-8 form of `code` (at most U+10FFFF, not a surrogate; asserted).
void appendUtf8(std::string& out, std::uint32_t code);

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
// is read as UTF-8 when its bytes are valid UTF-8, else as GBK when they are no UTF-8 at all
// (judgeUtf8) and valid GBK, else as code page 437 (the ZIP format's own reading). A marked name
// whose bytes are not valid UTF-8 is read as code page 437 too. Separators are not touched.
std::string repairZipMemberName(std::string_view rawName, bool utf8Mark);

}  // namespace veltora::platform
