// Small builders and readers shared by the signal tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench::testing {

// Turns literal 2x2 counts into the input table the measures take, and reads single cells of a
// result back by row number and column name. Counts are held as doubles, and countTable casts them
// to int64 columns, so a fraction would be cut off.
struct Counts {
  double a, b, c, d;
};

// A 2x2 count table with a label column "药品" ("P0", "P1", …) and whole-number counts.
inline table::Table countTable(const std::vector<Counts>& rows) {
  std::vector<std::string> labels;
  std::vector<int64_t> a, b, c, d;
  for (size_t i = 0; i < rows.size(); ++i) {
    labels.push_back("P" + std::to_string(i));
    a.push_back(static_cast<int64_t>(rows[i].a));
    b.push_back(static_cast<int64_t>(rows[i].b));
    c.push_back(static_cast<int64_t>(rows[i].c));
    d.push_back(static_cast<int64_t>(rows[i].d));
  }
  table::Table t(rows.size());
  t.append("药品", table::Column::texts(labels));
  t.append("a", table::Column::int64s(a));
  t.append("b", table::Column::int64s(b));
  t.append("c", table::Column::int64s(c));
  t.append("d", table::Column::int64s(d));
  return t;
}

// A missing cell comes back as NaN, the same as a computed NaN, so callers test it with
// std::isnan; an == comparison would be false.
inline double num(const table::Table& t, size_t row, const std::string& column) {
  const table::Cell cell = t.at(row, column);
  return cell.isMissing() ? NAN : cell.asFloat();
}

inline bool flag(const table::Table& t, size_t row, const std::string& column) { return t.at(row, column).asBool(); }

inline std::string text(const table::Table& t, size_t row, const std::string& column) {
  return t.text(row, t.position(column));
}

}  // namespace veltora::workbench::testing
