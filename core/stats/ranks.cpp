/*
 * Ranks elements from 1 upwards, ties sharing the average of their positions, and derives the area
 * under the ROC curve from such ranks. Both rankings sort indices, walk the sorted order one tie
 * group at a time and write each rank back at the element's original index.
 */
#include "core/stats/ranks.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <numeric>

namespace veltora::stats {

// `less` receives element indices, not sorted positions, and must be a strict weak ordering. After
// sorting, "not less" from the group's first element is enough to mean a tie.
std::vector<double> averageRanks(std::size_t count, const std::function<bool(std::size_t, std::size_t)>& less) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<double> ranks(count);
  for (std::size_t start = 0; start < count;) {
    std::size_t end = start + 1;
    while (end < count && !less(order[start], order[end])) ++end;
    // Positions start … end − 1 hold ranks start + 1 … end; their average is (start + 1 + end) / 2.
    const double rank = (static_cast<double>(start) + 1 + static_cast<double>(end)) / 2;
    for (std::size_t k = start; k < end; ++k) ranks[order[k]] = rank;
    start = end;
  }
  return ranks;
}

// Numbers are compared directly rather than through a callable: the propensity scores rank
// hundreds of thousands of values.
std::vector<double> averageRanks(std::span<const double> values) {
  // No value may be NaN, which would break the ordering the sort relies on. The values 10, 20, 20,
  // 30 get ranks 1, 2.5, 2.5, 4.
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  for (size_t start = 0; start < order.size();) {
    size_t end = start + 1;
    while (end < order.size() && !(values[order[start]] < values[order[end]])) ++end;
    const double mean = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2.0;
    for (size_t i = start; i < end; ++i) ranks[order[i]] = mean;
    start = end;
  }
  return ranks;
}

double rocAuc(std::span<const double> scores, std::span<const uint8_t> positive) {
  assert(scores.size() == positive.size());
  const std::vector<double> ranks = averageRanks(scores);
  double positives = 0, rankSum = 0;
  for (size_t i = 0; i < ranks.size(); ++i) {
    if (positive[i]) {
      positives += 1;
      rankSum += ranks[i];
    }
  }
  const double negatives = static_cast<double>(ranks.size()) - positives;
  if (positives == 0 || negatives == 0) return std::numeric_limits<double>::quiet_NaN();
  // Subtracting the least rank sum the positives could have leaves the number of positive-negative
  // pairs in which the positive scores higher, ties counting half. Scores 0.1, 0.4, 0.4, 0.8 with
  // the last two positive: 6.5 − 3 = 3.5 of 4 pairs, so 0.875.
  const double u = rankSum - positives * (positives + 1) / 2.0;
  return u / (positives * negatives);
}

}  // namespace veltora::stats
