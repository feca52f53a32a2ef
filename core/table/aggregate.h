// Grouping and aggregation.
//
// An aggregation is a small state object: it consumes rows of one value column, can merge another
// state of the same aggregation, and finishes into one cell. Group-by, pivot cells and pivot totals
// all use the same states, so a distinct count in a total is computed exactly like one in a cell
// (over the rows it covers, never as a sum of cells).
//
// Grouping drops rows whose key is missing or None (in any key column), keeps the empty text as a
// key, and orders groups ascending by their keys, first key column first: numbers (booleans count
// as numbers) before date-times before texts, texts by code point (UTF-8 byte order).
//
// Nothing here changes its input table. Unknown columns and value columns an aggregation cannot
// handle (the sum, mean, median or standard deviation of text) throw veltora::Error. Aggregators
// and states are not synchronised; give each thread its own.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table/table.h"

namespace veltora::table {

enum class Agg {
  Count,        // values present (None and missing not counted; the empty text is)
  NUnique,      // distinct values present; 1, 1.0 and True are one value
  Sum,          // sum of values present; 0 when there is none; whole for whole-number columns
  Mean,         // missing when there is no value
  Median,       // missing when there is no value
  Std,          // sample standard deviation (divisor n − 1); missing with fewer than two values
  Min,
  Max,
  Size,         // rows, missing values included
  First,        // the first value present in row order; missing when none
  Unique,       // distinct values in order of first appearance, missing counting as one; a list
  Join,         // the text forms of all values in row order ("nan" for missing) joined by separator
  ValueCounts,  // count mapping value → count, highest count first, ties in first-seen order
};

// Splits one counted value into parts for Agg::ValueCounts (for example at a separator pattern,
// trimming white space). Empty parts are skipped by the counting.
using PartSplitter = std::function<void(std::string_view text, std::vector<std::string>& parts)>;

struct AggSpec {
  AggSpec() = default;
  AggSpec(std::string column_, Agg kind_, std::string output_ = {}, std::string separator_ = {})
      : column(std::move(column_)), kind(kind_), output(std::move(output_)), separator(std::move(separator_)) {}

  std::string column;  // the value column (not used by Size)
  Agg kind = Agg::Count;
  std::string output;  // the result column's name; empty: the value column's name ("size" for Size)
  std::string separator;  // Join
  // ValueCounts: when set, each counted value (which must then be text) is split into parts and the
  // parts are counted, in the order they are first met (the order of the whole-value counts).
  PartSplitter splitter;
};

class AggState {
 public:
  virtual ~AggState() = default;
  virtual void consume(uint32_t row) = 0;
  // Adds what another state of the same Aggregator has consumed.
  virtual void merge(const AggState& other) = 0;
  virtual Cell finish() const = 0;
};

// One aggregation bound to one value column. Holds a handle to the column; immutable once made.
class Aggregator {
 public:
  virtual ~Aggregator() = default;
  virtual std::unique_ptr<AggState> newState() const = 0;
  // The finished cell of every group 0 … groupCount−1 over the rows of that group (rows whose group
  // is GroupIndex::kNoGroup are skipped), exactly as one state per group consuming its rows in row
  // order would give; a group without rows gets what an empty state gives. Aggregations override it
  // with faster whole-column algorithms.
  virtual std::vector<Cell> aggregate(std::span<const uint32_t> groupOfRow, uint32_t groupCount) const;
};

// Throws Error when the column cannot be aggregated that way.
std::unique_ptr<Aggregator> makeAggregator(const AggSpec& spec, const Column& values);
const char* aggName(Agg kind);

// The groups of a table by key columns.
struct GroupIndex {
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  std::vector<uint32_t> groupOfRow;  // the group of each row, or kNoGroup (a missing key)
  uint32_t groupCount = 0;
  Table keys;                        // one row per group, in group order: the key columns
};

// Throws Error for an unknown column or an empty list of key columns.
GroupIndex groupRows(const Table& table, const std::vector<std::string>& keyColumns);

// One row per group: the key columns, then one column per aggregation, in the order given. Rows are
// numbered afresh from 0. Result columns take their type from the finished cells (Column::fromCells).
Table groupBy(const Table& table, const std::vector<std::string>& keyColumns,
              const std::vector<AggSpec>& aggregations);

// The number of cells of `values` equal to `value` (1, 1.0 and True are one value; a text never
// equals a number). Missing and None cells equal nothing, and a missing or None `value` counts 0.
size_t countEqual(const Column& values, const Cell& value);

// The distinct values of a column present in the table with their number of rows: columns `name`
// and "count", highest count first, equal counts in order of first appearance; missing values are
// not counted.
Table valueCounts(const Table& table, std::string_view name);

}  // namespace veltora::table
