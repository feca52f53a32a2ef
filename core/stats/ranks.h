// Ranks of pooled values: 1 to N in ascending order, tied values sharing the average of the ranks
// they span. Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace veltora::stats {

// The rank of each of `count` values, which `less(i, j)` orders (a strict weak order); two values
// neither of which is less than the other are tied. Whatever `less` throws passes through.
std::vector<double> averageRanks(std::size_t count, const std::function<bool(std::size_t, std::size_t)>& less);
// The same for numbers (NaN must not occur).
std::vector<double> averageRanks(std::span<const double> values);

}  // namespace veltora::stats
