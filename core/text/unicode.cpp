/*
 * Reads UTF-8 one code point at a time and builds stripping, padding, case mapping, replacing and
 * decimal helpers on that step. decodeUtf8 moves the caller's offset past what it read; a
 * malformed sequence yields U+FFFD and moves one byte, so scanning loops always advance and can
 * resume at the next byte. Stripping returns views into the caller's text, while the mapping,
 * padding and replacing functions build new strings. Case mapping of non-ASCII text goes through
 * UTF-16 and ICU.
 */
#include "core/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cassert>
#include <new>
#include <vector>

#include "core/platform/encoding.h"

namespace veltora::text {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isAscii(std::string_view text) {
  for (const char character : text) {
    if (static_cast<unsigned char>(character) >= 0x80) return false;
  }
  return true;
}

// Offset of the code point that ends at `end` (end > 0).
std::size_t previousStart(std::string_view text, std::size_t end) {
  // A well-formed sequence is at most 4 bytes; try the longest candidate first, so a stray
  // continuation byte falls back to being one character of its own.
  for (std::size_t length = std::min<std::size_t>(4, end); length >= 2; --length) {
    std::size_t start = end - length;
    std::size_t probe = start;
    // The comma expression decodes first, moving `probe`, and then requires the sequence to stop
    // exactly at `end`. For "aé" with end 3, length 3 starts at "a" and stops at 1, so it is
    // rejected; length 2 starts at 1, stops at 3 and is taken.
    if (!isContinuation(static_cast<unsigned char>(text[start])) &&
        (decodeUtf8(text, probe), probe == end)) {
      return start;
    }
  }
  // No longer sequence ends here, so the last byte stands alone: an ASCII character or a malformed
  // byte.
  return end - 1;
}

bool inSet(std::uint32_t codePoint, const std::vector<std::uint32_t>& set) {
  for (const std::uint32_t member : set) {
    if (member == codePoint) return true;
  }
  return false;
}

std::vector<std::uint32_t> codePoints(std::string_view text) {
  std::vector<std::uint32_t> result;
  for (std::size_t offset = 0; offset < text.size();) result.push_back(decodeUtf8(text, offset));
  return result;
}

template <typename IsStripped>
std::string_view stripLeft(std::string_view text, IsStripped isStripped) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // Decoding moves a copy of the offset, so the first character that must stay is not skipped.
    std::size_t next = offset;
    if (!isStripped(decodeUtf8(text, next))) break;
    offset = next;
  }
  return text.substr(offset);
}

template <typename IsStripped>
std::string_view stripRight(std::string_view text, IsStripped isStripped) {
  std::size_t end = text.size();
  while (end > 0) {
    // Walks backwards by whole characters; cutting byte by byte could leave half a multi-byte
    // character at the end.
    const std::size_t start = previousStart(text, end);
    std::size_t probe = start;
    if (!isStripped(decodeUtf8(text, probe))) break;
    end = start;
  }
  return text.substr(0, end);
}

enum class Case { kLower, kUpper };

