// The tab row of the workbench's notebook, with every shown caption whole. A themed notebook
// squeezes its tabs when they do not fit its width, until captions that differ only in their last
// digits ("数据_142305", "数据_142306") cannot be told apart; here the row instead shows the run of
// neighbouring tabs that fits, the selected tab among them, and offers at its right end "◀" and
// "▶", which select the previous and the next tab (the row follows the selection), and "标签列表",
// which lists every open tab to select. Where all tabs fit, the row is the notebook's own.
// GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ui/widgets.h"

namespace veltora::workbench {

class TabRow {
 public:
  // The row of `notebook`; its buttons are children of the notebook's master, placed over the right
  // end of the tab row. The widgets' commands do nothing once the row is gone.
  explicit TabRow(const ui::Notebook& notebook);
  ~TabRow() { *alive_ = false; }
  TabRow(const TabRow&) = delete;
  TabRow& operator=(const TabRow&) = delete;

  // Shows the run of tabs that fits, holding the selected tab; to be called after every change of
  // the tabs (added, closed, renamed, selected). It follows changes of the notebook's width itself.
  void fit();
  // Selects the tab `step` places after (before, when negative) the selected one, if there is one.
  void selectBeside(int step);
  // Posts the list of the open tabs below its button.
  void postList();

  const ui::Widget& buttons() const { return buttons_; }
  const ui::Menu& list() const { return list_; }

 private:
  // The widths of tabs with these captions (the theme's font and padding looked up once).
  std::vector<int> tabWidths(const std::vector<std::string>& captions) const;

  ui::Notebook notebook_;
  ui::Widget buttons_;  // the frame holding the three buttons, placed only while tabs are left out
  ui::Widget listButton_;
  ui::Menu list_;
  std::size_t first_ = 0;  // the first tab shown when the row does not hold them all
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace veltora::workbench
