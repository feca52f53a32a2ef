// Means, deviations and upper 95 % bounds of count distributions, and the dictionary texts the
// statistics store. Nothing here keeps state or changes its input. Missing results are NaN.
#pragma once

#include <string>

#include "core/table/table.h"

namespace veltora::basicstats {

// Over the frequency list of `df` (the counts of its distinct non-missing values), rounded to two
// decimals (the double's exact value, halves to even): the mean, the sample standard deviation and
// the upper bound of the 95 % interval of the mean.
double STAT_get_mean(const table::Column& df);
double STAT_get_std(const table::Column& df);
double STAT_get_95ci(const table::Column& data);

struct StatisticsTriple {
  double mean;     // rounded to two decimals
  double std;      // rounded to two decimals
  double upper95;  // unrounded
};
// The triple of a count dictionary's values, each divided by `allx`. `x` is a map cell or its
// dictionary text. Throws Error for a text that is no dictionary literal and for a value that is no
// number.
StatisticsTriple STAT_get_mean_std_ci(const table::Cell& x, double allx);

// The key-value table of a dictionary literal: one row per entry in order, "index" the key and
// "content" the value. Parsed as data, never evaluated; throws Error for anything but a dictionary.
table::Table TOOLS_strdict_to_pd(const std::string& strdict);

// The key-value table of `x` (a map cell or its text) with every row whose key is not the text of
// `who` emptied in its place; printed on `console` when given, and returned.
table::Table STAT_findx_value(const table::Cell& x, const table::Cell& who, std::ostream* console = nullptr);

}  // namespace veltora::basicstats
