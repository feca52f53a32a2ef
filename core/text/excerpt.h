// A text from outside the program (an answer body, a model's reply, a server's error page, a
// value of the user's data) as a box or a log line may show it: a few hundred characters at most,
// cut on a character boundary, with the whole text's length named when anything was cut. Every
// place that puts such a text into a message goes through boundedExcerpt, so no box grows to the
// size of a megabyte answer and no cut ever falls inside a character.
//
// Thread-safe: plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltora::text {

// The most characters, and the most lines, of an excerpt.
inline constexpr std::size_t kExcerptCharacters = 300;
inline constexpr std::size_t kExcerptLines = 12;

// `text` when it has at most kExcerptCharacters characters and kExcerptLines lines, else its
// start up to that bound followed by "…（共 N 字节）", N being the whole text's length in bytes
// with digits grouped by three. `wholeBytes` is the whole text's length as it arrived when that
// differs from text.size() (0: text.size()): larger when `text` is only its start, whose last
// character may be cut short and is then left out; smaller when `text` was converted to UTF-8 from
// a shorter encoding. Bytes that belong to no UTF-8 character become U+FFFD. Lines end at "\n",
// "\r\n", a bare "\r", U+2028 and U+2029. NUL and the direction controls (U+202A–U+202E,
// U+2066–U+2069) are left out of what is shown: a box would end at the one and show the text after
// the others in another order than it has.
std::string boundedExcerpt(std::string_view text, std::uint64_t wholeBytes = 0);

// The same for an item of a list in a box (a name among several): at most `characters` characters
// of one line, ending before the first line break, then "…（共 N 字节）" when anything was cut.
std::string lineExcerpt(std::string_view text, std::size_t characters);

}  // namespace veltora::text
