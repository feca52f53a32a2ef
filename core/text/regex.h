// Regular expressions on UTF-8 text, with the semantics of the source tool's `re` module where the
// two differ from plain PCRE2: searches find a match anywhere, \d \w \s \b and case-insensitive
// matching are Unicode-aware, and empty matches in find-all, substitution and split follow the
// rules of `re` (an empty match may sit right after a non-empty one, never at the place of the
// previous empty match).
//
// Patterns are the PCRE2 dialect in UTF + UCP mode; the `re` syntax the tools use (alternation,
// classes, quantifiers, groups, (?P<name>...), (?i), \uhhhh) is accepted as is; where the two
// dialects part, PCRE2's reading holds (a{,3} is literal text, \Z also matches before a final
// line break). Every match runs under a match limit, a depth limit, a heap limit and a bounded JIT
// stack, and every call under a time budget shared by all the matches it makes (find-all,
// substitution and split match once per piece), so a pattern that backtracks without end fails
// with an error well under a second instead of hanging the program. A caller that matches many
// texts gives the whole run one RegexBudget.
//
// Thread-safety: a Regex is an immutable value; copies share the compiled pattern, and any number
// of threads may match with the same Regex at once. Regex::cached is thread-safe.
// Errors: an invalid pattern, text that is not UTF-8 and a match that hits a limit throw
// veltora::Error with a message naming the pattern and the cause.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/error.h"

namespace veltora::text {

// The error of a match that hit a limit or ran out of its budget: the pattern backtracks too much
// on that text. Its message names the pattern.
class RegexLimitError : public Error {
 public:
  using Error::Error;
};

// The error of a pattern that does not compile: the byte offset PCRE2 names, and whether the only
// fault is PCRE2's size limit (the pattern is valid but too large to compile).
class RegexSyntaxError : public Error {
 public:
  RegexSyntaxError(const std::string& message, std::size_t offset, bool tooLarge)
      : Error(message), offset_(offset), tooLarge_(tooLarge) {}
  std::size_t offset() const { return offset_; }
  bool tooLarge() const { return tooLarge_; }

 private:
  std::size_t offset_;
  bool tooLarge_;
};

// Time allowed to a series of matches: every match made with it fails with RegexLimitError once
// the allowance, counted from the budget's creation, has passed. Each single match is bounded by
// the limits besides, so a run overshoots its allowance by at most one bounded match. A budget may
// be shared by threads.
class RegexBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // The budget of one call that makes no budget of its own.
  static constexpr std::chrono::milliseconds kPerCall{500};

  // The allowance of a run that matches `texts` texts (table rows, cells): two seconds and a
  // millisecond for each text (7 s for 5,000 rows, 17 min for a million); ordinary patterns take a
  // few microseconds a cell, a list of 20,000 values about a tenth of a millisecond.
  static std::chrono::milliseconds forTexts(std::size_t texts) {
    return std::chrono::milliseconds(2000 + static_cast<std::int64_t>(texts));
  }

  explicit RegexBudget(std::chrono::milliseconds allowance = kPerCall)
      : allowance_(allowance), deadline_(Clock::now() + allowance) {}
  std::chrono::milliseconds allowance() const { return allowance_; }
  bool spent() const { return Clock::now() >= deadline_; }

 private:
  std::chrono::milliseconds allowance_;
  Clock::time_point deadline_;
};

// One successful match. Offsets are byte offsets into the subject the match was made on; the
// views returned by group() point into that subject, which the caller keeps alive.
class Match {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  struct Span {
    std::size_t begin = npos;
    std::size_t end = npos;
    bool matched() const { return begin != npos; }
  };

  Match(std::string_view subject, std::vector<Span> spans)
      : subject_(subject), spans_(std::move(spans)) {}

  std::size_t begin() const { return spans_[0].begin; }
  std::size_t end() const { return spans_[0].end; }
  // Group 0 is the whole match. A group that took no part in the match gives nullopt; an index
  // beyond the pattern's groups is a programmer error (asserted).
  std::optional<std::string_view> group(std::size_t index = 0) const;
  const Span& span(std::size_t index = 0) const;
  std::size_t groupCount() const { return spans_.size() - 1; }

 private:
  std::string_view subject_;
  std::vector<Span> spans_;
};

