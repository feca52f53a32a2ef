#include "core/text/alternatives.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "core/platform/error.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/platform/failure_text.h"

namespace veltora::text {

namespace {

// The options an inline setting changes, as bits.
enum : unsigned {
  kCaseless = 1u << 0,     // i
  kMultiline = 1u << 1,    // m
  kNoAutoCapture = 1u << 2,  // n
  kDotAll = 1u << 3,       // s
  kExtended = 1u << 4,     // x
  kExtendedMore = 1u << 5,  // xx
  kDupNames = 1u << 6,     // J
  kUngreedy = 1u << 7,     // U
};

// "(?…)" turning on the options of `options` from PCRE2's defaults; empty when all are off.
std::string settingOf(unsigned options) {
  if (options == 0) return {};
  std::string setting = "(?";
  if (options & kCaseless) setting += 'i';
  if (options & kMultiline) setting += 'm';
  if (options & kNoAutoCapture) setting += 'n';
  if (options & kDotAll) setting += 's';
  if (options & kExtendedMore) {
    setting += "xx";
  } else if (options & kExtended) {
    setting += 'x';
  }
  if (options & kDupNames) setting += 'J';
  if (options & kUngreedy) setting += 'U';
  return setting + ")";
}

// Applies the letters of an option setting "(?letters)" or "(?letters:" to `options`; false when
// `letters` is no option setting (then `options` is left as it was).
bool applySetting(std::string_view letters, unsigned& options) {
  unsigned result = options;
  std::size_t index = 0;
  if (!letters.empty() && letters[0] == '^') {
    result &= ~(kCaseless | kMultiline | kNoAutoCapture | kDotAll | kExtended | kExtendedMore);
    index = 1;
  }
  bool off = false;
  for (; index < letters.size(); ++index) {
    unsigned bit = 0;
    switch (letters[index]) {
      case '-':
        if (off) return false;
        off = true;
        continue;
      case 'i': bit = kCaseless; break;
      case 'm': bit = kMultiline; break;
      case 'n': bit = kNoAutoCapture; break;
      case 's': bit = kDotAll; break;
      case 'J': bit = kDupNames; break;
      case 'U': bit = kUngreedy; break;
      case 'x':
        if (index + 1 < letters.size() && letters[index + 1] == 'x') {
          bit = kExtended | kExtendedMore;
          ++index;
        } else {
          bit = off ? kExtended | kExtendedMore : kExtended;
        }
        break;
      default:
        return false;
    }
    if (off) {
      result &= ~bit;
    } else {
      result |= bit;
    }
  }
  options = result;
  return true;
}

bool isPatternSpace(char character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
         character == '\v' || character == '\f';
}

// The position after the character class that opens at `open` (the end when it never closes).
std::size_t classEnd(std::string_view pattern, std::size_t open) {
  std::size_t at = open + 1;
  if (at < pattern.size() && pattern[at] == '^') ++at;
  if (at < pattern.size() && pattern[at] == ']') ++at;  // a leading ] is literal
  while (at < pattern.size()) {
    const char character = pattern[at];
    if (character == '\\') {
      if (at + 1 < pattern.size() && pattern[at + 1] == 'Q') {
        const std::size_t end = pattern.find("\\E", at + 2);
        if (end == std::string_view::npos) return pattern.size();
        at = end + 2;
      } else {
        at += 2;
      }
    } else if (character == '[' && at + 1 < pattern.size() &&
               (pattern[at + 1] == ':' || pattern[at + 1] == '.' || pattern[at + 1] == '=')) {
      const char kind = pattern[at + 1];
      const std::size_t end = pattern.find(std::string{kind, ']'}, at + 2);
      at = end == std::string_view::npos ? at + 1 : end + 2;
    } else if (character == ']') {
      return at + 1;
    } else {
      ++at;
    }
  }
  return pattern.size();
}

// Reads `pattern` as PCRE2 does as far as the list needs: for every separator at `bars` (the "|"
// put before alternative k + 1), whether PCRE2 reads it as the top level's alternation, outside any
// group, class, comment or quoted text (`clean`), and the top level's options there.
void scanTopLevel(std::string_view pattern, const std::vector<std::size_t>& bars, std::vector<char>& clean,
                  std::vector<unsigned>& options) {
  std::vector<unsigned> stack = {0};  // the options of each open group; [0] is the top level
  std::size_t next = 0;               // the first separator not yet reached
  std::size_t at = 0;
  const auto skipTo = [&](std::size_t end) { at = end == std::string_view::npos ? pattern.size() : end; };
  while (at < pattern.size()) {
    while (next < bars.size() && bars[next] < at) ++next;  // passed inside something: not clean
    const char character = pattern[at];
    const unsigned current = stack.back();
    if (character == '\\') {
      if (at + 1 < pattern.size() && pattern[at + 1] == 'Q') {
        const std::size_t end = pattern.find("\\E", at + 2);
        skipTo(end == std::string_view::npos ? end : end + 2);
      } else {
        at += at + 1 < pattern.size() && pattern[at + 1] == 'c' ? 3 : 2;  // \c takes any character
      }
    } else if (character == '[') {
      at = classEnd(pattern, at);
    } else if ((current & kExtended) != 0 && isPatternSpace(character)) {
      ++at;
    } else if ((current & kExtended) != 0 && character == '#') {
      const std::size_t end = pattern.find('\n', at);
      skipTo(end == std::string_view::npos ? end : end + 1);
    } else if (character == '(') {
      const std::string_view rest = pattern.substr(at);
      if (rest.starts_with("(?#")) {
        const std::size_t end = pattern.find(')', at);
        skipTo(end == std::string_view::npos ? end : end + 1);
      } else if (rest.starts_with("(*") && !(rest.size() > 2 && rest[2] >= 'a' && rest[2] <= 'z')) {
        const std::size_t end = pattern.find(')', at);  // a verb, not a group
        skipTo(end == std::string_view::npos ? end : end + 1);
      } else if (rest.starts_with("(?")) {
        std::size_t end = 2;
        while (end < rest.size() && rest[end] != ')' && rest[end] != ':' && end < 40) ++end;
        unsigned changed = current;
        if (end < rest.size() && end > 2 && applySetting(rest.substr(2, end - 2), changed)) {
          if (rest[end] == ')') {
            stack.back() = changed;  // holds to the end of the enclosing group
          } else {
            stack.push_back(changed);  // (?i: … ) holds inside the group only
          }
          at += end + 1;
        } else {
          stack.push_back(current);
          at += 2;
        }
      } else {
        stack.push_back(current);
        ++at;
      }
    } else if (character == ')') {
      if (stack.size() > 1) stack.pop_back();
      ++at;
    } else if (character == '|' && stack.size() == 1 && next < bars.size() && bars[next] == at) {
      clean[next + 1] = 1;
      options[next + 1] = stack[0];
      ++next;
      ++at;
    } else {
      ++at;
    }
  }
}

// The alternatives joined with "|" (`whole`, and the place of each separator in it), and for each
// alternative whether it starts at the top level and the top level's options there.
struct TopLevel {
  std::string whole;
  std::vector<std::size_t> bars;
  std::vector<char> clean;
  std::vector<unsigned> options;
};
TopLevel readTopLevel(const std::vector<std::string>& alternatives) {
  TopLevel read;
  const std::size_t count = alternatives.size();
  read.clean.assign(count, 0);
  read.options.assign(count, 0);
  if (count == 0) return read;
  read.whole = alternatives[0];
  for (std::size_t index = 1; index < count; ++index) {
    read.bars.push_back(read.whole.size());
    read.whole.append("|").append(alternatives[index]);
  }
  read.clean[0] = 1;
  scanTopLevel(read.whole, read.bars, read.clean, read.options);
  return read;
}

// A value as a message quotes it: its first 40 characters.
std::string quotedStart(std::string_view value) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < value.size() && characters < 40; ++characters) {
    ++at;
    while (at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) ++at;
  }
  return "“" + std::string(value.substr(0, at)) + (at < value.size() ? "…" : "") + "”";
}

}  // namespace

