/*
 * Builds the panel window with its four lists and charts, keeps them in step with what the user
 * selects, and offers a small dialog that asks for the three columns first. Choosing a group
 * filters the full table, recounts the pivot values, redraws the chart and passes the rows on to
 * the report list and the trend; choosing a pivot value renews only those last two. The handlers
 * share the current tables, which must match what the lists show, because a list item is traced
 * back to its table row by position. Widget callbacks hold weak references, while a hook on each
 * window keeps its state alive until the window is destroyed. Failures in handlers are reported
 * and leave the panel open.
 */
#include "workbench/panel/panel_window.h"

#include "core/chart/render.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/view_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"
#include "core/ui/interp.h"
#include "core/ui/style.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;

namespace {

// The action name under which failures of the panel's handlers and of its opening from the chooser
// are reported.
const std::string kAction = "可视面板";

// Column ids of a list: "c0", "c1", … (names may repeat), headed by the names.
ui::Treeview makeList(const ui::Widget& container, const std::vector<std::string>& names, const std::string& selectMode,
                      const std::vector<std::pair<int, std::string>>& widths) {
  ui::Treeview list = ui::Treeview::create(container, {{"-selectmode", selectMode}});
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < names.size(); ++k) ids.push_back("c" + std::to_string(k));
  // The columns have to exist before headings and widths can refer to their ids. Showing only
  // headings hides the tree column that a Treeview otherwise puts in front.
  list.configure({{"-columns", Obj::list(ids)}, {"-show", "headings"}});
  // `widths` needs one entry per name; it is indexed without a check.
  for (std::size_t k = 0; k < names.size(); ++k) {
    list.heading(ids[k], names[k]);
    list.column(ids[k], {{"-width", widths[k].first}, {"-anchor", widths[k].second}});
  }
  ui::Widget vsb = ui::createWidget("ttk::scrollbar", container, {{"-orient", "vertical"}});
  ui::Widget hsb = ui::createWidget("ttk::scrollbar", container, {{"-orient", "horizontal"}});
  // List and scroll bars are tied both ways: moving a bar scrolls the list, and the list reports
  // its visible range back through "set". Passing lists keeps each widget path a single word of
  // the command.
  vsb.configure({{"-command", Obj::list({Obj(list.path()), Obj("yview")})}});
  hsb.configure({{"-command", Obj::list({Obj(list.path()), Obj("xview")})}});
  list.configure({{"-yscrollcommand", Obj::list({Obj(vsb.path()), Obj("set")})},
                  {"-xscrollcommand", Obj::list({Obj(hsb.path()), Obj("set")})}});
  list.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  vsb.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  hsb.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}});
  // Only the list's cell has weight, so extra room goes to the list and the scroll bars keep their
  // thickness.
  container.interp().call({"grid", "rowconfigure", container.path(), 0, "-weight", 1});
  container.interp().call({"grid", "columnconfigure", container.path(), 0, "-weight", 1});
  return list;
}

// Widens column `k` of a list (id "c<k>") where the values `widths` stands for need more room, so
// that no number, date, time or code shows cut, and keeps the list from narrowing it below that room
// when it shares its width out among its columns; a list never narrows.
void widenFor(const ui::Treeview& list, std::size_t k, const table::ValueWidths& widths) {
  const std::string id = "c" + std::to_string(k);
  const int needed = list.widthFor(widths, 0);
  if (needed == 0) return;
  const int width = static_cast<int>(list.call({"column", id, "-width"}).toInt());
  // With a width of 60 and 85 needed, both values become 85; with a width of 120 the minimum
  // becomes 85 and the width stays. Later, narrower content can lower the minimum but not the
  // width.
  list.column(id, {{"-minwidth", needed}, {"-width", std::max(width, needed)}});
}

