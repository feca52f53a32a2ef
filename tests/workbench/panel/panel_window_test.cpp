// The visualization panel on a generated prepared device table: opened from a "图" button and
// directly, groups and pivot values, both chart exports, a list export, a tab and a record; the
// lists' model entries (handed to the whole-table model tool through the registry, run against the
// scripted chat service); and the column chooser.
#include "workbench/panel/panel_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/chart/figure.h"
#include "core/chart/render.h"
#include "core/io/read.h"
#include "tests/support/chart_check.h"
#include "tests/support/cut_cells.h"
#include "tests/support/export_generator.h"
#include "tests/support/fake_chat_service.h"
#include "workbench/assist/batch/batch_window.h"
#include "workbench/assist/models/tok_file.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/toolbars.h"
#include "tests/support/read_pass.h"

namespace veltora::workbench {
namespace panel_window_test {

namespace fs = std::filesystem;
using table::Table;

const std::string kGroup = "-注册证备案证", kPivot = "器械故障表现", kTime = "事件发生日期";

class PanelWindowTest : public ToolWindowTest {
 protected:
  PanelWindowTest() : device(testing::generatePrepared(testing::ExportKind::Device, 150, 5)) {
    folder = fs::temp_directory_path() / ("veltora_panel_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  ~PanelWindowTest() override { fs::remove_all(folder); }

  ui::Widget windowTitled(const std::string& title) {
    for (const ui::Widget& child : ui::Widget(interp, ".").children())
      if (child.widgetClass() == "Toplevel" && interp.call({"wm", "title", child.path()}).str() == title) return child;
    return {};
  }
  std::size_t windowsTitled(const std::string& title) {
    std::size_t count = 0;
    for (const ui::Widget& child : ui::Widget(interp, ".").children())
      if (child.widgetClass() == "Toplevel" && interp.call({"wm", "title", child.path()}).str() == title) ++count;
    return count;
  }
  static Texts firstCells(const ui::Treeview& list) {
    Texts out;
    for (const std::string& item : list.items()) out.push_back(list.values(item).at(0));
    return out;
  }
  void selectItem(const ui::Treeview& list, std::size_t index) {
    list.select({list.items().at(index)});
    interp.processPendingEvents();
  }

  Table device;
  fs::path folder;
};

TEST_F(PanelWindowTest, OpensFromAGraphButtonOnACopy) {
  auto registered = std::make_shared<WorkbenchTools>();
  registerWorkbenchTools(*registered);
  installWorkbenchTools(workspace, state, registered);
  workspace.PROGRAM_display_df_in_treeview(device);
  const auto tab = selectedTab();
  ASSERT_TRUE(tab);
  std::optional<ui::Widget> graph;
  for (const ui::Widget& child : tab->toolbar.children())
    if (child.widgetClass() == "TButton" && child.text("-text") == "图" && !graph) graph = child;
  ASSERT_TRUE(graph);
  graph->call({"invoke"});
  interp.processPendingEvents();
  EXPECT_TRUE(windowTitled("可视化面板").valid());
  // The tab's own table keeps its gaps: the panel filled a copy.
  const Table& own = tab->ori_owercount_lumoread;
  bool filled = false;
  for (std::size_t row = 0; row < own.rowCount(); ++row) filled = filled || own.text(row, own.position(kPivot)) == "-未填写-";
  EXPECT_FALSE(filled);
  // The tool row's "可视面板" opens the chooser.
  std::optional<ui::Widget> chooser;
  for (const ui::Widget& child : tab->toolRow.children())
    if (child.widgetClass() == "TButton" && child.text("-text") == "可视面板") chooser = child;
  ASSERT_TRUE(chooser);
  chooser->call({"invoke"});
  interp.processPendingEvents();
  EXPECT_TRUE(windowTitled("选择列名").valid());
}

TEST_F(PanelWindowTest, EveryGraphButtonOpensOnItsPreparedTable) {
  const Table drug = testing::generatePrepared(testing::ExportKind::Drug, 120, 3);
  for (const auto& [set, table] : {std::pair{&drugToolbarButtonSet(), &drug}, std::pair{&deviceToolbarButtonSet(), static_cast<const Table*>(&device)}}) {
    for (const ToolbarButton& button : *set) {
      if (button.action != ToolbarAction::Panel) continue;
      const auto& c = button.panelColumns;
      std::shared_ptr<PanelWindow> p;
      EXPECT_NO_THROW(p = DRAW_show_analysis(workspace, state, *table, c.at(0), c.at(1), c.at(2))) << button.id;
      if (!p) continue;
      EXPECT_EQ(p->reg_tree.values(p->reg_tree.items().front()).at(0), "(全部)") << button.id;
      EXPECT_EQ(p->bl_tree.items().size(), table->rowCount()) << button.id;
      p->window.destroy();
    }
  }
}

// The report counts of the group and pivot lists (60 and 80 pixels) show whole on a screen of
// four times the pixels per inch, where three digits need more than 60 pixels.
TEST_F(PanelWindowTest, CountsShowWholeWhateverTheScreensScaling) {
  interp.call({"tk", "scaling", 4 * 96.0 / 72});
  auto p = DRAW_show_analysis(workspace, state, device, kGroup, kPivot, kTime);
  interp.processPendingEvents();
  EXPECT_EQ(testing::cutCells(p->reg_tree, {"c1"}), Texts{});
  EXPECT_EQ(testing::cutCells(p->tl_tree, {"c1"}), Texts{});
  EXPECT_GT(p->reg_tree.call({"column", "c1", "-width"}).toInt(), 60);
  // The group list's column of counts lies inside the list as the window shows it: the left column
  // gives up its 210 pixels for the room the counts need. The report rows show their dates whole.
  interp.call({"update"});
  const long long columns = p->reg_tree.call({"column", "c0", "-width"}).toInt() + p->reg_tree.call({"column", "c1", "-width"}).toInt();
  EXPECT_LE(columns, interp.call({"winfo", "width", p->reg_tree.path()}).toInt());
  EXPECT_EQ(testing::cutValues(p->bl_tree), Texts{});
}

// A panel made larger and then narrower than its lists' columns (maximised and restored): the lists
// share out their width again, but no column of values is narrowed below the room its report
// codes, dates and counts need.
TEST_F(PanelWindowTest, ANarrowPanelKeepsEveryValueWhole) {
  auto p = DRAW_show_analysis(workspace, state, device, kGroup, kPivot, kTime);
  interp.call({"update"});
  for (const char* size : {"1900x1000", "900x600"}) {
    p->window.geometry(size);
    interp.call({"update"});
  }
  for (const ui::Treeview* list : {&p->reg_tree, &p->tl_tree, &p->bl_tree}) {
    ASSERT_TRUE(interp.call({"winfo", "viewable", list->path()}).toBool());
    EXPECT_EQ(testing::cutValues(*list), Texts{}) << list->path();
  }
}

TEST_F(PanelWindowTest, GroupsPivotValuesTabsAndRecords) {
  auto p = DRAW_show_analysis(workspace, state, device, kGroup, kPivot, kTime);
  interp.processPendingEvents();
  EXPECT_EQ(interp.call({"wm", "title", p->window.path()}).str(), "可视化面板");
  // The group list: "(全部)" with the table's distinct codes, then every group, none selected.
  const Table groups = countReports(p->df, kGroup);
  const Texts first = p->reg_tree.values(p->reg_tree.items().front());
  EXPECT_EQ(first, (Texts{"(全部)", std::to_string(reportCount(p->df))}));
  EXPECT_EQ(p->reg_tree.items().size(), groups.rowCount() + 1);
  EXPECT_TRUE(p->reg_tree.selection().empty());
  EXPECT_EQ(p->bl_tree.items().size(), device.rowCount());
  EXPECT_EQ(p->tl_tree.items().size(), countReports(p->df, kPivot).rowCount());
  EXPECT_EQ(p->fig->axes().front()->title, "统计对象占比分布");
  EXPECT_EQ(p->trend_fig->axes().front()->title.rfind("月份趋势图 (总数: ", 0), 0u);

  // The largest group: the pivot list, the report list and the trend follow it.
  selectItem(p->reg_tree, 1);
  const std::string group = groups.text(0, 0);
  EXPECT_EQ(p->current_reg, group);
  const Table rows = rowsReading(p->df, kGroup, group);
  EXPECT_EQ(p->bl_tree.items().size(), rows.rowCount());
  EXPECT_EQ(firstCells(p->tl_tree), (Texts{[&] {
              Texts out;
              const Table pivot = countReports(rows, kPivot);
              for (std::size_t r = 0; r < pivot.rowCount(); ++r) out.push_back(pivot.text(r, 0));
              return out;
            }()}));
  // A pivot value narrows the report list only.
  selectItem(p->tl_tree, 0);
  const std::string value = p->tl_tree.values(p->tl_tree.items().front()).at(0);
  const Table narrowed = rowsReading(rows, kPivot, value);
  EXPECT_EQ(p->bl_tree.items().size(), narrowed.rowCount());
  EXPECT_EQ(p->current_pivot_df.rowCount(), p->tl_tree.items().size());
  // Its double-click opens its rows as a "psur" tab, report codes still text.
  p->on_pivot_double_click();
  ASSERT_EQ(tabCount(), 1u);
  const auto tab = selectedTab();
  EXPECT_EQ(tab->methon, "psur");
  EXPECT_EQ(tab->ori.rowCount(), narrowed.rowCount());
  EXPECT_EQ(tab->ori.column("报告编码").type(), table::ColumnType::Text);
  // A report row opens its record; a group row prints its cells.
  selectItem(p->bl_tree, 0);
  p->print_data_row();
  EXPECT_EQ(windowsTitled("查看内容"), 1u);
  p->print_row();
  EXPECT_NE(console.str().find("\n表格当前行: ['" + group + "', '"), std::string::npos);
  // "(全部)" shows the whole table again.
  selectItem(p->reg_tree, 0);
  EXPECT_EQ(p->bl_tree.items().size(), device.rowCount());
}

TEST_F(PanelWindowTest, ChartKindsStepsAndExports) {
  auto p = DRAW_show_analysis(workspace, state, device, kGroup, kPivot, kTime);
  interp.processPendingEvents();
  p->toggle_button.call({"invoke"});
  EXPECT_EQ(p->current_chart, PanelChartKind::Bar);
  EXPECT_EQ(p->fig->axes().front()->title, "统计对象报告数量TOP15（降序排列）");
  selectItem(p->reg_tree, 1);
  EXPECT_EQ(p->current_chart, PanelChartKind::Bar);  // the kind stays with another group
  p->year_button.call({"invoke"});
  EXPECT_EQ(p->current_time_granularity, "year");
  EXPECT_EQ(p->trend_fig->axes().front()->title.rfind("年份趋势图 (总数: ", 0), 0u);

  // Both exports at 300 dpi; a cancelled one writes nothing and says nothing.
  const fs::path chartFile = folder / "chart.png", trendFile = folder / "trend.png", listFile = folder / "groups.xlsx";
  script->answer(chartFile.string());
  p->export_button.call({"invoke"});
  script->answer(trendFile.string());
  p->trend_export_button.call({"invoke"});
  script->answer(std::string());
  p->trend_export_button.call({"invoke"});
  script->answer((folder / "chart.bmp").string());
  p->export_button.call({"invoke"});
  EXPECT_TRUE(fs::exists(chartFile));
  EXPECT_TRUE(fs::exists(trendFile));
  EXPECT_GT(fs::file_size(chartFile), 10000u);
  const Texts said = asked();
  ASSERT_EQ(said.size(), 7u);
  EXPECT_EQ(said[0].rfind("save 保存图表", 0), 0u);
  EXPECT_EQ(said[1], "info 成功: 图表已成功导出！");
  EXPECT_EQ(said[3], "info 成功: 趋势图已成功导出！");
  EXPECT_EQ(said[4].rfind("save 保存趋势图", 0), 0u);
  EXPECT_EQ(said[6].rfind("error 错误: 导出失败: ", 0), 0u);

  // The group list's export: every cell as text, "(全部)" first, in the sheet "Sheet1".
  script->answer(listFile.string());
  p->reg_tree_menu->export_csv();
  EXPECT_EQ(asked().back(), "info 成功: 表格已成功导出为Excel文件！");
  EXPECT_EQ(veltora::testing::sheetNames(listFile), (Texts{"Sheet1"}));
  const Table read = veltora::testing::readSheet(listFile);
  EXPECT_EQ(read.names(), (Texts{kGroup, "报告数量"}));
  EXPECT_EQ(read.rowCount(), p->reg_tree.items().size());
  EXPECT_EQ(read.text(0, 0), "(全部)");
  EXPECT_EQ(read.column(1).type(), table::ColumnType::Text);
}

// A pivot column of 30 values: the pie shows its title and every legend entry, "其他" included,
// inside its pane at the window's own size and at the size a 1366×768 screen gives it; so does
// the bar chart, and the trend below it.
TEST_F(PanelWindowTest, ThePieOfThirtyGroupsShowsWholeAtBothSizes) {
  Table thirty = testing::generatePrepared(testing::ExportKind::Device, 600, 9);
  std::vector<std::string> faults;
  for (std::size_t row = 0; row < thirty.rowCount(); ++row)
    faults.push_back("故障表现" + std::to_string(row % 30 + 1) + (row % 30 < 5 ? "（导管断裂、渗漏）" : ""));
  thirty.assign(kPivot, table::Column::texts(faults));
  auto p = DRAW_show_analysis(workspace, state, thirty, kGroup, kPivot, kTime);
  const std::string window = p->window.path();
  const auto settle = [&] {
    for (int round = 0; round < 40; ++round) {
      interp.processPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  settle();
  ASSERT_EQ(testing::shownChartCanvases(interp, window).size(), 2u);
  EXPECT_EQ(p->fig->axes().front()->legend->entries.size(), 16u);
  EXPECT_EQ(p->fig->axes().front()->legend->entries.back().label, "其他");
  for (const char* size : {"", "1366x740+0+0"}) {
    if (*size) {
      p->window.geometry(size);
      settle();
    }
    for (const PanelChartKind kind : {PanelChartKind::Pie, PanelChartKind::Bar}) {
      if (p->current_chart != kind) p->toggle_button.call({"invoke"});
      settle();
      EXPECT_EQ(testing::chartProblems(interp, window), Texts{}) << (*size ? size : "own size");
      const auto& pieces = p->canvas->shownPieces();
      EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const chart::Piece& piece) {
        return piece.kind == chart::Piece::Kind::Title && piece.text == (kind == PanelChartKind::Pie ? kPieTitle : kBarTitle);
      }));
      // The image fills the pane it is shown in, and the chart keeps its room in it.
      EXPECT_EQ(p->canvas->shownWidth(), p->canvas->widget().width());
      EXPECT_EQ(p->canvas->shownHeight(), p->canvas->widget().height());
      const chart::Box plot = chart::viewOf(*p->fig, *p->fig->axes().front(), p->canvas->shownDpi()).box;
      EXPECT_GT(plot.height(), 0.5 * p->canvas->shownHeight()) << (*size ? size : "own size");
    }
  }
}

TEST_F(PanelWindowTest, MissingColumnsOpenNothingAndNoRowsOpenTheWholeTableEntryAlone) {
  EXPECT_THROW(DRAW_show_analysis(workspace, state, device.drop({kTime}), kGroup, kPivot, kTime), Error);
  EXPECT_FALSE(windowTitled("可视化面板").valid());

  auto p = DRAW_show_analysis(workspace, state, device.filter(std::vector<uint8_t>(device.rowCount(), 0)), kGroup,
                              kPivot, kTime);
  interp.processPendingEvents();
  ASSERT_EQ(p->reg_tree.items().size(), 1u);
  EXPECT_EQ(p->reg_tree.values(p->reg_tree.items().front()), (Texts{"(全部)", "0"}));
  EXPECT_TRUE(p->tl_tree.items().empty());
  EXPECT_EQ(p->trend_fig->axes().front()->title, "无数据");
  // A pivot choice on an empty group shows the (empty) group again; a step redraws it.
  p->on_pivot_select();
  p->day_button.call({"invoke"});
  EXPECT_EQ(p->trend_fig->axes().front()->title, "无数据");
  p->on_pivot_double_click();
  EXPECT_EQ(tabCount(), 0u);
}

TEST_F(PanelWindowTest, ChooserWarnsUntilThreeColumnsAreChosen) {
  auto c = DRAW_show_analysis_gui(workspace, state, device);
  interp.processPendingEvents();
  EXPECT_EQ(c->combo1.values(), device.names());
  c->confirm_button.call({"invoke"});
  EXPECT_NE(console.str().find("当前选择: , , \n"), std::string::npos);
  c->combo1.set(kGroup);
  c->combo2.set(kPivot);
  c->confirm_button.call({"invoke"});
  EXPECT_EQ(asked(), (Texts{"warning 警告: 请完整选择三个列", "warning 警告: 请完整选择三个列"}));
  EXPECT_TRUE(c->root.exists());
  c->combo3.set(kTime);
  c->confirm_button.call({"invoke"});
  interp.processPendingEvents();
  EXPECT_NE(console.str().find("当前选择: " + kGroup + ", " + kPivot + ", " + kTime + "\n"), std::string::npos);
  EXPECT_FALSE(c->root.exists());
  EXPECT_TRUE(windowTitled("可视化面板").valid());
}

// The model entries of the lists' menus, on a small table where one report spans two groups and
// two pivot values (row labels 10 to 13).
class PanelModelEntriesTest : public PanelWindowTest {
 protected:
  PanelModelEntriesTest() {
    reports.append("报告编码", table::Column::texts({"A1", "A1", "A2", "A3"}));
    reports.append("注册证", table::Column::texts({"G1", "G2", "G1", "G2"}));
    reports.append("故障", table::Column::texts({"破裂", "断裂", "断裂", "漏气"}));
    reports.append("日期", table::Column::texts({"2024-01-05", "2024-01-05", "2024-02-01", "2024-03-01"}));
    reports.append("描述", table::Column::texts({"甲", "乙", "丙", "丁"}));
    reports.setRowLabels(table::Column::int64s({10, 11, 12, 13}));
    state.csdir = folder;
  }
  // The workbench's tools, with the whole-table model tool replaced by one that keeps the table it
  // is handed and opens the real window on the scripted service.
  void installRecordingTools() {
    auto tools = std::make_shared<WorkbenchTools>();
    registerWorkbenchTools(*tools);
    tools->add(kWholeTableModelTool, [this](const ToolContext& c) {
      handed.push_back(c.table);
      opened.push_back(assist::LLM_Send_Form(c.workspace, c.table));
    });
    installWorkbenchTools(workspace, state, tools);
    workspace.PROGRAM_display_df_in_treeview(reports);
  }
  std::shared_ptr<PanelWindow> open(const Table& t) {
    auto p = DRAW_show_analysis(workspace, state, t, "注册证", "故障", "日期");
    interp.processPendingEvents();
    return p;
  }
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
  static Texts labels(const Table& t) {
    Texts out;
    for (std::size_t row = 0; row < t.rowCount(); ++row) out.push_back(table::textForm(t.rowLabel(row)));
    return out;
  }

