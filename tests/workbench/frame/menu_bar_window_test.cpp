// The menu bar, the tool row, the report toolbars and the signal dialog on generated prepared
// report tables, driven through their widgets.
#include "workbench/frame/menu_bar_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "core/platform/clock.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "tests/support/cut_cells.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"
#include "workbench/frame/drill_down.h"
#include "workbench/frame/menu_model.h"
#include "workbench/frame/toolbars.h"
#include "workbench/tables/batch_pivot_window.h"
#include "workbench/tables/pivot_dialogs.h"

namespace veltora::workbench {
namespace menu_bar_window_test {

using table::Table;
using Texts = std::vector<std::string>;

class MenuBarWindowTest : public ::testing::Test {
 protected:
  MenuBarWindowTest() : workspace(interp, state) {
    previous = ui::installDialogs(script);
    interp.setErrorHandler([this](const std::string& message) { errors.push_back(message); });
    platform::setClock(&clock);
    ui::Toplevel(ui::mainWindow(interp)).withdraw();
    state.console = &console;
    state.my_font_ch = "Noto Sans CJK SC";
    state.mytitle = "Sorvik数据分析工具";
    workspace.setRunsEventLoop(false);
    auto registered = std::make_shared<WorkbenchTools>();
    registerWorkbenchTools(*registered);
    installWorkbenchTools(workspace, state, registered);
  }
  ~MenuBarWindowTest() override {
    EXPECT_EQ(errors, Texts{});
    platform::setClock(nullptr);
    ui::installDialogs(previous);
  }

  // Opens `table` as a tab and lets the tab switch rebuild the bar.
  std::shared_ptr<TableTab> open(const Table& table) {
    workspace.PROGRAM_display_df_in_treeview(table);
    interp.processPendingEvents();
    return selectedTab();
  }
  std::shared_ptr<TableTab> selectedTab() { return workspace.tab(workspace.notebook_main().selected()); }
  void select(const TableTab& tab) {
    workspace.notebook_main().select(tab.tab);
    interp.processPendingEvents();
  }
  std::size_t tabCount() const { return workspace.notebook_main().tabs().size(); }
  // Runs the event loop until `done` holds (work on a worker reports back through it), at most 20 s.
  bool settle(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      interp.processPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    interp.processPendingEvents();
    return true;
  }
  bool consoleHas(const std::string& text) const { return console.str().find(text) != std::string::npos; }

  ui::Menu bar() { return ui::Menu(ui::Widget(interp, interp.call({".", "cget", "-menu"}).str())); }
  static Texts labels(const ui::Menu& menu) {
    Texts out;
    for (int i = 0; i < menu.entryCount(); ++i) out.push_back(menu.entryLabel(i));
    return out;
  }
  static int indexOf(const Texts& labels, const std::string& label) {
    auto it = std::find(labels.begin(), labels.end(), label);
    EXPECT_NE(it, labels.end()) << "no entry " << label;
    return static_cast<int>(it - labels.begin());
  }
  static bool has(const Texts& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  }
  static double number(const Table& t, std::size_t row, const std::string& column) {
    return std::stod(t.text(row, t.position(column)));
  }
  // The first row whose `column` reads `value`; fails the test when there is none.
  static std::size_t rowWhere(const Table& t, const std::string& column, const std::string& value) {
    for (std::size_t row = 0; row < t.rowCount(); ++row)
      if (t.text(row, t.position(column)) == value) return row;
    ADD_FAILURE() << "no row " << column << " = " << value;
    return 0;
  }
  ui::Menu cascade(const std::string& label) {
    const ui::Menu top = bar();
    const int index = indexOf(labels(top), label);
    return ui::Menu(ui::Widget(interp, top.call({"entrycget", index, "-menu"}).str()));
  }
  void pick(const std::string& cascadeLabel, const std::string& entry) {
    const ui::Menu menu = cascade(cascadeLabel);
    menu.invoke(indexOf(labels(menu), entry));
    interp.processPendingEvents();
  }

  static Texts buttons(const ui::Widget& frame) {
    Texts out;
    for (const ui::Widget& child : frame.children())
      if (child.widgetClass() == "TButton") out.push_back(child.text("-text"));
    return out;
  }
  // Presses the last button labelled `label` in `frame`.
  void press(const ui::Widget& frame, const std::string& label) {
    std::optional<ui::Widget> found;
    for (const ui::Widget& child : frame.children())
      if (child.widgetClass() == "TButton" && child.text("-text") == label) found = child;
    ASSERT_TRUE(found) << "no button " << label;
    found->call({"invoke"});
    interp.processPendingEvents();
  }

  // The top-level window titled `title`, or an invalid widget.
  ui::Widget windowTitled(const std::string& title) {
    for (const ui::Widget& child : ui::Widget(interp, ".").children())
      if (child.widgetClass() == "Toplevel" && interp.call({"wm", "title", child.path()}).str() == title) return child;
    return {};
  }