Alternatives::Alternatives(std::vector<std::string> alternatives, std::size_t partLimit)
    : alternatives_(std::move(alternatives)) {
  const std::size_t count = alternatives_.size();
  options_.assign(count, std::string());
  if (count == 0) return;
  TopLevel read = readTopLevel(alternatives_);
  const std::string& whole = read.whole;
  const std::vector<std::size_t>& bars = read.bars;
  for (std::size_t index = 0; index < count; ++index) {
    options_[index] = settingOf(read.options[index]);
    if (read.clean[index]) units_.push_back(index);
  }
  // The one pattern when PCRE2 compiles it; a list it refuses for another reason than its size is
  // refused, also when the parts would compile.
  const std::size_t limit = std::max<std::size_t>(partLimit, 1);
  try {
    Regex one(whole);
    if (count <= limit) {
      parts_.push_back({std::move(one), 0, count});
      return;
    }
  } catch (const RegexSyntaxError& failure) {
    if (!failure.tooLarge()) {
      std::vector<std::size_t> offsets = {0};
      for (const std::size_t bar : bars) offsets.push_back(bar + 1);
      refuse(failure, 0, count, offsets);
    }
  }
  // Parts of at most partLimit alternatives (a unit that is longer stays whole).
  std::size_t first = 0;
  while (first < units_.size()) {
    std::size_t end = first + 1;
    while (end < units_.size()) {
      const std::size_t nextEnd = end + 1 < units_.size() ? units_[end + 1] : count;
      if (nextEnd - units_[first] > limit) break;
      ++end;
    }
    compileUnits(first, end);
    first = end;
  }
  // Groups are numbered across the whole pattern: a value in a later part that refers to a group or
  // to the whole pattern by number would mean another group or only its part there.
  const Regex byNumber(R"(\\(?:[1-9]|g\{?\+?[0-9])|\(\?(?:\+?[0-9]|R|\((?:\+?[0-9]|R)))");
  for (std::size_t part = 1; part < parts_.size(); ++part) {
    for (std::size_t index = parts_[part].begin; index < parts_[part].end; ++index) {
      if (byNumber.contains(alternatives_[index])) {
        throw Error("值" + quotedStart(alternatives_[index]) +
                    "按编号引用分组或整个表达式；列表太长、须分段匹配时，编号在各段中的含义与整个表达式不同，请改用命名分组或删去这个值");
      }
    }
  }
}

