// Which tools a program has, and what that means for its menus: each menu entry (and each toolbar
// button) has an id, a tool registers the ids it serves when it is built, and an entry whose tool is
// not part of the program is left out of the menu, with the separators that only stood beside it.
//
// Pure data. A ToolRegistry is not synchronised: fill it once at start-up, read it afterwards.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::ui {

// The ids the program's tools serve. An entry or button is shown only when its id is registered.
class ToolRegistry {
 public:
  void add(std::string id) { ids_.insert(std::move(id)); }
  void add(const std::vector<std::string>& ids) { ids_.insert(ids.begin(), ids.end()); }
  bool has(std::string_view id) const { return ids_.find(id) != ids_.end(); }
  const std::set<std::string, std::less<>>& ids() const { return ids_; }

 private:
  std::set<std::string, std::less<>> ids_;
};

// The positions of a menu's entries that stay when the commands whose tool is not registered are
// left out. `ids` lists the menu's entries in order, an empty id standing for a separator. The
// entries fall into runs between separators; a run whose commands are all left out goes with the
// separator before it (the first run of a menu with the separators after it, up to the first run
// that shows a command). Runs without commands, such as two adjacent separators, stay as they are.
std::vector<std::size_t> registeredMenuPositions(const std::vector<std::string_view>& ids, const ToolRegistry& tools);

}  // namespace veltora::ui
