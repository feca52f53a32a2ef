// Counting primitives of brenvo's statistics: counts of one value, of values outside a set, count
// dictionaries and the keyword test. The statistics use them as per-group aggregations; they keep no
// state and change nothing. Equality is value equality: a text never equals a number, 1 equals 1.0,
// and a missing value equals nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/table/column.h"

namespace veltora::basicstats {

// The number of cells of `x` equal to `y`.
int64_t STAT_countpx(const table::Column& x, const table::Cell& y);
// The number of cells of `x` not among `y` (a missing cell is never among them).
int64_t STAT_countnpx(const table::Column& x, const std::vector<table::Cell>& y);
// The count dictionary of `x`: each distinct non-missing value → its count, most frequent first,
// equal counts in first-seen order (a map cell).
table::Cell STAT_countx(const table::Column& x);
// The highest count of STAT_countx(x); missing when `x` holds no value.
table::Cell STAT_get_max(const table::Column& x);
// 1 when some item of `b` occurs in `a` as plain text, else no value.
std::optional<int64_t> STAT_judge_x(const std::string& a, const std::vector<std::string>& b);
// `b` given as one text: each of its characters is an item.
std::optional<int64_t> STAT_judge_x(const std::string& a, const std::string& b);

}  // namespace veltora::basicstats
