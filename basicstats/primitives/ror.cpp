/*
 * Measures how strongly an event keyword is tied to one product. One pass over the rows counts the
 * exposed rows and the matches inside and outside them, the 2x2 table follows by subtraction, and
 * the measures are computed from it unrounded. Rounding happens only when the signal row is
 * filled.
 */
#include "basicstats/primitives/ror.h"

#include "core/stats/contingency.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;

// Both ratios, their limits and the chi-square use the same corrected cells: 3, 7, 0, 10 become 4,
// 8, 1, 11, so the ROR is (4/1)/(8/11) = 5.5.
RorMeasures STAT_PPR_ROR_0(int64_t a, int64_t b, int64_t c, int64_t d) {
  const stats::TwoByTwo cells = stats::withZeroCellCorrection(
      {static_cast<double>(a), static_cast<double>(b), static_cast<double>(c), static_cast<double>(d)});
  const double prr = stats::proportionalReportingRatio(cells);
  const double ror = stats::reportingOddsRatio(cells, stats::OddsForm::RatioOfRatios);
  return {ror, stats::lowerLimit(ror, stats::rorLogStandardError(cells)), prr,
          stats::lowerLimit(prr, stats::prrLogStandardError(cells)), stats::pearsonChiSquare(cells)};
}

SignalRow STAT_PPR_ROR_1(const std::string& expose_columns, const Cell& expose_value,
                         const std::string& keyword_columns, const std::string& keyword_value,
                         const table::Table& data) {
  const table::Column& exposure = data.column(expose_columns);
  const table::Column& search = data.column(keyword_columns);
  // Prepared before the loop, so a bad pattern throws even for a table without rows.
  const text::Regex pattern = text::Regex::cached(keyword_value);
  const bool textSearch = search.type() == table::ColumnType::Text;
  int64_t exposed = 0, a = 0, c = 0;
  for (size_t row = 0; row < data.rowCount(); ++row) {
    const Cell value = exposure.at(row);
    const bool isExposed = !value.isNa() && !expose_value.isNa() && table::sameValue(value, expose_value);
    bool match = false;
    if (textSearch) {
      match = !search.isMissing(row) && pattern.contains(search.textAt(row));
    } else {
      const Cell cell = search.at(row);
      match = cell.isText() && pattern.contains(cell.asText());
    }
    exposed += isExposed;
    a += isExposed && match;
    c += !isExposed && match;
  }
  // With 10 rows, 4 exposed, a = 3 and c = 2, this gives b = 1 and d = 4. Rows with an empty
  // exposure cell fall into c or d.
  const int64_t b = exposed - a;
  const int64_t d = static_cast<int64_t>(data.rowCount()) - exposed - c;

  SignalRow row;
  row.keyword = keyword_value;
  row.frequency = a;
  const auto round2 = [](double value) { return table::roundHalfEvenExact(value, 2); };
  row.share = exposed > 0 ? round2(static_cast<double>(a) / static_cast<double>(exposed) * 100) : 0.0;
  // Without this test the zero-cell correction would raise a to 1 and give measures for a keyword
  // that never occurred with the product.
  if (a > 0) {
    const RorMeasures m = STAT_PPR_ROR_0(a, b, c, d);
    row.measured = true;
    row.ror = round2(m.ror);
    row.rorLow = round2(m.rorLow);
    row.prr = round2(m.prr);
    row.prrLow = round2(m.prrLow);
    row.chiSquare = round2(m.chiSquare);
  }
  // Shows the cells as counted, before any correction, so the stored measures may not follow from
  // them directly.
  row.cells = "(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " +
              std::to_string(d) + ")";
  return row;
}

}  // namespace veltora::basicstats
