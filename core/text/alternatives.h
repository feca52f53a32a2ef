// A list of patterns joined into one: "a0|a1|…|an", compiled as PCRE2 compiles the joined text,
// also when that text is larger than PCRE2 compiles. Only then is the list split, at the places
// where one alternative ends at the pattern's top level, into parts that each begin with the
// options in force where they begin ((?i), (?x), (?s), (?m), (?-i) … of earlier alternatives hold
// for the later ones); a text matches when any part finds a match, which is what the one pattern
// finds. A list the one pattern refuses for any other reason than its size is refused at once,
// naming the value at which it fails: a value that is no pattern by itself, or the value at which
// joining fails (a group name given twice, a parenthesis or class spanning values, a reference to
// another value's group). Every place that joins values of a list into one pattern goes through
// here.
//
// Thread-safety: an immutable value once built; any number of threads may match at once.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"

namespace veltora::text {

class Alternatives {
 public:
  // `partLimit` caps the alternatives of one part (tests split small lists with it). Throws
  // veltora::Error naming the value at fault when the list cannot be one pattern.
  explicit Alternatives(std::vector<std::string> alternatives,
                        std::size_t partLimit = std::numeric_limits<std::size_t>::max());

  // True when the joined pattern finds a match in `text`. Throws RegexLimitError like
  // Regex::contains; all parts match under `budget`.
  bool contains(std::string_view text, const RegexBudget* budget = nullptr) const;
  std::size_t partCount() const { return parts_.size(); }
  const std::vector<std::string>& alternatives() const { return alternatives_; }

  // For a text on which contains() hit a limit or spent its budget: the index of the alternative
  // at fault, the first one that hits a limit on `text` by itself (with the options in force where
  // it stands), else the one that takes longest on it.
  std::size_t culprit(std::string_view text) const;

  // Per alternative of `alternatives` joined as above: whether it matches exactly its own text and
  // nothing else, wherever it stands — it holds no character with a meaning in patterns, starts at
  // the top level (in no group opened by an earlier value) and no option is in force there. The
  // list without those alternatives finds every other match the whole list finds, and refuses what
  // the whole list refuses: plain text changes neither groups, options nor their numbers. Does not
  // compile anything.
  static std::vector<bool> plainTexts(const std::vector<std::string>& alternatives);

 private:
  struct Part {
    Regex regex;
    std::size_t begin = 0;  // first alternative
    std::size_t end = 0;    // one past the last
  };
  // The text of alternatives [begin, end) joined, behind the options in force at `begin`, and the
  // byte offset of each alternative in it.
  std::string joined(std::size_t begin, std::size_t end, std::vector<std::size_t>* offsets) const;
  void compileUnits(std::size_t firstUnit, std::size_t endUnit);
  [[noreturn]] void refuse(const RegexSyntaxError& failure, std::size_t begin, std::size_t end,
                           const std::vector<std::size_t>& offsets) const;

  std::vector<std::string> alternatives_;
  std::vector<std::string> options_;  // per alternative: "(?…)" setting the options in force at its start
  std::vector<std::size_t> units_;    // first alternative of each unit: the list splits only there
  std::vector<Part> parts_;
};

}  // namespace veltora::text
