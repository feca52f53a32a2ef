// The row handlers of a table tab: drill-down on a double-click, the grid's and the record pane's
// copy menus, and the search bar with its sixteen buttons.
#include <exception>
#include <string_view>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "workbench/frame/copying.h"
#include "workbench/frame/drill_down.h"
#include "workbench/frame/grid_model.h"
#include "workbench/frame/record_viewer.h"
#include "workbench/frame/report_browser_window.h"
#include "workbench/frame/workspace_window.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

// Also tested with starts_with in handle_double_click, so that a message which already begins this
// way is not given the prefix twice.
constexpr std::string_view kDrillFailure = "下钻失败：";

}  // namespace

// Packed to the left, so buttons stand in the order in which they are created.
Widget PROGRAM_create_button(const Widget& frame, const std::string& text, std::function<void()> command) {
  Widget button = ui::createWidget("ttk::button", frame, {{"-text", text}});
  button.setCommand(std::move(command));
  button.pack({{"-side", "left"}});
  return button;
}

void Workspace::reportFailure(const std::string& message) {
  *state_.console << message << "\n";
  ui::dialogs().error(std::string(kSearchErrorTitle), message);
}

void Workspace::showRowRecord(const std::vector<std::string>& values, const Table& data) {
  // Names and values are paired by position, so `values` must hold the row's cells in the column
  // order of `data`.
  const RowRecord record = makeRowRecord(data.names(), values);
  PROGRAM_display_content_in_textbox(interp_, state_.my_font_ch, table::Cell::map(recordCells(record)),
                                     *state_.console);
}

// ------------------------------------------------------------------------------------- drill-down

