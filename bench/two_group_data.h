// The events of the two-group benchmarks: 10,000 rows "事件", "A频次", "B频次" with frequencies
// spread from 0 to several hundred (small ones common, so Fisher's test and the corrections meet
// small expected counts), never 0 for both objects; the bases are 200,000 and 300,000.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/table/table.h"

namespace veltora::bench {

inline constexpr std::size_t kEventRows = 10'000;
inline constexpr int64_t kBaseA = 200'000, kBaseB = 300'000;

table::Table makeEventTable(std::size_t rows = kEventRows, uint64_t seed = 20261217);

}  // namespace veltora::bench
