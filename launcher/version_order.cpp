#include "launcher/version_order.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/platform/error.h"
#include "core/text/excerpt.h"

namespace veltora::launcher {

namespace {

// One segment of a local label: numbers sort after words.
using LocalSegment = std::variant<std::string, std::uint64_t>;

struct Parsed {
  std::uint64_t epoch = 0;
  std::vector<std::uint64_t> release;
  // Pre-release: 0 = a, 1 = b, 2 = rc.
  std::optional<std::pair<int, std::uint64_t>> pre;
  std::optional<std::uint64_t> post;
  std::optional<std::uint64_t> dev;
  std::optional<std::vector<LocalSegment>> local;
};

std::string lowerTrimmed(const std::string& text) {
  auto first = std::find_if_not(text.begin(), text.end(),
                                [](unsigned char c) { return std::isspace(c); });
  auto last = std::find_if_not(text.rbegin(), text.rend(),
                               [](unsigned char c) { return std::isspace(c); }).base();
  std::string result = first < last ? std::string(first, last) : std::string();
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Thrown for a number too long to hold; the text is then no version.
struct NumberTooLong {};

std::uint64_t number(std::string_view digits) {
  if (digits.empty()) return 0;
  if (digits.size() > 18) throw NumberTooLong{};
  std::uint64_t value = 0;
  for (char digit : digits) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  return value;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == '-' || c == '_' || c == '.'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); }

// A left-to-right reader over the lowered text. Every step either consumes what it recognises or
// leaves the position where it was, so the whole read is one pass with a bounded look-ahead.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
    return false;
  }
  bool takeSeparator() {
    if (pos_ < text_.size() && isSeparator(text_[pos_])) return ++pos_, true;
    return false;
  }
  std::string_view digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // The first of `words` (listed longest first where one begins another) at the position, taken.
  std::optional<std::string_view> word(std::initializer_list<std::string_view> words) {
    for (std::string_view candidate : words) {
      if (text_.substr(pos_, candidate.size()) == candidate) {
        pos_ += candidate.size();
        return candidate;
      }
    }
    return std::nullopt;
  }
  // An optional separator followed by one of `words`; nothing is taken when no word follows.
  std::optional<std::string_view> separatedWord(std::initializer_list<std::string_view> words) {
    const std::size_t start = pos_;
    takeSeparator();
    if (auto found = word(words)) return found;
    pos_ = start;
    return std::nullopt;
  }
  // The number after a word: an optional separator and optional digits (none reads as 0). A
  // separator without digits is still taken, as part of the word's spelling.
  std::uint64_t wordNumber() {
    takeSeparator();
    return number(digits());
  }
  std::size_t position() const { return pos_; }
  void rewind(std::size_t position) { pos_ = position; }
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The local label after "+": runs of letters and digits joined by single separators.
std::optional<std::vector<LocalSegment>> localLabel(std::string_view label) {
  std::vector<LocalSegment> segments;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = begin;
    while (end < label.size() && isAlnum(label[end])) ++end;
    const std::string_view segment = label.substr(begin, end - begin);
    if (segment.empty()) return std::nullopt;
    if (std::all_of(segment.begin(), segment.end(), isDigit)) segments.emplace_back(number(segment));
    else segments.emplace_back(std::string(segment));
    if (end == label.size()) return segments;
    if (!isSeparator(label[end])) return std::nullopt;
    begin = end + 1;
  }
}

// Reads [v][epoch!]release[pre][post][dev][+local]. Where a spelling could be read two ways the
// longer word wins ("alpha" over "a", "rev" over "r"), which is the only reading that can finish.
std::optional<Parsed> parseDigits(const std::string& raw);

// The version a text spells, or nullopt when it is none (numbers of more than 18 digits included).
std::optional<Parsed> parse(const std::string& raw) {
  try {
    return parseDigits(raw);
  } catch (const NumberTooLong&) {
    return std::nullopt;
  }
}

