// The report browser window "报告查看器": the distinct codes of one column on the left, every row of
// the chosen code on the right as "name: value" lines. The window owns its table (the caller's
// copy) through its model, which lives as long as the window; it never writes anything back.
// Neither modal nor transient: any number of browsers may be open. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/frame/report_browser.h"

namespace veltora::workbench {

// The widgets of an open browser, for its handlers and for tests.
struct ReportBrowserWindow {
  ui::Toplevel window;
  ui::Listbox codeList;
  ui::Widget pane;  // the text pane: normal state, every key press discarded
  ui::Menu menu;    // the pane's menu: 复制
  std::shared_ptr<const ReportBrowserModel> model;
};

// Builds and shows a browser on `df` by `report_code_column`, showing the first code; returns at
// once. Throws veltora::Error (and opens nothing) when the table lacks the column.
ReportBrowserWindow PROGRAM_show_report_window(ui::Interp& interp, const std::string& my_font_ch, table::Table df,
                                               const std::string& report_code_column);

}  // namespace veltora::workbench
