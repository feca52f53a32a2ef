#include "basicstats/viewer/viewer_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "basicstats/cleaning/cleaning_window.h"
#include "basicstats/importing/importing_window.h"
#include "basicstats/importing/masking.h"
#include "basicstats/shell/main_window.h"
#include "basicstats/shell/menu_model.h"
#include "basicstats/statistics/statistics_window.h"
#include "basicstats/toolbox/toolbox_window.h"
#include "core/io/write.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/cut_cells.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace viewer_window_test {

using table::Table;
using testsupport::column;
using testsupport::makeTable;
using testsupport::T;
using Texts = std::vector<std::string>;

class ViewerWindowTest : public ui::WindowTest {
 protected:
  ViewerWindowTest() {
    previous = ui::installDialogs(script);
    state.peizhidir = folder.path();
    state.console = &console;
    tools.addMenuTool(kHelperTool, [](int, const MenuTarget&) {});
    installViewer(tools, host);
    window = std::make_unique<MainWindow>(interp, state, tools);
    // Cleaning without the configuration's rule workbooks.
    installCleaningStages(services.pipeline, [](const std::string& mode) {
      CleaningContext context;
      context.mode = mode;
      return context;
    });
    installStatistics(services, *window, state, tools);
    installImportingTools(tools, *window, state, services);
  }
  ~ViewerWindowTest() override { ui::installDialogs(previous); }

  void importDeviceExport(std::size_t rows) {
    const auto file = folder / "器械.xlsx";
    testing::writeExport(file, testing::generateExport(testing::ExportKind::Device, rows, 5), testing::ExportFormat::Xlsx);
    script->answer(std::vector<std::string>{file.string()});
    window->B_open_files1.call({"invoke"});
    ASSERT_TRUE(awaitBackgroundWork());
  }
  void pressQuick(const std::string& label) {
    for (const ui::Widget& button : window->quickButtons)
      if (button.text("-text") == label) button.call({"invoke"});
  }
  ui::Menu menuOf(const ui::Widget& win, const std::string& cascadeLabel) {
    ui::Menu bar(ui::Widget(interp, win.text("-menu")));
    for (int index = 0; index < bar.entryCount(); ++index)
      if (bar.entryLabel(index) == cascadeLabel)
        return ui::Menu(ui::Widget(interp, bar.call({"entrycget", index, "-menu"}).str()));
    ADD_FAILURE() << "no cascade " << cascadeLabel;
    return ui::Menu();
  }
  void invoke(const ui::Menu& menu, const std::string& label) {
    for (int index = 0; index < menu.entryCount(); ++index)
      if (menu.entryLabel(index) == label) return menu.invoke(index);
    ADD_FAILURE() << "no entry " << label;
  }
  std::shared_ptr<ReportViewer> newest() {
    const auto open = host.openViewers();
    return open.empty() ? nullptr : open.back();
  }
  void writeMasking() {
    const std::vector<io::NamedTable> settings = {{"器械", makeTable({{"要脱敏的列", {T("单位名称")}}})},
                                                  {"药品", makeTable({{"要脱敏的列", {T("单位名称")}}})}};
    io::writeXls(folder / kMaskingWorkbook, settings);
  }

  testing::TempFolder folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  BrenvoState state;
  BrenvoTools tools;
  ViewerHost host{interp, state, tools};
  ImportServices services;
  std::unique_ptr<MainWindow> window;
};