std::vector<bool> Alternatives::plainTexts(const std::vector<std::string>& alternatives) {
  static const std::array<bool, 256> meaningful = [] {
    std::array<bool, 256> table{};
    for (const unsigned char character : std::string_view("\\^$.[]|()?*+{}")) table[character] = true;
    return table;
  }();
  std::vector<bool> plain(alternatives.size(), false);
  const auto isText = [&](const std::string& value) {
    return !value.empty() && std::none_of(value.begin(), value.end(), [&](char character) {
      return meaningful[static_cast<unsigned char>(character)];
    });
  };
  // Without a character with a meaning anywhere, nothing opens a group, a class, a quote or an option
  // setting: every value stands at the top level with no option in force.
  if (std::all_of(alternatives.begin(), alternatives.end(),
                  [&](const std::string& value) { return value.empty() || isText(value); })) {
    for (std::size_t index = 0; index < alternatives.size(); ++index) plain[index] = isText(alternatives[index]);
    return plain;
  }
  const TopLevel read = readTopLevel(alternatives);
  for (std::size_t index = 0; index < alternatives.size(); ++index)
    plain[index] = read.clean[index] && read.options[index] == 0 && isText(alternatives[index]);
  return plain;
}

std::string Alternatives::joined(std::size_t begin, std::size_t end, std::vector<std::size_t>* offsets) const {
  std::string text = options_[begin];
  for (std::size_t index = begin; index < end; ++index) {
    if (index > begin) text += '|';
    if (offsets) offsets->push_back(text.size());
    text += alternatives_[index];
  }
  return text;
}

void Alternatives::compileUnits(std::size_t firstUnit, std::size_t endUnit) {
  const std::size_t begin = units_[firstUnit];
  const std::size_t end = endUnit < units_.size() ? units_[endUnit] : alternatives_.size();
  std::vector<std::size_t> offsets;
  const std::string text = joined(begin, end, &offsets);
  try {
    parts_.push_back({Regex(text), begin, end});
    return;
  } catch (const RegexSyntaxError& failure) {
    if (!failure.tooLarge() || endUnit - firstUnit < 2) refuse(failure, begin, end, offsets);
  }
  const std::size_t middle = firstUnit + (endUnit - firstUnit) / 2;
  compileUnits(firstUnit, middle);
  compileUnits(middle, endUnit);
}

void Alternatives::refuse(const RegexSyntaxError& failure, std::size_t begin, std::size_t end,
                          const std::vector<std::size_t>& offsets) const {
  // A value that is no pattern by itself is named first.
  for (std::size_t index = begin; index < end && end - begin > 1; ++index) {
    try {
      Regex alone(options_[index] + alternatives_[index]);
    } catch (const RegexSyntaxError& own) {
      throw Error("值" + quotedStart(alternatives_[index]) + "不是有效的正则表达式：" + platform::describeFailure(own));
    }
  }
  if (end - begin == 1) throw Error("值" + quotedStart(alternatives_[begin]) + "不是有效的正则表达式：" + platform::describeFailure(failure));
  std::size_t at = begin;
  while (at + 1 < end && offsets[at + 1 - begin] <= failure.offset()) ++at;
  throw Error("值" + quotedStart(alternatives_[at]) + "无法与前面的值合成一个正则表达式：" + platform::describeFailure(failure));
}

bool Alternatives::contains(std::string_view text, const RegexBudget* budget) const {
  for (const Part& part : parts_) {
    if (part.regex.contains(text, budget)) return true;
  }
  return false;
}

