// "信息查看": a plain read-only window showing a list of text lines, with a "复制" context menu.
#pragma once

#include <string>
#include <vector>

#include "core/ui/widgets.h"

namespace veltora::basicstats {

// The font family brenvo's windows ask for ("微软雅黑"), or an installed CJK family in its place.
std::string brenvoFontFamily();

// Opens a new 700 × 500 window titled "信息查看" (placed by the window system) showing each line of
// `mytext` on a line of its own, each followed by a line break; the text can be selected and copied
// through the right-click menu "复制" but not changed. Returns once the window is built.
ui::Toplevel PROGRAM_helper(ui::Interp& interp, const std::vector<std::string>& mytext);

}  // namespace veltora::basicstats
