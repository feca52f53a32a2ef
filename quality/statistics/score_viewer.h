// The score viewer's heading sort as data: the order of (cell text, item identifier) pairs, both
// compared as plain strings byte by byte, ascending or descending. Any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veltora::quality {

// Positions of `rows` (text, identifier) in sorted order.
std::vector<size_t> headingSortOrder(const std::vector<std::pair<std::string, std::string>>& rows, bool reverse);

}  // namespace veltora::quality
