// The help window (ten topics: a list on the left, the chosen topic's text on the right) and the
// About box. GUI thread only.
#pragma once

#include <string>

#include "core/ui/widgets.h"

namespace veltora::workbench {

// Opens a new, independent help window "帮助文档" with the first topic shown, and returns it.
ui::Toplevel HELP_show_help(ui::Interp& interp, const std::string& my_font_ch);

// Shows the About box "关于" (the descriptor record) through the dialogs service and waits for it.
void HELP_show_about();

}  // namespace veltora::workbench