std::optional<Parsed> parseDigits(const std::string& raw) {
  const std::string text = lowerTrimmed(raw);
  Reader reader(text);
  Parsed version;
  reader.take('v');

  std::string_view first = reader.digits();
  if (first.empty()) return std::nullopt;
  if (reader.take('!')) {
    version.epoch = number(first);
    first = reader.digits();
    if (first.empty()) return std::nullopt;
  }
  version.release.push_back(number(first));
  while (true) {
    const std::size_t mark = reader.position();
    if (!reader.take('.')) break;
    const std::string_view next = reader.digits();
    if (next.empty()) {
      reader.rewind(mark);
      break;
    }
    version.release.push_back(number(next));
  }

  if (auto letter = reader.separatedWord({"alpha", "beta", "preview", "pre", "rc", "a", "b", "c"})) {
    int kind = 2;
    if (*letter == "a" || *letter == "alpha") kind = 0;
    else if (*letter == "b" || *letter == "beta") kind = 1;
    version.pre = std::make_pair(kind, reader.wordNumber());
  }

  {
    const std::size_t mark = reader.position();
    if (reader.take('-')) {
      const std::string_view digits = reader.digits();
      if (!digits.empty()) version.post = number(digits);
      else reader.rewind(mark);
    }
    if (!version.post && reader.separatedWord({"post", "rev", "r"})) version.post = reader.wordNumber();
  }

  if (reader.separatedWord({"dev"})) version.dev = reader.wordNumber();

  if (reader.take('+')) {
    version.local = localLabel(reader.rest());
    if (!version.local) return std::nullopt;
    return version;
  }
  if (!reader.atEnd()) return std::nullopt;
  return version;
}

Parsed parseOrThrow(const std::string& text) {
  auto parsed = parse(text);
  if (!parsed) throw Error("无效的版本号: '" + text::boundedExcerpt(text) + "'");
  return *parsed;
}

template <class T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Position of the pre-release slot: a dev-only release sorts before every pre-release, a release
// without one after them.
std::pair<int, std::pair<int, std::uint64_t>> preKey(const Parsed& version) {
  if (version.pre) return {1, *version.pre};
  if (!version.post && version.dev) return {0, {0, 0}};
  return {2, {0, 0}};
}

int compareLocal(const std::vector<LocalSegment>& a, const std::vector<LocalSegment>& b) {
  for (std::size_t index = 0; index < std::min(a.size(), b.size()); ++index) {
    const bool aNumber = std::holds_alternative<std::uint64_t>(a[index]);
    const bool bNumber = std::holds_alternative<std::uint64_t>(b[index]);
    if (aNumber != bNumber) return aNumber ? 1 : -1;
    int result = aNumber ? compareValues(std::get<std::uint64_t>(a[index]),
                                         std::get<std::uint64_t>(b[index]))
                         : compareValues(std::get<std::string>(a[index]),
                                         std::get<std::string>(b[index]));
    if (result != 0) return result;
  }
  return compareValues(a.size(), b.size());
}

}  // namespace

bool isVersion(const std::string& text) { return parse(text).has_value(); }

int compareVersions(const std::string& aText, const std::string& bText) {
  Parsed a = parseOrThrow(aText);
  Parsed b = parseOrThrow(bText);
  if (int result = compareValues(a.epoch, b.epoch)) return result;
  for (std::size_t index = 0; index < std::max(a.release.size(), b.release.size()); ++index) {
    const std::uint64_t left = index < a.release.size() ? a.release[index] : 0;
    const std::uint64_t right = index < b.release.size() ? b.release[index] : 0;
    if (int result = compareValues(left, right)) return result;
  }
  if (int result = compareValues(preKey(a), preKey(b))) return result;
  // No post-release sorts before any post-release.
  if (int result = compareValues(a.post.has_value(), b.post.has_value())) return result;
  if (a.post && b.post) {
    if (int result = compareValues(*a.post, *b.post)) return result;
  }
  // No dev-release sorts after any dev-release.
  if (int result = compareValues(!a.dev.has_value(), !b.dev.has_value())) return result;
  if (a.dev && b.dev) {
    if (int result = compareValues(*a.dev, *b.dev)) return result;
  }
  if (int result = compareValues(a.local.has_value(), b.local.has_value())) return result;
  if (a.local && b.local) return compareLocal(*a.local, *b.local);
  return 0;
}

}  // namespace veltora::launcher