// Bounds on the work one match may do. matchLimit counts backtracking steps (PCRE2's own default);
// depthLimit bounds the nesting of backtracking and heapLimitKiB the memory of the backtracking
// frames. Ordinary patterns stay far below all three on the longest cells; a catastrophic pattern
// stops after well under a second.
struct RegexLimits {
  std::uint32_t matchLimit = 10'000'000;
  std::uint32_t depthLimit = 100'000;
  std::uint32_t heapLimitKiB = 64 * 1024;
};

class Regex {
 public:
  enum Flags : std::uint32_t {
    kNone = 0,
    kIgnoreCase = 1u << 0,  // `re.IGNORECASE`: Unicode simple case folding
  };

  using Limits = RegexLimits;

  // Compiles `pattern`. Throws RegexSyntaxError when the pattern is not valid UTF-8 or does not
  // compile; the message names the pattern, the offset and PCRE2's reason.
  explicit Regex(std::string_view pattern, std::uint32_t flags = kNone, Limits limits = Limits());

  // The compiled pattern from a process-wide cache of recently used patterns (the tools match the
  // same few patterns against every row). Same errors as the constructor; failures are not cached.
  static Regex cached(std::string_view pattern, std::uint32_t flags = kNone);

  const std::string& pattern() const;
  std::uint32_t flags() const;
  // Number of capturing groups.
  std::size_t groupCount() const;
  // Index of the named group, or nullopt when the pattern has no group of that name.
  std::optional<std::size_t> groupIndex(std::string_view name) const;

  // All matching functions throw veltora::Error when the subject is not valid UTF-8 and
  // RegexLimitError when a limit is hit or `budget` is spent. `from` is a byte offset at a character
  // boundary where the search starts; look-behind may still see the text before it. Without a
  // budget, a call that matches more than once makes its own of RegexBudget::kPerCall.

  // `re.search`: the first match anywhere in the subject.
  std::optional<Match> search(std::string_view subject, std::size_t from = 0,
                              const RegexBudget* budget = nullptr) const;
  // True when search() finds a match.
  bool contains(std::string_view subject, const RegexBudget* budget = nullptr) const;
  // `re.match`: a match that starts at the beginning of the subject.
  std::optional<Match> matchStart(std::string_view subject, const RegexBudget* budget = nullptr) const;
  // `re.fullmatch`: a match that covers the whole subject.
  std::optional<Match> fullMatch(std::string_view subject, const RegexBudget* budget = nullptr) const;
  // `re.finditer`: every non-overlapping match from left to right.
  std::vector<Match> findAll(std::string_view subject, const RegexBudget* budget = nullptr) const;

  // `re.sub` with a function returning the replacement as is: every match (at most `count` when
  // count > 0) is replaced by `replacement`, taken literally (no group references, no escapes).
  std::string replaceLiteral(std::string_view subject, std::string_view replacement,
                             std::size_t count = 0, const RegexBudget* budget = nullptr) const;
  // `re.sub` with a template: \1 … \99 and \g<n> \g<name> insert groups (a group that did not take
  // part inserts nothing), \n \t \r \a \b \f \v \\ and octal \0, \ooo are escapes, a backslash
  // before another non-letter stays as written. Throws veltora::Error for a reference to a group
  // the pattern lacks, a bad \g<…> and an unknown letter escape such as \d.
  std::string substitute(std::string_view subject, std::string_view replacementTemplate,
                         std::size_t count = 0, const RegexBudget* budget = nullptr) const;
  // `re.split` without the captured groups: the pieces between the matches, in order. A subject
  // without a match is one piece; a match at either end gives an empty first or last piece; a
  // pattern that matches the empty text cuts between characters ("" on "ab" gives "", "a", "b",
  // "").
  std::vector<std::string> split(std::string_view subject, const RegexBudget* budget = nullptr) const;
  // The same pieces as views into `subject`, stored in `pieces` (cleared first), so that cutting
  // many cells reuses one buffer.
  void split(std::string_view subject, std::vector<std::string_view>& pieces,
             const RegexBudget* budget = nullptr) const;

  struct Code;  // the compiled pattern; defined in regex.cpp

 private:
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

// `re.escape`: `text` with a backslash before each character that has a meaning in a pattern
// ( ) [ ] { } ? * + - | ^ $ \ . & ~ # and white space (blank, tab, line breaks, vertical tab, form
// feed), so that the result matches `text` literally. All other characters, CJK included, are
// kept as they are.
std::string escape(std::string_view text);

}  // namespace veltora::text