  Table reports;
  std::vector<Table> handed;
  std::vector<assist::BatchWindow> opened;
};

TEST_F(PanelModelEntriesTest, TheMenusCarryTheThreeEntries) {
  auto p = open(reports);
  for (const RightClickMenu* menu : {p->reg_tree_menu.get(), p->tl_tree_menu.get(), p->bl_tree_menu.get()}) {
    Texts entries;
    for (int k = 0; k <= menu->menu.call({"index", "end"}).toInt(); ++k)
      entries.push_back(menu->menu.call({"entrycget", k, "-label"}).str());
    EXPECT_EQ(entries, (Texts{"导出整个表格", "大模型辅助分析", "大模型辅助分析(原始报告）"}));
  }
}

TEST_F(PanelModelEntriesTest, TheRealModelToolOpensFromBothEntries) {
  auto tools = std::make_shared<WorkbenchTools>();
  registerWorkbenchTools(*tools);
  installWorkbenchTools(workspace, state, tools);
  workspace.PROGRAM_display_df_in_treeview(reports);
  auto p = open(reports);
  p->reg_tree_menu->print_table();
  p->bl_tree_menu->find_original_reports();
  interp.processPendingEvents();
  EXPECT_EQ(windowsTitled("通用AI数据处理工具 V1.1-整表模式"), 2u);
  EXPECT_EQ(asked(), Texts{});
}

TEST_F(PanelModelEntriesTest, ListsAreHandedOverAsShownEveryCellText) {
  installRecordingTools();
  auto p = open(reports);
  p->reg_tree_menu->print_table();
  selectRows(p->tl_tree, {"断裂"});
  interp.processPendingEvents();
  p->tl_tree_menu->print_table();  // the whole list, whatever is selected
  ASSERT_EQ(handed.size(), 2u);
  // The group list with "(全部)" and the table's distinct codes first.
  EXPECT_EQ(handed[0].names(), (Texts{"注册证", "报告数量"}));
  EXPECT_EQ(column(handed[0], "注册证"), (Texts{"(全部)", "G1", "G2"}));
  EXPECT_EQ(column(handed[0], "报告数量"), (Texts{"3", "2", "2"}));
  EXPECT_EQ(handed[0].column(1).type(), table::ColumnType::Text);
  EXPECT_EQ(column(handed[1], "故障"), (Texts{"断裂", "漏气", "破裂"}));
  EXPECT_EQ(labels(handed[1]), (Texts{"0", "1", "2"}));
  EXPECT_EQ(opened.size(), 2u);

  // An empty list opens the tool over its columns alone.
  auto empty = open(reports.filter(std::vector<uint8_t>(reports.rowCount(), 0)));
  empty->bl_tree_menu->print_table();
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[2].names(), (Texts{"报告编码", "注册证", "故障", "日期"}));
  EXPECT_EQ(handed[2].rowCount(), 0u);
  EXPECT_EQ(asked(), Texts{});
}

TEST_F(PanelModelEntriesTest, OriginalReportsAreTheTablesRowsOfTheListedCodes) {
  const std::string model = "本地";
  testing::FakeChatService service;
  assist::writeDefaultTok(folder / "tok.xml", assist::TokDefault::Batch);
  assist::updateTok(folder / "tok.xml", assist::TokDefault::Batch, [&](platform::XmlElement root) {
    platform::XmlElement entry = root.appendChild("model");
    entry.setAttribute("name", model);
    entry.appendChild("url").setText(service.url());
    entry.appendChild("model").setText("local");
    entry.appendChild("api_key").setText("sk-panel");
  });
  service.script({200, testing::FakeChatService::answerBody("原始报告分析"), {}});
  installRecordingTools();
  auto p = open(reports);
  // The pivot value "破裂" lists only row 10; its report A1 also has row 11 (another group and
  // pivot value), and both go, with their own labels and every column of the table.
  selectRows(p->tl_tree, {"破裂"});
  interp.processPendingEvents();
  ASSERT_EQ(p->bl_tree.items().size(), 1u);
  p->bl_tree_menu->find_original_reports();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].names(), reports.names());
  EXPECT_EQ(labels(handed[0]), (Texts{"10", "11"}));
  EXPECT_EQ(column(handed[0], "描述"), (Texts{"甲", "乙"}));