  // What a double-click on row `row` of the tab opens, and the distinct report codes behind it.
  static std::set<std::string> drilledCodes(const TableTab& tab, std::size_t row, Table* rows = nullptr) {
    const Table& shown = tab.ori_owercount_lumoread;
    Texts values;
    for (std::size_t p = 0; p < shown.columnCount(); ++p) values.push_back(shown.text(row, p));
    const DrillOutcome outcome = drillDownRow(shown, values, tab.methon, tab.ori);
    EXPECT_EQ(outcome.action, DrillOutcome::Action::kOpenTab);
    std::set<std::string> codes;
    const std::size_t code = outcome.rows.position("报告编码");
    for (std::size_t r = 0; r < outcome.rows.rowCount(); ++r) codes.insert(outcome.rows.text(r, code));
    if (rows) *rows = outcome.rows;
    return codes;
  }
  static std::string cell(const Table& t, std::size_t row, const std::string& column) {
    return t.text(row, t.position(column));
  }

  ui::Interp interp;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  platform::FixedClock clock{std::chrono::system_clock::now()};
  std::ostringstream console;
  WorkbenchState state;
  Workspace workspace;
  Texts errors;
};

TEST_F(MenuBarWindowTest, DeviceTablePresetsAndToolbarPivotsOpenDrillableTabs) {
  const Table device = testing::generatePrepared(testing::ExportKind::Device, 150, 5);
  const auto source = open(device);
  ASSERT_TRUE(source);

  // The bar of a prepared device table, with the entries whose tools exist.
  EXPECT_EQ(labels(bar()), (Texts{"文件", "预制清洗", "预制统计", "风险监测", "统计工具", "智能辅助", "帮助"}));
  EXPECT_EQ(labels(cascade("风险监测")), (Texts{"", "风险预警"}));
  EXPECT_EQ(labels(cascade("文件")),
            (Texts{"载入文件", "", "导出文件", "", "从数据库载入", "另存为数据库", "批量转为数据库", "添加到数据库",
                   "数据库去重", "数据库分组透视", "", "文件转字典", "字典筛选", "", "追加合并表格", "更新表格", "",
                   "导出文本文件", "切换视图", "", "", "退出"}));
  EXPECT_EQ(labels(cascade("统计工具")),
            (Texts{"ROR和PRR计算(df)", "ROR和PRR计算(db)", "", "批量透视(df)", "趋势分析(df)", "", "描述性统计(依据原始数据)",
                   "秩和检验(依据统计表)", "卡方检验(依据统计表)", "", "多因素回归(依据编码的数据)"}));
  for (const char* model : {"大模型API设置", "大模型辅助规整（逐行模式）", "大模型辅助分析（整表模式）"}) {
    EXPECT_TRUE(has(labels(cascade("智能辅助")), model)) << model;
  }
  const Texts presets = labels(cascade("预制统计"));
  EXPECT_EQ(std::count_if(presets.begin(), presets.end(), [](const std::string& l) { return !l.empty(); }), 13);
  EXPECT_TRUE(has(presets, "-监测机构（去重）"));
  EXPECT_FALSE(has(presets, "-时隔"));  // a drug entry

  // The tool row, the device toolbar (no 二级类别: no 大类/中类/小类) and the count buttons.
  EXPECT_EQ(buttons(source->toolRow),
            (Texts{"智能导入", "数据清洗", "数据脱敏", "数据筛选", "分组透视", "暂存合并", "图形绘制", "可视面板"}));
  EXPECT_EQ(buttons(source->toolbar),
            (Texts{"严重程度", "故障", "图", "伤害", "敏感词", "通用故障", "产品名称", "证号", "批号", "图", "型号", "规格",
                   "报告单位", "图", "注册人", "报告月份", "故障标记", "同类比较", "趋势分析", "导出"}));
  const Texts pager = buttons(source->pagerRow);
  EXPECT_EQ(Texts(pager.end() - 2, pager.end()), (Texts{"PT计数", "编码唯一值计数"}));
  EXPECT_EQ(bar().text("-background"), "#E0E0E0");
  EXPECT_EQ(cascade("文件").text("-activeforeground"), "white");
  press(source->toolRow, "分组透视");
  EXPECT_TRUE(windowTitled(std::string(kPivotDialogTitle)).valid());
  press(source->toolbar, "趋势分析");
  EXPECT_TRUE(windowTitled("趋势分析预处理").valid());

  // A preset from the menu: holders by harm grade, drilling into the loaded table.
  pick("预制统计", "-注册人备案人");
  ASSERT_EQ(tabCount(), 2u);
  const auto holders = selectedTab();
  const Table& byHolder = holders->ori_owercount_lumoread;
  EXPECT_EQ(cell(byHolder, 0, "报表类型"), "{'grouped':['-注册人备案人']}");
  EXPECT_EQ(holders->ori.rowCount(), device.rowCount());
  EXPECT_EQ(holders->methon, "0");
  // The result's own bar: no preset statistics for a table without a marker column.
  EXPECT_EQ(labels(bar()), (Texts{"文件", "预制清洗", "统计工具", "智能辅助", "帮助"}));
  std::size_t row = 0;
  while (cell(byHolder, row, "-注册人备案人") == "合计") ++row;
  Table drilled;
  const std::set<std::string> codes = drilledCodes(*holders, row, &drilled);
  EXPECT_EQ(static_cast<double>(codes.size()), number(byHolder, row, "报告编码合计"));
  for (std::size_t r = 0; r < drilled.rowCount(); ++r)
    EXPECT_EQ(cell(drilled, r, "-注册人备案人"), cell(byHolder, row, "-注册人备案人"));

  // Back on the device tab its bar returns; a toolbar pivot of the split sensitive words.
  select(*source);
  EXPECT_EQ(labels(bar()).at(2), "预制统计");
  press(source->toolbar, "敏感词");
  ASSERT_EQ(tabCount(), 3u);
  const auto words = selectedTab();
  const Table& byWord = words->ori_owercount_lumoread;
  EXPECT_EQ(words->methon, "psur");
  EXPECT_EQ(cell(byWord, 0, "报表类型"), "{'group_sep':['敏感词']}");
  for (std::size_t r = 1; r < byWord.rowCount(); ++r)
    EXPECT_GE(number(byWord, r - 1, "报告编码"), number(byWord, r, "报告编码"));
  const std::string word = cell(byWord, 0, "敏感词");
  const std::set<std::string> withWord = drilledCodes(*words, 0, &drilled);
  EXPECT_EQ(static_cast<double>(withWord.size()), number(byWord, 0, "报告编码"));
  for (std::size_t r = 0; r < drilled.rowCount(); ++r)
    EXPECT_NE(cell(drilled, r, "敏感词").find(word), std::string::npos);

  // A count button before a column is chosen groups by "列名", which the table lacks: the error box.
  select(*source);
  press(source->pagerRow, "编码唯一值计数");
  EXPECT_EQ(tabCount(), 3u);
  ASSERT_FALSE(script->asked().empty());
  EXPECT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().title, "错误");
  EXPECT_EQ(script->asked().back().message.rfind("编码唯一值计数", 0), 0u) << script->asked().back().message;