std::optional<Alternatives::Culprit> Alternatives::culpritUnder(std::string_view text,
                                                                const RegexLimits& limits) const {
  // The allowance is far beyond any bounded match: no match here ends by time.
  const RegexBudget untimed(std::chrono::hours(24));
  const auto unitEnd = [&](std::size_t unit) {
    return unit + 1 < units_.size() ? units_[unit + 1] : alternatives_.size();
  };
  // Alternatives [begin, end) joined hit a limit on the text by themselves. Within a part they are
  // tried without PCRE2's start-up checks: alone, a value such as "([\s\S]*)*Q" is given up at once
  // on a text without its last letter, while joined with any other value it backtracks; what
  // matters here is the backtracking the value itself brings.
  const auto hits = [&](std::size_t begin, std::size_t end, bool startChecks) {
    try {
      const std::string pattern = (startChecks ? "" : "(*NO_START_OPT)") + joined(begin, end, nullptr);
      (void)Regex(pattern, Regex::kNone, limits).contains(text, &untimed);
      return false;
    } catch (const RegexLimitError&) {
      return true;
    } catch (const Error&) {
      return false;  // a range that does not compile alone (it always does inside a compiled part)
    }
  };
  const auto unitsHit = [&](std::size_t firstUnit, std::size_t endUnit) {
    return hits(units_[firstUnit], unitEnd(endUnit - 1), false);
  };
  // The first part that hits a limit by itself is where the search stops (contains() goes through
  // the parts in order); its values are halved while one half still hits the limit alone, and a
  // value of the run left that hits it by itself is named alone.
  for (const Part& part : parts_) {
    if (!hits(part.begin, part.end, true)) continue;
    std::size_t firstUnit = 0;
    while (firstUnit < units_.size() && units_[firstUnit] < part.begin) ++firstUnit;
    std::size_t endUnit = firstUnit;
    while (endUnit < units_.size() && units_[endUnit] < part.end) ++endUnit;
    while (endUnit - firstUnit > 1) {
      const std::size_t middle = firstUnit + (endUnit - firstUnit) / 2;
      if (unitsHit(firstUnit, middle)) {
        endUnit = middle;
      } else if (unitsHit(middle, endUnit)) {
        firstUnit = middle;
      } else {
        break;
      }
    }
    // The run left is then narrowed from each end while it still hits the limit: the values' costs
    // add up, so a binary search finds the shortest such run.
    std::size_t low = firstUnit, high = endUnit - 1;  // the last first unit that still hits
    while (low < high) {
      const std::size_t middle = (low + high + 1) / 2;
      if (unitsHit(middle, endUnit)) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    firstUnit = low;
    low = firstUnit + 1;  // the first end that still hits
    high = endUnit;
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (unitsHit(firstUnit, middle)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    endUnit = high;
    for (std::size_t unit = firstUnit; unit < endUnit; ++unit) {
      if (endUnit - firstUnit > 1 && !unitsHit(unit, unit + 1)) continue;
      return Culprit{units_[unit], unitEnd(unit) - 1, unitEnd(unit) - units_[unit] == 1};
    }
    return Culprit{units_[firstUnit], unitEnd(endUnit - 1) - 1, false};
  }
  return std::nullopt;
}

Alternatives::Culprit Alternatives::culprit(std::string_view text) const {
  // Only the match limits decide, never the clock, so the same list and text name the same values
  // on every run. When the run's time ran out with every text under the limits, ever lower limits
  // find the values that take the most steps on this text.
  for (std::uint32_t matchLimit = RegexLimits{}.matchLimit; matchLimit >= kLowestCulpritLimit; matchLimit /= 10) {
    RegexLimits limits;
    limits.matchLimit = matchLimit;
    if (const std::optional<Culprit> found = culpritUnder(text, limits)) return *found;
  }
  return {0, alternatives_.empty() ? 0 : alternatives_.size() - 1, false};
}

std::string Alternatives::describeCulprit(const Culprit& culprit, std::string_view noun, std::size_t firstListed,
                                          const std::vector<std::size_t>& places) const {
  const std::string kind(noun);
  const auto quotedValue = [&](std::size_t index) { return "“" + boundedExcerpt(alternatives_[index]) + "”"; };
  const auto place = [&](std::size_t index) {
    return places.size() == alternatives_.size() ? places[index] : index - firstListed + 1;
  };
  if (culprit.alone && culprit.first >= firstListed) return kind + quotedValue(culprit.first);
  const std::size_t first = std::max(culprit.first, firstListed);
  const std::size_t last = std::max(culprit.last, first);
  return "第 " + groupedDigits(place(first)) + "–" + groupedDigits(place(last)) + " 个" + kind + "（从" +
         quotedValue(first) + "到" + quotedValue(last) + "）合在一起";
}

}  // namespace veltora::text