// The rows of `t` in the columns `names`, their cells as table views show them.
void fillList(const ui::Treeview& list, const Table& t, const std::vector<std::string>& names) {
  // Emptying the list first and inserting in table order makes item n of the list row n of `t`,
  // which filledText depends on.
  list.clear();
  std::vector<std::size_t> positions;
  std::vector<std::uint8_t> whole;
  for (const std::string& name : names) {
    positions.push_back(t.position(name));
    // Whether a column shows whole numbers is settled once for the whole column, so its cells are
    // written alike and the width measurement below uses the same form.
    whole.push_back(table::showsWholeNumbers(t.column(positions.back())));
  }
  for (std::size_t row = 0; row < t.rowCount(); ++row) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < positions.size(); ++k) texts.push_back(table::shownText(t.column(positions[k]), row, whole[k]));
    list.insert(texts);
  }
  for (std::size_t k = 0; k < positions.size(); ++k) widenFor(list, k, table::widestValueTexts(t.column(positions[k]), whole[k]));
}

// The text form of the cell in column `name` of the row of `t` that fillList showed as `item`: the
// value a handler matches, whatever the list shows for it.
std::string filledText(const ui::Treeview& list, const std::string& item, const Table& t, const std::string& name) {
  // Valid only while the list still shows the table given here, so callers pass the table of the
  // last fill. A position beyond the table gives an empty text instead of reading past its end.
  const auto row = static_cast<std::size_t>(list.call({"index", item}).toInt());
  return row < t.rowCount() ? t.text(row, t.position(name)) : std::string();
}

// Writes the figure at `width` × `height` inches, 300 dpi, cropped to its content, then redraws it
// on its canvas, which lays it out for the screen again.
void exportFigure(chart::Figure& figure, chart::ChartCanvas& canvas, double width, double height,
                  const std::string& path) {
  // The same figure object serves screen and file, so its screen size and resolution are kept
  // aside before the export settings overwrite them.
  const double shownWidth = figure.width, shownHeight = figure.height, shownDpi = figure.dpi;
  const auto shownAgain = [&] {
    figure.width = shownWidth;
    figure.height = shownHeight;
    figure.dpi = shownDpi;
    canvas.drawIdle();
  };
  figure.width = width;
  figure.height = height;
  figure.dpi = 100;
  // Comes after the new size is set, so that the margins are worked out for the exported picture
  // and not for the panel on screen.
  figure.tightLayout();
  try {
    chart::SaveOptions options;
    options.dpi = 300;
    options.tight = true;
    chart::saveFigure(figure, path, options);
  } catch (...) {
    // A failed save must also bring the screen figure back; the exception then goes on to the
    // caller, which reports it.
    shownAgain();
    throw;
  }
  shownAgain();
}

// Shared by both chart exports, which differ in the title; the parent ties the dialog to the panel
// window.
ui::FileDialogOptions pngDialog(const std::string& title, const ui::Widget& parent) {
  ui::FileDialogOptions options;
  options.title = title;
  options.defaultExtension = ".png";
  options.fileTypes = {{"PNG图片", {"*.png"}}, {"所有文件", {"*.*"}}};
  options.parent = parent.path();
  return options;
}

}  // namespace

// ------------------------------------------------------------------------ context menu

RightClickMenu::RightClickMenu(const ui::Widget& parent, const ui::Treeview& list, Host& owner, const Table& table,
                               std::ostream* out)
    : menu(ui::Menu::create(parent)), treeview(list), host(&owner), df(&table), console(out) {
  // The commands capture `this`, so the object must stay at one address while the menu exists; the
  // panel holds it behind a unique_ptr for that. The table is kept as a pointer too and has to
  // outlive the menu.
  menu.addCommand("导出整个表格", [this] { export_csv(); });
  menu.addCommand("大模型辅助分析", [this] { print_table(); });
  menu.addCommand("大模型辅助分析(原始报告）", [this] { find_original_reports(); });
}

void RightClickMenu::show(int screenX, int screenY) const { menu.popup(screenX, screenY); }

// Reads the list widget itself and not a table behind it, so the result holds the texts as
// displayed, including the "(全部)" row of the group list. The column ids are only "c0", "c1" and so
// on, so the names are taken from the headings.
Table RightClickMenu::snapshot() const {
  std::vector<std::string> names;
  const std::vector<std::string> ids = treeview.cget("-columns").strings();
  for (const std::string& id : ids) names.push_back(treeview.call({"heading", id, "-text"}).str());
  std::vector<std::vector<std::string>> rows;
  for (const std::string& item : treeview.items()) rows.push_back(treeview.values(item));
  return textTable(names, rows);
}

