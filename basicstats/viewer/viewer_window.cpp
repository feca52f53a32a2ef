/*
 * Builds the report viewer windows and connects their controls to the table functions.
 * ViewerHost::TABLE_tree_Level_2 creates a ReportViewer, fills in its state, lays out buttons,
 * tree and menus, and ties the object's life to its window; callbacks that act on the viewer hold
 * weak pointers and do nothing once it is gone. Searches, statistics and drill-downs leave the
 * viewer they start from as it is and open another through the same function, with a source table
 * passed along. A table committed from the menu bar instead replaces the shown one in takeChanged.
 * The install functions register the handlers behind menus and context entries.
 */
#include "basicstats/viewer/viewer_window.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>

#include "basicstats/shell/menu_bar_window.h"
#include "basicstats/shell/menu_model.h"
#include "basicstats/statistics/countall.h"
#include "basicstats/viewer/context_menus.h"
#include "basicstats/viewer/drill_down.h"
#include "basicstats/viewer/report_card.h"
#include "basicstats/viewer/viewer_model.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/view_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/lazy_rows.h"
#include "core/ui/tasks.h"
#include "workbench/tables/helpers_dict.h"

namespace veltora::basicstats {

using table::Table;

namespace {

constexpr int kWidth = 1350;
constexpr int kToolsOnlyHeight = 60;

const ui::Options& buttonLook() {
  static const ui::Options look = {{"-bg", "white"},
                                   {"-font", ui::Obj::list({ui::Obj("微软雅黑"), ui::Obj(10)})},
                                   {"-relief", "groove"},
                                   {"-activebackground", "green"}};
  return look;
}

// The id under which a sibling part registers the viewer control it serves.
std::string siblingToolId(std::string_view label) { return "brenvo.viewer." + std::string(label); }

}  // namespace

std::vector<std::string> ReportViewer::buttonLabels() const {
  std::vector<std::string> labels;
  for (const ui::Widget& button : buttons) labels.push_back(button.text("-text"));
  return labels;
}

// Works like a click on the first button, in the order they were built, that carries the label; of
// the four 图 buttons this reaches the leftmost. An unknown label does nothing.
void ReportViewer::press(const std::string& label) {
  for (const ui::Widget& button : buttons) {
    if (button.text("-text") == label) {
      button.call({"invoke"});
      return;
    }
  }
}

// Follows the order on screen but reads the texts from the table, so rows the tree has not filled
// yet are included. Without a tree the result is empty.
std::vector<std::vector<std::string>> ReportViewer::viewRows() const {
  std::vector<std::vector<std::string>> rows;
  if (!rows_) return rows;
  for (const std::size_t row : rows_->order()) rows.push_back(rowTexts(row));
  return rows;
}

// wholeNumbers_ is filled by fitColumns; the size check treats columns it does not cover as not
// whole instead of reading past its end.
std::vector<std::string> ReportViewer::rowTexts(std::size_t row) const {
  std::vector<std::string> values(shown.columnCount());
  for (std::size_t column = 0; column < values.size(); ++column)
    values[column] = table::shownText(shown.column(column), row, column < wholeNumbers_.size() && wholeNumbers_[column]);
  return values;
}

std::size_t ReportViewer::filledRows() const { return rows_ ? rows_->filledCount() : 0; }

void ReportViewer::fillRows() {
  if (rows_) rows_->reset(shown.rowCount());
  counter.configure({{"-text", rowCounterText(shown.rowCount())}});
}

void ReportViewer::buildMenuBar() {
  if (methon != 0) return;
  MenuTarget target;
  target.window = win.path();
  target.tables = TablePair{shown, source};
  target.dataMode = dataMode;
  std::weak_ptr<ReportViewer> weak = self_;
  // The menu gets a way to hand a changed table back. A weak pointer lets the viewer go with its
  // window even if the menu's copy of the function lives longer.
  target.commit = [weak](Table changed) {
    if (auto viewer = weak.lock()) viewer->takeChanged(std::move(changed));
  };
  PROGRAM_Menubar(win, target, host_->tools());
}

// Order matters here: the new table is stored first, `zte` is counted from it, fitColumns renews
// the whole-number flags that rowTexts reads, and only then are rows filled. The menu bar is
// rebuilt last because its target carries the tables given to it when it was built.
void ReportViewer::takeChanged(Table changed) {
  shown = std::move(changed);
  zte = registrationCount(shown);
  if (rows_) {
    fitColumns();
    fillRows();
  }
  buildMenuBar();
}

// Sets more than widths: the whole-number flags found here also decide how rowTexts writes the
// cells, so it has to run before rows are filled. The width comes from the widest texts of the
// column together with the width columnWidth gives for its name.
void ReportViewer::fitColumns() {
  wholeNumbers_ = table::wholeNumberColumns(shown);
  for (std::size_t p = 0; p < shown.columnCount(); ++p) {
    const ColumnWidth width = columnWidth(shown.name(p));
    const int fitted = tree.widthFor(table::widestValueTexts(shown.column(p), wholeNumbers_[p]), width.width);
    tree.column(shown.name(p), {{"-width", fitted}, {"-minwidth", width.minwidth}, {"-stretch", 0}});
  }
}

// Asks for mode 1, but viewerMode turns that into 0 when the result has 报告编码. A search over
// reports therefore opens a report viewer again, while a statistic without that column opens one
// that can be drilled.
void ReportViewer::openResult(const Table& result) const {
  host_->TABLE_tree_Level_2(result, 1, source, {}, std::nullopt, dataMode);
}

void ReportViewer::sortByHeading(const std::string& column) {
  const auto position = shown.find(column);
  if (!position || !rows_) return;
  // Texts as shown, in table order (the order the rows were inserted in), so equal texts keep it.
  std::vector<std::string> texts(rows_->rowCount());
  for (std::size_t row = 0; row < texts.size(); ++row) texts[row] = shown.text(row, *position);
  // A column not clicked before starts as false, so its first click sorts ascending and the next
  // one descending. Each column keeps its own turn.
  bool& descending = descendingNext_[column];
  // Changes the order of the view alone. `shown` keeps its row order, and rowOf and order() speak
  // of rows of `shown`, so drilling and cards still find the right row after a sort.
  rows_->reorder(headingOrder(texts, descending));
  descending = !descending;
}

void ReportViewer::doubleClick(const std::string& item) {
  const std::optional<std::size_t> row = rows_ ? rows_->rowOf(item) : std::nullopt;
  if (!row) return;
  const DoubleClick action = doubleClickAction(shown, methon);
  if (action == DoubleClick::ReportCard) {
    openReportCards();
    return;
  }
  if (action != DoubleClick::DrillDown) return;
  DrillOutcome outcome;
  try {
    outcome = trefun_1({shown, *row, source, zte, dataMode});
  } catch (const std::exception& failure) {
    reportFailure(host_->state(), "钻取", platform::describeFailure(failure));
    return;
  }
  // A result that is its own source is passed twice, so later drilling stays inside it; otherwise
  // the new viewer goes on reading this viewer's source. With no matching rule the outcome is
  // monostate, neither branch fits and nothing opens.
  if (const auto* result = std::get_if<DrillResult>(&outcome))
    host_->TABLE_tree_Level_2(result->table, result->methon, result->ownSource ? result->table : source, {}, std::nullopt,
                              dataMode);
  if (const auto* pie = std::get_if<DrillPie>(&outcome); pie && host_->tools().drillPie)
    host_->tools().drillPie(pie->data, pie->title);
}

void ReportViewer::openReportCards() {
  if (!rows_) return;
  // Flags are indexed by table row, then read in view order: with rows 2 and 5 selected and the
  // view showing 5 before 2, the card of row 5 opens first.
  std::vector<std::uint8_t> chosen(rows_->rowCount(), 0);
  bool any = false;
  for (const std::string& item : tree.selection()) {
    if (const std::optional<std::size_t> row = rows_->rowOf(item)) {
      chosen[*row] = 1;
      any = true;
    }
  }
  if (!any) return;
  // Cards in the order the rows stand in the view.
  const Table working = cardTable(shown);
  for (const std::size_t row : rows_->order())
    if (chosen[row]) openReportCard(working, rowTexts(row));
}

void ReportViewer::openReportCard(const Table& working, const std::vector<std::string>& selection) {
  const ReportCard card = reportCard(working, selection);
  // A card is a window of its own, not owned by the viewer: it stays when the viewer closes.
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(win.interp()));
  window.center(800, 600, ui::Rounding::TowardZero);
  window.title(card.title);
  const ui::ScrolledText field =
      ui::ScrolledText::create(window, {{"-bg", "#FFFFFF"}, {"-width", 1100}, {"-height", 1100}});
  field.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  // Inserted before the state is set to disabled, since a disabled Tk text ignores inserts.
  field.text.call({"insert", "end", card.text});
  field.text.configure({{"-state", "disabled"}});
  ui::Menu popup = ui::Menu::create(field.text);
  const ui::Widget text = field.text;
  popup.addCommand("复制", [text] { text.generate("<<Copy>>"); });
  BrenvoTools& tools = host_->tools();
  // Export is offered just when a save function is set at the time the card opens. The command
  // keeps a reference to the tools, so they must outlive the card, which itself can outlive the
  // viewer.
  if (tools.saveText) {
    const std::string proposed = cardFileName(working);
    popup.addCommand("导出", [text, proposed, card = window.path(), &tools] {
      // The whole content, with the line break the field keeps after its last line.
      const std::string content = text.call({"get", "1.0", "end"}).str();
      ui::FileDialogOptions options;
      options.title = "保存文件";
      options.initialFile = proposed;
      options.defaultExtension = "txt";
      options.fileTypes = {{"txt", {"*.txt"}}};
      const std::string chosen = ui::dialogs().saveFile(options);
      if (chosen.empty()) return;
      ui::PROGRAM_thread_it(tools.saveText, content, chosen, card);
    });
  }
  field.text.bind(
      "<Button-3>",
      [popup](const ui::CallbackArgs& args) {
        popup.popup(std::stoi(args.at(0)), std::stoi(args.at(1)));
        return std::string();
      },
      {"%X", "%Y"});
  cards.push_back(window);
}