TEST_F(ViewerWindowTest, ImportedExportQuickStatisticsAndDrillDown) {
  importDeviceExport(120);
  ASSERT_EQ(state.ini.mode, "器械");
  ASSERT_TRUE(state.ini.byRegistration);
  Texts labels;
  for (const ui::Widget& button : window->quickButtons) labels.push_back(button.text("-text"));
  EXPECT_EQ(labels, (Texts{"地市统计", "县区统计", "上报单位", "生产企业", "产品统计"}));
  EXPECT_EQ(window->B_open_files3.text("-state"), "normal");

  pressQuick("产品统计");
  auto products = newest();
  ASSERT_TRUE(products);
  EXPECT_EQ(products->win.title(), "报表查看器");
  EXPECT_EQ(products->methon, 1);
  EXPECT_EQ(products->counter.text("-text"), "行数:" + std::to_string(state.ini.byRegistration->rowCount()));
  EXPECT_EQ(products->viewRows().size(), state.ini.byRegistration->rowCount());
  // The registration numbers show whole: 140 pixels the least.
  EXPECT_GE(products->tree.call({"column", "注册证编号/曾用注册证编号", "-width"}).toInt(), 140);
  EXPECT_EQ(testing::cutCells(products->tree, {"注册证编号/曾用注册证编号"}), Texts{});
  // A statistics viewer of a device tool: no report-level buttons.
  const Texts buttons = products->buttonLabels();
  EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "证号"), 0);
  EXPECT_EQ(buttons.back(), "去尾行");

  // A drill-down from the first registration number opens its reports.
  const std::string first = products->tree.items().front();
  products->doubleClick(first);
  auto reports = newest();
  ASSERT_NE(reports, products);
  EXPECT_EQ(reports->methon, 0);
  const std::string registration = column(*state.ini.byRegistration, "注册证编号/曾用注册证编号")[0];
  EXPECT_EQ(column(reports->shown, "注册证编号/曾用注册证编号"), Texts(reports->shown.rowCount(), registration));
  EXPECT_EQ(column(reports->shown, "报表类型")[0], "ori_dfx_zhenghao");
  EXPECT_FALSE(reports->win.text("-menu").empty());

  // Quick county statistics; a failing statistic shows the error box and opens nothing.
  pressQuick("县区统计");
  EXPECT_EQ(column(newest()->shown, "报表类型")[0], "dfx_org监测机构");
  const std::size_t open = host.openViewers().size();
  pressQuick("地市统计");  // the table has no 市级监测机构 without the unit normalisation
  EXPECT_EQ(host.openViewers().size(), open);
  EXPECT_EQ(script->asked().back().title, "错误信息");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ViewerWindowTest, SearchButtonsHeadingSortAndCounter) {
  const Table table = makeTable({{"产品类别", {T("无源"), T("有源"), T("体外诊断试剂")}}, {"n", {T("9"), T("10"), T("100")}}});
  auto viewer = host.TABLE_tree_Level_2(table, 1, table);
  EXPECT_EQ(viewer->counter.text("-text"), "行数:3");
  viewer->press("含");
  EXPECT_EQ(column(newest()->shown, "产品类别"), (Texts{"无源", "体外诊断试剂"}));
  viewer->sortByHeading("n");
  EXPECT_EQ(viewer->viewRows()[0][1], "10");
  viewer->sortByHeading("n");
  EXPECT_EQ(viewer->viewRows()[0][1], "9");
  // The buttons keep working on the table order: "前" 1 opens the first row of the table.
  viewer->searchEntry.set("1");
  viewer->press("前");
  EXPECT_EQ(column(newest()->shown, "n"), Texts{"9"});
  viewer->press("去尾行");
  EXPECT_EQ(newest()->shown.rowCount(), 2u);
  EXPECT_EQ(host.TABLE_tree_Level_2(table, 1, table, {"tools_x"}), nullptr);
  EXPECT_TRUE(errors.empty());
}

// "数据查看" of an imported device export, as the user sees it on the screen: every 报告日期 (a
// date-time under the 80 pixels of a column the width rules do not name), every report code,
// registration number, phone number and count of the first screen shows whole.
TEST_F(ViewerWindowTest, TheDataViewOfADeviceExportShowsEveryDateWhole) {
  importDeviceExport(60);
  window->B_open_files3.call({"invoke"});
  const auto viewer = newest();
  ASSERT_TRUE(viewer);
  settle();
  interp.call({"update"});
  ASSERT_TRUE(interp.call({"winfo", "viewable", viewer->tree.path()}).toBool());
  ASSERT_TRUE(viewer->shown.has("报告日期"));
  EXPECT_GT(viewer->filledRows(), 0u);
  EXPECT_EQ(testing::cutValues(viewer->tree), Texts{});
  const std::string date = viewer->shown.text(0, viewer->shown.position("报告日期"));
  EXPECT_EQ(date.size(), 19u) << date;
  bool seen = false;
  for (const std::string& item : viewer->tree.items()) {
    const Texts values = viewer->tree.values(item);
    seen = seen || (!values.empty() && values[viewer->shown.position("报告日期")] == date);
  }
  EXPECT_TRUE(seen);
  EXPECT_GE(viewer->tree.call({"column", "报告日期", "-width"}).toInt(),
            interp.call({"font", "measure", testing::cellFont(viewer->tree), date}).toInt() + 8);
  EXPECT_TRUE(errors.empty());
}