  // With the search row's column chosen, the same button counts by that column in a new tab.
  const std::size_t asked = script->asked().size();
  source->xt11 = "敏感词";
  press(source->pagerRow, "编码唯一值计数");
  EXPECT_EQ(tabCount(), 4u);
  EXPECT_EQ(script->asked().size(), asked);
}

TEST_F(MenuBarWindowTest, DrugPresetsCountReportsOnceAndFillUnfilledClasses) {
  const Table drug = testing::generatePrepared(testing::ExportKind::Drug, 200, 9);
  const auto source = open(drug);
  ASSERT_TRUE(source);
  EXPECT_EQ(labels(bar()).at(3), "风险监测");
  EXPECT_EQ(labels(bar()).at(4), "统计工具");
  EXPECT_TRUE(has(labels(cascade("预制统计")), "不良反应（扩行）"));
  EXPECT_EQ(buttons(source->toolbar).front(), "导入说明书");
  EXPECT_TRUE(has(buttons(source->toolbar), "报告类型"));
  EXPECT_TRUE(has(buttons(source->toolbar), "新ADR检测"));
  EXPECT_TRUE(has(buttons(source->toolbar), "ROR"));

  // One row per report (its first row with an institution and a grade): the overdue flags of a
  // report's rows add up once.
  pick("预制统计", "-监测机构（去重）");
  const auto byInstitution = selectedTab();
  ASSERT_EQ(tabCount(), 2u);
  const Table& result = byInstitution->ori_owercount_lumoread;
  ASSERT_TRUE(result.has("报告编码严重_报告编码合计_ratio"));
  ASSERT_TRUE(result.has("报告超时_报告编码合计_ratio"));
  std::set<std::string> seen;
  double overdue = 0;
  std::size_t rowsOfReports = 0;
  for (std::size_t r = 0; r < drug.rowCount(); ++r) {
    if (drug.column("-监测机构").isNa(r) || drug.column("-伤害").isNa(r)) continue;
    ++rowsOfReports;
    if (seen.insert(cell(drug, r, "报告编码")).second) overdue += number(drug, r, "报告超时");
  }
  ASSERT_GT(rowsOfReports, seen.size());  // reports of several rows
  const std::size_t total = rowWhere(result, "-监测机构", "合计");
  EXPECT_EQ(number(result, total, "报告超时"), overdue);
  EXPECT_EQ(number(result, total, "报告编码合计"), static_cast<double>(seen.size()));

  // Drug classes: reports without a class are counted under "-未填写-" and drill down to them.
  select(*source);
  pick("预制统计", "药品分类");
  const auto classes = selectedTab();
  const Table& byClass = classes->ori_owercount_lumoread;
  const std::size_t unfilled = rowWhere(byClass, "药品分类", "-未填写-");
  Table drilled;
  const std::set<std::string> codes = drilledCodes(*classes, unfilled, &drilled);
  EXPECT_EQ(static_cast<double>(codes.size()), number(byClass, unfilled, "报告编码合计"));
  ASSERT_GT(drilled.rowCount(), 0u);
  for (std::size_t r = 0; r < drilled.rowCount(); ++r) EXPECT_TRUE(drilled.column("药品分类").isNa(r));
  // The fill was the preset's own: the tab's table keeps its empty cells.
  const table::Column& kept = source->ori_owercount_lumoread.column("药品分类");
  std::size_t empty = 0;
  for (std::size_t r = 0; r < kept.size(); ++r) empty += kept.isNa(r) ? 1 : 0;
  EXPECT_GT(empty, 0u);
}

TEST_F(MenuBarWindowTest, SignalDialogRefusesRunsAndReportsFailures) {
  const Table device = testing::generatePrepared(testing::ExportKind::Device, 150, 5);
  const auto source = open(device);
  pick("统计工具", "ROR和PRR计算(df)");
  const ui::Widget dialog = windowTitled("ROR和PRR计算器");
  ASSERT_TRUE(dialog.valid());
  EXPECT_NE(console.str().find("ROR计算器：您应该使用一份规整过的原始数据工作。"), std::string::npos);
  std::vector<ui::Combobox> fields;
  std::vector<ui::Widget> criteria;
  std::optional<ui::Widget> submit;
  for (const ui::Widget& child : dialog.children()) {
    if (child.widgetClass() == "TCombobox") fields.emplace_back(child);
    if (child.widgetClass() == "Checkbutton") criteria.push_back(child);
    if (child.widgetClass() == "TButton") submit = child;
  }
  ASSERT_EQ(criteria.size(), 4u);
  ASSERT_EQ(fields.size(), 6u);  // object, event, extra event, count, counting mode, result display
  ASSERT_TRUE(submit);
  const auto [screenWidth, screenHeight] = ui::screenSize(interp);
  interp.call({"update", "idletasks"});
  // 500 × 550, or larger where the content needs it (the fall-back CJK font is wider); kept above
  // the main window.
  const int wantedWidth = static_cast<int>(interp.call({"winfo", "reqwidth", dialog.path()}).toInt());
  const int wantedHeight = static_cast<int>(interp.call({"winfo", "reqheight", dialog.path()}).toInt());
  const std::string centred = ui::centredGeometry(screenWidth, screenHeight, std::max(500, wantedWidth),
                                                  std::max(550, wantedHeight), ui::Rounding::Down);
  // The dialog is centred at 500 × 550 when it opens and again once its content is in: the window
  // manager's answer to the second can take a while on a loaded machine.
  for (int wait = 0; wait < 1000 && interp.call({"wm", "geometry", dialog.path()}).str() != centred; ++wait) {
    interp.processPendingEvents();
    interp.call({"after", 5});
  }
  EXPECT_EQ(interp.call({"wm", "geometry", dialog.path()}).str(), centred);
  EXPECT_EQ(interp.call({"wm", "transient", dialog.path()}).str(), ".");
  EXPECT_EQ(fields[3].get(), "报告编码");
  EXPECT_EQ(fields[0].values().at(0), "请选择");

  // A press with the object and event not chosen is refused.
  submit->call({"invoke"});
  EXPECT_EQ(tabCount(), 1u);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "info");
  EXPECT_EQ(script->asked()[0].title, "提示");
  EXPECT_EQ(script->asked()[0].message, "请选择所有选项后再提交");
  EXPECT_NE(console.str().find("请选择所有选项后再提交\n"), std::string::npos);

