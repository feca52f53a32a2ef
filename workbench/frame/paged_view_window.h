// The paged table viewer window "DataFrame 查看器": one table, 30 rows a page, paging buttons, a
// jump to a typed page, a row double-click that opens the row's record text, and "转到新选项卡",
// which hands the table to the workspace as a new tab and closes the viewer.
//
// The viewer holds a snapshot of the table (PagedView) and belongs to its window: it lives until
// the window is destroyed, whatever its caller keeps. Its headings use the derived style
// kPagedViewHeadingStyle; the shared "Treeview.Heading" of every other grid is left alone. No grab,
// no event loop of its own. GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/frame/paged_view.h"

namespace veltora::workbench {

class Workspace;

class PROGRAM_DataFrameViewer {
 public:
  // Builds the window on `df`, centres it and shows page 1. The returned handle is optional: the
  // window keeps the viewer alive.
  static std::shared_ptr<PROGRAM_DataFrameViewer> open(Workspace& workspace, table::Table df);

  const PagedView& model() const { return model_; }

  // The buttons' and the grid's handlers.
  void go_to_first_page();
  void go_to_prev_page();
  void go_to_next_page();
  void go_to_last_page();
  void go_to_specific_page();
  void go_to_new_tab();
  void on_tree_double_click(int y);

  ui::Toplevel root;
  ui::Treeview tree;
  ui::Widget first_btn;
  ui::Widget prev_btn;
  ui::Widget page_label;
  ui::Widget next_btn;
  ui::Widget last_btn;
  ui::Widget status_label;
  ui::Entry page_entry;
  ui::Widget go_btn;
  ui::Widget new_tab_button;

 private:
  PROGRAM_DataFrameViewer(Workspace& workspace, table::Table df);
  void setup_ui(const std::shared_ptr<PROGRAM_DataFrameViewer>& self);
  void setup_columns();
  void load_page();
  void update_buttons();

  Workspace& workspace_;
  PagedView model_;
  std::vector<int> values_;  // the room each column's values need, worked out for the first page and kept
};

}  // namespace veltora::workbench
