#include "launcher/version_order.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <regex>
#include <variant>
#include <vector>

#include "core/platform/error.h"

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

std::uint64_t number(const std::string& digits) {
  if (digits.empty()) return 0;
  if (digits.size() > 18) throw Error("无效的版本号: 数字过大");
  return std::stoull(digits);
}

std::optional<Parsed> parse(const std::string& raw) {
  static const std::regex pattern(
      R"(v?(?:([0-9]+)!)?([0-9]+(?:\.[0-9]+)*))"
      R"((?:[-_.]?(a|b|c|rc|alpha|beta|pre|preview)[-_.]?([0-9]+)?)?)"
      R"((?:(?:-([0-9]+))|(?:[-_.]?(post|rev|r)[-_.]?([0-9]+)?))?)"
      R"((?:[-_.]?(dev)[-_.]?([0-9]+)?)?)"
      R"((?:\+([a-z0-9]+(?:[-_.][a-z0-9]+)*))?)",
      std::regex::ECMAScript | std::regex::optimize);
  const std::string text = lowerTrimmed(raw);
  std::smatch match;
  if (text.empty() || !std::regex_match(text, match, pattern)) return std::nullopt;

  Parsed version;
  version.epoch = number(match[1]);
  std::string release = match[2];
  std::size_t start = 0;
  while (true) {
    std::size_t dot = release.find('.', start);
    version.release.push_back(number(release.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (match[3].matched) {
    const std::string letter = match[3];
    int kind = 2;
    if (letter == "a" || letter == "alpha") kind = 0;
    else if (letter == "b" || letter == "beta") kind = 1;
    version.pre = std::make_pair(kind, number(match[4]));
  }
  if (match[5].matched) version.post = number(match[5]);
  else if (match[6].matched) version.post = number(match[7]);
  if (match[8].matched) version.dev = number(match[9]);
  if (match[10].matched) {
    std::vector<LocalSegment> segments;
    const std::string local = match[10];
    std::size_t begin = 0;
    while (begin <= local.size()) {
      std::size_t end = local.find_first_of("-_.", begin);
      std::string segment = local.substr(begin, end - begin);
      if (!segment.empty() && std::all_of(segment.begin(), segment.end(),
                                          [](unsigned char c) { return std::isdigit(c); })) {
        segments.emplace_back(number(segment));
      } else {
        segments.emplace_back(segment);
      }
      if (end == std::string::npos) break;
      begin = end + 1;
    }
    version.local = std::move(segments);
  }
  return version;
}

Parsed parseOrThrow(const std::string& text) {
  auto parsed = parse(text);
  if (!parsed) throw Error("无效的版本号: '" + text + "'");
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
