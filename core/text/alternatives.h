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
#include <cstdint>
#include <limits>
#include <optional>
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

  // The alternatives at fault on a text on which contains() hit a limit or spent its budget:
  // indices first to last (inclusive) in the list.
  struct Culprit {
    std::size_t first = 0;
    std::size_t last = 0;
    bool alone = false;  // one value that hits a limit by itself (first == last)
  };
  // Within the first part of the joined pattern that hits the match limit on `text` by itself
  // (where contains() stops): its values halved while one half still hits the limit alone; of the
  // run left, the first value that hits it by itself (with the options in force where it stands,
  // and without PCRE2's start-up checks, which give some costly values up at once when alone but
  // not when joined), else the run. When no part hits the limit (the time of the whole run ran out), the same under
  // limits a tenth, a hundredth, … as large, down to kLowestCulpritLimit steps; then the whole
  // list. Decided by the match limits alone, never by time, so the answer is the same every run.
  Culprit culprit(std::string_view text) const;
  // The values of `culprit` as a message names them, `noun` being what the list calls its values:
  // "值“X”" for one value alone, else "第 A–B 个值（从“X”到“Y”）合在一起", positions counted from 1
  // at alternative `firstListed` (the alternatives before it are the caller's own, never named), or
  // `places[i]` for alternative i when the caller's list holds values this one leaves out. Values are
  // cut by text::boundedExcerpt.
  std::string describeCulprit(const Culprit& culprit, std::string_view noun, std::size_t firstListed = 0,
                              const std::vector<std::size_t>& places = {}) const;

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
  // culprit() under `limits`; nullopt when no part hits them on `text`.
  std::optional<Culprit> culpritUnder(std::string_view text, const RegexLimits& limits) const;
  static constexpr std::uint32_t kLowestCulpritLimit = 10'000;
  void compileUnits(std::size_t firstUnit, std::size_t endUnit);
  [[noreturn]] void refuse(const RegexSyntaxError& failure, std::size_t begin, std::size_t end,
                           const std::vector<std::size_t>& offsets) const;

  std::vector<std::string> alternatives_;
  std::vector<std::string> options_;  // per alternative: "(?…)" setting the options in force at its start
  std::vector<std::size_t> units_;    // first alternative of each unit: the list splits only there
  std::vector<Part> parts_;
};

}  // namespace veltora::text
