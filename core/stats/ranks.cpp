#include "core/stats/ranks.h"

#include <algorithm>
#include <numeric>

namespace veltora::stats {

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

std::vector<double> averageRanks(std::span<const double> values) {
  return averageRanks(values.size(), [&](std::size_t i, std::size_t j) { return values[i] < values[j]; });
}

}  // namespace veltora::stats
