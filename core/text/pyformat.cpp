/*
 * Builds number texts from the shortest round-trip digits that std::to_chars gives. reprParts
 * splits a finite double into sign, digits and decimal exponent; floatRepr lays these out in plain
 * or scientific notation, and floatReprLength adds up the same layout without building it. Those
 * two must change together, or the lengths stop matching the texts. Whole numbers are grouped by
 * the platform helper, with the minus sign put on here.
 */
#include "core/text/pyformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/platform/numbers.h"

namespace veltora::text {

namespace {

// A finite double's shortest round-trip digits and decimal exponent: the value is
// ±d1.d2d3… × 10^exponent.
struct ReprParts {
  bool negative = false;
  char digits[24] = {};  // a double has at most 17 significant digits
  std::size_t count = 0;
  int exponent = 0;
  std::string digitText() const { return std::string(digits, count); }
};

ReprParts reprParts(double value) {
  char buffer[64];
  // With no precision given, to_chars yields the shortest digits that read back as the same value:
  // 1560.0 gives "1.56e+03". One byte is held back for the terminator.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific);
  (void)error;
  *end = '\0';  // the exponent is read up to here
  ReprParts parts;
  const char* at = buffer;
  if (*at == '-') {
    parts.negative = true;
    ++at;
  }
  for (; at < end && *at != 'e'; ++at) {
    if (*at != '.' && parts.count < sizeof parts.digits) parts.digits[parts.count++] = *at;
  }
  parts.exponent = std::atoi(at + 1);
  return parts;
}

// Plain notation while the decimal exponent lies in [-4, 16).
bool plainNotation(int exponent) { return exponent >= -4 && exponent < 16; }

}  // namespace

std::string floatRepr(double value) {
  // NaN and infinity have to leave before reprParts, since their texts hold no digits or exponent
  // to split.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const ReprParts parts = reprParts(value);
  const std::string sign = parts.negative ? "-" : "";
  const std::string digits = parts.digitText();
  const int exponent = parts.exponent;

  // The value is 0.d1d2... x 10^point.
  const int point = exponent + 1;
  if (plainNotation(exponent)) {
    std::string result;
    if (point <= 0) {
      // 0.001 has the digit "1" and exponent -3, so point is -2 and two zeros go before the digit.
      result = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      // 1500.0 has digits "15" and point 4, so two zeros fill the gap and ".0" marks it as a
      // float.
      result = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
      result = digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    }
    return sign + result;
  }

  std::string mantissa = digits.substr(0, 1);
  if (digits.size() > 1) mantissa += "." + digits.substr(1);
  const int magnitude = std::abs(exponent);
  std::string exponentText = std::to_string(magnitude);
  if (exponentText.size() < 2) exponentText = "0" + exponentText;
  return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exponentText;
}

std::size_t floatReprLength(double value) {
  if (std::isnan(value)) return 3;
  if (std::isinf(value)) return value < 0 ? 4 : 3;
  const ReprParts parts = reprParts(value);
  const std::size_t sign = parts.negative ? 1 : 0, count = parts.count;
  const int point = parts.exponent + 1;
  if (plainNotation(parts.exponent)) {
    if (point <= 0) return sign + 2 + static_cast<std::size_t>(-point) + count;
    // The digits and filling zeros together take point characters, and ".0" two more: 1500.0
    // counts 4 + 2 = 6.
    if (static_cast<std::size_t>(point) >= count) return sign + static_cast<std::size_t>(point) + 2;
    return sign + count + 1;
  }
  const std::size_t mantissa = count > 1 ? count + 1 : 1;
  const int magnitude = std::abs(parts.exponent);
  // A double's decimal exponent stays within three digits, and floatRepr pads a single digit to
  // two.
  const std::size_t exponentDigits = magnitude >= 100 ? 3 : 2;
  return sign + mantissa + 2 + exponentDigits;
}

std::string groupedDigits(std::uint64_t value) { return platform::groupedDigits(value); }

std::string groupedDigits(long long value) {
  // The magnitude taken in unsigned arithmetic, so that the smallest value has one too.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return (value < 0 ? "-" : "") + groupedDigits(magnitude);
}

}  // namespace veltora::text
