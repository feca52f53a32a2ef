/*
 * Puts a PagedView on screen and keeps the widgets in step with it. A button or the page entry
 * asks the model to move, and when the model agrees load_page rebuilds the grid, the page label
 * and the button states from it; the widgets hold no paging state of their own. The callbacks
 * registered in setup_ui share ownership of the viewer, which ties its life to the window.
 * Double-clicks and the new-tab button pass data on to the workspace.
 */
#include "workbench/frame/paged_view_window.h"

#include <algorithm>

#include "core/table/view_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "workbench/frame/record_viewer.h"
#include "workbench/frame/workspace_window.h"

namespace veltora::workbench {

using ui::Obj;
using ui::Widget;

namespace {

// Arial when the machine has it, else the CJK family, so Chinese labels never show as boxes.
const std::string& viewerFontFamily() {
  // Looked up on the first call and kept for the rest of the run.
  static const std::string family =
      ui::systemFontCatalog().installed("Arial") ? std::string("Arial") : std::string("Noto Sans CJK SC");
  return family;
}

// A Tk font description as a list, so a family name with blanks in it stays one element.
Obj viewerFont(int size, bool bold = false) {
  return bold ? Obj::list({Obj(viewerFontFamily()), Obj(size), Obj("bold")})
              : Obj::list({Obj(viewerFontFamily()), Obj(size)});
}

void setEnabled(const Widget& button, bool enabled) {
  button.configure({{"-state", enabled ? "normal" : "disabled"}});
}

}  // namespace

PROGRAM_DataFrameViewer::PROGRAM_DataFrameViewer(Workspace& workspace, table::Table df)
    : workspace_(workspace), model_(std::move(df)) {}

// Construction is split in two because the callbacks need a shared_ptr to the viewer, which does
// not exist yet inside the constructor. The order matters: setup_ui needs root as the parent of
// its widgets, and load_page fills widgets that setup_ui makes.
std::shared_ptr<PROGRAM_DataFrameViewer> PROGRAM_DataFrameViewer::open(Workspace& workspace, table::Table df) {
  std::shared_ptr<PROGRAM_DataFrameViewer> viewer(new PROGRAM_DataFrameViewer(workspace, std::move(df)));
  viewer->root = ui::Toplevel::create(ui::mainWindow(workspace.interp()));
  viewer->setup_ui(viewer);
  viewer->root.center(800, 600, ui::Rounding::Down);
  viewer->load_page();
  return viewer;
}

// Each callback captures `self` by value; a plain `this` would dangle as soon as the caller
// dropped the handle from open().
void PROGRAM_DataFrameViewer::setup_ui(const std::shared_ptr<PROGRAM_DataFrameViewer>& self) {
  ui::Interp& interp = workspace_.interp();
  root.title(std::string(kPagedViewTitle));
  root.geometry("800x600");
  Widget main_frame = ui::createWidget("ttk::frame", root);
  main_frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  Widget tree_frame = ui::createWidget("ttk::frame", main_frame);
  tree_frame.pack({{"-fill", "both"}, {"-expand", 1}});
  // Both scrollbars are packed before the grid, since pack hands out space in order and the
  // expanding grid takes what is left.
  Widget v_scrollbar = ui::createWidget("ttk::scrollbar", tree_frame, {{"-orient", "vertical"}});
  v_scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  Widget h_scrollbar = ui::createWidget("ttk::scrollbar", tree_frame, {{"-orient", "horizontal"}});
  h_scrollbar.pack({{"-side", "bottom"}, {"-fill", "x"}});

  // The viewer's own derived style: the shared Treeview.Heading of the other grids stays as it is.
  ui::styleConfigure(interp, std::string(kPagedViewHeadingStyle), {{"-font", viewerFont(10, true)}});
  // ttk finds the heading style by adding ".Heading" to the grid's style name, so
  // kPagedViewTreeStyle and kPagedViewHeadingStyle must keep matching names.
  tree = ui::Treeview::create(tree_frame, {{"-style", std::string(kPagedViewTreeStyle)},
                                           {"-yscrollcommand", Obj::list({v_scrollbar.path(), "set"})},
                                           {"-xscrollcommand", Obj::list({h_scrollbar.path(), "set"})}});
  tree.pack({{"-fill", "both"}, {"-expand", 1}});
  // Grid and scrollbars refer to each other by path, so this half of the link has to wait until
  // the grid exists.
  v_scrollbar.configure({{"-command", Obj::list({tree.path(), "yview"})}});
  h_scrollbar.configure({{"-command", Obj::list({tree.path(), "xview"})}});
  // Tk replaces %y with the pointer's height inside the grid, which arrives as args[0] and is what
  // identifyRow takes.
  tree.bind(
      "<Double-1>",
      [self](const ui::CallbackArgs& args) {
        self->on_tree_double_click(std::stoi(args.at(0)));
        return std::string();
      },
      {"%y"});

  Widget page_frame = ui::createWidget("ttk::frame", main_frame);
  page_frame.pack({{"-fill", "x"}, {"-pady", Obj::list({10, 0})}});
  auto button = [](const Widget& parent, const std::string& text, int width, std::function<void()> command) {
    Widget made = ui::createWidget("ttk::button", parent, {{"-text", text}, {"-width", width}});
    made.setCommand(std::move(command));
    return made;
  };
  first_btn = button(page_frame, "首页", 8, [self] { self->go_to_first_page(); });
  first_btn.pack({{"-side", "left"}, {"-padx", 2}});
  prev_btn = button(page_frame, "上一页", 8, [self] { self->go_to_prev_page(); });
  prev_btn.pack({{"-side", "left"}, {"-padx", 2}});
  page_label = ui::createWidget("ttk::label", page_frame, {{"-text", ""}, {"-font", viewerFont(10)}});
  page_label.pack({{"-side", "left"}, {"-padx", 10}});
  next_btn = button(page_frame, "下一页", 8, [self] { self->go_to_next_page(); });
  next_btn.pack({{"-side", "left"}, {"-padx", 2}});
  last_btn = button(page_frame, "末页", 8, [self] { self->go_to_last_page(); });
  last_btn.pack({{"-side", "left"}, {"-padx", 2}});

  Widget status_frame = ui::createWidget("ttk::frame", main_frame);
  status_frame.pack({{"-fill", "x"}, {"-pady", Obj::list({5, 0})}});
  // Set once and not touched by load_page: row and page counts of a snapshot do not change.
  status_label =
      ui::createWidget("ttk::label", status_frame, {{"-text", model_.statusLabel()}, {"-font", viewerFont(9)}});
  status_label.pack({{"-side", "left"}});
  ui::createWidget("ttk::label", status_frame, {{"-text", "跳转到:"}, {"-font", viewerFont(9)}})
      .pack({{"-side", "left"}, {"-padx", Obj::list({20, 5})}});
  page_entry = ui::Entry::create(status_frame, {{"-width", 8}});
  page_entry.pack({{"-side", "left"}, {"-padx", Obj::list({0, 5})}});
  page_entry.bind("<Return>", [self] { self->go_to_specific_page(); });
  go_btn = button(status_frame, "跳转", 6, [self] { self->go_to_specific_page(); });
  go_btn.pack({{"-side", "left"}});
  new_tab_button = button(status_frame, "转到新选项卡", 12, [self] { self->go_to_new_tab(); });
  new_tab_button.pack({{"-side", "right"}, {"-padx", 10}});

  update_buttons();
}

// Runs at every page load. Clearing the grid here is what keeps pages from piling up, as load_page
// itself only inserts.
void PROGRAM_DataFrameViewer::setup_columns() {
  tree.clear();
  const table::Table& df = model_.table();
  std::vector<std::string> ids;
  for (std::size_t p = 0; p < df.columnCount(); ++p) ids.push_back("c" + std::to_string(p));
  // Columns are identified by position, so any column name is safe; the heading shows the name.
  tree.configure({{"-columns", Obj::list(ids)}, {"-show", Obj::list({"tree", "headings"})}});
  tree.column("#0", {{"-width", 80}, {"-minwidth", 60}, {"-anchor", "center"}});
  tree.call({"heading", "#0", "-text", "序号", "-anchor", "center"});
  // Each column at least as wide as the widest number, date, time or code of the whole table's
  // column (worked out once), and never narrowed below it when the view shares out its width.
  if (values_.size() != ids.size()) {
    // After the first page values_ has one width per column and this block is skipped; the
    // snapshot's columns stay the same, so the widths stay right.
    values_.clear();
    for (std::size_t p = 0; p < ids.size(); ++p)
      values_.push_back(tree.widthFor(table::widestValueTexts(df.column(p), model_.wholeNumbers(p)), 0));
  }
  for (std::size_t p = 0; p < ids.size(); ++p) {
    // A column needing 120 gets width 150 and minimum 120; one needing 200 gets 200 for both.
    tree.column(ids[p], {{"-width", std::max(150, values_[p])}, {"-minwidth", std::max(100, values_[p])}});
    tree.call({"heading", ids[p], "-text", df.name(p), "-anchor", "w"});
  }
}

void PROGRAM_DataFrameViewer::load_page() {
  setup_columns();
  for (const PagedViewItem& item : model_.page()) {
    // The cells go in as a list, so blanks or braces in a value do not split it. The item's text
    // is the row number that on_tree_double_click reads back.
    tree.call({"insert", "", "end", "-text", item.text, "-values", Obj::list(item.values)});
  }
  page_label.configure({{"-text", model_.pageLabel()}});
  update_buttons();
}

void PROGRAM_DataFrameViewer::update_buttons() {
  const PagedView::Buttons states = model_.buttons();
  setEnabled(first_btn, states.first);
  setEnabled(prev_btn, states.previous);
  setEnabled(next_btn, states.next);
  setEnabled(last_btn, states.last);
}

void PROGRAM_DataFrameViewer::go_to_first_page() {
  if (model_.goToFirstPage()) load_page();
}

void PROGRAM_DataFrameViewer::go_to_prev_page() {
  if (model_.goToPreviousPage()) load_page();
}

void PROGRAM_DataFrameViewer::go_to_next_page() {
  if (model_.goToNextPage()) load_page();
}

void PROGRAM_DataFrameViewer::go_to_last_page() {
  if (model_.goToLastPage()) load_page();
}

void PROGRAM_DataFrameViewer::go_to_specific_page() {
  const std::optional<PagedViewWarning> warning = model_.goToSpecificPage(page_entry.get());
  if (warning) {
    // A refused entry leaves the model's page as it was, so the grid needs no reload.
    ui::dialogs().warning(warning->title, warning->message);
  } else {
    load_page();
  }
  page_entry.set("");
}

void PROGRAM_DataFrameViewer::on_tree_double_click(int y) {
  const std::string item = tree.identifyRow(y);
  // Empty when the click hit no row, for instance the space below the last one.
  if (item.empty()) return;
  // The text counts over the whole table, so this works on any page: the first item of page 2
  // reads "31" and leads to row index 30.
  const std::optional<std::string> text = model_.recordTextOfItem(tree.call({"item", item, "-text"}).str());
  if (!text) return;
  WorkbenchState& state = workspace_.state();
  PROGRAM_display_content_in_textbox(workspace_.interp(), state.my_font_ch, table::Cell::text(*text),
                                     *state.console);
}

// The window is destroyed last: the callbacks that keep this object alive go with it, so no member
// may be used afterwards. If opening the tab throws, the viewer stays open.
void PROGRAM_DataFrameViewer::go_to_new_tab() {
  const table::Table df = model_.table();
  workspace_.PROGRAM_display_df_in_treeview(df, kPlainMode, std::nullopt);
  root.destroy();
}

}  // namespace veltora::workbench
