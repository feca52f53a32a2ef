// Numeric constants and number texts every layer shares.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace veltora {

// Not a number: a missing value in a float column, or a statistic that is not defined.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

namespace platform {

// A whole number with a comma between groups of three digits: "1,560", "60,000", "999". The one
// way a count is written in what users read (text::groupedDigits is this for the layers above).
inline std::string groupedDigits(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace platform

}  // namespace veltora