void ReportViewer::buildContextMenu() {
  const ContextMenuKind kind = contextMenuKind(shown.names(), registrationMode);
  if (kind == ContextMenuKind::None) return;
  const BrenvoTools& tools = host_->tools();
  const bool withReference = reference.has_value();
  // An entry is kept if its handler is registered and, where it works on the reference table, this
  // viewer has one. This keeps out entries whose handler would throw for want of a reference.
  const auto available = [&tools, withReference](std::string_view handler) {
    return tools.contextHandlers.count(handler) > 0 && (withReference || !needsReference(handler));
  };
  const std::vector<ContextEntry> entries = availableEntries(
      kind == ContextMenuKind::Registration ? registrationMenu(registrationMode) : keywordDetailMenu(), available);
  // With nothing to offer, no menu is made and no binding set, so `menu` stays invalid, which
  // chooseContextEntry checks.
  if (entries.empty()) return;
  menu = ui::Menu::create(win);
  const std::weak_ptr<ReportViewer> weak = self_;
  for (const ContextEntry& entry : entries) {
    if (entry.handler.empty()) {
      menu.addSeparator();
      continue;
    }
    menu.addCommand(entry.label, [weak, label = entry.label, handler = entry.handler, arguments = entry.arguments] {
      if (auto self = weak.lock()) self->runContextEntry(label, handler, arguments);
    });
  }
  const ui::Menu posted = menu;
  // Bound on the window: Tk passes events of the widgets inside it, the tree included, to their
  // toplevel's bindings as well.
  win.bind(
      "<Button-3>",
      [posted](const ui::CallbackArgs& args) {
        posted.popup(std::stoi(args.at(0)), std::stoi(args.at(1)));
        return std::string();
      },
      {"%X", "%Y"});
}