void Workspace::handle_double_click(TableTab& tab) {
  const std::vector<std::string> selection = tab.tree.selection();
  if (selection.empty()) return;
  // The row's cells in their text forms, which the source rows are matched by (the grid may show a
  // count whole or a missing one empty).
  const Table& data = tab.ori_owercount_lumoread;
  // The grid holds only the current page, so the index within the grid is added to the page's
  // first row. With 200 rows a page, the sixth row of the third page is 400 + 5 = 405. This holds
  // only while update_treeview inserts the rows in table order.
  const std::size_t row =
      pageRows(data.rowCount(), tab.current_page, tab.page_size).first +
      static_cast<std::size_t>(tab.tree.call({"index", selection.front()}).toInt());
  // Guards the cell reads below against a position past the end of the table.
  if (row >= data.rowCount()) return;
  std::vector<std::string> values;
  for (std::size_t p = 0; p < data.columnCount(); ++p) values.push_back(data.text(row, p));
  DrillOutcome outcome;
  try {
    outcome = drillDownRow(tab.ori_owercount_lumoread, values, tab.methon, tab.ori);
  } catch (const Error& failure) {
    const std::string message = platform::describeFailure(failure);
    *state_.console << message << "\n";
    // The box names the action, whatever the cause's own wording.
    ui::dialogs().error(std::string(kSearchErrorTitle),
                        message.starts_with(kDrillFailure) ? message : std::string(kDrillFailure) + message);
    return;
  }
  switch (outcome.action) {
    case DrillOutcome::Action::kNothing: return;
    case DrillOutcome::Action::kShowRecord:
      PROGRAM_display_content_in_textbox(interp_, state_.my_font_ch, table::Cell::map(recordCells(outcome.record)),
                                         *state_.console);
      return;
    case DrillOutcome::Action::kOpenTab: {
      // The drilled rows are their own source table.
      const Table rows = std::move(outcome.rows);
      PROGRAM_display_df_in_treeview(rows, outcome.methon, rows);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------- copy menus

void Workspace::show_popup_menu(TableTab& tab, int y, int x_root, int y_root) {
  // The menu's two commands act on the selection, not on the pointer, so the row under the pointer
  // is selected before the menu opens. A click below the last row empties the selection, and both
  // commands then do nothing.
  const std::string row = tab.tree.identifyRow(y);
  if (row.empty()) {
    tab.tree.call({"selection", "set", Obj::list(std::vector<std::string>{})});
  } else {
    tab.tree.select({row});
  }
  tab.popup_menu.popup(x_root, y_root);
}

void Workspace::copy_to_clipboard(TableTab& tab) {
  const std::vector<std::string> selection = tab.tree.selection();
  if (selection.empty()) return;
  // Takes the texts as the grid shows them, unlike the double-click, which reads the table's own
  // text forms.
  ui::clipboardSet(interp_, rowTextOf(tab.ori_owercount_lumoread.names(), tab.tree.values(selection.front())));
}

void Workspace::view_to_clipboard(TableTab& tab) {
  const std::vector<std::string> selection = tab.tree.selection();
  if (selection.empty()) return;
  // Opens the row as a record from the texts the grid shows; the column names supply the field
  // labels.
  showRowRecord(tab.tree.values(selection.front()), tab.ori_owercount_lumoread);
}

void Workspace::create_right_click_menu(TableTab& tab, int x_root, int y_root) {
  tab.record_menu.popup(x_root, y_root);
}

void Workspace::copy_text(TableTab& tab) {
  std::optional<std::string> selected;
  // Asking a Tk text widget for "sel.first" without a selection is an error, so the selection's
  // ranges are looked at first. An unset `selected` tells recordPaneCopyText that nothing was
  // marked.
  if (!tab.detail_text.call({"tag", "ranges", "sel"}).elements().empty()) {
    selected = tab.detail_text.call({"get", "sel.first", "sel.last"}).str();
  }
  const std::string whole = tab.detail_text.call({"get", "1.0", "end"}).str();
  ui::clipboardSet(interp_, recordPaneCopyText(selected, whole));
}

// ------------------------------------------------------------------------------------ search bar

void Workspace::buildSearchBar(TableTab& tab) {
  // Everything here is packed to the left of the row that already holds the pager buttons, so the
  // search bar follows them in creation order.
  const Widget row = tab.pagerRow;
  // The progress bar lives in this frame without being placed: only the menu bar receives it.
  Widget holder = ui::createWidget("ttk::frame", row);
  holder.pack({{"-side", "left"}, {"-pady", 1}});
  tab.win_progressbar = ui::Progressbar::create(
      holder, {{"-orient", "horizontal"}, {"-mode", "determinate"}, {"-length", 100}});

  ui::createWidget("label", row, {{"-text", "位置："}}).pack({{"-side", "left"}});
  // The box is read-only, so `xt11` changes only to one of the table's column names; until the
  // first choice it keeps its initial value.
  tab.comboxlist = ui::Combobox::create(row, tab.ori_owercount_lumoread.names(),
                                        {{"-state", "readonly"}, {"-width", 12}, {"-height", 30}});
  tab.comboxlist.pack({{"-side", "left"}});
  // The callbacks hold a plain pointer. `tabs_` owns the tab until its frame is destroyed, and
  // these widgets are inside that frame and go with it.
  TableTab* raw = &tab;
  tab.comboxlist.bind("<<ComboboxSelected>>", [raw] { raw->xt11 = raw->comboxlist.get(); });

  ui::createWidget("label", row, {{"-text", "文本："}}).pack({{"-side", "left"}});
  tab.xentry_t22 = ui::createWidget("text", row, {{"-width", 20}, {"-height", 1}});
  tab.xentry_t22.call({"insert", "end", kSearchInitialText});
  tab.xentry_t22.pack({{"-side", "left"}});

  ui::createWidget("label", row, {{"-text", "操作："}}).pack({{"-side", "left"}});
  for (const std::string& label : searchBarButtons()) {
    Widget button = PROGRAM_create_button(row, label, [this, raw, label] { searchBarPress(*raw, label); });
    // Tested once, when the bar is built; a table store set afterwards does not enable the button
    // of a tab that is already open.
    if (label == "存" && !tableStore_) button.configure({{"-state", "disabled"}});
  }
}

// Gathers the tab's present state into a request, lets pressSearchButton decide what the press
// means, and then carries out the action it returns. The request takes the table as last sorted,
// so a result follows the order on the screen.
void Workspace::searchBarPress(TableTab& tab, const std::string& button) {
  SearchBarRequest request;
  request.table = tab.ori_owercount_lumoread;
  request.methon = tab.methon;
  request.ori = tab.ori;
  request.column = tab.xt11;
  // Tk ends a text widget's content with a newline of its own, and "end" includes it, so the
  // request text carries that newline.
  request.text = tab.xentry_t22.call({"get", "1.0", "end"}).str();
  SearchBarAction action;
  try {
    action = pressSearchButton(button, request);
    switch (action.kind) {
      case SearchBarAction::Kind::kOpenTab:
        PROGRAM_display_df_in_treeview(action.table, action.methon, action.ori);
        return;
      case SearchBarAction::Kind::kReportBrowser:
        PROGRAM_show_report_window(interp_, state_.my_font_ch, std::move(action.table), action.column);
        return;
      case SearchBarAction::Kind::kTableStore:
        // The "存" button is disabled without a store, but the action is still checked, as calling
        // an empty std::function would throw.
        if (tableStore_) tableStore_(action.table);
        return;
      case SearchBarAction::Kind::kCloseTab: {
        // The close destroys the tab, and with it `tab`: run a copy of the command.
        const std::function<void()> close = tab.safe_close_current_tab;
        // From here on `tab` may no longer exist, so nothing of it is touched and the method
        // returns at once.
        close();
        return;
      }
    }
  } catch (const Error& failure) {
    // Failures of the button's work and of the window it opens both arrive here, as long as they
    // are veltora::Error.
    reportFailure(platform::describeFailure(failure));
  }
}

}  // namespace veltora::workbench
