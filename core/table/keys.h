// Internal to core/table: equality classes and ordering of cell values, shared by grouping,
// sorting, de-duplication, joins and aggregations. Not a public interface.
//
// Values compare as the source tool's language compares them: 1, 1.0 and True are one value; texts
// by their bytes (UTF-8, hence by code point). The total order used for grouping and sorting puts
// numbers (and booleans) first, then date-times, then texts, then other values (lists, mappings)
// by their text form. Missing and None are "not available" and have no key.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/column.h"

namespace veltora::table::keys {

constexpr uint32_t kNone = UINT32_MAX;

struct Key {
  enum Class : uint8_t { Int, Float, Date, Text, Other };
  Class cls = Int;
  int64_t i = 0;        // Int, Date
  double f = 0;         // Float (never whole: whole values are Int)
  std::string_view s;   // Text, Other (points into the column or the owner's storage)
};

bool keyEqual(const Key& a, const Key& b);
uint64_t keyHash(const Key& k);
int keyCompare(const Key& a, const Key& b);  // <0, 0, >0

// Reads keys of one column; `Other` values are rendered into storage owned by the encoder, so
// keys stay valid while both the encoder and the column live.
class KeyEncoder {
 public:
  explicit KeyEncoder(const Column& column) : column_(column) {}
  bool isNa(size_t row) const { return column_.isNa(row); }
  Key key(size_t row);  // row must not be NA

 private:
  const Column& column_;
  std::deque<std::string> owned_;
};

// Dense codes of the distinct values of a column, numbered in order of first appearance.
struct Factorized {
  std::vector<uint32_t> codes;     // per row; kNone for NA rows unless NA is a value
  uint32_t count = 0;              // number of distinct values
  std::vector<uint32_t> firstRow;  // per code, the first row holding it
  uint32_t naCode = kNone;         // the code of missing when `naAsValue` and it occurs
  uint32_t noneCode = kNone;       // the code of None when `naAsValue` and it occurs
};

Factorized factorize(const Column& column, bool naAsValue);

// rank[code] for the codes of `f`, so that ranks follow the total order (equal values never share a
// code, so ranks are a permutation). Missing and None, when they are values, rank last.
std::vector<uint32_t> rankCodes(const Column& column, const Factorized& f);

// Open-addressing map from a 64-bit key to a dense id, in order of first insertion.
class DenseIds {
 public:
  explicit DenseIds(size_t expected = 16);
  uint32_t idOf(uint64_t key);  // adds the key when new
  uint32_t find(uint64_t key) const;  // kNone when absent
  uint32_t size() const { return count_; }

 private:
  void grow();
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> ids_;  // id + 1; 0 = empty
  uint32_t count_ = 0;
};

// Combines several factorized key columns into one code per row (kNone when any part is kNone),
// numbered in order of first appearance; firstRow per combined code. The same on any number of
// threads.
Factorized combine(const std::vector<const Factorized*>& parts, size_t rows);

// For each row, the first row whose values equal its own in every one of `columns` (the row itself
// when it is the first of its kind). Missing equals missing and None equals None; 1, 1.0 and True
// are one value within an Object column. Rows are hashed column by column in parallel over the
// columns' codes and values; rows of equal hash are then compared value by value, so the result is
// exact, and the same on any number of threads. `columns` must not be empty.
std::vector<uint32_t> firstEqualRows(const std::vector<const Column*>& columns);

}  // namespace veltora::table::keys
