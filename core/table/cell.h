// One value of a table: missing, None, a boolean, a whole number, a decimal number, a date-time,
// a text, or (in object columns) a list or a mapping of values. Missing, None and the empty text
// are three different values. Cells are plain values; lists and mappings share their immutable
// contents between copies. Not synchronised: a Cell may be read from any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veltora::table {

// A naive date-time (no time zone): nanoseconds since 1970-01-01 00:00:00. The smallest int64 is
// reserved for "no date" (NaT) inside datetime columns.
struct DateTime {
  int64_t ns = 0;
  friend bool operator==(DateTime, DateTime) = default;
  friend auto operator<=>(DateTime, DateTime) = default;
};

// The nanoseconds of a second and of a day (every day of a naive date-time has 86,400 seconds).
inline constexpr int64_t kNsPerSecond = 1'000'000'000;
inline constexpr int64_t kNsPerDay = 86'400 * kNsPerSecond;

class Cell;
using CellList = std::vector<Cell>;
using CellMap = std::vector<std::pair<Cell, Cell>>;  // ordered; keys unique by the maker's care

class Cell {
 public:
  enum class Kind : uint8_t { Missing, None, Bool, Int, Float, DateTime, Text, List, Map };

  Cell() = default;  // missing
  static Cell missing() { return Cell(); }
  static Cell none();
  static Cell boolean(bool value);
  static Cell integer(int64_t value);
  static Cell number(double value);  // NaN gives a missing cell
  static Cell datetime(DateTime value);
  static Cell text(std::string value);
  static Cell list(CellList items);
  static Cell map(CellMap entries);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isMissing() const { return kind() == Kind::Missing; }
  // Missing or None: what the source tool's table library treats as "not available" when it
  // counts, groups, sorts, joins and removes duplicates.
  bool isNa() const { return kind() == Kind::Missing || kind() == Kind::None; }
  bool isNumber() const { return kind() == Kind::Int || kind() == Kind::Float; }
  bool isText() const { return kind() == Kind::Text; }

  // Typed reads; calling the wrong one is a programmer error (assertion).
  bool asBool() const;
  int64_t asInt() const;
  double asFloat() const;  // Int and Float (and Bool as 0/1)
  DateTime asDateTime() const;
  const std::string& asText() const;
  const CellList& asList() const;
  const CellMap& asMap() const;

  // Exact equality: same kind and same value (1 and 1.0 differ). For tests and containers.
  friend bool operator==(const Cell& a, const Cell& b);

 private:
  struct MissingTag {
    friend bool operator==(MissingTag, MissingTag) { return true; }
  };
  struct NoneTag {
    friend bool operator==(NoneTag, NoneTag) { return true; }
  };
  using Value = std::variant<MissingTag, NoneTag, bool, int64_t, double, DateTime, std::string,
                             std::shared_ptr<const CellList>, std::shared_ptr<const CellMap>>;
  explicit Cell(Value value) : value_(std::move(value)) {}
  Value value_;
};

// Equality as the source tool's language has it: 1 == 1.0 == True, texts by content, lists and
// mappings element by element. Missing equals missing and None equals None here; callers decide
// what a missing value means for them.
bool sameValue(const Cell& a, const Cell& b);

// The one text form of a cell, used everywhere a value becomes text (grid, drill-down, filters,
// exports): text as is; whole numbers as digits; decimals in Python's float repr ("3.0", "1e-05");
// missing "nan"; None "None"; booleans "True"/"False"; date-times "2024-03-05 00:00:00" (with
// ".ffffff" when there are fractions of a second); lists and mappings in literal notation.
// Columns know better for a missing date ("NaT"): use Column::text for a cell of a column.
std::string textForm(const Cell& cell);
// The text form as a failure's message or a log line quotes a value of the data: textForm cut to
// the bound of a text from outside (text::boundedExcerpt), so that a cell of a megabyte gives a
// box of a few lines.
std::string messageForm(const Cell& cell);

// `value` rounded to `decimals` digits after the point with halves to the even neighbour, computed
// as the source tool does: value × 10^decimals, rounded half to even, ÷ 10^decimals, all in double
// precision (so 0.125 → 0.12, 0.375 → 0.38, and 2.675 → 2.68 because 2.675 × 100 is 267.5).
double roundHalfEven(double value, int decimals);

// `value` rounded to `decimals` digits after the point from its exact binary value, halves (exact
// ones only) to the even neighbour, as the source language's own round() does: 2.675 → 2.67 (the
// double is 2.67499…), 0.125 → 0.12, 0.375 → 0.38. NaN and infinities come back unchanged.
double roundHalfEvenExact(double value, int decimals);

// Formats a date-time as "YYYY-MM-DD HH:MM:SS[.ffffff]".
std::string dateTimeText(DateTime value);

// For GoogleTest messages.
void PrintTo(const Cell& cell, std::ostream* out);

}  // namespace veltora::table