  // The window sends those rows, linked by their labels, to the model; the answer opens as a record.
  ASSERT_EQ(opened.size(), 1u);
  opened[0].chooseModel(model);
  selectRows(opened[0].columns, {"描述"});
  opened[0].processButton.call({"invoke"});
  ASSERT_TRUE(settle([&] { return windowsTitled("查看内容") == 1; }));
  ASSERT_EQ(service.requests().size(), 1u);
  const auto body = nlohmann::json::parse(service.requests().at(0).body);
  const std::string sent = body["messages"][1]["content"].get<std::string>();
  for (const char* expected : {"R11", "甲", "R12", "乙"}) EXPECT_NE(sent.find(expected), std::string::npos) << expected;
  for (const char* absent : {"R13", "丙", "丁"}) EXPECT_EQ(sent.find(absent), std::string::npos) << absent;
  EXPECT_EQ(asked(), Texts{});
}

TEST_F(PanelModelEntriesTest, OriginalReportsRefuseListsWithoutCodesOrRows) {
  auto p = open(reports);
  // Before the model tool is registered both entries say so in the error box.
  p->tl_tree_menu->print_table();
  p->bl_tree_menu->find_original_reports();
  installRecordingTools();
  p->reg_tree_menu->find_original_reports();
  p->tl_tree_menu->find_original_reports();
  auto empty = open(reports.filter(std::vector<uint8_t>(reports.rowCount(), 0)));
  empty->bl_tree_menu->find_original_reports();
  // A listed code the table does not hold.
  p->bl_tree.clear();
  p->bl_tree.insert({"A9", "G1", "破裂", "2024-01-05"});
  p->bl_tree_menu->find_original_reports();
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(asked(), (Texts{"error 错误: 大模型辅助分析: 没有这个工具",
                            "error 错误: 查找失败: 没有这个工具",
                            "warning 警告: 当前表格中没有'报告编码'列！", "warning 警告: 当前表格中没有'报告编码'列！",
                            "info 提示: 当前表格中没有数据", "info 结果: 未找到匹配的原始报告"}));
}

}  // namespace panel_window_test
}  // namespace veltora::workbench
