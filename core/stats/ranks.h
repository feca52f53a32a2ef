// Rank statistics: ranks of pooled values, 1 to N in ascending order, tied values sharing the average
// of the ranks they span; the area under the ROC curve. Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace veltora::stats {

// The rank of each of `count` values, which `less(i, j)` orders (a strict weak order); two values
// neither of which is less than the other are tied. Whatever `less` throws passes through.
std::vector<double> averageRanks(std::size_t count, const std::function<bool(std::size_t, std::size_t)>& less);
// The same for numbers. NaN values are ranked like any other (callers leave them out first).
std::vector<double> averageRanks(std::span<const double> values);

// The area under the ROC curve of `scores` against the classes `positive` (non-zero = positive),
// computed as the Mann–Whitney statistic on the pooled ranks: the share of (positive, negative)
// pairs in which the positive row has the higher score, ties counting one half. NaN when either
// class is empty. Both spans have the same length.
double rocAuc(std::span<const double> scores, std::span<const uint8_t> positive);

}  // namespace veltora::stats