// Writes an Excel workbook with a single sheet, despite the name. An empty path means the dialog
// was cancelled and ends the command without a message.
void RightClickMenu::export_csv() const {
  try {
    ui::FileDialogOptions options;
    options.title = "保存表格为Excel";
    options.defaultExtension = ".xlsx";
    options.fileTypes = {{"Excel文件", {"*.xlsx"}}, {"所有文件", {"*.*"}}};
    options.parent = treeview.path();
    const std::string path = ui::dialogs().saveFile(options);
    if (path.empty()) return;
    const io::NamedTable sheet{"Sheet1", snapshot()};
    const io::WriteReport report = io::writeXlsx(path, std::span<const io::NamedTable>(&sheet, 1));
    ui::reportSaved(report, "成功", "表格已成功导出为Excel文件！", &toolConsole(console));
  } catch (const std::exception& failure) {
    // The cause goes to the console as well as to a dialog, so it can still be read after the
    // dialog is closed.
    const std::string cause = platform::describeFailure(failure);
    toolConsole(console) << "导出失败: " << cause << '\n' << std::flush;
    ui::dialogs().error("错误", std::string("导出失败: ") + cause);
  }
}

void RightClickMenu::print_table() const {
  try {
    const Table list = snapshot();
    // A false result is turned into an exception so that the handler below reports it in the same
    // way as any other failure.
    if (!host->openTool(kWholeTableModelTool, list, list)) throw Error("没有这个工具");
  } catch (const std::exception& failure) {
    reportCommandFailure(toolConsole(console), "大模型辅助分析", failure);
  }
}

void RightClickMenu::find_original_reports() const {
  // The first column headed "报告编码" holds the codes (a group or pivot column may share the name).
  const std::vector<std::string> ids = treeview.cget("-columns").strings();
  // The column count stands for "not found"; the loop ends as soon as a real position replaces it.
  std::size_t codePosition = ids.size();
  for (std::size_t k = 0; k < ids.size() && codePosition == ids.size(); ++k)
    if (treeview.call({"heading", ids[k], "-text"}).str() == kReportCodeColumn) codePosition = k;
  if (codePosition == ids.size()) {
    ui::dialogs().warning("警告", "当前表格中没有'报告编码'列！");
    return;
  }
  std::vector<std::string> codes;
  for (const std::string& item : treeview.items()) codes.push_back(treeview.values(item).at(codePosition));
  if (codes.empty()) {
    ui::dialogs().info("提示", "当前表格中没有数据");
    return;
  }
  try {
    // Searches the panel's full table and not the current selection, so a listed code also brings
    // in its rows from other groups or with other pivot values.
    const Table rows = rowsWithCodes(*df, codes);
    if (rows.rowCount() == 0) {
      ui::dialogs().info("结果", "未找到匹配的原始报告");
      return;
    }
    if (!host->openTool(kWholeTableModelTool, rows, rows)) throw Error("没有这个工具");
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    toolConsole(console) << "查找失败: " << cause << '\n' << std::flush;
    ui::dialogs().error("错误", std::string("查找失败: ") + cause);
  }
}

// ------------------------------------------------------------------------ panel handlers

void PanelWindow::update_views(const std::string& reg_number) {
  // The order is fixed by what each step reads: the pivot counts come from the filtered rows, the
  // chart from the pivot counts, and the report list and trend from the filtered rows again. The
  // tables are stored because later selections, chart switches and exports start from them.
  current_reg = reg_number;
  current_filtered_df = rowsOfGroup(df, columns, reg_number);
  current_pivot_df = countReports(current_filtered_df, columns.pivot);
  fillList(tl_tree, current_pivot_df, {columns.pivot, kReportCountColumn});
  update_chart(current_pivot_df);
  update_bottom_left(current_filtered_df);
}