  // A run with no criterion ticked opens the whole signal table, drilling into the counted copy of
  // the table.
  for (const ui::Widget& box : criteria) box.call({"deselect"});
  fields[0].set("-注册人备案人");
  fields[1].set("伤害");
  submit->call({"invoke"});
  interp.processPendingEvents();
  ASSERT_EQ(tabCount(), 2u);
  const auto signals = selectedTab();
  EXPECT_EQ(signals->methon, "1");
  ASSERT_GT(signals->ori_owercount_lumoread.rowCount(), 0u);
  // Without a criterion the table is the calculation's own: every pair, no signal columns.
  EXPECT_FALSE(signals->ori_owercount_lumoread.has("信号判断标准"));
  EXPECT_FALSE(signals->ori_owercount_lumoread.has("Any_signal"));
  EXPECT_EQ(signals->ori.rowCount(), device.rowCount());
  EXPECT_TRUE(signals->ori.has("事件列分类"));
  EXPECT_FALSE(source->ori_owercount_lumoread.has("事件列分类"));
  EXPECT_EQ(cell(signals->ori_owercount_lumoread, 0, "报表类型").rfind("{'grouped':", 0), 0u);

  // A calculation that fails shows its cause; the dialog stays for another try.
  fields[3].set("不存在的列");
  submit->call({"invoke"});
  EXPECT_EQ(tabCount(), 2u);
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[1].kind, "error");
  EXPECT_EQ(script->asked()[1].title, "错误");
  EXPECT_NE(script->asked()[1].message.find("不存在的列"), std::string::npos) << script->asked()[1].message;
  EXPECT_TRUE(dialog.exists());
}

