// Drawing the reports the experts will score: per severity class ("其他", "严重伤害", "死亡") with
// that class's sample size, from the class as a whole ("总体随机") or from every evaluation object of
// the class ("最大覆盖"). Engine only; the working table is read, never changed.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::quality {

// A sample size as typed: above 1 a count of reports (a whole value in any notation: "5", "5.0",
// "1e3"), else a fraction of the rows (0 to 1).
struct SampleSize {
  bool count = false;
  std::size_t reports = 0;  // count
  double fraction = 0;      // fraction
};

// Reads a sample size (blanks around allowed). Throws Error "<label>不是有效的抽样数量或比例：<text>"
// for a text that is no number, a negative number, or a count with a fractional part.
SampleSize parseSampleSize(const std::string& text, const std::string& label);

enum class SamplingMode { MaxCoverage, OverallRandom };  // "最大覆盖", "总体随机"

// Draws from `rows` (positions of the working table): a count takes that many distinct rows at
// random, or all of them in table order when there are fewer; a fraction f of m rows takes
// f × m rounded half-even rows, and under MaxCoverage one further row when f × m (double product)
// is above that. Drawn rows come in the order drawn.
std::vector<std::uint32_t> get_ori1(const std::vector<std::uint32_t>& rows, const SampleSize& size, SamplingMode mode,
                                    std::mt19937_64& random);

// One class: OverallRandom draws from all `rows`; MaxCoverage draws from the rows of each value of
// `group_by` (first-occurrence order; a row without a value is never drawn) and joins the draws.
std::vector<std::uint32_t> Tdoing(const table::Table& working, const std::vector<std::uint32_t>& rows,
                                  const SampleSize& size, const std::string& group_by, SamplingMode mode,
                                  std::mt19937_64& random);

// The sizes of the three classes, in the order 其他, 严重伤害, 死亡.
using ClassSizes = std::array<SampleSize, 3>;

// The sampled rows of the working table: the classes in the order their first report occurs, each
// drawn with Tdoing; rows of any other "伤害" are never drawn. Throws Error when "伤害" or `group_by`
// is missing.
std::vector<std::uint32_t> sampleBySeverity(const table::Table& working, const ClassSizes& sizes,
                                            const std::string& group_by, SamplingMode mode, std::mt19937_64& random);

// The reports of the three classes whose evaluation object (`group_by`) is empty: MaxCoverage
// never draws them, and the sampling distribution counts them in its totals row only.
std::vector<std::uint32_t> reportsWithoutObject(const table::Table& working, const std::string& group_by);

// What the run says of them: nothing for none, else how many there were ("“<group_by>”为空") and,
// under MaxCoverage, that they were left out of the sampling, under OverallRandom how many of them
// were drawn and that the distribution counts them in its totals row only.
std::string withoutObjectNote(std::size_t reports, std::size_t drawn, const std::string& group_by, SamplingMode mode);

}  // namespace veltora::quality
