#include "workbench/host/tool_windows.h"

#include <iostream>
#include <set>

#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/style.h"

namespace veltora::workbench {

ui::Toplevel openToolWindow(ui::Interp& interp, const std::string& fontFamily, const std::string& title, int width,
                            int height) {
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(interp));
  // Above the main window, so a result tab opening there does not bury the tool.
  window.transient(ui::mainWindow(interp));
  ui::SETTING_style_UI(window, fontFamily);
  window.title(title);
  window.center(width, height, ui::Rounding::Down);
  return window;
}

std::ostream& toolConsole(std::ostream* console) { return console ? *console : std::cout; }

void reportCommandFailure(std::ostream& console, const std::string& action, const std::string& cause) {
  const std::string message = cause.rfind(action, 0) == 0 ? cause : action + ": " + cause;
  console << message << '\n' << std::flush;
  ui::dialogs().error("错误", message);
}

void reportCommandFailure(std::ostream& console, const std::string& action, const std::exception& failure) {
  reportCommandFailure(console, action, platform::describeFailure(failure));
}

std::vector<std::string> selectedColumnNames(const ui::Treeview& list) {
  const std::vector<std::string> selection = list.selection();
  const std::set<std::string> chosen(selection.begin(), selection.end());
  std::vector<std::string> names;
  for (const std::string& item : list.items()) {
    if (chosen.count(item)) names.push_back(list.values(item).at(0));
  }
  return names;
}

}  // namespace veltora::workbench