void PanelWindow::update_bottom_left(const Table& data) {
  // Kept in step with the list below, since print_data_row finds its row in this table by position
  // and the trend buttons redraw from it.
  current_display_data = data;
  fillList(bl_tree, data, columns.display());
  update_trend(data);
}

void PanelWindow::on_reg_select() {
  const std::vector<std::string> chosen = reg_tree.selection();
  if (chosen.empty()) return;
  // The group list was filled with plain text forms, so its first cell can be matched directly;
  // "(全部)" leads to the whole table.
  update_views(reg_tree.values(chosen.front()).at(0));
}

void PanelWindow::on_pivot_select() {
  const std::vector<std::string> chosen = tl_tree.selection();
  if (!chosen.empty() && current_filtered_df.rowCount() > 0) {
    // The pivot list may display a value differently from its text form, so the value is read from
    // current_pivot_df and not from the list. Narrowing starts from the group's rows, so picking
    // one pivot value after another does not add up. Without a selection the whole group is shown
    // again.
    update_bottom_left(rowsReading(current_filtered_df, columns.pivot,
                                   filledText(tl_tree, chosen.front(), current_pivot_df, columns.pivot)));
  } else {
    update_bottom_left(current_filtered_df);
  }
}

void PanelWindow::on_pivot_double_click() {
  const std::vector<std::string> chosen = tl_tree.selection();
  if (chosen.empty() || current_filtered_df.rowCount() == 0) return;
  // Works the rows out anew instead of taking the displayed ones, so the result does not depend on
  // the selection handler having run first.
  const Table rows =
      rowsReading(current_filtered_df, columns.pivot, filledText(tl_tree, chosen.front(), current_pivot_df, columns.pivot));
  host->PROGRAM_display_df_in_treeview(rows, "psur", rows);
}

void PanelWindow::print_data_row() {
  const std::vector<std::string> chosen = bl_tree.selection();
  if (chosen.empty()) return;
  // The topmost selected row, in list order.
  std::string top = chosen.front();
  // This list allows several selected rows. Walking through the items in display order finds the
  // topmost one, and starting from the first of the selection guarantees a value.
  for (const std::string& item : bl_tree.items()) {
    if (std::find(chosen.begin(), chosen.end(), item) != chosen.end()) {
      top = item;
      break;
    }
  }
  // The list supplies only the report code; the record comes from the full table, with the columns
  // the list does not show and with other rows of the same code.
  host->showRecord(reportRecord(df, filledText(bl_tree, top, current_display_data, columns.display().front())));
}

void PanelWindow::print_row() {
  const std::vector<std::string> chosen = reg_tree.selection();
  if (chosen.empty()) return;
  std::string line = "表格当前行: [";
  const std::vector<std::string> cells = reg_tree.values(chosen.front());
  // Cells "A" and "12" print as ['A', '12']; the separator is put before each cell but the first.
  for (std::size_t k = 0; k < cells.size(); ++k) line += (k ? ", '" : "'") + cells[k] + "'";
  toolConsole(console) << '\n' << line << "]\n" << std::flush;
}

void PanelWindow::update_chart(const Table& pivot_data) {
  // Drawing only changes the figure model, layout included; the canvas has to be told separately
  // to show it.
  drawPivotChart(*fig, pivot_data, current_chart);
  canvas->drawIdle();
}

void PanelWindow::toggle_chart() {
  // Switching the kind needs no recount, because the stored pivot counts serve both charts.
  current_chart = current_chart == PanelChartKind::Bar ? PanelChartKind::Pie : PanelChartKind::Bar;
  update_chart(current_pivot_df);
}

void PanelWindow::export_chart() {
  try {
    const std::string path = ui::dialogs().saveFile(pngDialog("保存图表", window));
    if (path.empty()) return;
    drawPivotChart(*fig, current_pivot_df, current_chart);
    const bool bar = current_chart == PanelChartKind::Bar;
    // Each kind has its own export size: at 300 dpi the bar chart is 3000 × 1800 pixels and the
    // pie 1800 × 1200 before cropping.
    exportFigure(*fig, *canvas, bar ? kBarWidth : kPieWidth, bar ? kBarHeight : kPieHeight, path);
    ui::dialogs().info("成功", "图表已成功导出！");
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    toolConsole(console) << "导出失败: " << cause << '\n' << std::flush;
    ui::dialogs().error("错误", std::string("导出失败: ") + cause);
  }
}

