// Small helpers for tests that build tables by hand and compare them as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table/table.h"

namespace veltora::testsupport {

inline table::Cell T(std::string value) { return table::Cell::text(std::move(value)); }
inline table::Cell I(int64_t value) { return table::Cell::integer(value); }
inline table::Cell F(double value) { return table::Cell::number(value); }
inline table::Cell M() { return table::Cell(); }

using NamedCells = std::vector<std::pair<std::string, std::vector<table::Cell>>>;

// A table of the given columns, each typed from its cells as a workbook reader would.
inline table::Table makeTable(const NamedCells& columns) {
  table::Table t(0);
  for (const auto& [name, cells] : columns) t.append(name, table::Column::fromCells(cells));
  return t;
}
inline table::Table make(const NamedCells& columns) { return makeTable(columns); }

// The header line, then one line per row: text forms joined by " | ".
inline std::vector<std::string> dump(const table::Table& t) {
  std::vector<std::string> out;
  std::string header;
  for (size_t c = 0; c < t.columnCount(); ++c) header += (c ? " | " : "") + t.name(c);
  out.push_back(header);
  for (size_t r = 0; r < t.rowCount(); ++r) {
    std::string line;
    for (size_t c = 0; c < t.columnCount(); ++c) line += (c ? " | " : "") + t.text(r, c);
    out.push_back(line);
  }
  return out;
}

// The text forms of the first column of that name.
inline std::vector<std::string> column(const table::Table& t, std::string_view name) {
  std::vector<std::string> out;
  const table::Column& values = t.column(name);
  for (size_t row = 0; row < t.rowCount(); ++row) out.push_back(values.text(row));
  return out;
}

}  // namespace veltora::testsupport
