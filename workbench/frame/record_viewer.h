// The record text viewer: one record (a mapping, shown "key：value" a line) or one text or number in
// a read-only window of its own, with a pop-up menu to copy the selection or save the whole text
// as a UTF-8 text file. A very long line (the dictionary text of a whole table) is shown with soft
// line breaks (ui::showReadOnlyText) that copying and the export leave out, and a text of megabytes
// is held by the text area only around its view (the export writes the whole). GUI thread only; any
// number of viewers may be open.
#pragma once

#include <ostream>
#include <string>

#include "core/table/cell.h"
#include "core/ui/widgets.h"

namespace veltora::workbench {

// The viewer's text for a mapping: each entry as key, "：" and value, each line ending in a line
// break.
std::string recordViewerText(const table::CellMap& entries);

// Opens a viewer "查看内容" for `content` (a mapping, a text, a whole or decimal number) and returns
// it. Any other content shows the error box "不支持的内容类型" and leaves no window (the returned
// handle is then invalid). Export failures go to `console`.
ui::Toplevel PROGRAM_display_content_in_textbox(ui::Interp& interp, const std::string& my_font_ch,
                                                const table::Cell& content, std::ostream& console);

// The viewer's export: asks for a file and writes the text area's whole text to it.
void exportViewerText(const ui::Widget& textWidget, std::ostream& console);

}  // namespace veltora::workbench
