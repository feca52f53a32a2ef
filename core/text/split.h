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
// "a;b" gives "", "a", "", "b", ""). An empty text then has two empty parts, as there. Capturing
// groups in a pattern add no parts: "(；|;)" cuts exactly as "；|;" does.
//
// Thread-safety: a Separator is immutable and may be used from several threads at once;
// splitParts keeps its patterns in the shared pattern cache and is thread-safe.
// Errors: veltora::Error when the separator is not valid UTF-8 or is an invalid pattern (the
// message names it), and when a match hits the regular-expression limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"

namespace veltora::text {

// A separator prepared once for cutting many cells.
class Separator {
 public:
  explicit Separator(std::string_view separator);

  // True when the separator is one character matched literally.
  bool isLiteral() const { return !regex_.has_value(); }
  // The parts of `text` as views into it, stored in `parts` (cleared first).
  void split(std::string_view text, std::vector<std::string_view>& parts) const;
  std::vector<std::string> split(std::string_view text) const;

 private:
  std::string literal_;
  std::optional<Regex> regex_;
};

// One-off form of Separator(separator).split(text).
std::vector<std::string> splitParts(std::string_view text, std::string_view separator);

}  // namespace veltora::text
