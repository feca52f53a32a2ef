/*
 * Holds names and columns in two parallel vectors, with optional row labels beside them. Lookups
 * by name scan from the left and lead to a position, and the other operations work on positions.
 * Methods that return a new table either copy this one and edit the copy, or go through
 * `selectPositions` or `take`, which carry the labels along. Lengths and positions are checked by
 * assertions alone, so callers must get them right in builds without assertions.
 */
#include "core/table/table.h"

#include <cassert>
#include <numeric>

#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/text/excerpt.h"

namespace veltora::table {

std::string missingColumnMessage(std::string_view name) {
  return "列 '" + text::boundedExcerpt(name) + "' 不存在";
}

size_t Table::position(std::string_view name) const {
  if (auto p = find(name)) return *p;
  throw Error(missingColumnMessage(name));
}

std::optional<size_t> Table::find(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return std::nullopt;
}

std::vector<size_t> Table::positions(std::string_view name) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) out.push_back(i);
  return out;
}

Column Table::rowLabels() const {
  if (labels_) return *labels_;
  std::vector<int64_t> v(rows_);
  std::iota(v.begin(), v.end(), 0);
  return Column::int64s(std::move(v));
}

// Gives the same label as `rowLabels` would, without building a whole column for one row.
Cell Table::rowLabel(size_t row) const {
  return labels_ ? labels_->at(row) : Cell::integer(static_cast<int64_t>(row));
}

void Table::setRowLabels(Column labels) {
  assert(labels.size() == rows_);
  labels_ = std::move(labels);
}

void Table::append(std::string name, Column column) {
  insert(columns_.size(), std::move(name), std::move(column));
}

void Table::insert(size_t position, std::string name, Column column) {
  // With neither columns nor labels the table takes its length from the new column, even if it was
  // made with another row count. Labels fix the length, since they must match it.
  if (columns_.empty() && !labels_) rows_ = column.size();
  assert(column.size() == rows_);
  assert(position <= columns_.size());
  // Both vectors must change at the same position, because a name belongs to the column with the
  // same index.
  names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(position), std::move(name));
  columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(position), std::move(column));
}

// Further columns of the same name to the right are left as they are.
void Table::assign(std::string name, Column column) {
  if (auto p = find(name)) {
    replace(*p, std::move(column));
  } else {
    append(std::move(name), std::move(column));
  }
}

void Table::replace(size_t position, Column column) {
  assert(column.size() == rows_);
  columns_[position] = std::move(column);
}

// A name listed twice gives two copies of its first column.
Table Table::select(const std::vector<std::string>& names) const {
  std::vector<size_t> pos;
  pos.reserve(names.size());
  for (const std::string& n : names) pos.push_back(position(n));
  return selectPositions(pos);
}

// Row count and labels are set apart from the columns, so an empty selection still has the rows of
// this table.
Table Table::selectPositions(const std::vector<size_t>& positions) const {
  Table out(rows_);
  out.labels_ = labels_;
  for (size_t p : positions) {
    assert(p < columns_.size());
    out.names_.push_back(names_[p]);
    out.columns_.push_back(columns_[p]);
  }
  return out;
}

// Flags {1, 0, 1} become rows {0, 2}, and a table without labels of its own then gets the labels 0
// and 2.
Table Table::filter(const std::vector<uint8_t>& keep) const {
  assert(keep.size() == rows_);
  std::vector<uint32_t> rows;
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) rows.push_back(static_cast<uint32_t>(i));
  return take(rows);
}

// Positions may repeat or come in any order, but each must be below the row count.
Table Table::take(std::span<const uint32_t> rows) const {
  Table out(rows.size());
  out.names_ = names_;
  out.columns_.resize(columns_.size());
  // Columns are copied side by side once the copy is large enough to pay for waking the threads.
  const bool large = rows.size() * columns_.size() >= (size_t{1} << 18);
  // The bound counts cells: 100,000 rows in 3 columns make 300,000, above 2^18 = 262,144, while 2
  // columns stay below it. Each pass writes its own slots of a vector sized beforehand.
  platform::parallelFor(columns_.size(), large ? 1 : columns_.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) out.columns_[i] = columns_[i].take(rows);
  });
  if (labels_) {
    out.labels_ = labels_->take(rows);
  } else {
    std::vector<int64_t> v(rows.size());
    bool identity = true;
    for (size_t i = 0; i < rows.size(); ++i) {
      v[i] = rows[i];
      identity = identity && rows[i] == i;
    }
    // Labels are stored when they differ from the new positions: taking {2, 0} records 2 and 0,
    // whereas taking {0, 1} needs none.
    if (!identity) out.labels_ = Column::int64s(std::move(v));
  }
  return out;
}

// Every pair is matched against the names of this table, not the partly renamed copy. Renaming a
// to b and b to a in one call therefore swaps them, and for a repeated source name the last pair
// wins.
Table Table::rename(const std::vector<std::pair<std::string, std::string>>& renames) const {
  Table out = *this;
  for (const auto& [from, to] : renames) {
    if (!has(from)) throw Error(missingColumnMessage(from));
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == from) out.names_[i] = to;
  }
  return out;
}

// Columns are flagged first and picked afterwards, so repeated names do no harm and positions do
// not shift while names are being looked up.
Table Table::drop(const std::vector<std::string>& names) const {
  std::vector<uint8_t> dropped(columns_.size(), 0);
  for (const std::string& n : names) {
    const std::vector<size_t> pos = positions(n);
    if (pos.empty()) throw Error(missingColumnMessage(n));
    for (size_t p : pos) dropped[p] = 1;
  }
  std::vector<size_t> keep;
  for (size_t i = 0; i < columns_.size(); ++i)
    if (!dropped[i]) keep.push_back(i);
  return selectPositions(keep);
}

// The edit goes to a copy, so this table keeps its columns and order.
Table Table::withColumn(std::string name, Column column) const {
  Table out = *this;
  out.assign(std::move(name), std::move(column));
  return out;
}

Table Table::withInserted(size_t position, std::string name, Column column) const {
  Table out = *this;
  out.insert(position, std::move(name), std::move(column));
  return out;
}

}  // namespace veltora::table
