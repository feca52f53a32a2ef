// Whether a real stands for a whole number that int64 holds: the one test for every place that
// takes a whole real as an integer (keys that make 3 and 3.0 one value, readers that keep a whole
// decimal as a whole number, conversions to integers). The bounds are exact, −2^63 ≤ v < 2^63: both
// are powers of two, so the comparisons lose nothing, while a rounded bound such as 9.2e18 would
// leave the whole reals just below 2^63 apart from the integers they equal.
#pragma once

#include <cmath>

namespace veltora::table {

// −2^63 ≤ v < 2^63 (false for NaN); static_cast<int64_t> is defined for a value truncated within.
inline bool inInt64Range(double v) { return v >= -0x1p63 && v < 0x1p63; }

// A whole number within int64's range (false for fractions, infinities and NaN).
inline bool isWholeInt64(double v) { return std::trunc(v) == v && inInt64Range(v); }

}  // namespace veltora::table