void PanelWindow::update_trend(const Table& data) {
  drawTrend(*trend_fig, data, columns.time, kReportCodeColumn, current_time_granularity);
  // drawTrend leaves the layout to its caller, unlike drawPivotChart, so it is done here once the
  // new labels and title are in place.
  trend_fig->tightLayout();
  trend_canvas->draw();
}

void PanelWindow::set_time_granularity(const std::string& granularity) {
  // Stored before the redraw because update_trend reads it from the member; it also stays in force
  // for later selections.
  current_time_granularity = granularity;
  // When the report list is empty, the trend falls back to the rows of the chosen group.
  update_trend(current_display_data.rowCount() > 0 ? current_display_data : current_filtered_df);
}

void PanelWindow::export_trend_chart() {
  try {
    const std::string path = ui::dialogs().saveFile(pngDialog("保存趋势图", window));
    if (path.empty()) return;
    // Saves the trend as it was last drawn, without drawing it again first; 6 × 4 inches at 300
    // dpi make 1800 × 1200 pixels before cropping.
    exportFigure(*trend_fig, *trend_canvas, kPieWidth, kPieHeight, path);
    ui::dialogs().info("成功", "趋势图已成功导出！");
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    toolConsole(console) << "导出失败: " << cause << '\n' << std::flush;
    ui::dialogs().error("错误", std::string("导出失败: ") + cause);
  }
}

// ------------------------------------------------------------------------ opening

