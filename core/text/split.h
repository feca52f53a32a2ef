// Cutting a multi-value cell into its parts, the rule every table helper that splits shares (the
// split into rows, indicator columns, the count after splitting): a separator of exactly one
// character (one code point, "；" included) is matched literally; a separator of any other length
// is a regular expression, and each of its matches is a cut point. This is the rule of the source
// tool's `str.split` when it is not told which of the two to use.
//
// Parts stay exactly as cut: nothing is trimmed and empty parts are kept ("a;;b" at ";" gives "a",
// "", "b"; "a;" gives "a", ""). A text without the separator is one part. An empty text is one
// empty part under a literal separator or a pattern that cannot match the empty text.
//
// Separators that match the empty text follow the regular-expression split of the source tool
// (see Regex::split): the empty separator cuts between every two characters and at both ends ("ab"
// gives "", "a", "b", ""), and so does any pattern at the places where it matches nothing (";*" on
// "a;b" gives "", "a", "", "b", ""). An empty text then has two empty parts, as there.
//
// Patterns are compiled once and kept in the pattern cache; the function is thread-safe.
// Throws veltora::Error when the separator is not valid UTF-8 or is an invalid pattern (the
// message names it), and when a match hits the regular-expression limits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltora::text {

std::vector<std::string> splitParts(std::string_view text, std::string_view separator);

}  // namespace veltora::text
