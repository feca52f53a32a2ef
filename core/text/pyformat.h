// Number texts as the source tool's language writes them, which is what users see in every grid,
// export and literal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltora::text {

// The shortest text that reads back as the same double, written the way Python's repr() writes a
// float: "3.0", "0.1", "1e-05", "1.5e+16", "inf", "-inf", "nan", "-0.0". Plain notation is used
// while the decimal exponent lies in [-4, 16); otherwise scientific with a sign and at least two
// exponent digits.
std::string floatRepr(double value);
// floatRepr(value).size(), without making the text.
std::size_t floatReprLength(double value);

// A whole number with a comma between groups of three digits, as Python's format(value, ","):
// "1,560", "20,000", "-1,000", "999".
std::string groupedDigits(long long value);
std::string groupedDigits(std::uint64_t value);

}  // namespace veltora::text