TEST_F(MenuBarWindowTest, ViewEntriesReadTheBarsTableWithoutChangingIt) {
  const Table device = testing::generatePrepared(testing::ExportKind::Device, 3, 2);
  const auto source = open(device);
  pick("文件", "切换视图");
  ASSERT_EQ(tabCount(), 2u);
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.rowCount(), 3 * (device.columnCount() + 1));
  EXPECT_EQ(source->ori_owercount_lumoread.columnCount(), device.columnCount());
  select(*source);
  pick("统计工具", "描述性统计(依据原始数据)");
  ASSERT_EQ(tabCount(), 3u);
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.rowCount(), device.columnCount());
  // The grid's first column names the summarised column.
  const ui::Treeview& grid = selectedTab()->tree;
  EXPECT_EQ(grid.values(grid.items().at(0)).at(0), device.name(0));
  // A tool opens another registered tool through the host as the menu bar does; an unknown id opens
  // nothing.
  Host& host = workspace;
  select(*source);
  const std::size_t before = tabCount();
  EXPECT_TRUE(host.openTool("统计工具/描述性统计(依据原始数据)", device, device));
  EXPECT_EQ(tabCount(), before + 1);
  EXPECT_FALSE(host.openTool("统计工具/没有这个工具", device, device));
  EXPECT_EQ(tabCount(), before + 1);
  select(*source);
  pick("文件", "文件转字典");
  EXPECT_TRUE(windowTitled("查看内容").valid());
  pick("统计工具", "批量透视(df)");
  EXPECT_TRUE(windowTitled(std::string(kBatchPivotTitle)).valid());
}

TEST_F(MenuBarWindowTest, CommandsGetACopyOrTheTableAndFailuresShowTheErrorBox) {
  WorkbenchTools tools;
  tools.add("测试/加列", [](const ToolContext& c) { c.table.append("新列", table::Column::int64s({1, 2})); });
  tools.add("测试/失败", [](const ToolContext&) { throw std::runtime_error("原因"); });
  Table tabTable(2);
  tabTable.append("报告编码", table::Column::texts({"A", "B"}));
  const Table ori = tabTable;

  runTool(tools, "测试/加列", "加列", HandOver::Copy, workspace, state, tabTable, ori);
  EXPECT_FALSE(tabTable.has("新列"));
  runTool(tools, "测试/加列", "加列", HandOver::Shared, workspace, state, tabTable, ori);
  EXPECT_TRUE(tabTable.has("新列"));
  EXPECT_TRUE(script->asked().empty());

  runTool(tools, "测试/失败", "失败的工具", HandOver::Read, workspace, state, tabTable, ori);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "error");
  EXPECT_EQ(script->asked()[0].title, "错误");
  EXPECT_EQ(script->asked()[0].message, "失败的工具: 原因");
  EXPECT_EQ(console.str(), "失败的工具: 原因\n");
}

TEST_F(MenuBarWindowTest, TheWorkspaceTellsWhichToolsAndWhetherThePanelAreThere) {
  const Host& host = workspace;
  EXPECT_TRUE(host.hasPanel());
  for (const std::string& id : {signalDialogEntryIds().front(), menuEntryId(kMenuTools, "趋势分析(df)")}) {
    EXPECT_TRUE(host.hasTool(id)) << id;
  }
  EXPECT_FALSE(host.hasTool(menuEntryId(kMenuTools, "没有的工具")));
  EXPECT_FALSE(workspace.openTool(menuEntryId(kMenuTools, "没有的工具"), Table(), Table()));
}

// "载入文件" of a file whose read takes a while: the worker reads it while the window's thread goes on
// serving the windows, a progress box stands on the screen meanwhile, its bar moving within the one
// file, and it is gone once the table opens as a tab.
TEST_F(MenuBarWindowTest, ALongLoadShowsItsProgressBoxWhileTheWindowsStayLive) {
  testing::TempFolder folder;
  const std::filesystem::path file = folder / "大.xlsx";
  testing::writeLongReadWorkbook(file, "0002");
  ASSERT_TRUE(open(testsupport::makeTable({{"报告编码", {testsupport::T("1")}}})));
  script->answer(std::vector<std::string>{file.string()});
  const std::size_t before = tabCount();
  pick("文件", "载入文件");
  bool shown = false, partway = false;
  ASSERT_TRUE(settle([&] {
    const ui::Widget box = windowTitled("请稍候");
    if (box.exists() && interp.call({"winfo", "ismapped", box.path()}).toInt() != 0) {
      shown = true;
      for (const ui::Widget& frame : box.children()) {
        for (const ui::Widget& part : frame.children()) {
          if (part.widgetClass() != "TProgressbar") continue;
          const double value = part.call({"cget", "-value"}).toDouble();
          partway |= value > 0 && value < 100;
        }
      }
    }
    return tabCount() == before + 1;
  })) << console.str() << (script->asked().empty() ? "" : script->asked().back().message);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(partway);
  EXPECT_FALSE(windowTitled("请稍候").exists());
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.rowCount(), 1u);
}