std::string mapCase(std::string_view text, Case which) {
  // Besides being quicker, this path takes the empty text, so the ICU calls below always have
  // input.
  if (isAscii(text)) return which == Case::kLower ? asciiLower(text) : asciiUpper(text);
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-8 sequence never needs more UTF-16 units than it has bytes (four bytes become two
  // units), so this buffer always suffices. Malformed input becomes U+FFFD here, which means the
  // mapped result does not keep such bytes.
  std::vector<UChar> source(text.size() + 1);
  int32_t sourceLength = 0;
  u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &sourceLength,
                       text.data(), static_cast<int32_t>(text.size()), kReplacement, nullptr,
                       &status);
  if (U_FAILURE(status)) throw std::bad_alloc();

  // Full case mapping may lengthen the text (ß -> SS); grow once if the first guess is short.
  std::vector<UChar> mapped(static_cast<std::size_t>(sourceLength) + 16);
  int32_t mappedLength = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions return at once when handed a failed status, so it must be cleared before the
    // second attempt.
    status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root locale, so results do not depend on the machine's
    // language settings, such as the Turkish rules for i. On overflow the return value is the full
    // length needed, which sizes the retry.
    mappedLength =
        which == Case::kLower
            ? u_strToLower(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(),
                           sourceLength, "", &status)
            : u_strToUpper(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(),
                           sourceLength, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    mapped.resize(static_cast<std::size_t>(mappedLength) + 1);
  }
  if (U_FAILURE(status)) throw std::bad_alloc();

  // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
  // units, so the conversion cannot overflow. The surplus is cut off below.
  std::string result(static_cast<std::size_t>(mappedLength) * 3, '\0');
  int32_t resultLength = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &resultLength, mapped.data(),
              mappedLength, &status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  result.resize(static_cast<std::size_t>(resultLength));
  return result;
}

}  // namespace

// `offset` must lie inside the text. On success it moves by the sequence length; on any failure it
// moves by one byte, so the bytes after a bad lead are examined again on their own.
std::uint32_t decodeUtf8(std::string_view text, std::size_t& offset) {
  assert(offset < text.size());
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(offset);
  if (lead < 0x80) {
    ++offset;
    return lead;
  }
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  std::uint32_t minimum = 0;
  // Leads C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so they
  // fall to the last branch together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07u, minimum = 0x10000;
  } else {
    ++offset;
    return kReplacement;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (offset + length > text.size()) {
    ++offset;
    return kReplacement;
  }
  for (std::size_t index = 1; index < length; ++index) {
    const unsigned char next = byte(offset + index);
    if (!isContinuation(next)) {
      ++offset;
      return kReplacement;
    }
    // Each continuation byte adds six bits. E4 BD A0 starts as 0x4, becomes 0x13D and ends as
    // 0x4F60.
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  // Rejects what the lead byte alone cannot: overlong forms (E0 80 80 gives 0, below 0x800),
  // surrogates (ED A0 80 gives 0xD800) and values past the last code point (F4 90 80 80 gives
  // 0x110000).
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++offset;
    return kReplacement;
  }
  offset += length;
  return codePoint;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) { platform::appendUtf8(out, codePoint); }

bool isValidUtf8(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    if (decodeUtf8(text, offset) == kReplacement) {
      // U+FFFD written out (EF BF BD) is valid; a replacement for a bad byte moves one byte only.
      if (offset - start != 3) return false;
    }
  }
  return true;
}

std::size_t codePointLength(std::string_view text) {
  std::size_t count = 0;
  // A malformed byte counts as one character, in step with decodeUtf8.
  for (std::size_t offset = 0; offset < text.size(); ++count) decodeUtf8(text, offset);
  return count;
}

// Width is counted in code points, not bytes or display columns; text already long enough is
// returned whole, never cut.
std::string padLeft(const std::string& text, std::size_t width) {
  const std::size_t length = codePointLength(text);
  return length >= width ? text : std::string(width - length, ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
  const std::size_t length = codePointLength(text);
  return length >= width ? text : text + std::string(width - length, ' ');
}

// Beyond the usual blanks this accepts the separators 0x1C to 0x1F, the no-break space and the
// ideographic space. Zero-width space U+200B lies just outside the last range and is not stripped.
bool isPySpace(std::uint32_t codePoint) {
  if (codePoint <= 0x20) {
    return (codePoint >= 0x09 && codePoint <= 0x0D) || (codePoint >= 0x1C && codePoint <= 0x20);
  }
  if (codePoint < 0x85) return false;
  switch (codePoint) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return codePoint >= 0x2000 && codePoint <= 0x200A;
  }
}

