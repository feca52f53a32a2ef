// Table: ordered, named columns of equal length plus row labels.
//
// Copies are cheap and independent: columns are shared until one side writes (copy-on-write).
// Column names need not be unique. Columns are always reachable by position; by name, a lookup
// means the first (leftmost) column of that name, while drop and rename act on every column of
// that name. Row labels (the index) are kept apart from row positions: by default they are the
// positions 0, 1, 2, …; operations that pick rows keep the labels of the rows they pick, and say
// when they number rows afresh.
//
// Every member marked const returns a new table and leaves this one unchanged. Unknown column
// names throw veltora::Error naming the column ("列 'X' 不存在"). Not synchronised: give each thread
// its own copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table/column.h"

namespace veltora::table {

class Table {
 public:
  Table() = default;
  // An empty table of `rows` rows (columns are added afterwards).
  explicit Table(size_t rows) : rows_(rows) {}

  size_t rowCount() const { return rows_; }
  size_t columnCount() const { return columns_.size(); }
  const std::vector<std::string>& names() const { return names_; }
  const std::string& name(size_t position) const { return names_[position]; }

  const Column& column(size_t position) const { return columns_[position]; }
  const Column& column(std::string_view name) const { return columns_[position(name)]; }
  // Position of the first column named `name`; throws Error when there is none.
  size_t position(std::string_view name) const;
  std::optional<size_t> find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name).has_value(); }
  std::vector<size_t> positions(std::string_view name) const;  // every column of that name

  Cell at(size_t row, size_t columnPosition) const { return columns_[columnPosition].at(row); }
  Cell at(size_t row, std::string_view name) const { return column(name).at(row); }
  std::string text(size_t row, size_t columnPosition) const { return columns_[columnPosition].text(row); }

  // Row labels. Without labels of their own, the labels are the positions 0, 1, 2, …
  bool hasRowLabels() const { return labels_.has_value(); }
  Column rowLabels() const;
  Cell rowLabel(size_t row) const;
  void setRowLabels(Column labels);  // asserts the length
  void resetRowLabels() { labels_.reset(); }

  // In-place edits of this table object (copies made earlier are not affected).
  // A column's length must equal rowCount() unless the table has no columns yet (assertion).
  void append(std::string name, Column column);
  void insert(size_t position, std::string name, Column column);
  // Replaces the first column named `name` in its place, or appends it when there is none.
  void assign(std::string name, Column column);
  void replace(size_t position, Column column);
  void set(size_t row, size_t columnPosition, const Cell& value) { columns_[columnPosition].set(row, value); }

  // New tables.
  Table select(const std::vector<std::string>& names) const;  // first column of each name
  Table selectPositions(const std::vector<size_t>& positions) const;
  Table filter(const std::vector<uint8_t>& keep) const;   // rows whose flag is non-zero; labels kept
  Table take(std::span<const uint32_t> rows) const;       // rows by position; labels kept
  Table rename(const std::vector<std::pair<std::string, std::string>>& renames) const;
  Table drop(const std::vector<std::string>& names) const;  // every column of each name
  Table withColumn(std::string name, Column column) const;  // assign on a copy
  Table withInserted(size_t position, std::string name, Column column) const;

 private:
  size_t rows_ = 0;
  std::vector<std::string> names_;
  std::vector<Column> columns_;
  std::optional<Column> labels_;
};

// The message of the error for an unknown column.
std::string missingColumnMessage(std::string_view name);

}  // namespace veltora::table
