// A table view over the rows of a long table: one item a row, every row inserted in one pass, but
// the cell texts set only for the rows in view and a margin around it, as the view scrolls. A view of
// 100,000 rows of 80 columns then opens, sorts and closes in the time its items take, not in the time
// eight million cell texts take to be made and freed; scrolling, the keys, the selection and the
// order of the rows stay the treeview's own, over every row. The items are named by their row's
// number. GUI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/widgets.h"

namespace veltora::ui {

class LazyRows {
 public:
  // The cell texts of a row, one per column of the view.
  using RowTexts = std::function<std::vector<std::string>(std::size_t row)>;

  // Takes over the vertical scrolling of `tree`: its -yscrollcommand sends the position on to
  // `scrollbar` ("set") and fills the rows that came into view. Shows no rows until reset().
  LazyRows(Treeview tree, Widget scrollbar, RowTexts texts);

  // Shows the rows 0 … rows - 1 in order, instead of what the view showed.
  void reset(std::size_t rows);
  // Shows the rows in `order`, a permutation of 0 … rowCount() - 1, the first one at the top.
  void reorder(const std::vector<std::size_t>& order);

  std::size_t rowCount() const;
  // The rows in the order the view shows them.
  const std::vector<std::size_t>& order() const;
  // The row an item of the view stands for; nullopt for any other name.
  std::optional<std::size_t> rowOf(const std::string& item) const;
  // The item that stands for `row`.
  static std::string itemOf(std::size_t row);
  // How many rows have their texts set (the rows seen so far and their margins).
  std::size_t filledCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace veltora::ui
