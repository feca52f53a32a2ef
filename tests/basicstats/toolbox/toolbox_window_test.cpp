#include "basicstats/toolbox/toolbox_window.h"

#include <gtest/gtest.h>

#include <sstream>

#include "basicstats/importing/import.h"
#include "basicstats/shell/menu_model.h"
#include "basicstats/viewer/viewer_window.h"
#include "core/io/read.h"
#include "core/platform/files.h"
#include "core/ui/dialogs.h"
#include "core/ui/tasks.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/fake_xdg_open.h"
#include "tests/support/save_losses.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace toolbox_window_test {

using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::T;

class ToolboxWindowTest : public ui::WindowTest {
 protected:
  ToolboxWindowTest() {
    previous = ui::installDialogs(script);
    state.console = &console;
    state.log = [this](const std::string& text) { log += text; };
    state.ini.mode = "器械";
    tools.addMenuTool(kHelperTool, [](int, const MenuTarget&) {});
    installViewer(tools, host);
    installToolbox(interp, state, tools);
  }
  ~ToolboxWindowTest() override { ui::installDialogs(previous); }

  static Table reports() {
    return testsupport::makeTable({{"报告编码", {T("1"), T("2"), T("3")}},
                                   {"产品名称", {T("甲"), T("乙"), T("甲")}},
                                   {"时隔", {T("1天"), M(), T("1天")}}});
  }
  // The chooser of the toolbox row whose path ends in `name`.
  ui::Combobox chooser(const ReportViewer& viewer, const std::string& name) {
    for (const ui::Widget& child : viewer.bottom.children())
      if (child.path().size() > name.size() && child.path().ends_with("." + name)) return ui::Combobox(child);
    ADD_FAILURE() << "no chooser " << name;
    return ui::Combobox();
  }

  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  std::string log;
  BrenvoState state;
  BrenvoTools tools;
  ViewerHost host{interp, state, tools};
};

// "自助报表" with chosen method and columns opens the grouped table; without a column it asks for one.
TEST_F(ToolboxWindowTest, AutomaticTablesWithScriptedChoices) {
  const auto viewer = host.TABLE_tree_Level_2(reports(), 1, reports());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(chooser(*viewer, "autotable_method").get(), "分组统计");
  viewer->press("自助报表");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "分组项请选择至少一列。");
  chooser(*viewer, "autotable_x").set("产品名称");
  viewer->press("自助报表");
  EXPECT_EQ(log, "值项未配置,将使用报告编码进行唯一值计数。");
  const auto result = host.openViewers().back();
  ASSERT_NE(result, viewer);
  EXPECT_EQ(column(result->shown, "产品名称"), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(column(result->shown, "计数"), (std::vector<std::string>{"2", "1"}));
  viewer->press("时隔");
  EXPECT_EQ(column(host.openViewers().back()->shown, "时隔"), (std::vector<std::string>{"1天", "这个没有填写"}));
  EXPECT_TRUE(errors.empty());
}

// "自助报表" joining an external table the user chooses ("追加外部表格信息", "添加到外部表格"): a file
// that holds nothing to join is refused in the error box with its cause, which names the file, and
// no viewer opens; the viewer's table stays.
TEST_F(ToolboxWindowTest, AnExternalTableThatHoldsNothingIsRefused) {
  testing::TempFolder folder;
  const auto viewer = host.TABLE_tree_Level_2(reports(), 1, reports());
  ASSERT_TRUE(viewer);
  chooser(*viewer, "autotable_x").set("产品名称");
  const std::size_t viewers = host.openViewers().size();
  for (const char* method : {"追加外部表格信息", "添加到外部表格"}) {
    chooser(*viewer, "autotable_method").set(method);
    for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) {
      SCOPED_TRACE(std::string(method) + " " + input.path.string());
      script->answer(std::vector<std::string>{input.path.string()});
      viewer->press("自助报表");
      ASSERT_EQ(script->asked().back().kind, "error");
      EXPECT_EQ(script->asked().back().message, "自助报表失败：" + input.cause);
      EXPECT_EQ(host.openViewers().size(), viewers);
      EXPECT_EQ(testsupport::dump(viewer->shown), testsupport::dump(reports()));
    }
  }
  EXPECT_TRUE(errors.empty());
}

