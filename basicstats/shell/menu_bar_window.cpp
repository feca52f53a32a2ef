/*
 * Turns the model's composition into Tk menus, with a separator wherever a label is empty.
 */
#include "basicstats/shell/menu_bar_window.h"

#include "basicstats/shell/menu_model.h"

namespace veltora::basicstats {

bool PROGRAM_Menubar(const ui::Widget& win, const MenuTarget& target, const BrenvoTools& tools) {
  const MenuComposition composition = composeMenuBar(target.dataMode, target.tables.shown.names(), &tools.registry);

  ui::Menu bar = ui::Menu::barOf(win);
  for (const ComposedCascade& cascade : composition.cascades) {
    ui::Menu menu = ui::Menu::create(bar);
    for (const ComposedEntry& entry : cascade.entries) {
      if (entry.label.empty()) {
        menu.addSeparator();
        continue;
      }
      const int row = entry.row;
      // `row` and `target` are copied, since the composition ends with this function; `tools` is
      // held by reference and must outlive the menu.
      menu.addCommand(entry.label, [&tools, row, target] { tools.run(row, target); });
    }
    bar.addCascade(cascade.label, menu);
  }
  return composition.stoppedAfterTools;
}

}  // namespace veltora::basicstats