TEST_F(MenuBarWindowTest, FileEntriesLoadExportAndWriteTextFiles) {
  testing::TempFolder folder;
  const Table device = testing::generatePrepared(testing::ExportKind::Device, 30, 4);
  const std::filesystem::path input = folder.path() / "规整后.xlsx";
  testing::writeExport(input, device, testing::ExportFormat::Xlsx);
  const auto first = open(testsupport::makeTable({{"A", {testsupport::T("x")}}}));
  ASSERT_TRUE(first);

  // "载入文件": the chosen prepared device table is read on a worker and opens as a new tab with the
  // device toolbar; a cancelled choice opens nothing.
  script->answer(std::vector<std::string>{input.string()});
  pick("文件", "载入文件");
  ASSERT_TRUE(settle([&] { return tabCount() == 2; }));
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.rowCount(), 30u);
  EXPECT_TRUE(has(buttons(selectedTab()->toolbar), "敏感词"));
  EXPECT_EQ(first->win_progressbar.value(), 100.0);  // the bar of the tab the load started from
  pick("文件", "载入文件");
  EXPECT_EQ(tabCount(), 2u);
  EXPECT_TRUE(consoleHas("用户取消载入文件。"));

  // Files with other columns: the worker asks whether to import them compatibly, on the GUI thread.
  const std::filesystem::path other = folder.path() / "其他.csv";
  testing::writeExport(other, testsupport::makeTable({{"A", {testsupport::T("y")}}}), testing::ExportFormat::Csv);
  script->answer(std::vector<std::string>{input.string(), other.string()});
  script->answer(true);
  pick("文件", "载入文件");
  ASSERT_TRUE(settle([&] { return tabCount() == 3; }));
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.rowCount(), 31u);
  EXPECT_EQ(script->asked().back().title, "列名不一致");
  // A file that cannot be read: the console line and the error box, no tab.
  const std::filesystem::path broken = folder.path() / "坏.xlsx";
  std::ofstream(broken, std::ios::binary) << "PK\x03\x04 cut off";
  script->answer(std::vector<std::string>{broken.string()});
  pick("文件", "载入文件");
  ASSERT_TRUE(settle([&] { return consoleHas("载入文件时出错: "); }));
  EXPECT_EQ(tabCount(), 3u);
  EXPECT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().message.rfind("载入文件时出错: ", 0), 0u);
  // Files that hold nothing to import: the error box with their cause, which names the file, and no
  // tab.
  for (const testing::EmptyInput& empty : testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(empty.path);
    const std::size_t asked = script->asked().size();
    script->answer(std::vector<std::string>{empty.path.string()});
    pick("文件", "载入文件");
    ASSERT_TRUE(settle([&] { return script->asked().size() == asked + 2; }));
    EXPECT_EQ(script->asked().back().kind, "error");
    EXPECT_EQ(script->asked().back().message, "载入文件时出错: " + empty.cause);
    EXPECT_EQ(tabCount(), 3u);
  }

  // "导出文件" writes the bar's table to the chosen workbook, then says so; "导出文本文件" one text
  // file per row.
  const std::filesystem::path saved = folder.path() / "结果.xlsx";
  script->answer(saved.string());
  pick("文件", "导出文件");
  ASSERT_TRUE(settle([&] { return script->asked().back().message == "文件写入成功。"; }));
  EXPECT_TRUE(std::filesystem::exists(saved));
  const std::filesystem::path texts = folder.path() / "文本";
  std::filesystem::create_directory(texts);
  script->answer(texts.string());
  pick("文件", "导出文本文件");
  ASSERT_TRUE(settle([&] { return consoleHas("全部文件已保存。"); }));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(texts), std::filesystem::directory_iterator()), 31);
  // A cancelled folder choice writes nothing and says so.
  script->answer(std::string());
  pick("文件", "导出文本文件");
  EXPECT_TRUE(consoleHas("No directory selected.\n"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(texts), std::filesystem::directory_iterator()), 31);
  // A workbook that cannot be written: the error box, no success box.
  const std::size_t asked = script->asked().size();
  script->answer((folder.path() / "无此目录" / "结果.xlsx").string());
  pick("文件", "导出文件");
  ASSERT_TRUE(settle([&] { return consoleHas("保存文件时出错: "); }));
  ASSERT_EQ(script->asked().size(), asked + 2);  // the save dialog, then the error box
  EXPECT_EQ(script->asked().back().kind, "error");
}