std::string_view strip(std::string_view text) { return rstrip(lstrip(text)); }
std::string_view lstrip(std::string_view text) { return stripLeft(text, isPySpace); }
std::string_view rstrip(std::string_view text) { return stripRight(text, isPySpace); }

// `chars` is a set of code points, not a prefix or suffix: stripping "ab" from "abcba" leaves "c".
std::string_view strip(std::string_view text, std::string_view chars) {
  return rstrip(lstrip(text, chars), chars);
}
std::string_view lstrip(std::string_view text, std::string_view chars) {
  const std::vector<std::uint32_t> set = codePoints(chars);
  return stripLeft(text, [&](std::uint32_t codePoint) { return inSet(codePoint, set); });
}
std::string_view rstrip(std::string_view text, std::string_view chars) {
  const std::vector<std::uint32_t> set = codePoints(chars);
  return stripRight(text, [&](std::uint32_t codePoint) { return inSet(codePoint, set); });
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  // An empty `from` matches before every character and at the end, so "ab" with "-" gives "-a-b-".
  // It needs its own loop because the search below would never move past an empty match.
  if (from.empty()) {
    result.reserve(text.size() + (text.size() + 1) * to.size());
    for (std::size_t offset = 0; offset < text.size();) {
      result.append(to);
      const std::size_t start = offset;
      decodeUtf8(text, offset);
      result.append(text, start, offset - start);
    }
    result.append(to);
    return result;
  }
  std::size_t copied = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, copied)) {
    result.append(text, copied, found - copied);
    result.append(to);
    // The search resumes after the match in the source text, so inserted text is never searched
    // again and matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
    copied = found + from.size();
  }
  result.append(text, copied);
  return result;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string lower(std::string_view text) { return mapCase(text, Case::kLower); }
std::string upper(std::string_view text) { return mapCase(text, Case::kUpper); }

std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& character : result) {
    // Bytes of multi-byte characters lie outside A to Z, so UTF-8 text passes through intact and
    // the length never changes.
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return result;
}

std::string asciiUpper(std::string_view text) {
  std::string result(text);
  for (char& character : result) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  return result;
}

int decimalDigitValue(std::uint32_t codePoint) {
  // ASCII digits are answered without asking ICU; other scripts' decimal digits, such as
  // full-width ones, give 0 to 9, and anything else gives -1.
  if (codePoint >= '0' && codePoint <= '9') return static_cast<int>(codePoint - '0');
  if (u_charType(static_cast<UChar32>(codePoint)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(codePoint));
}

std::string asciiDecimal(std::string_view digits) {
  std::string out;
  std::size_t offset = 0;
  while (offset < digits.size()) {
    const int digit = decimalDigitValue(decodeUtf8(digits, offset));
    // Skips non-digits and leading zeros: "007" becomes "7" and "1,050" becomes "1050". With
    // nothing left, the result is "0".
    if (digit < 0 || (out.empty() && digit == 0)) continue;
    out += static_cast<char>('0' + digit);
  }
  return out.empty() ? "0" : out;
}

int compareDecimal(std::string_view a, std::string_view b) {
  // Expects plain ASCII digits without leading zeros, the form asciiDecimal produces. The longer
  // number is then the larger ("99" is below "100"), and equal lengths compare digit by digit, so
  // numbers of any size work without overflow. Only the sign of the result has meaning.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

std::string boxList(const std::vector<std::string>& items, std::string_view separator) {
  const bool whole = items.size() <= kBoxListLines;
  std::string out;
  // A list of up to kBoxListLines items is written in full with the caller's separator. A longer
  // one shows its first kBoxListShown items, joined by "、" instead, followed by the total count.
  for (std::size_t i = 0; i < items.size() && (whole || i < kBoxListShown); ++i) {
    if (i > 0) out += whole ? separator : std::string_view("、");
    out += items[i];
  }
  if (!whole) out += "等 " + std::to_string(items.size()) + " 个";
  return out;
}

}  // namespace veltora::text