void ReportViewer::chooseContextEntry(const std::string& label) {
  if (!menu.valid()) return;
  for (int index = 0; index < menu.entryCount(); ++index) {
    if (menu.entryLabel(index) == label) {
      menu.invoke(index);
      return;
    }
  }
}

void ReportViewer::runContextEntry(const std::string& label, const std::string& handler,
                                   const std::vector<std::string>& arguments) {
  std::ostream& console = host_->state().console ? *host_->state().console : std::cout;
  const auto found = host_->tools().contextHandlers.find(handler);
  if (found == host_->tools().contextHandlers.end()) return;
  // The entries act on the row selected before the right click (the last one selected).
  const std::vector<std::string> selected = rows_ ? tree.selection() : std::vector<std::string>();
  // Without rows `selected` is empty, which is also what keeps `rows_` from being used here when
  // it is null.
  const std::optional<std::size_t> row = selected.empty() ? std::nullopt : rows_->rowOf(selected.back());
  if (!row) {
    console << "未选择行" << std::endl;
    return;
  }
  // The handlers get the row as texts in the form the view shows, with the column names in the
  // same order; the two lists belong together position by position.
  ContextRequest request{TablePair{shown, source}, reference, shown.names(), rowTexts(*row), arguments, dataMode};
  try {
    found->second(request);
  } catch (const std::exception& failure) {
    // The entry ends with the tool's error box (and the console line); the viewer stays usable.
    reportFailure(host_->state(), label, platform::describeFailure(failure));
  }
}

