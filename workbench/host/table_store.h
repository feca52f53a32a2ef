// The table store: named tables kept in memory for the run, in insertion order.
//
// Names are unique, non-empty and compared exactly (case and spaces count). A new entry goes to the
// end; a renamed entry is taken out and put at the end under its new name. Tables are values whose
// columns are shared copy-on-write, so storing a table copies no data, and a later change of the tab
// it came from never reaches the stored table. GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

class TableStore {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(const std::string& name) const { return index(name).has_value(); }
  // The names in store order.
  std::vector<std::string> names() const;
  // The stored table, or nullptr when no entry has that name.
  const table::Table* find(const std::string& name) const;

  // Adds `table` at the end; false (and nothing changes) when the name is empty or taken.
  bool add(const std::string& name, table::Table table);
  // Moves the entry `from` to the end under `to`; false (nothing changes) when `from` is absent,
  // `to` is empty or another entry's name.
  bool rename(const std::string& from, const std::string& to);
  // Removes the entry; false when it is absent.
  bool remove(const std::string& name);

 private:
  std::optional<std::size_t> index(const std::string& name) const;
  std::vector<std::pair<std::string, table::Table>> entries_;
};

}  // namespace veltora::workbench