std::shared_ptr<PanelWindow> DRAW_show_analysis(Host& host, WorkbenchState& state, Table df, const std::string& target1,
                                                const std::string& column, const std::string& event_date_col) {
  // The font is set before any figure of the panel is created or drawn.
  chart::setFontFamilies({state.my_font_ch});
  const PanelColumns columns{target1, column, event_date_col};
  // The check throws before a window exists, so a wrong column choice leaves nothing half built.
  // The fill then works on this function's own copy and must come before any counting, because
  // countReports leaves out rows without a value.
  checkPanelColumns(df, columns);
  fillUnfilled(df, columns);

  ui::Interp& interp = host.interp();
  auto p = std::make_shared<PanelWindow>();
  p->host = &host;
  p->console = state.console;
  // The table moves to its final place before the menus are made, since they keep a pointer to it.
  // The parameter must not be used after this.
  p->df = std::move(df);
  p->columns = columns;
  p->window = ui::Toplevel::create(ui::mainWindow(interp));
  ui::SETTING_style_UI(p->window, state.my_font_ch);
  p->window.title("可视化面板");
  p->window.geometry("1400x800");
  // Callbacks that held the panel strongly would keep it alive through its own widgets; with a
  // weak reference, a late event finds no panel and does nothing.
  std::weak_ptr<PanelWindow> weak = p;
  // Every handler runs guarded: a failure is reported and the panel stays open.
  const auto guarded = [weak, console = p->console](void (PanelWindow::*handler)()) {
    return [weak, console, handler] {
      // The lock holds the panel until the handler returns, even if the window is destroyed while
      // it runs.
      auto panel = weak.lock();
      if (!panel) return;
      try {
        ((*panel).*handler)();
      } catch (const std::exception& failure) {
        reportCommandFailure(toolConsole(console), kAction, failure);
      }
    };
  };
  const auto bindMenu = [&](const ui::Treeview& list, std::unique_ptr<RightClickMenu>& menu) {
    menu = std::make_unique<RightClickMenu>(p->window, list, host, p->df, p->console);
    // The binding uses a plain pointer to the menu, which the panel owns. %X and %Y deliver the
    // pointer's position in screen coordinates, as text.
    RightClickMenu* raw = menu.get();
    list.bind("<Button-3>", [raw](const ui::CallbackArgs& args) {
      raw->show(std::stoi(args.at(0)), std::stoi(args.at(1)));
      return std::string();
    }, {"%X", "%Y"});
  };

  // Left: the group list, 210 pixels wide whatever its content, but for the room its group values
  // and counts need to show whole.
  constexpr int kLeftWidth = 210;
  ui::Widget left = ui::createWidget("ttk::frame", p->window, {{"-width", kLeftWidth}});
  left.pack({{"-side", "left"}, {"-fill", "y"}});
  // Stops the frame from shrinking or growing to fit its children; otherwise the fixed width would
  // have no effect.
  interp.call({"pack", "propagate", left.path(), 0});
  ui::Widget regContainer = ui::createWidget("ttk::frame", left);
  regContainer.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  p->reg_tree = makeList(regContainer, {target1, kReportCountColumn}, "browse", {{120, "w"}, {60, "e"}});
  const Table groups = countReports(p->df, target1);
  // Counted over the whole table and not summed from the groups: a report found in groups A and B
  // adds 1 to each of them but only 1 to this total.
  const std::string all = std::to_string(reportCount(p->df));
  std::vector<std::string> names{kAllGroups}, counts{all};
  for (std::size_t row = 0; row < groups.rowCount(); ++row) {
    names.push_back(groups.text(row, 0));
    counts.push_back(groups.text(row, 1));
    p->reg_tree.insert({names.back(), counts.back()});
  }
  // Index 0 places the total above the groups already inserted; the tag is what the background
  // colour set further down applies to.
  p->reg_tree.call({"insert", "", 0, "-values", Obj::list(std::vector<std::string>{kAllGroups, all}), "-tags", "all"});
  widenFor(p->reg_tree, 0, table::widestValueTexts(names));
  widenFor(p->reg_tree, 1, table::widestValueTexts(counts));
  // The list's columns, its frame, its scroll bar and the container's margins.
  int needed = 2 * 5 + 2 * 2;
  for (const char* id : {"c0", "c1"}) needed += static_cast<int>(p->reg_tree.call({"column", id, "-width"}).toInt());
  // Grid column 1 of the container holds just the vertical scroll bar. Column widths of 120 and
  // 60, the 14 pixels of margins and a bar of, say, 16 pixels come to 210, so the frame stays as
  // it is; a count column widened to 80 would make it 230.
  for (const std::string& bar : interp.call({"grid", "slaves", regContainer.path(), "-column", 1}).strings())
    needed += static_cast<int>(interp.call({"winfo", "reqwidth", bar}).toInt());
  if (needed > kLeftWidth) left.configure({{"-width", needed}});
  p->reg_tree.call({"tag", "configure", "all", "-background", "#f0f0ff"});
  bindMenu(p->reg_tree, p->reg_tree_menu);
  p->reg_tree.bind("<Double-1>", guarded(&PanelWindow::print_row));
  p->reg_tree.bind("<<TreeviewSelect>>", guarded(&PanelWindow::on_reg_select));

  // Right: the 2 × 2 grid.
  ui::Widget main = ui::createWidget("ttk::frame", p->window);
  main.pack({{"-side", "right"}, {"-fill", "both"}, {"-expand", 1}});
  ui::Widget cells[4];
  for (int k = 0; k < 4; ++k) {
    cells[k] = ui::createWidget("ttk::frame", main);
    // Cells 0 and 1 are the top row, 2 and 3 the bottom row: pivot list, chart, report list,
    // trend.
    cells[k].grid({{"-row", k / 2}, {"-column", k % 2}, {"-sticky", "nsew"}});
  }
  for (int k = 0; k < 2; ++k) {
    // Equal weights for both rows and both columns let the four cells share extra room evenly.
    interp.call({"grid", "rowconfigure", main.path(), k, "-weight", 1});
    interp.call({"grid", "columnconfigure", main.path(), k, "-weight", 1});
  }
  ui::Widget tlFrame = ui::createWidget("ttk::frame", cells[0]);
  tlFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  p->tl_tree = makeList(tlFrame, {column, kReportCountColumn}, "browse", {{150, "center"}, {80, "center"}});
  bindMenu(p->tl_tree, p->tl_tree_menu);
  p->tl_tree.bind("<<TreeviewSelect>>", guarded(&PanelWindow::on_pivot_select));
  p->tl_tree.bind("<Double-1>", guarded(&PanelWindow::on_pivot_double_click));

  const auto button = [&](const ui::Widget& row, const std::string& text, const std::string& side,
                          std::function<void()> command) {
    ui::Widget b = ui::createWidget("ttk::button", row, {{"-text", text}});
    b.setCommand(std::move(command));
    b.pack({{"-side", side}, {"-padx", 2}});
    return b;
  };
  ui::Widget trFrame = ui::createWidget("ttk::frame", cells[1]);
  trFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  ui::Widget chartButtons = ui::createWidget("ttk::frame", trFrame);
  // Packed before the canvas, because the packer hands out room in packing order; the buttons then
  // stay visible when the window gets small. The trend's buttons below follow the same order.
  chartButtons.pack({{"-side", "bottom"}, {"-fill", "x"}});
  p->toggle_button = button(chartButtons, "切换图表类型", "left", guarded(&PanelWindow::toggle_chart));
  p->export_button = button(chartButtons, "导出图表", "right", guarded(&PanelWindow::export_chart));
  // The canvas is built on this figure, so the figure has to exist first and must outlive it.
  p->fig = std::make_unique<chart::Figure>(6, 4);
  p->fig->addSubplot();
  p->canvas = std::make_unique<chart::ChartCanvas>(trFrame, *p->fig);
  p->canvas->widget().pack({{"-fill", "both"}, {"-expand", 1}});

  ui::Widget blFrame = ui::createWidget("ttk::frame", cells[2]);
  blFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  const std::vector<std::string> shown = columns.display();
  // Several rows can be selected here, unlike in the other two lists; print_data_row then uses the
  // topmost one.
  p->bl_tree = makeList(blFrame, shown, "extended", {{120, "w"}, {120, "w"}, {120, "w"}, {120, "w"}});
  bindMenu(p->bl_tree, p->bl_tree_menu);
  p->bl_tree.bind("<Double-1>", guarded(&PanelWindow::print_data_row));

  ui::Widget brFrame = ui::createWidget("ttk::frame", cells[3]);
  brFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  ui::Widget timeButtons = ui::createWidget("ttk::frame", brFrame);
  timeButtons.pack({{"-side", "bottom"}, {"-fill", "x"}});
  // The addresses let one loop fill the four button members; the three arrays must keep the same
  // order.
  ui::Widget* stepButtons[] = {&p->day_button, &p->month_button, &p->quarter_button, &p->year_button};
  const char* stepTexts[] = {"按日", "按月", "按季", "按年"};
  const char* steps[] = {"day", "month", "quarter", "year"};
  for (int k = 0; k < 4; ++k) {
    // Copied for each button, so each callback carries its own step. These callbacks are written
    // out because set_time_granularity takes an argument, which `guarded` cannot pass.
    const std::string step = steps[k];
    *stepButtons[k] = button(timeButtons, stepTexts[k], "left", [weak, step, console = p->console] {
      auto panel = weak.lock();
      if (!panel) return;
      try {
        panel->set_time_granularity(step);
      } catch (const std::exception& failure) {
        reportCommandFailure(toolConsole(console), kAction, failure);
      }
    });
  }
  p->trend_export_button = button(timeButtons, "导出图表", "right", guarded(&PanelWindow::export_trend_chart));
  p->trend_fig = std::make_unique<chart::Figure>(6, 4);
  p->trend_fig->addSubplot();
  p->trend_canvas = std::make_unique<chart::ChartCanvas>(brFrame, *p->trend_fig);
  p->trend_canvas->widget().pack({{"-fill", "both"}, {"-expand", 1}});

  // The state and its widgets go with the window.
  interp.whenDestroyed(p->window.path(), [p] {
    // The hook's strong reference keeps the panel alive while its window exists, even if the
    // caller drops the returned pointer, as the chooser does. The canvases are released here
    // explicitly because someone may still hold the panel after its window is gone.
    p->canvas.reset();
    p->trend_canvas.reset();
  });
  // The first fill comes last, since it writes to the lists, figures and canvases created above.
  p->update_views();
  return p;
}