// "网" writes its page and workbook into the user's private temporary folder (not the program's
// working folder, which may not be writable) and hands the page to the browser. A desktop without a
// browser (xdg-open ends with status 3 a moment later) gives the error box over the viewer, with the
// cause in Chinese and the page to open by hand; a browser that opens it gives no box. The files go
// with the private folder at the program's end.
TEST_F(ToolboxWindowTest, WebViewGoesToThePrivateFolderAndAFailingBrowserIsReported) {
  testing::TempFolder workFolder;
  const std::filesystem::path savedFolder = std::filesystem::current_path();
  std::filesystem::current_path(workFolder.path());
  const auto viewer = host.TABLE_tree_Level_2(reports(), 1, reports());
  ASSERT_TRUE(viewer);
  const std::filesystem::path page = platform::privateTempFolder() / "temp_webview.html";
  {
    testing::FakeXdgOpen fake("echo 'xdg-open: no method available for opening' >&2; exit 3");
    viewer->press("网");
    for (int wait = 0; wait < 80 && script->asked().empty(); ++wait) settle(100);
    EXPECT_EQ(platform::readFile(fake.log()), page.string() + "\n");
  }
  std::filesystem::current_path(savedFolder);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "错误信息");
  EXPECT_EQ(script->asked()[0].message, "网失败：系统中没有能打开它的文件管理器或浏览器（xdg-open 以状态 3 结束）。要打开的网页：" +
                                            page.string() + "，请在浏览器中手动打开。");
  EXPECT_EQ(script->asked()[0].owner, viewer->win.path());
  EXPECT_TRUE(std::filesystem::is_empty(workFolder.path()));
  EXPECT_TRUE(std::filesystem::exists(page));
  EXPECT_TRUE(std::filesystem::exists(page.parent_path() / "temp_webview.xls"));

  {
    testing::FakeXdgOpen fine("exit 0");
    viewer->press("网");
    for (int wait = 0; wait < 50 && !std::filesystem::exists(fine.log()); ++wait) settle(100);
    ASSERT_TRUE(std::filesystem::exists(fine.log()));
    settle(600);
  }
  EXPECT_EQ(script->asked().size(), 1u);
  EXPECT_TRUE(errors.empty());
  platform::removePrivateTempFolder();
  EXPECT_FALSE(std::filesystem::exists(page.parent_path()));
}

