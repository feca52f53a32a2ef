// What a table view shows cut: the cells of a treeview whose text is wider than its column leaves
// room for. A cell draws its text 4 pixels in from either side (measured on screenshots of the
// clam theme); the text is measured in the font of the tree's style. For the window tests of every
// table view that shows numbers.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/ui/interp.h"
#include "core/ui/widgets.h"

namespace veltora::testing {

// "column: text" for every cut cell of the shown columns (or of the columns `only` names), in
// view order.
inline std::vector<std::string> cutCells(const ui::Treeview& tree, const std::vector<std::string>& only = {}) {
  ui::Interp& interp = tree.interp();
  std::string style = tree.cget("-style").str();
  if (style.empty()) style = "Treeview";
  std::string font = ui::styleLookup(interp, style, "-font");
  if (font.empty()) font = "TkDefaultFont";
  const std::vector<std::string> columns = tree.cget("-columns").strings();
  std::vector<std::string> cut;
  for (const std::string& item : tree.items()) {
    const std::vector<std::string> values = tree.values(item);
    for (std::size_t k = 0; k < columns.size() && k < values.size(); ++k) {
      if (!only.empty() && std::find(only.begin(), only.end(), columns[k]) == only.end()) continue;
      const long long width = tree.call({"column", columns[k], "-width"}).toInt();
      if (interp.call({"font", "measure", font, values[k]}).toInt() + 8 > width) cut.push_back(columns[k] + ": " + values[k]);
    }
  }
  return cut;
}

}  // namespace veltora::testing
