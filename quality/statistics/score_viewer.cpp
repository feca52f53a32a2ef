/*
 * Sorts row positions instead of the rows themselves, so that the caller can move its own items
 * into that order.
 */
#include "quality/statistics/score_viewer.h"

#include <algorithm>

namespace veltora::quality {

std::vector<size_t> headingSortOrder(const std::vector<std::pair<std::string, std::string>>& rows, bool reverse) {
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&rows, reverse](size_t a, size_t b) {
    // Swapping the operands keeps the comparison strict for equal pairs, which std::stable_sort
    // requires; negating it would not.
    return reverse ? rows[b] < rows[a] : rows[a] < rows[b];
  });
  return order;
}

}  // namespace veltora::quality
