// What the table tool windows (pivot dialog, multi-value picker, batch pivot, keyword tool) share:
// how a window is made and how a failed button command is reported. GUI thread only.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "core/ui/widgets.h"

namespace veltora::workbench {

// A new top-level window under the main window "." and transient to it, given the shared look
// (SETTING_style_UI in `fontFamily`) before its title is set, titled `title`, `width` × `height`
// pixels and centred on the screen (offsets rounded down). Once its content is built, the builder
// calls fitContent with the same size, so a window never starts smaller than its content needs.
ui::Toplevel openToolWindow(ui::Interp& interp, const std::string& fontFamily, const std::string& title, int width,
                            int height);

// The console a window writes to: `console`, or std::cout when it is null.
std::ostream& toolConsole(std::ostream* console);

// A failed command: `action` + ": " + `cause` as a console line and in the error box "错误". A
// cause that already starts with the action is shown as it is.
void reportCommandFailure(std::ostream& console, const std::string& action, const std::string& cause);
// The same for a caught failure, told as platform::describeFailure tells it.
void reportCommandFailure(std::ostream& console, const std::string& action, const std::exception& failure);

// The first value of each selected row of a column list, in the list's order (not the order of
// the clicks).
std::vector<std::string> selectedColumnNames(const ui::Treeview& list);

}  // namespace veltora::workbench
