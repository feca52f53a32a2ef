// Numeric constants every layer shares.
#pragma once

#include <limits>

namespace veltora {

// Not a number: a missing value in a float column, or a statistic that is not defined.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace veltora
