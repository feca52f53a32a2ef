// Rank statistics. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veltora::stats {

// Ranks 1..n of `values` in ascending order, tied values sharing the mean of their ranks. NaN values
// are ranked like any other (callers leave them out first).
std::vector<double> averageRanks(std::span<const double> values);

// The area under the ROC curve of `scores` against the classes `positive` (non-zero = positive),
// computed as the Mann–Whitney statistic on the pooled ranks: the share of (positive, negative)
// pairs in which the positive row has the higher score, ties counting one half. NaN when either
// class is empty. Both spans have the same length.
double rocAuc(std::span<const double> scores, std::span<const uint8_t> positive);

}  // namespace veltora::stats
