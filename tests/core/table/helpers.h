// Small builders for table tests.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::table::testing {

inline Cell I(int64_t v) { return Cell::integer(v); }
inline Cell F(double v) { return Cell::number(v); }
inline Cell T(std::string v) { return Cell::text(std::move(v)); }
inline Cell B(bool v) { return Cell::boolean(v); }
inline Cell M() { return Cell(); }
inline Cell N() { return Cell::none(); }

// A table from named columns of cells, each column typed by inference.
inline Table makeTable(const std::vector<std::pair<std::string, std::vector<Cell>>>& columns) {
  Table t(0);
  for (const auto& [name, cells] : columns) t.append(name, Column::fromCells(cells));
  return t;
}

// The text forms of a column, top to bottom.
inline std::vector<std::string> texts(const Table& t, std::string_view name) {
  std::vector<std::string> out;
  const Column& c = t.column(name);
  for (size_t i = 0; i < c.size(); ++i) out.push_back(c.text(i));
  return out;
}

inline std::vector<std::string> texts(const Column& c) {
  std::vector<std::string> out;
  for (size_t i = 0; i < c.size(); ++i) out.push_back(c.text(i));
  return out;
}

}  // namespace veltora::table::testing
