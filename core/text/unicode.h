// String helpers on UTF-8 text with the meaning the source tool's `str` methods give them: lengths
// count code points, white space is the Unicode white space that `str.strip()` removes, and case
// mapping is Unicode's full mapping (ß upper-cases to SS, a final Σ lower-cases to ς).
//
// Every function is a pure function of its arguments, may be called from any thread and throws
// nothing but std::bad_alloc. Text is expected to be UTF-8 (see isValidUtf8); a byte that does not
// start a well-formed sequence counts as one character that is not white space, is kept as it is
// by the functions that return parts of the text, and becomes U+FFFD in lower() and upper().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::text {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view text);

// Number of code points (`len()` of the text).
std::size_t codePointLength(std::string_view text);

// `text` with blanks in front (padLeft) or behind (padRight) up to `width` code points; a longer text
// is returned whole.
std::string padLeft(const std::string& text, std::size_t width);
std::string padRight(const std::string& text, std::size_t width);

// True for the characters `str.isspace()` accepts: U+0009–U+000D, U+001C–U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. The zero-width space
// U+200B is not white space.
bool isPySpace(std::uint32_t codePoint);

// `str.strip()`, `str.lstrip()`, `str.rstrip()`: the text without the white space above at both
// ends, the start, the end.
std::string_view strip(std::string_view text);
std::string_view lstrip(std::string_view text);
std::string_view rstrip(std::string_view text);

// `str.strip(chars)` and its one-sided forms: the text without any of the code points of `chars`
// at the ends. An empty `chars` removes nothing.
std::string_view strip(std::string_view text, std::string_view chars);
std::string_view lstrip(std::string_view text, std::string_view chars);
std::string_view rstrip(std::string_view text, std::string_view chars);

// `str.replace(old, new)`: every non-overlapping occurrence of `from`, left to right, replaced by
// `to`, taken literally. An empty `from` inserts `to` before every code point and at the end.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// A list of names (columns, files, terms) for a message box, so that the box still fits a screen:
// up to kBoxListLines items joined by `separator` (a line break where each goes on a line of its
// own); a longer list as its first kBoxListShown items joined by "、", then "等 N 个" with N the
// number of all the items.
inline constexpr std::size_t kBoxListLines = 15;
inline constexpr std::size_t kBoxListShown = 30;
std::string boxList(const std::vector<std::string>& items, std::string_view separator);

// `in`, `str.startswith`, `str.endswith`; the empty text is contained in every text.
bool contains(std::string_view text, std::string_view part);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// `str.lower()` and `str.upper()`: Unicode full case mapping, independent of the user's locale.
std::string lower(std::string_view text);
std::string upper(std::string_view text);
// ASCII letters only; every other byte is kept. For keys and names known to be ASCII.
// '0' to '9'.
inline bool isAsciiDigit(char character) { return character >= '0' && character <= '9'; }

std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// Decodes the code point starting at `offset` and moves `offset` past it; a byte that does not
// start a well-formed sequence gives U+FFFD and moves one byte. offset < text.size() (asserted).
std::uint32_t decodeUtf8(std::string_view text, std::size_t& offset);
// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, not a surrogate; asserted).
void appendUtf8(std::string& out, std::uint32_t codePoint);

// The value of a decimal digit: any Unicode decimal digit (what \d matches in a regular
// expression: ASCII, full-width, the scripts' own digits, the mathematical digits); -1 for any
// other character.
int decimalDigitValue(std::uint32_t codePoint);
// A number written in decimal digits of any script, as ASCII digits without leading zeros ("0" for
// zero), however many digits it has; characters that are no decimal digit are skipped.
std::string asciiDecimal(std::string_view digits);
// Compares two numbers in the form asciiDecimal gives by value: negative, zero or positive.
int compareDecimal(std::string_view a, std::string_view b);

}  // namespace veltora::text
