#include "core/text/excerpt.h"

#include "core/text/pyformat.h"
#include "core/text/unicode.h"

namespace veltora::text {

namespace {

// The length of the UTF-8 sequence that `lead` opens; 0 for a byte that opens none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// `text` without a sequence that its end cuts short (the start of a longer text ends anywhere).
std::string_view withoutCutCharacter(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = sequenceLength(byte);
    if (length > back) text.remove_suffix(back);
    break;
  }
  return text;
}

// A character a box shows nothing of, or worse: NUL ends a Tk text early, and the direction
// controls reorder what follows them (a name that reads backwards, an extension moved to the front).
bool dropped(std::uint32_t codePoint) {
  return codePoint == 0 || (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

std::string excerptWithin(std::string_view text, std::uint64_t wholeBytes, std::size_t maxCharacters,
                          std::size_t maxLines) {
  const std::uint64_t whole = wholeBytes != 0 ? wholeBytes : text.size();
  const bool startOnly = wholeBytes > text.size();
  if (startOnly) text = withoutCutCharacter(text);
  std::string out;
  std::size_t characters = 0;
  std::size_t lines = 1;
  std::size_t offset = 0;
  while (offset < text.size() && characters < maxCharacters) {
    const std::size_t at = offset;
    const std::uint32_t codePoint = decodeUtf8(text, offset);
    if (dropped(codePoint)) continue;
    // A line ends at "\n", at a "\r" not followed by one ("\r\n" is one break), and at the line
    // and paragraph separators; a break at the very end starts no line.
    const bool lineBreak = offset < text.size() && (codePoint == '\n' || codePoint == 0x2028 || codePoint == 0x2029 ||
                                                    (codePoint == '\r' && text[offset] != '\n'));
    if (lineBreak && ++lines > maxLines) {
      offset = at;
      if (codePoint == '\n' && at > 0 && text[at - 1] == '\r' && !out.empty() && out.back() == '\r') {
        out.pop_back();  // the break is "\r\n": the excerpt ends before both
        --offset;
      }
      break;
    }
    appendUtf8(out, codePoint);
    ++characters;
  }
  const bool cut = offset < text.size() || startOnly;
  if (cut) out += "…（共 " + groupedDigits(whole) + " 字节）";
  return out;
}

}  // namespace

std::string boundedExcerpt(std::string_view text, std::uint64_t wholeBytes) {
  return excerptWithin(text, wholeBytes, kExcerptCharacters, kExcerptLines);
}

std::string lineExcerpt(std::string_view text, std::size_t characters) {
  return excerptWithin(text, 0, characters, 1);
}

}  // namespace veltora::text