// Numbers show whole in their columns, 80 pixels the least (40 for 管理类别), also after a change
// from the viewer's own menu gives a column wider numbers; a text column keeps its width.
TEST_F(ViewerWindowTest, EveryNumberShowsWhole) {
  using testsupport::F;
  using testsupport::I;
  const Table table = makeTable({{"管理类别", {I(3), I(2)}},
                                 {"报告数量", {I(1244150), I(3)}},
                                 {"构成比(%)", {F(33.333333333333336), F(66.7)}},
                                 {"单位名称", {T("某某市第一人民医院附属医院门诊部"), T("乙")}}});
  auto viewer = host.TABLE_tree_Level_2(table, 1, table);
  settle();
  const Texts numeric = {"管理类别", "报告数量", "构成比(%)"};
  EXPECT_EQ(testing::cutCells(viewer->tree, numeric), Texts{});
  EXPECT_EQ(viewer->tree.call({"column", "管理类别", "-width"}).str(), "40");
  EXPECT_EQ(viewer->tree.call({"column", "单位名称", "-width"}).str(), "140");
  Table changed = table;
  changed.assign("管理类别", table::Column::int64s({123456789012, 2}));
  viewer->takeChanged(changed);
  settle();
  EXPECT_EQ(testing::cutCells(viewer->tree, numeric), Texts{});
  EXPECT_TRUE(errors.empty());
}

// The widgets of `win` that a layout manages and a user cannot see whole: not mapped, or reaching
// beyond the window's edges.
Texts hiddenWidgets(ui::Interp& interp, const ui::Widget& win) {
  const auto number = [&interp](const char* what, const std::string& path) {
    return static_cast<int>(interp.call({"winfo", what, path}).toInt());
  };
  const int left = number("rootx", win.path()), top = number("rooty", win.path());
  const int right = left + number("width", win.path()), bottom = top + number("height", win.path());
  Texts hidden;
  std::vector<std::string> pending = interp.call({"winfo", "children", win.path()}).strings();
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    if (interp.call({"winfo", "manager", path}).str().empty() || interp.call({"winfo", "class", path}).str() == "Menu")
      continue;  // not laid out in the window
    const Texts children = interp.call({"winfo", "children", path}).strings();
    pending.insert(pending.end(), children.begin(), children.end());
    const int x = number("rootx", path), y = number("rooty", path);
    if (!interp.call({"winfo", "ismapped", path}).toBool() || x < left || y < top ||
        x + number("width", path) > right || y + number("height", path) > bottom) {
      hidden.push_back(path + " " + interp.call({"winfo", "class", path}).str());
    }
  }
  return hidden;
}