// "导出" of a whole export, longer than an XLS sheet holds, under the name and type the dialog
// proposes ("排序后的原始数据", Excel 97-2003): the file keeps that name and is an XLSX workbook with
// the sheet "字典数据", which the tool's import loads back as a saved table, every row and cell. While
// it is written a bar across the viewer's foot shows how far it got; it is gone afterwards.
TEST_F(ToolboxWindowTest, ExportOfAWholeExportUnderTheProposedNameReadsBackThroughTheImport) {
  testing::TempFolder folder;
  const Table reports = testing::generatePrepared(testing::ExportKind::Device, 99'504, 7);
  host.TABLE_tree_Level_2(reports, 1, reports, {"tools_x"});
  const auto viewer = host.openViewers().back();
  const std::string children = interp.call({"winfo", "children", viewer->win.path()}).str();
  const std::filesystem::path file = folder / "排序后的原始数据.xls";
  script->answer(file.string());
  viewer->press("导出");
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[0].kind, "save");
  EXPECT_EQ(script->asked()[0].file.initialFile, "排序后的原始数据");
  EXPECT_EQ(script->asked()[0].file.defaultExtension, ".xls");
  EXPECT_EQ(script->asked()[0].file.fileTypes.front().label, "Excel 97-2003 工作簿");
  EXPECT_EQ(script->asked()[1].message, "文件写入成功。");
  EXPECT_EQ(interp.call({"winfo", "children", viewer->win.path()}).str(), children);

  EXPECT_EQ(io::detectFormat(file), io::FileFormat::Xlsx);
  const ImportResult back = importWorkbooks({file}, ImportPipeline{}, [](const std::string&) {});
  EXPECT_EQ(back.originalMode, "是");
  ASSERT_EQ(back.table.rowCount(), reports.rowCount());
  EXPECT_EQ(back.table.names(), reports.names());
  for (const char* name : {"报告编码", "产品名称", "-伤害", "报告日期"}) {
    SCOPED_TRACE(name);
    for (std::size_t row : {std::size_t{0}, std::size_t{65'535}, reports.rowCount() - 1}) {
      EXPECT_EQ(back.table.column(name).text(row), reports.column(name).text(row)) << row;
    }
  }
  EXPECT_TRUE(errors.empty());
}

// "导出" of a table whose long text a workbook cell cannot hold and whose whole numbers an XLS
// number cannot: the box that follows is the warning "警告" over the viewer, the success sentence
// and then what was not written as it was; the console lists the same.
TEST_F(ToolboxWindowTest, ExportTellsWhatTheWorkbookCouldNotKeep) {
  testing::TempFolder folder;
  const Table lossy = testing::lossyTable();
  host.TABLE_tree_Level_2(lossy, 1, lossy, {"tools_x"});
  const auto viewer = host.openViewers().back();
  script->answer((folder / "长.xls").string());
  viewer->press("导出");
  ASSERT_EQ(script->asked().size(), 2u);
  const auto& box = script->asked()[1];
  EXPECT_EQ(box.kind, "warning");
  EXPECT_EQ(box.title, "警告");
  EXPECT_EQ(box.owner, viewer->win.path());
  const std::string cut = "工作表“字典数据”的“详细描述”列：1 个文本超过单元格能容纳的 32767 个字符，已截断（首个在第 2 行，有 40000 个字符）";
  const std::string rounded = "工作表“字典数据”的“数量”列：2 个整数的绝对值超过 2^53（9007199254740992），XLS 只能存为最接近的数"
                              "（首个在第 2 行：9007199254740993 存为 9007199254740992）；存为 XLSX 可保留原数";
  EXPECT_EQ(box.message, "文件写入成功。\n\n以下内容未能按原样写入：\n" + cut + "\n" + rounded);
  EXPECT_EQ(console.str(), "警告：" + cut + "\n警告：" + rounded + "\n");
  testing::expectWorkbookHolds(folder / "长.xls", true);
  EXPECT_TRUE(errors.empty());
}

// "SQL查询": prefilled, its button across the window with its label in sight, a run opens the
// result over the handed-in table, a bad statement says so.
TEST_F(ToolboxWindowTest, SqlWindowRunsTheQuery) {
  const auto window = TOOLS_sql(interp, state, tools, reports(), "器械");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->win.title(), "SQL查询");
  interp.call({"update"});
  EXPECT_EQ(window->run.width(), window->win.width());
  EXPECT_LE(interp.call({"winfo", "reqwidth", window->run.path()}).toInt(), window->win.width());
  EXPECT_EQ(window->query.call({"get", "1.0", "end-1c"}).str(), "select * from data");
  window->run.call({"invoke"});
  const auto opened = host.openViewers().back();
  EXPECT_EQ(opened->shown.names(), (std::vector<std::string>{"index", "报告编码", "产品名称", "时隔"}));
  EXPECT_EQ(opened->source.rowCount(), 3u);
  window->query.call({"delete", "1.0", "end"});
  window->query.call({"insert", "end", "select 1; select 2"});
  window->run.call({"invoke"});
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "SQL语句有误。");
  EXPECT_EQ(window->menu.entryLabel(2), "源文件列");
}