// Among the tags in `others`, a leading tools_x asks for the two button rows alone, and
// kRegistrationModeTag at any position for the registration menu. The returned pointer is not
// needed to keep the viewer alive, as the window's destroy callback holds it. The tools-only form
// returns null although its window is open.
std::shared_ptr<ReportViewer> ViewerHost::TABLE_tree_Level_2(Table shownTable, int methon, Table sourceTable,
                                                             std::vector<std::string> others,
                                                             std::optional<Table> reference,
                                                             std::optional<std::string> dataMode) {
  auto viewer = std::make_shared<ReportViewer>();
  viewer->host_ = this;
  // Set before buildMenuBar and buildContextMenu run, as both derive the weak pointers of their
  // callbacks from it.
  viewer->self_ = viewer;
  viewer->shown = std::move(shownTable);
  viewer->source = std::move(sourceTable);
  viewer->others = std::move(others);
  viewer->reference = std::move(reference);
  viewer->registrationMode =
      std::find(viewer->others.begin(), viewer->others.end(), kRegistrationModeTag) != viewer->others.end();
  viewer->methon = viewerMode(viewer->shown, methon);
  viewer->zte = registrationCount(viewer->shown);
  // The searches read this name, which a pick in the box replaces; until then it is the default
  // column, whichever name the box displays.
  viewer->xt11 = kDefaultSearchColumn;
  viewer->dataMode = dataMode ? std::move(*dataMode) : state_.importedMode();
  const bool toolsOnly = !viewer->others.empty() && viewer->others.front() == "tools_x";
  const std::weak_ptr<ReportViewer> weak = viewer;
  // Wraps a button's work so that two things hold for a control built with it: it does nothing
  // once the viewer is gone, and a failure ends in the error box under the button's label instead
  // of reaching the event loop. Locking also keeps the viewer alive until the work ends, even if
  // its window closes meanwhile.
  const auto action = [weak](std::function<void(ReportViewer&)> run, std::string label) {
    return [weak, run = std::move(run), label = std::move(label)] {
      const auto self = weak.lock();
      if (!self) return;
      try {
        run(*self);
      } catch (const std::exception& failure) {
        reportFailure(self->host_->state(), label, platform::describeFailure(failure));
      }
    };
  };
  // Runs `make` at press time, so it sees the table as it is then, including changes committed by
  // the menu bar.
  const auto opening = [&action](std::function<Table(ReportViewer&)> make, const std::string& label) {
    return action([make = std::move(make)](ReportViewer& self) { self.openResult(make(self)); }, label);
  };
  const auto countall = [&opening](std::function<Table(const Countall&)> make, const std::string& label) {
    return opening(
        [make = std::move(make)](ReportViewer& self) {
          return make(Countall(self.shown, self.dataMode));
        },
        label);
  };

  ui::Toplevel& win = viewer->win;
  win = ui::Toplevel::create(ui::mainWindow(interp_));
  win.title(kViewerTitle);
  win.center(kWidth, toolsOnly ? kToolsOnlyHeight : 600);
  // The viewer lives as long as its window. (Not a <Destroy> binding on the window: that fires for
  // the window itself after its own callbacks are gone, a background error.)
  interp_.whenDestroyed(win.path(), [viewer] {});
  // The two rows of controls are wider than the window: each wraps onto the lines it needs.
  viewer->top = ui::createWidget("frame", win, {{"-width", 1310}, {"-height", 20}});
  viewer->top.pack({{"-side", "top"}, {"-fill", "x"}});
  viewer->bottom = ui::createWidget("frame", win, {{"-width", 1310}, {"-height", 20}});
  viewer->bottom.pack({{"-side", "bottom"}, {"-fill", "x"}});
  viewer->area = ui::createWidget("frame", win, {{"-width", 1310}, {"-height", 600}});
  viewer->area.pack({{"-fill", "both"}, {"-expand", 0}});
  viewer->buildMenuBar();

  const auto registered = [this](std::string_view label) { return tools_.registry.has(siblingToolId(label)); };
  const auto addButton = [&viewer](const ui::Widget& row, const std::string& label, std::function<void()> command) {
    ui::Options options = buttonLook();
    options.emplace_back("-text", label);
    ui::Widget button = ui::createWidget("button", row, options);
    button.setCommand(std::move(command));
    button.pack({{"-side", "left"}});
    viewer->buttons.push_back(button);
  };
  // A failure while building the controls is written to the console and the function goes on, so
  // the table can still be shown. The inner block around the lower row answers with a message box
  // and leaves the upper row intact.
  try {
    ui::createWidget("label", viewer->top, {{"-text", ""}}).pack({{"-side", "left"}});
    ui::createWidget("label", viewer->top, {{"-text", "位置："}}).pack({{"-side", "left"}});
    viewer->comboxlist = ui::Combobox::create(viewer->top, viewer->shown.names(),
                                              {{"-width", 12}, {"-height", 30}, {"-state", "readonly"}});
    // Selecting position 0 in an empty list is an error in Tk, hence the check for a table without
    // columns.
    if (viewer->shown.columnCount() > 0) viewer->comboxlist.current(0);
    viewer->comboxlist.pack({{"-side", "left"}});
    viewer->comboxlist.bind("<<ComboboxSelected>>", [weak] {
      if (auto self = weak.lock()) self->xt11 = self->comboxlist.get();
    });
    ui::createWidget("label", viewer->top, {{"-text", "检索："}}).pack({{"-side", "left"}});
    viewer->searchEntry = ui::Entry::create(viewer->top, {{"-width", 12}}, false);
    viewer->searchEntry.set(kDefaultSearchText);
    viewer->searchEntry.pack({{"-side", "left"}});
    const auto searchText = [](ReportViewer& self) { return self.searchEntry.get(); };
    // Holds the work of the viewer's own buttons by label. Which of them appear is decided by
    // toolButtons and toolboxButtons; a label they return that is missing here, such as 导出, is
    // treated as a sibling's control.
    std::map<std::string, std::function<void()>> commands = {
        {"视图", opening([](ReportViewer& self) { return workbench::SMALL_lumoreadT(self.shown); }, "视图")},
        {"含", opening([searchText](ReportViewer& self) { return searchContains(self.shown, self.xt11, searchText(self)); }, "含")},
        {"无", opening([searchText](ReportViewer& self) { return searchNotContains(self.shown, self.xt11, searchText(self)); }, "无")},
        {"大", opening([searchText](ReportViewer& self) { return searchCompare(self.shown, self.xt11, searchText(self), Comparison::Greater); }, "大")},
        {"小", opening([searchText](ReportViewer& self) { return searchCompare(self.shown, self.xt11, searchText(self), Comparison::Less); }, "小")},
        {"等", opening([searchText](ReportViewer& self) { return searchCompare(self.shown, self.xt11, searchText(self), Comparison::Equal); }, "等")},
        {"前", opening([searchText](ReportViewer& self) { return searchFirst(self.shown, searchText(self)); }, "前")},
        {"升", opening([](ReportViewer& self) { return searchSorted(self.shown, self.xt11, true); }, "升")},
        {"降", opening([](ReportViewer& self) { return searchSorted(self.shown, self.xt11, false); }, "降")},
        {"重", opening([](ReportViewer& self) { return searchDistinct(self.shown, self.xt11); }, "重")},
        {"近月", opening([](ReportViewer& self) { return recentRows(self.shown); }, "近月")},
        {"证号", countall([](const Countall& stats) { return stats.df_zhenghao(); }, "证号")},
        {"批号", countall([](const Countall& stats) { return stats.df_pihao(); }, "批号")},
        {"型号", countall([](const Countall& stats) { return stats.df_xinghao(); }, "型号")},
        {"规格", countall([](const Countall& stats) { return stats.df_guige(); }, "规格")},
        {"企业", countall([](const Countall& stats) { return stats.df_chiyouren(); }, "企业")},
        {"县区", countall([](const Countall& stats) { return stats.df_org("监测机构"); }, "县区")},
        {"单位", countall([](const Countall& stats) { return stats.df_user(); }, "单位")},
        {"年龄", countall([](const Countall& stats) { return stats.df_age(); }, "年龄")},
        {"去首行", opening([](ReportViewer& self) { return withoutFirstRow(self.shown); }, "去首行")},
        {"去尾行", opening([](ReportViewer& self) { return withoutLastRow(self.shown); }, "去尾行")},
    };
    // A sibling control runs the tool registered for it.
    // `row` tells apart buttons of one label (the four "图" count 1 to 4 from the left).
    const auto sibling = [&action](const std::string& label, int row = 0) {
      return action(
          [label, row](ReportViewer& self) {
            // The handler is searched for at press time, and a missing one is ignored. No commit
            // function is passed, so the tool cannot hand a changed table back to this viewer
            // through the target.
            const auto& handlers = self.host_->tools().handlers;
            const auto handler = handlers.find(siblingToolId(label));
            if (handler != handlers.end())
              handler->second(row, MenuTarget{self.win.path(), TablePair{self.shown, self.source}, nullptr, self.xt11,
                                              self.dataMode});
          },
          label);
    };
    int charts = 0;
    for (const std::string& label : toolButtons(viewer->dataMode, viewer->methon, viewer->shown.names(), registered)) {
      const auto found = commands.find(label);
      addButton(viewer->top, label, found != commands.end() ? found->second : sibling(label, label == "图" ? ++charts : 0));
    }
    try {
      // The tool behind the toolbox row places its choosers first, then come the buttons and the
      // row counter.
      if (const auto row = tools_.handlers.find(siblingToolId("自助报表行")); row != tools_.handlers.end())
        row->second(0, MenuTarget{viewer->bottom.path(), TablePair{viewer->shown, viewer->source}, nullptr, viewer->xt11,
                                  viewer->dataMode});
      for (const std::string& label : toolboxButtons(registered)) {
        const auto found = commands.find(label);
        addButton(viewer->bottom, label, found != commands.end() ? found->second : sibling(label));
      }
      ui::Options counterOptions = buttonLook();
      counterOptions.emplace_back("-text", rowCounterText(viewer->shown.rowCount()));
      viewer->counter = ui::createWidget("button", viewer->bottom, counterOptions);
      viewer->counter.pack({{"-side", "left"}});
    } catch (const std::exception&) {
      ui::dialogs().info("提示信息", "界面初始化失败。");
    }
  } catch (const std::exception& failure) {
    if (state_.console) *state_.console << platform::describeFailure(failure) << std::endl;
  }
  ui::flowRow(viewer->top, kWidth);
  ui::flowRow(viewer->bottom, kWidth);
  viewers_.push_back(viewer);
  if (toolsOnly) {
    // The two rows alone, without the empty table area, in a window as high as they need.
    interp_.call({"pack", "forget", viewer->area.path()});
    // The rows may have wrapped onto more lines, so their requested heights are measured: a sum of
    // 95 makes the window 95 high, a sum of 50 leaves it at 60.
    const int rows = static_cast<int>(interp_.call({"winfo", "reqheight", viewer->top.path()}).toInt() +
                                      interp_.call({"winfo", "reqheight", viewer->bottom.path()}).toInt());
    if (rows > kToolsOnlyHeight) win.center(kWidth, rows);
    return nullptr;
  }

  ui::Widget yscroll = ui::createWidget("scrollbar", viewer->area, {{"-orient", "vertical"}});
  ui::Widget xscroll = ui::createWidget("scrollbar", viewer->area, {{"-orient", "horizontal"}});
  viewer->tree = ui::Treeview::create(viewer->area, {{"-height", 45}});
  viewer->tree.setColumns(viewer->shown.names());
  for (const std::string& name : viewer->shown.names()) {
    viewer->tree.heading(name, name, [weak, name] {
      if (auto self = weak.lock()) self->sortByHeading(name);
    });
  }
  viewer->fitColumns();
  viewer->tree.configure({{"-xscrollcommand", ui::Obj::list({ui::Obj(xscroll.path()), ui::Obj("set")})}});
  // Vertical scrolling fills the rows that come into view.
  viewer->rows_ = std::make_shared<ui::LazyRows>(viewer->tree, yscroll, [weak](std::size_t row) {
    // The viewer owns the rows and the rows own this function; a strong pointer here would form a
    // ring that is never freed.
    const auto self = weak.lock();
    return self ? self->rowTexts(row) : std::vector<std::string>();
  });
  yscroll.configure({{"-command", ui::Obj::list({ui::Obj(viewer->tree.path()), ui::Obj("yview")})}});
  xscroll.configure({{"-command", ui::Obj::list({ui::Obj(viewer->tree.path()), ui::Obj("xview")})}});
  // Packed before the tree: Tk hands out space in packing order, so the scroll bars keep their
  // place when room is short.
  yscroll.pack({{"-side", "right"}, {"-fill", "y"}});
  xscroll.pack({{"-side", "bottom"}, {"-fill", "x"}});
  viewer->fillRows();
  viewer->buildContextMenu();
  viewer->tree.bind("<Double-1>", [weak] {
    auto self = weak.lock();
    if (!self) return;
    const std::vector<std::string> selected = self->tree.selection();
    if (!selected.empty()) self->doubleClick(selected.back());
  });
  viewer->tree.pack();
  return viewer;
}