// The rows of controls of a report-level viewer need more than its 1350 pixels: they wrap, in their
// order, so that every control shows in the window; a toolbox-only viewer grows to hold its rows.
TEST_F(ViewerWindowTest, EveryControlOfAReportViewerShowsInsideItsWindow) {
  installToolbox(interp, state, tools);
  state.ini.mode = "器械";
  const Table reports = testing::generatePrepared(testing::ExportKind::Device, 200, 3);
  for (const bool toolsOnly : {false, true}) {
    SCOPED_TRACE(toolsOnly ? "toolbox only" : "full viewer");
    host.TABLE_tree_Level_2(reports, 0, reports, toolsOnly ? Texts{"tools_x"} : Texts{});
    const auto viewer = newest();
    ASSERT_TRUE(viewer);
    settle();
    int wanted = 0;  // the top row's controls side by side
    for (const ui::Widget& control : viewer->top.children()) wanted += static_cast<int>(interp.call({"winfo", "reqwidth", control.path()}).toInt());
    ASSERT_GT(wanted, 1350);
    EXPECT_EQ(viewer->win.width(), 1350);
    EXPECT_EQ(hiddenWidgets(interp, viewer->win), Texts{});
    if (toolsOnly) {
      EXPECT_GT(viewer->win.height(), 60);
      EXPECT_EQ(viewer->win.height(), viewer->top.height() + viewer->bottom.height());
    } else {
      EXPECT_EQ(viewer->win.height(), 600);
    }
    // In their order: along a line from the left, then on the next line down.
    const auto place = [this](const ui::Widget& widget) {
      return std::pair{interp.call({"winfo", "rooty", widget.path()}).toInt(),
                       interp.call({"winfo", "rootx", widget.path()}).toInt()};
    };
    for (const ui::Widget* row : {&viewer->top, &viewer->bottom}) {
      std::vector<ui::Widget> controls;
      for (const ui::Widget& button : viewer->buttons)
        if (interp.call({"winfo", "parent", button.path()}).str() == row->path()) controls.push_back(button);
      if (row == &viewer->bottom) controls.push_back(viewer->counter);
      ASSERT_GT(controls.size(), 2u);
      for (std::size_t i = 1; i < controls.size(); ++i) {
        const auto [y0, x0] = place(controls[i - 1]);
        const auto [y1, x1] = place(controls[i]);
        EXPECT_TRUE(y1 > y0 || (y1 >= y0 - 5 && x1 > x0)) << controls[i].text("-text");
      }
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerWindowTest, AClosedViewerGoesWithoutABackgroundError) {
  // Tk's background errors collected here instead of its error dialog, which would wait for a click.
  std::vector<std::string> background;
  const std::string handler = interp.command("", [&background](const ui::CallbackArgs& args) {
    background.push_back(args.empty() ? std::string() : args.front());
    return std::string();
  });
  interp.call({"interp", "bgerror", "", handler});
  const Table table = makeTable({{"产品类别", {T("无源"), T("有源")}}, {"n", {T("9"), T("10")}}});
  std::weak_ptr<ReportViewer> closed;
  {
    auto viewer = host.TABLE_tree_Level_2(table, 1, table);
    closed = viewer;
    settle();
    viewer->win.destroy();
  }
  settle();
  EXPECT_TRUE(background.empty()) << background.front();
  EXPECT_TRUE(closed.expired());
  EXPECT_TRUE(errors.empty());
}

// The rows `viewer` shows on the screen now, top to bottom: their items and the texts they show.
std::vector<std::pair<std::string, Texts>> rowsOnScreen(ui::Interp& interp, const ReportViewer& viewer) {
  interp.updateIdleTasks();
  const Texts items = viewer.tree.items();
  const std::vector<ui::Obj> view = viewer.tree.call({"yview"}).elements();
  const auto top = static_cast<std::size_t>(view.at(0).toDouble() * static_cast<double>(items.size()) + 0.5);
  std::vector<std::pair<std::string, Texts>> shown;
  for (std::size_t i = top > 2 ? top - 2 : 0; i < items.size() && i < top + 60; ++i) {
    if (viewer.tree.call({"bbox", items[i]}).str().empty()) continue;
    shown.emplace_back(items[i], viewer.tree.values(items[i]));
  }
  return shown;
}

// A viewer of thousands of rows has an item for every row, in table order, but the texts only of the
// rows in view and near it; wherever the view is scrolled, and after a heading sort, the rows on the
// screen show their own texts, and the counter, sort, search and double-click act on every row.
TEST_F(ViewerWindowTest, ARowShowsItsTextsWhereverTheViewIsScrolled) {
  constexpr std::size_t kRows = 3000;
  const Table reports = testing::generatePrepared(testing::ExportKind::Device, kRows, 7);
  auto viewer = host.TABLE_tree_Level_2(reports, 0, reports);
  settle();
  EXPECT_EQ(viewer->tree.items().size(), kRows);
  EXPECT_EQ(viewer->counter.text("-text"), "行数:" + std::to_string(kRows));
  EXPECT_LE(viewer->filledRows(), 4u * 45);
  const auto expectOwnTexts = [&](const char* where) {
    const auto shown = rowsOnScreen(interp, *viewer);
    EXPECT_GE(shown.size(), 20u) << where;
    for (const auto& [item, texts] : shown) {
      EXPECT_EQ(texts, viewer->rowTexts(std::stoul(item))) << where << ", item " << item;
    }
    return shown;
  };
  struct Scroll {
    const char* where;
    std::vector<ui::Obj> command;
  };
  const std::vector<Scroll> scrolls = {{"at the top", {"yview", "moveto", 0}},
                                       {"two pages down by the wheel's units", {"yview", "scroll", 90, "units"}},
                                       {"in the middle", {"yview", "moveto", 0.5}},
                                       {"a page up", {"yview", "scroll", -1, "pages"}},
                                       {"at the end", {"yview", "moveto", 1}}};
  for (const Scroll& scroll : scrolls) {
    std::vector<ui::Obj> words{ui::Obj(viewer->tree.path())};
    words.insert(words.end(), scroll.command.begin(), scroll.command.end());
    interp.call(words);
    expectOwnTexts(scroll.where);
  }
  const auto atEnd = rowsOnScreen(interp, *viewer);
  ASSERT_FALSE(atEnd.empty());
  EXPECT_EQ(atEnd.back().first, std::to_string(kRows - 1));
  EXPECT_LT(viewer->filledRows(), kRows / 2);

  // Sorted by report code, descending: the whole table's order, on the screen from the top.
  viewer->sortByHeading("报告编码");
  viewer->sortByHeading("报告编码");
  Texts codes = column(reports, "报告编码");
  std::stable_sort(codes.begin(), codes.end(), std::greater<>());
  const auto position = reports.position("报告编码");
  Texts viewed;
  for (const Texts& row : viewer->viewRows()) viewed.push_back(row[position]);
  EXPECT_EQ(viewed, codes);
  interp.call({viewer->tree.path(), "yview", "moveto", 0});
  const auto sortedTop = expectOwnTexts("sorted, at the top");
  ASSERT_FALSE(sortedTop.empty());
  EXPECT_EQ(sortedTop.front().second[position], codes.front());
  interp.call({viewer->tree.path(), "yview", "moveto", 1});
  EXPECT_EQ(expectOwnTexts("sorted, at the end").back().second[position], codes.back());

  // The double-click on the last row on the screen opens the card of that report.
  const std::string last = rowsOnScreen(interp, *viewer).back().first;
  viewer->tree.call({"selection", "set", last});
  viewer->doubleClick(last);
  ASSERT_EQ(viewer->cards.size(), 1u);
  EXPECT_EQ(viewer->cards[0].title(), codes.back());

  // Search: every row of the table that holds the text, wherever it stands in the view.
  const Texts units = column(reports, "单位名称");
  viewer->comboxlist.set("单位名称");
  viewer->comboxlist.generate("<<ComboboxSelected>>");
  viewer->searchEntry.set(units.back());
  viewer->press("含");
  EXPECT_EQ(newest()->shown.rowCount(),
            static_cast<std::size_t>(std::count_if(units.begin(), units.end(), [&](const std::string& unit) {
              return unit.find(units.back()) != std::string::npos;
            })));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ViewerWindowTest, ChangesFromAViewerAndFromTheMainWindow) {
  importDeviceExport(60);
  writeMasking();
  auto first = host.TABLE_tree_Level_2(*state.data, 0, *state.ori);
  auto second = host.TABLE_tree_Level_2(*state.data, 0, *state.ori);
  const auto unitsShown = [](const ReportViewer& viewer) {
    const auto position = viewer.shown.position("单位名称");
    Texts units;
    for (const auto& row : viewer.viewRows()) units.push_back(row[position]);
    return units;
  };
  const Texts before = unitsShown(*second);
  script->answer(std::string());  // the save dialog is cancelled
  invoke(menuOf(first->win, "实用工具"), "脱敏保存（配置表）");
  EXPECT_EQ(unitsShown(*first)[0].rfind("□", 0), 0u);
  EXPECT_EQ(column(first->shown, "单位名称")[0].rfind("□", 0), 0u);
  EXPECT_EQ(unitsShown(*second), before);
  EXPECT_EQ(column(*state.data, "单位名称"), column(second->shown, "单位名称"));

  // From the main window: the kept registration table and the quick statistics count the new table.
  script->answer(std::string());
  invoke(menuOf(window->root, "实用工具"), "脱敏保存（配置表）");
  EXPECT_EQ(column(*state.ini.byRegistration, "单位列表")[0].find("'□"), 1u);
  pressQuick("上报单位");
  EXPECT_EQ(column(newest()->shown, "单位名称")[0].rfind("□", 0), 0u);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ViewerWindowTest, RegistrationMenuReportCardsAndDigest) {
  importDeviceExport(120);
  const std::vector<io::NamedTable> parameters = {
      {"药品", makeTable({{"权重", {T("1"), T("2"), T("3"), T("4"), T("5")}}, {"值", {T(""), T(""), T(""), T("x"), T("y")}}})},
      {"器械", makeTable({{"权重", {T("1"), T("2"), T("3"), T("4"), T("5")}}, {"值", {T(""), T(""), T(""), T("."), T("不会出现")}}})}};
  io::writeXlsx(folder / "0（范例）预警参数.xlsx", parameters);
  pressQuick("产品统计");
  auto products = newest();
  ASSERT_TRUE(products);
  ASSERT_TRUE(products->registrationMode);
  ASSERT_TRUE(products->menu.valid());
  // Only the entries this viewer serves: no classification, comparison, trend or curve yet.
  Texts labels;
  for (int index = 0; index < products->menu.entryCount(); ++index) labels.push_back(products->menu.entryLabel(index));
  EXPECT_EQ(labels, (Texts{"各批号报送情况", "各型号报送情况", "报告单位情况", "", "原始数据", "高度关注(一级和二级)"}));

  // Nothing selected: the entry ends without a window.
  const std::size_t open = host.openViewers().size();
  products->chooseContextEntry("原始数据");
  EXPECT_EQ(host.openViewers().size(), open);

  const std::string item = products->tree.items().front();
  products->tree.call({"selection", "set", item});
  const std::string registration = products->tree.values(item)[products->shown.position("注册证编号/曾用注册证编号")];
  products->chooseContextEntry("原始数据");
  auto reports = newest();
  ASSERT_NE(reports, products);
  EXPECT_EQ(column(reports->shown, "注册证编号/曾用注册证编号"), Texts(reports->shown.rowCount(), registration));
  EXPECT_EQ(column(reports->shown, "报表类型")[0], "dfx_zhenghao1");
  const std::size_t productReports = reports->shown.rowCount();

  products->chooseContextEntry("各批号报送情况");
  auto batches = newest();
  ASSERT_NE(batches, reports);
  EXPECT_EQ(batches->source.rowCount(), productReports);
  products->chooseContextEntry("高度关注(一级和二级)");
  auto concern = newest();
  ASSERT_NE(concern, batches);
  EXPECT_EQ(concern->shown.names().back(), "关键字查找列");
  EXPECT_LE(concern->shown.rowCount(), productReports);
  EXPECT_GT(concern->shown.rowCount(), 0u);

  // Report cards: one per selected row, in view order, each titled with its report code.
  auto rows = host.TABLE_tree_Level_2(*state.data, 0, *state.ori);
  const Texts items = rows->tree.items();
  rows->tree.call({"selection", "set", ui::Obj::list({ui::Obj(items[2]), ui::Obj(items[0])})});
  rows->doubleClick(items[2]);
  ASSERT_EQ(rows->cards.size(), 2u);
  const Texts codes = column(*state.data, "报告编码");
  EXPECT_EQ(rows->cards[0].title(), codes[0]);
  EXPECT_EQ(rows->cards[1].title(), codes[2]);
  settle();
  EXPECT_EQ(rows->cards[0].geometry().substr(0, 7), "800x600");

  // "规整查看" from the main window: one digest row per report, over the loaded table.
  const std::size_t before = host.openViewers().size();
  invoke(menuOf(window->root, "实用工具"), "规整查看");
  ASSERT_EQ(host.openViewers().size(), before + 1);
  EXPECT_EQ(newest()->shown.rowCount(), state.data->rowCount());
  EXPECT_EQ(newest()->shown.names().back(), "深圳规则");
  EXPECT_FALSE(state.data->has("计数项目"));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ViewerWindowTest, CategoryAnalysesShowOnceInstalled) {
  importDeviceExport(60);
  CategoryStatistics statistics;
  statistics.psur = [](const Table& data, const std::string&, const std::string&,
                       const std::string&) -> std::optional<Table> {
    return makeTable({{"关键字标记", {T("断裂")}},
                      {"总数量", {testsupport::I(static_cast<int64_t>(data.rowCount()))}},
                      {"严重比", {testsupport::I(0)}},
                      {"报表类型", {T("PSUR")}}});
  };
  statistics.ror = [](const Table&, const std::vector<std::string>&, const std::string&, const std::string&) {
    return makeTable({{"ROR", {T("1")}}});
  };
  statistics.trend = [](const Table&, const std::string&, const std::string&) { return makeTable({{"趋势", {T("t")}}}); };
  installCategoryAnalyses(tools, host, statistics);
  pressQuick("产品统计");
  auto products = newest();
  ASSERT_TRUE(products && products->menu.valid());
  // 17 entries in registration mode, less the event-date curve, which comes with the charts.
  int commands = 0;
  for (int index = 0; index < products->menu.entryCount(); ++index) commands += !products->menu.entryLabel(index).empty();
  EXPECT_EQ(commands, 16);
  const std::string item = products->tree.items().front();
  products->tree.call({"selection", "set", item});
  products->chooseContextEntry("故障表现分类（无源）");
  auto result = newest();
  ASSERT_NE(result, products);
  EXPECT_EQ(result->shown.names().back(), "报表类型");
  // The whole table is both periods here: the recent count equals the long one.
  EXPECT_EQ(column(result->shown, "最近30天总数量"), column(result->shown, "总数量"));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace viewer_window_test
}  // namespace veltora::basicstats