// Every entry of the menus and the tool row that reads a table file the user chooses takes the same
// decision on the same inputs: with a table open, each file that holds nothing to import is refused
// in the error box, which names the file and says why; no tab or window opens and the open table
// stays as it was. (载入文件 is tried on them above.)
// A statistics sheet loaded back, its counts beside a "-" in 一般 and a "不详" in 严重 (columns of
// 40 pixels by their names): in the grid the user sees, every count shows whole.
TEST_F(MenuBarWindowTest, ALoadedCountSheetShowsEveryCountWhole) {
  testing::TempFolder folder;
  using testsupport::I;
  using testsupport::T;
  const std::filesystem::path input = folder.path() / "统计表.xlsx";
  testing::writeExport(input,
                       testsupport::makeTable({{"注册人备案人", {T("甲公司"), T("乙公司"), T("丙公司")}},
                                               {"一般", {I(3821602), T("-"), I(5)}},
                                               {"严重", {I(813484), I(12), T("不详")}},
                                               {"合计", {I(4635086), I(12), I(5)}}}),
                       testing::ExportFormat::Xlsx);
  open(testsupport::makeTable({{"A", {T("x")}}}));
  const ui::Toplevel main(ui::mainWindow(interp));
  main.geometry("1366x700+0+0");
  main.deiconify();
  script->answer(std::vector<std::string>{input.string()});
  pick("文件", "载入文件");
  ASSERT_TRUE(settle([&] { return tabCount() == 2; }));
  interp.call({"update"});
  const auto tab = selectedTab();
  ASSERT_TRUE(interp.call({"winfo", "viewable", tab->tree.path()}).toBool());
  Texts shown;
  for (const std::string& item : tab->tree.items()) shown.push_back(tab->tree.values(item).at(1));
  EXPECT_EQ(shown, (Texts{"3821602", "-", "5"}));
  EXPECT_EQ(testing::cutValues(tab->tree), Texts{});
  // Each count's column lies inside the grid as it stands on the screen.
  int right = 0;
  for (const std::string& id : tab->columnIds) right += static_cast<int>(tab->tree.call({"column", id, "-width"}).toInt());
  EXPECT_LE(right, static_cast<int>(interp.call({"winfo", "width", tab->tree.path()}).toInt()));
}

TEST_F(MenuBarWindowTest, EveryEntryThatReadsAChosenTableRefusesOneThatHoldsNothing) {
  testing::TempFolder folder;
  const std::vector<testing::EmptyInput> inputs = testing::writeEmptyInputs(folder.path());
  const Table reports = testsupport::makeTable({{"报告编码", {testsupport::T("1"), testsupport::T("2")}},
                                                {"单位名称", {testsupport::T("甲"), testsupport::T("乙")}}});
  const auto loaded = open(reports);
  ASSERT_TRUE(loaded);
  const Texts before = testsupport::dump(reports);
  pick("文件", "批量转为数据库");
  const ui::Widget batch = windowTitled("文件导入SQLite数据库");
  ASSERT_TRUE(batch.exists());
  const auto chosen = [this](const std::filesystem::path& file) {
    script->answer(std::vector<std::string>{file.string()});
  };
  const struct {
    const char* entry;
    std::function<void(const std::filesystem::path&)> run;
    std::string failure;  // what the box says before the cause
  } entries[] = {
      {"追加合并表格", [&](const auto& file) { script->answer(file.string()), pick("文件", "追加合并表格"); }, "打开文件失败: "},
      {"更新表格", [&](const auto& file) { script->answer(file.string()), pick("文件", "更新表格"); }, "打开文件失败: "},
      {"自定义标准清洗（赋关键词）", [&](const auto& file) { chosen(file), pick("预制清洗", "自定义标准清洗（赋关键词）"); },
       "载入文件时出错: "},
      {"自定义标准清洗（加关键词）", [&](const auto& file) { chosen(file), pick("预制清洗", "自定义标准清洗（加关键词）"); },
       "载入文件时出错: "},
      {"自定义标准清洗(字典任务)", [&](const auto& file) { chosen(file), pick("预制清洗", "自定义标准清洗(字典任务)"); },
       "载入文件时出错: "},
      {"智能导入", [&](const auto& file) { chosen(file), press(loaded->toolRow, "智能导入"); }, "载入文件时出错: "},
      {"批量转为数据库",
       [&](const auto& file) {
         chosen(file);
         press(batch, "选择文件");
         press(batch, "开始导入");
         // A file with a header passes the column check: the target is asked for, and the files read.
         if (script->asked().back().message == "未选择保存路径。") {
           script->answer((folder.path() / "库.db").string());
           press(batch, "开始导入");
         }
       },
       ""},
  };
  const std::size_t windows = ui::Widget(interp, ".").children().size();
  for (const auto& entry : entries) {
    for (const testing::EmptyInput& input : inputs) {
      SCOPED_TRACE(std::string(entry.entry) + " " + input.path.string());
      const std::size_t asked = script->asked().size();
      entry.run(input.path);
      ASSERT_TRUE(settle([&] {
        return script->asked().size() > asked && script->asked().back().kind == "error";
      })) << (script->asked().size() > asked ? script->asked().back().message : "nothing asked");
      const std::string message = script->asked().back().message;
      if (!entry.failure.empty()) {
        EXPECT_EQ(message, entry.failure + input.cause);
      } else {
        // The batch import reads the header before it asks for the target: a file without one is
        // refused then, any other once it is read on the worker.
        EXPECT_TRUE(message == input.cause || message == "导入数据库失败: " + input.cause) << message;
      }
      EXPECT_EQ(tabCount(), 1u);
      EXPECT_EQ(testsupport::dump(selectedTab()->ori_owercount_lumoread), before);
      EXPECT_EQ(ui::Widget(interp, ".").children().size(), windows);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "库.db"));
  EXPECT_EQ(console.str().find("构建成功"), std::string::npos);
}