// ------------------------------------------------------------------------ column chooser

std::shared_ptr<PanelChooser> DRAW_show_analysis_gui(Host& host, WorkbenchState& state, Table df) {
  // The chooser keeps its own copy of the table for as long as its window is open; the combo boxes
  // take their choices from that table's column names.
  auto c = std::make_shared<PanelChooser>();
  c->df = std::move(df);
  ui::Interp& interp = host.interp();
  c->root = ui::Toplevel::create(ui::mainWindow(interp));
  ui::SETTING_style_UI(c->root, state.my_font_ch);
  c->root.title("选择列名");
  c->root.center(400, 300, ui::Rounding::Down);
  ui::createWidget("ttk::label", c->root, {{"-text", "请选择需要透视查看的相关列"}}).pack({{"-pady", 10}});
  ui::Widget boxes = ui::createWidget("ttk::frame", c->root);
  boxes.pack({{"-pady", 10}});
  const char* labels[] = {"分组列:", "透视列:", "时间列:"};
  ui::Combobox* combos[] = {&c->combo1, &c->combo2, &c->combo3};
  // The order of labels and boxes fixes the roles: group, pivot, time. The boxes are read-only, so
  // each value is either one of the table's column names or empty.
  for (int k = 0; k < 3; ++k) {
    ui::createWidget("ttk::label", boxes, {{"-text", labels[k]}}).grid({{"-row", k}, {"-column", 0}, {"-sticky", "e"}});
    *combos[k] = ui::Combobox::create(boxes, c->df.names(), {{"-state", "readonly"}});
    combos[k]->grid({{"-row", k}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}});
  }
  ui::Widget buttons = ui::createWidget("ttk::frame", c->root);
  buttons.pack({{"-pady", 20}});
  c->confirm_button = ui::createWidget("ttk::button", buttons, {{"-text", "确认"}});
  c->confirm_button.grid({{"-row", 0}, {"-column", 0}, {"-padx", 10}});
  c->cancel_button = ui::createWidget("ttk::button", buttons, {{"-text", "取消"}});
  c->cancel_button.grid({{"-row", 0}, {"-column", 1}, {"-padx", 10}});
  std::weak_ptr<PanelChooser> weak = c;
  // Host and state are captured as plain pointers and have to outlive the chooser window.
  Host* hostPtr = &host;
  WorkbenchState* statePtr = &state;
  c->confirm_button.setCommand([weak, hostPtr, statePtr] {
    auto chooser = weak.lock();
    if (!chooser) return;
    const std::string group = chooser->combo1.get(), pivot = chooser->combo2.get(), time = chooser->combo3.get();
    std::ostream& console = toolConsole(statePtr->console);
    console << "当前选择: " << group << ", " << pivot << ", " << time << '\n' << std::flush;
    // An empty text means nothing was picked in that box. The same column may be picked for more
    // than one role.
    if (group.empty() || pivot.empty() || time.empty()) {
      ui::dialogs().warning("警告", "请完整选择三个列");
      return;
    }
    try {
      // The table is passed as a copy, so filling gaps for the panel leaves the chooser's table
      // unchanged and another attempt starts from the original values. The returned pointer can be
      // dropped because the panel's window keeps it alive.
      DRAW_show_analysis(*hostPtr, *statePtr, chooser->df, group, pivot, time);
    } catch (const std::exception& failure) {
      reportCommandFailure(console, kAction, failure);
      // Leaves the chooser open after a failure so that other columns can be picked; it closes
      // only once the panel has opened.
      return;
    }
    chooser->root.destroy();
  });
  c->cancel_button.setCommand([weak] {
    if (auto chooser = weak.lock()) chooser->root.destroy();
  });
  // Holds the chooser until its window is destroyed and then empties the table, which frees its
  // memory even if the caller still keeps the returned pointer.
  interp.whenDestroyed(c->root.path(), [c] { c->df = Table(); });
  return c;
}

}  // namespace veltora::workbench
