#include "core/text/pyformat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/platform/numbers.h"

namespace veltora::text {

std::string floatRepr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in scientific form: "-d.ddde±xx".
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  (void)error;
  std::string scientific(buffer, end);

  std::string sign;
  std::size_t position = 0;
  if (scientific[0] == '-') {
    sign = "-";
    position = 1;
  }
  const std::size_t exponentAt = scientific.find('e');
  std::string digits;
  for (std::size_t index = position; index < exponentAt; ++index) {
    if (scientific[index] != '.') digits += scientific[index];
  }
  const int exponent = std::atoi(scientific.c_str() + exponentAt + 1);

  // The value is 0.d1d2... x 10^point.
  const int point = exponent + 1;
  if (exponent >= -4 && exponent < 16) {
    std::string result;
    if (point <= 0) {
      result = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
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

std::string groupedDigits(std::uint64_t value) { return platform::groupedDigits(value); }

std::string groupedDigits(long long value) {
  // The magnitude taken in unsigned arithmetic, so that the smallest value has one too.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return (value < 0 ? "-" : "") + groupedDigits(magnitude);
}

}  // namespace veltora::text