TEST_F(MenuBarWindowTest, KeywordRuleEntriesMarkACopyWithRulesReadFromAFile) {
  testing::TempFolder folder;
  const std::filesystem::path rules = folder.path() / "规则.csv";
  {
    std::ofstream out(rules);
    out << "结果列,查找位置,值,排除值,适用范围列,适用范围\n"
           "SOC,故障,漏液|渗漏,,所有列,所有对象\n"
           "SOC,故障,断裂,,所有列,所有对象\n";
  }
  const Table devices = testsupport::makeTable(
      {{"故障", {testsupport::T("导管渗漏后断裂"), testsupport::T("正常")}}, {"SOC", {testsupport::T("旧"), testsupport::T("旧")}}});
  const auto first = open(devices);
  ASSERT_TRUE(first);
  const struct {
    const char* entry;
    Texts marks;
  } cases[] = {{"自定义标准清洗（加关键词）", {"漏液;断裂", "其他"}}, {"自定义标准清洗（赋关键词）", {"断裂", "其他"}}};
  for (const auto& c : cases) {
    select(*first);
    script->answer(std::vector<std::string>{rules.string()});
    pick("预制清洗", c.entry);
    EXPECT_EQ(testsupport::column(selectedTab()->ori_owercount_lumoread, "SOC"), c.marks) << c.entry;
  }
  EXPECT_EQ(tabCount(), 3u);
  EXPECT_EQ(testsupport::column(first->ori_owercount_lumoread, "SOC"), (Texts{"旧", "旧"}));  // the tab's table is unchanged

  // A cancelled file choice opens nothing.
  select(*first);
  pick("预制清洗", "自定义标准清洗（赋关键词）");
  EXPECT_EQ(tabCount(), 3u);
}

// Under a window manager, a maximised main window keeps its menu bar's height when a new table
// opens (a new tab rebuilds the bar); it used to shrink to one pixel until the window was restored.
TEST_F(MenuBarWindowTest, AMaximisedWindowKeepsItsMenuBar) {
  if (!testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  const Table reports = testing::asRead(testing::generateExport(testing::ExportKind::Device, 200, 3));
  open(reports);
  const auto barHeight = [this] {
    for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
      if (child.rfind(".#", 0) == 0 && interp.call({"winfo", "class", child}).str() == "Menu")
        return static_cast<int>(interp.call({"winfo", "height", child}).toInt());
    }
    return 0;
  };
  ASSERT_TRUE(testing::waitForWindows(interp, [&] { return barHeight() > 10; }));
  const int before = barHeight();
  const int screenHeight = static_cast<int>(interp.call({"winfo", "screenheight", "."}).toInt());
  interp.call({"wm", "attributes", ".", "-zoomed", 1});
  ASSERT_TRUE(testing::waitForWindows(interp, [&] {
    return interp.call({"winfo", "height", "."}).toInt() > screenHeight * 3 / 4;
  }));
  for (int round = 0; round < 2; ++round) {
    open(reports);
    testing::waitForWindows(interp, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(barHeight(), before) << "after table " << round + 2;
  }
  // Going back to an earlier tab rebuilds the bar too.
  select(*workspace.tab(workspace.notebook_main().tabs().front()));
  testing::waitForWindows(interp, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(barHeight(), before);
  EXPECT_EQ(labels(bar()).front(), "文件");
}

// A table with both sets of markers gets 23 drug and 23 device buttons, and four counting buttons
// beside the search bar: at any window width from 1280 pixels every one of them lies inside the
// window, wrapping onto further lines where one line does not hold them.
TEST_F(MenuBarWindowTest, EveryToolbarButtonStaysInsideTheWindowFrom1280Pixels) {
  Table both = testing::generatePrepared(testing::ExportKind::Device, 20, 5);
  for (const char* marker : {"报告表编码", "---药品数据规整---", "二级类别"})
    if (!both.has(marker)) both.append(marker, table::Column::texts(std::vector<std::string>(both.rowCount(), "x")));
  const std::shared_ptr<TableTab> tab = open(both);
  ASSERT_EQ(buttons(tab->toolbar).size(), 46u);
  for (const int width : {1280, 1366, 1500, 1920}) {
    interp.call({"wm", "geometry", ".", std::to_string(width) + "x700"});
    interp.call({"update"});
    const int left = static_cast<int>(interp.call({"winfo", "rootx", "."}).toInt());
    for (const ui::Widget* frame : {&tab->toolbar, &tab->pagerRow, &tab->toolRow}) {
      for (const ui::Widget& child : frame->children()) {
        if (child.widgetClass() != "TButton") continue;
        const std::string label = child.text("-text");
        ASSERT_TRUE(interp.call({"winfo", "ismapped", child.path()}).toBool()) << width << ": " << label;
        const int x = static_cast<int>(interp.call({"winfo", "rootx", child.path()}).toInt()) - left;
        EXPECT_GE(x, 0) << width << ": " << label;
        EXPECT_LE(x + child.width(), width) << width << ": " << label;
        EXPECT_GE(child.width(), static_cast<int>(interp.call({"winfo", "reqwidth", child.path()}).toInt())) << width << ": " << label;
      }
    }
  }
}

}  // namespace menu_bar_window_test
}  // namespace veltora::workbench
