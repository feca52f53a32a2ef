/*
 * Draws two log-uniform frequencies per event from one seeded generator and returns them with
 * numbered event names as a three-column table.
 */
#include "bench/two_group_data.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace veltora::bench {

table::Table makeEventTable(std::size_t rows, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> spread(0.0, std::log(800.0));
  // The exponential lies from 1 to under 800, half of it below about 28; floor and minus one give
  // 0 to 798.
  const auto frequency = [&] { return static_cast<int64_t>(std::floor(std::exp(spread(random)))) - 1; };
  std::vector<std::string> names;
  std::vector<int64_t> a, b;
  for (std::size_t row = 0; row < rows; ++row) {
    names.push_back("事件" + std::to_string(row));
    int64_t first = frequency(), second = frequency();
    if (first == 0 && second == 0) first = 1;
    a.push_back(first);
    b.push_back(second);
  }
  table::Table t;
  t.append("事件", table::Column::texts(names));
  t.append("A频次", table::Column::int64s(std::move(a)));
  t.append("B频次", table::Column::int64s(std::move(b)));
  return t;
}

}  // namespace veltora::bench