// The viewer's hooks served by the toolbox: "表现具体细项" on a keyword-table row opens its element
// counts over the reports the row counts; a report card's "导出" writes the card's text on a worker
// and then confirms, and a write that fails shows nothing.
TEST_F(ToolboxWindowTest, ClassDetailsAndCardExport) {
  const Table source = testsupport::makeTable({{"报告编码", {T("1"), T("2"), T("3"), T("4")}},
                                               {"器械故障表现", {T("导管断裂"), T("外壳破裂"), T("断裂后破裂"), M()}},
                                               {"伤害表现", {M(), T("漏液"), M(), T("断裂")}},
                                               {"使用过程", {T("a"), T("b"), T("c"), T("d")}},
                                               {"事件原因分析描述", {M(), M(), M(), M()}},
                                               {"初步处置情况", {M(), M(), M(), M()}}});
  const Table classes = testsupport::makeTable({{"关键字标记", {T("断裂|破裂")}},
                                                {"该类别不良事件计数", {testsupport::I(3)}},
                                                {"排除值", {T("漏液")}},
                                                {"报表类型", {T("PSUR")}}});
  const auto keywordTable = host.TABLE_tree_Level_2(classes, 1, source);
  ASSERT_TRUE(keywordTable && keywordTable->menu.valid());
  keywordTable->tree.call({"selection", "set", keywordTable->tree.items().front()});
  keywordTable->chooseContextEntry("表现具体细项");
  const auto counts = host.openViewers().back();
  ASSERT_NE(counts, keywordTable);
  // Reports 1, 3 and 4 (断裂 in a second field); report 2 is excluded by 漏液.
  EXPECT_EQ(column(counts->shown, "index"), (std::vector<std::string>{"断裂", "破裂"}));
  EXPECT_EQ(column(counts->shown, "计数"), (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(column(counts->source, "报告编码"), (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_EQ(counts->source.names().back(), "关键字查找列");

  testing::TempFolder folder;
  const auto rows = host.TABLE_tree_Level_2(source, 0, source);
  rows->tree.call({"selection", "set", rows->tree.items()[1]});
  rows->openReportCards();
  ASSERT_EQ(rows->cards.size(), 1u);
  std::vector<ui::Widget> pending = rows->cards[0].children();
  ui::Widget popup;
  while (!pending.empty()) {
    const ui::Widget widget = pending.back();
    pending.pop_back();
    if (interp.call({"winfo", "class", widget.path()}).str() == "Menu") popup = widget;
    for (const ui::Widget& child : widget.children()) pending.push_back(child);
  }
  ASSERT_TRUE(popup.valid());
  const auto exportCard = [&](const std::string& file) {
    script->answer(ui::ScriptedDialogs::Answer(std::in_place_index<1>, file));
    popup.call({"invoke", "导出"});
    for (int wait = 0; wait < 400 && ui::runningBackgroundTasks() > 0; ++wait) settle(5);
    settle(250);
  };
  const std::size_t asked = script->asked().size();
  exportCard((folder / "卡片.txt").string());
  ASSERT_EQ(script->asked().size(), asked + 2);
  EXPECT_EQ(script->asked()[asked].kind, "save");
  EXPECT_EQ(script->asked()[asked + 1].title, "提示信息");
  EXPECT_EQ(script->asked()[asked + 1].message, "保存成功。");
  EXPECT_EQ(script->asked()[asked + 1].owner, rows->cards[0].path());  // over the card, not the main window
  const std::string written = platform::readFile(folder / "卡片.txt");
  EXPECT_NE(written.find("报告编码：2"), std::string::npos);
  EXPECT_EQ(written.back(), '\n');
  // A write that fails is shown, not only written to the console.
  exportCard((folder / "没有的文件夹" / "卡片.txt").string());
  ASSERT_EQ(script->asked().size(), asked + 4);
  EXPECT_EQ(script->asked()[asked + 3].kind, "error");
  EXPECT_EQ(script->asked()[asked + 3].title, "错误信息");
  EXPECT_EQ(script->asked()[asked + 3].message.rfind("导出失败：", 0), 0u) << script->asked()[asked + 3].message;
  EXPECT_EQ(script->asked()[asked + 3].owner, rows->cards[0].path());
  EXPECT_FALSE(std::filesystem::exists(folder / "没有的文件夹"));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace toolbox_window_test
}  // namespace veltora::basicstats
