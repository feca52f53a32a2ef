// Regular expressions: the input's first byte gives the flags and the limits, then the pattern, the
// subject and a replacement template, separated by NUL bytes. Matches stay inside the subject, and
// an escaped subject matches itself.
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/text/regex.h"
#include "fuzz/fuzz_support.h"

namespace {

void checkMatch(const veltora::text::Match& match, std::string_view subject) {
  using veltora::fuzz::check;
  check(match.begin() <= match.end() && match.end() <= subject.size(), "a match lies outside its subject");
  for (size_t group = 0; group <= match.groupCount(); ++group) {
    const auto& span = match.span(group);
    check(!span.matched() || (span.begin <= span.end && span.end <= subject.size()),
          "a group lies outside its subject");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  using text::Regex;
  if (size == 0) return 0;
  const auto parts = split(bytes(data + 1, size - 1), '\0', 3);
  const std::string_view pattern = parts[0];
  const std::string_view subject = parts.size() > 1 ? parts[1] : "";
  const std::string_view replacement = parts.size() > 2 ? parts[2] : "";
  const std::uint32_t flags = data[0] & 1 ? Regex::kIgnoreCase : Regex::kNone;
  // The default limits now and then; small ones otherwise, so that the fuzzer stays fast.
  const Regex::Limits limits = data[0] & 2 ? Regex::Limits() : Regex::Limits{100'000, 1'000};

  try {
    const Regex regex(pattern, flags, limits);
    try {
      if (auto match = regex.search(subject)) checkMatch(*match, subject);
      if (auto match = regex.matchStart(subject)) checkMatch(*match, subject);
      if (auto match = regex.fullMatch(subject)) checkMatch(*match, subject);
      for (const auto& match : regex.findAll(subject)) checkMatch(match, subject);
      (void)regex.replaceLiteral(subject, replacement, data[0] >> 4);
      (void)regex.split(subject);
      (void)regex.substitute(subject, replacement);
    } catch (const Error&) {
    }
  } catch (const Error&) {
  }

  if (platform::isValidUtf8(subject)) {
    try {
      const Regex literal(text::escape(subject), flags);
      check(literal.fullMatch(subject).has_value(), "an escaped text does not match itself");
    } catch (const Error& error) {
      std::fprintf(stderr, "%s\n", error.what());
      check(false, "an escaped text is not a valid pattern");
    }
  }
  return 0;
}
