/*
 * Keeps named tables in insertion order, found by linear search through index. add and rename keep
 * names unique and non-empty; a refused change returns false and leaves the entries as they were.
 */
#include "workbench/host/table_store.h"

namespace veltora::workbench {

std::optional<std::size_t> TableStore::index(const std::string& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == name) return i;
  }
  return std::nullopt;
}

std::vector<std::string> TableStore::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.first);
  return out;
}

// The pointer goes into entries_, so a later add, rename or remove can invalidate it.
const table::Table* TableStore::find(const std::string& name) const {
  const std::optional<std::size_t> at = index(name);
  return at ? &entries_[*at].second : nullptr;
}

bool TableStore::add(const std::string& name, table::Table table) {
  if (name.empty() || contains(name)) return false;
  entries_.emplace_back(name, std::move(table));
  return true;
}

bool TableStore::rename(const std::string& from, const std::string& to) {
  const std::optional<std::size_t> at = index(from);
  if (!at || to.empty() || (to != from && contains(to))) return false;
  table::Table moved = std::move(entries_[*at].second);
  // The renamed entry goes last: with a, b, c, renaming a to x gives b, c, x. Renaming a to itself
  // also succeeds and gives b, c, a.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
  entries_.emplace_back(to, std::move(moved));
  return true;
}

bool TableStore::remove(const std::string& name) {
  const std::optional<std::size_t> at = index(name);
  if (!at) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

}  // namespace veltora::workbench