std::vector<std::shared_ptr<ReportViewer>> ViewerHost::openViewers() const {
  std::vector<std::shared_ptr<ReportViewer>> open;
  // An object can outlast its window while someone holds a pointer to it, so a live pointer is not
  // enough and the window is checked too.
  for (const auto& weak : viewers_)
    if (auto viewer = weak.lock(); viewer && viewer->win.exists()) open.push_back(viewer);
  return open;
}

// The functions stored in `tools` keep a reference to `host`, and some of them one to its state,
// so the host must outlive any use of them. Exceptions thrown by the context handlers are caught
// in runContextEntry, so these handlers do no catching of their own.
void installViewer(BrenvoTools& tools, ViewerHost& host) {
  tools.setViewer([&host](const Table& shown, int mode, const Table& source, const std::string& dataMode) {
    host.TABLE_tree_Level_2(shown, mode, source, {}, std::nullopt, dataMode);
  });
  // Passes the source a second time as the reference, so the context entries that need one can be
  // offered in this viewer, and the tag turns on the registration menu.
  tools.productViewer = [&host](const Table& shown, const Table& source, const std::string& dataMode) {
    host.TABLE_tree_Level_2(shown, 1, source, {kRegistrationModeTag}, source, dataMode);
  };
  BrenvoState& state = host.state();
  const auto requireReference = [](const ContextRequest& request) -> const Table& {
    if (!request.reference) throw Error("报表查看器没有参考报表");
    return *request.reference;
  };
  const auto selectedRow = [](const ContextRequest& request) { return SelectedRow{request.columns, request.texts}; };
  tools.contextHandlers["callback1"] = [&host, selectedRow](const ContextRequest& request) {
    host.TABLE_tree_Level_2(registrationReports(request.tables.source, selectedRow(request)), 1, request.tables.source,
                            {}, std::nullopt, request.dataMode);
  };
  tools.contextHandlers["callback2"] = [&host, selectedRow, requireReference](const ContextRequest& request) {
    const Table& reference = requireReference(request);
    host.TABLE_tree_Level_2(registrationReports(reference, selectedRow(request)), 1, reference, {}, std::nullopt,
                            request.dataMode);
  };
  const auto productStatistic = [&host, selectedRow, requireReference](std::function<Table(const Countall&)> make) {
    return [&host, selectedRow, requireReference, make = std::move(make)](const ContextRequest& request) {
      // The subset is both what is counted and the new viewer's source, so drilling into the
      // statistic stays within the reports of the selected row.
      const Table subset = registrationReports(requireReference(request), selectedRow(request));
      host.TABLE_tree_Level_2(make(Countall(subset, request.dataMode)), 1, subset, {}, std::nullopt, request.dataMode);
    };
  };
  tools.contextHandlers["callback5"] = productStatistic([](const Countall& stats) { return stats.df_pihao(); });
  tools.contextHandlers["callback6"] = productStatistic([](const Countall& stats) { return stats.df_xinghao(); });
  tools.contextHandlers["callback7"] = productStatistic([](const Countall& stats) { return stats.df_user(); });
  tools.contextHandlers["callback8"] = [&host, &state, selectedRow, requireReference](const ContextRequest& request) {
    const Table& reference = requireReference(request);
    // The warning parameters are read afresh each time, so edits show at the next use.
    const io::OwnFile workbook{state.peizhidir, "0（范例）预警参数.xlsx"};
    const std::optional<std::string> sheet = warningSheetOf(request.dataMode);
    const Table parameters = sheet ? io::OwnFiles::sheet(workbook, *sheet) : io::OwnFiles::sheet(workbook);
    const auto [level1, level2] = highConcernPatterns(parameters);
    const Table result = highConcernReports(reference, selectedRow(request), request.dataMode, level1, level2);
    // The result is a set of reports, so it opens in mode 0 and serves as its own source.
    host.TABLE_tree_Level_2(result, 0, result, {}, std::nullopt, request.dataMode);
  };
  const auto statistic = [&host, &state](std::function<Table(const Countall&)> make, std::string label) {
    // These run as menu tools and not through runContextEntry, so failures are caught here. After
    // a failure the function returns before a viewer is opened.
    return [&host, &state, make = std::move(make), label = std::move(label)](int, const MenuTarget& target) {
      Table result;
      try {
        result = make(Countall(target.tables.shown, target.dataMode));
      } catch (const std::exception& failure) {
        reportFailure(state, label, platform::describeFailure(failure));
        return;
      }
      host.TABLE_tree_Level_2(result, 1, target.tables.source, {}, std::nullopt, target.dataMode);
    };
  };
  const auto zhenghao = statistic([](const Countall& stats) { return stats.df_zhenghao(); }, "注册证号");
  const auto age = statistic([](const Countall& stats) { return stats.df_age(); }, "年龄性别分布");
  // One tool id serves several menu rows; the row number picks the statistic, and numbers other
  // than 25 and 29 do nothing here.
  tools.addMenuTool(kCountallTool, [zhenghao, age](int row, const MenuTarget& target) {
    if (row == 25) zhenghao(row, target);
    if (row == 29) age(row, target);
  });
  tools.addMenuTool(kToolboxTool, [&host](int, const MenuTarget& target) {
    host.TABLE_tree_Level_2(target.tables.shown, 1, target.tables.source, {"tools_x"}, std::nullopt, target.dataMode);
  });
}

