// The size and seed of the panel benchmarks' prepared device table, shared by the benchmark and
// the program that writes the table for the pandas comparison.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltora::bench {

inline constexpr std::size_t kPanelRows = 300'000;
inline constexpr uint64_t kPanelSeed = 20261217;

}  // namespace veltora::bench