// The statistics are moved into one shared constant object, so the three handlers, and any copies
// of them, use the same set without copying it. It stays alive as long as one of them does.
void installCategoryAnalyses(BrenvoTools& tools, ViewerHost& host, CategoryStatistics statistics) {
  const auto shared = std::make_shared<const CategoryStatistics>(std::move(statistics));
  const auto open = [&host](const CategoryOutcome& outcome, const std::string& dataMode) {
    // A message takes precedence over a table, and an outcome with neither opens nothing. The new
    // viewer's source is the set of reports the analysis returns, not the table the entry was
    // chosen in.
    if (outcome.message) {
      ui::dialogs().info("关于", *outcome.message);
      return;
    }
    if (outcome.table) host.TABLE_tree_Level_2(*outcome.table, 1, outcome.reports, {}, std::nullopt, dataMode);
  };
  const auto reference = [](const ContextRequest& request) -> const Table& {
    if (!request.reference) throw Error("报表查看器没有参考报表");
    return *request.reference;
  };
  tools.contextHandlers["callback3"] = [shared, open, reference](const ContextRequest& request) {
    const SelectedRow row{request.columns, request.texts};
    // at() throws when the menu entry carries no argument; runContextEntry then shows the error
    // box.
    open(faultClassification(request.tables.source, reference(request), row, request.arguments.at(0), request.dataMode,
                             *shared),
         request.dataMode);
  };
  tools.contextHandlers["callback4"] = [shared, open, reference](const ContextRequest& request) {
    const SelectedRow row{request.columns, request.texts};
    open(likeProductComparison(reference(request), row, request.arguments.at(0), *shared), request.dataMode);
  };
  tools.contextHandlers["callback10"] = [shared, open, reference](const ContextRequest& request) {
    const SelectedRow row{request.columns, request.texts};
    open(keywordTrend(reference(request), row, request.arguments.at(0), request.arguments.at(1), *shared),
         request.dataMode);
  };
}

}  // namespace veltora::basicstats
