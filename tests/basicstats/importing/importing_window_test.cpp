#include "basicstats/importing/importing_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "basicstats/importing/masking.h"
#include "basicstats/shell/menu_model.h"
#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/process.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/pointer.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workbook_bomb.h"

namespace veltora::basicstats {
namespace importing_window_test {

using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;
using Texts = std::vector<std::string>;

class ImportingWindowTest : public ui::WindowTest {
 protected:
  ImportingWindowTest() {
    previous = ui::installDialogs(script);
    state.peizhidir = folder.path();
    state.console = &console;
    tools.addMenuTool(kHelperTool, [](int, const MenuTarget&) {});
    window = std::make_unique<MainWindow>(interp, state, tools);
    installImportingTools(tools, *window, state, services);
  }
  ~ImportingWindowTest() override { ui::installDialogs(previous); }

  std::string logText() { return window->text.text.call({"get", "1.0", "end-1c"}).str(); }
  std::string writeWorkbook(const std::string& name, const Table& table) {
    io::writeXlsx(folder / name, std::vector<io::NamedTable>{{"Sheet1", table}});
    return (folder / name).string();
  }
  ui::Menu menu(int cascade) {
    ui::Menu bar(ui::Widget(interp, window->root.text("-menu")));
    return ui::Menu(ui::Widget(interp, bar.call({"entrycget", cascade, "-menu"}).str()));
  }
  int entry(const ui::Menu& m, const std::string& label) {
    for (int i = 0; i < m.entryCount(); ++i)
      if (m.entryLabel(i) == label) return i;
    return -1;
  }

  testing::TempFolder folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  BrenvoState state;
  BrenvoTools tools;
  ImportServices services;
  std::unique_ptr<MainWindow> window;
};

TEST_F(ImportingWindowTest, ImportOfKindOtherThenMaskingByTheMenu) {
  const Table reports = makeTable({{"报告编码", {T("0001"), T("0002"), T("0002")}},
                                   {"单位名称", {T("甲医院"), T("乙医院"), T("乙医院")}},
                                   {"", {T("x"), T("y"), T("y")}}});
  script->answer(std::vector<std::string>{writeWorkbook("导出.xlsx", reports)});
  window->B_open_files1.call({"invoke"});

  ASSERT_TRUE(state.ori && state.data);
  EXPECT_EQ(state.ori->rowCount(), 2u);
  EXPECT_EQ(state.ori->names(), (Texts{"报告编码", "单位名称"}));
  EXPECT_EQ(state.ini.mode, "其他");
  EXPECT_EQ(state.ini.originalMode, "否");
  EXPECT_TRUE(window->quickButtons.empty());
  EXPECT_NE(logText().find("\n数据读取成功，行数：2\n"), std::string::npos);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "openmany");
  ASSERT_EQ(script->asked()[0].file.fileTypes.size(), 3u);
  EXPECT_EQ(script->asked()[0].file.fileTypes[0].label, "Excel Files");

  // Masking through the bar of kind "其他": the main window takes the masked table.
  const std::vector<io::NamedTable> settings = {{"器械", makeTable({{"要脱敏的列", {T("单位名称")}}})},
                                                {"药品", makeTable({{"要脱敏的列", {T("单位名称")}}})}};
  io::writeXls(folder / kMaskingWorkbook, settings);
  const ui::Menu utilities = menu(0);
  const int masking = entry(utilities, "脱敏保存（配置表）");
  ASSERT_GE(masking, 0);
  script->answer(std::string());  // the save dialog is cancelled
  utilities.invoke(masking);
  const Texts masked = column(*state.ori, "单位名称");
  EXPECT_EQ(masked[0].rfind("□", 0), 0u);
  EXPECT_EQ(column(*state.data, "单位名称"), masked);
  EXPECT_NE(logText().find("文件未保存，但导入的数据已按要求脱敏。"), std::string::npos);
  EXPECT_EQ(window->canvas.call({"coords", window->fill_rec}).str(), "5.0 5.0 680.0 25.0");

  // A later masking run reads the masked table, not the imported one.
  script->answer(std::string());
  menu(0).invoke(masking);
  EXPECT_NE(column(*state.ori, "单位名称")[0], masked[0]);
  EXPECT_EQ(column(*state.ori, "单位名称")[0].rfind("□", 0), 0u);

  // A run that stops at a configuration error changes nothing.
  const Texts before = column(*state.ori, "单位名称");
  const std::vector<io::NamedTable> broken = {{"药品", makeTable({{"要脱敏的列", {T("单位名称"), T("缺少")}}})}};
  io::writeXls(folder / kMaskingWorkbook, broken);
  menu(0).invoke(masking);
  EXPECT_EQ(column(*state.ori, "单位名称"), before);
  EXPECT_EQ(script->asked().back().message, "脱敏文件配置错误，请修改配置表。");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ImportingWindowTest, NormalisationsFromTheMainWindowChangeItsTableOnlyOnSuccess) {
  std::vector<Table> shown;
  tools.setViewer([&shown](const Table& table, int mode, const Table& source, const std::string&) {
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(table.names(), source.names());
    shown.push_back(table);
  });
  const Table reports = makeTable({{"报告编码", {T("1"), T("2")}},
                                   {"产品名称", {T("输液器"), T("口罩")}},
                                   {"上市许可持有人名称", {T("甲"), T("甲")}},
                                   {"产品类别", {T("无源"), T("无源")}},
                                   {"注册证编号/曾用注册证编号", {T("Z1"), T("Z1")}}});
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", reports)});
  window->B_open_files1.call({"invoke"});
  EXPECT_EQ(window->B_open_files3.text("-state"), "normal");
  window->B_open_files3.call({"invoke"});  // "数据查看" shows the loaded table
  ASSERT_EQ(shown.size(), 1u);
  shown.clear();
  const ui::Menu utilities = menu(0);
  const int category = entry(utilities, "数据规整（品类规整-配置表）");
  const int products = entry(utilities, "数据规整（批准文号加产品名称-众数法）");
  ASSERT_GE(category, 0);
  ASSERT_GE(products, 0);

  // No category rules yet: the error box, and the table stays.
  utilities.invoke(category);
  EXPECT_EQ(script->asked().back().message.rfind("数据规整（品类规整-配置表）失败：", 0), 0u);
  EXPECT_FALSE(state.ori->has("规整后品类"));
  EXPECT_TRUE(shown.empty());

  const Table rules = makeTable({{"执行标记", {T("是")}}, {"查找列", {T("产品名称")}}, {"条件", {T("包含")}},
                                 {"条件值", {T("输液")}}, {"赋值列名", {T("规整后品类")}}, {"赋值", {T("输液器具")}}});
  io::writeXlsx(folder / "0（范例）品类规整.xlsx", std::vector<io::NamedTable>{{"Sheet1", rules}});
  menu(0).invoke(category);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(column(*state.ori, "规整后品类"), (Texts{"输液器具", "nan"}));
  EXPECT_EQ(column(*state.data, "规整后品类"), (Texts{"输液器具", "nan"}));

  // The product fields build a new table for the viewer; the window keeps its own.
  menu(0).invoke(products);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown.back().has("产品名称（规整前）"));
  EXPECT_FALSE(state.ori->has("产品名称（规整前）"));
  EXPECT_TRUE(state.ori->has("规整后品类"));  // a later command reads the changed table

  // No rule workbook chosen: the box names the action once.
  menu(0).invoke(entry(menu(0), "数据规整（自定义）"));
  EXPECT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().message, "数据规整（自定义）失败：没有选择规则文件");
  EXPECT_TRUE(errors.empty());
}

// The batch filter from the menu: numbers copied from an export file select their rows in the
// viewer, the main window's progress bar going from empty to full meanwhile; a value that backtracks
// without end gives the error box over the main window, naming the value and the report, and the
// window's table stays as it was.
TEST_F(ImportingWindowTest, BatchFilterFromTheMenu) {
  std::vector<Table> shown;
  tools.setViewer([&shown](const Table& table, int, const Table&, const std::string&) { shown.push_back(table); });
  const Table reports = makeTable({{"报告编码", {T("1"), T("2"), T("3")}},
                                   {"注册证编号/曾用注册证编号", {T("国食药监械（准）字2013第3142770号"), T("国械注准1"), T("国械注准2")}},
                                   {"型号", {T(std::string(30, 'a') + "!"), T("b"), T("c")}}});
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", reports)});
  window->B_open_files1.call({"invoke"});
  ASSERT_TRUE(state.ori.has_value());
  const std::vector<std::string> before = testsupport::dump(*state.ori);
  const int filter = entry(menu(0), "批量筛选（自定义）");
  ASSERT_GE(filter, 0);

  const auto listWorkbook = [&](const std::string& name, const std::vector<table::Cell>& values) {
    const std::string path = (folder / name).string();
    io::writeXls(folder / name, std::vector<io::NamedTable>{{"Sheet1", makeTable({{"注册证编号/曾用注册证编号", values}})}});
    return path;
  };
  std::vector<double> bar;
  const auto drawBar = state.progress;
  state.progress = [&bar, drawBar](double done, double all) {
    bar.push_back(done / all);
    drawBar(done, all);
  };
  script->answer(listWorkbook("号.xls", {T("国食药监械(准)字2013第3142770号"), T("国械注准2")}));
  menu(0).invoke(filter);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(column(shown[0], "报告编码"), (Texts{"1", "3"}));
  ASSERT_GE(bar.size(), 3u);
  EXPECT_EQ(bar.front(), 0);
  EXPECT_EQ(bar.back(), 1);
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
  EXPECT_EQ(window->canvas.call({"coords", window->fill_rec}).str(), "5.0 5.0 680.0 25.0");

  std::vector<table::Cell> values;
  for (int index = 0; index < 20000; ++index)
    values.push_back(T(index == 16000 ? std::string("(a+)+$") : "国械注准2019" + std::to_string(4000000 + index)));
  const std::string path = (folder / "慢.xls").string();
  io::writeXls(folder / "慢.xls", std::vector<io::NamedTable>{{"Sheet1", makeTable({{"型号", values}})}});
  script->answer(path);
  menu(0).invoke(filter);
  EXPECT_EQ(shown.size(), 1u);
  ASSERT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().message.rfind("批量筛选失败：值“(a+)+$”在报告编码为 1 的行上", 0), 0u)
      << script->asked().back().message;
  EXPECT_EQ(script->asked().back().owner, ".");
  EXPECT_EQ(testsupport::dump(*state.ori), before);

  // A list workbook built to inflate to a gigabyte is refused at once, naming the file.
  testing::writeWorkbookBomb(folder / "炸弹.xls", 1024);
  script->answer((folder / "炸弹.xls").string());
  menu(0).invoke(filter);
  EXPECT_EQ(shown.size(), 1u);
  ASSERT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().message.rfind("批量筛选失败：读取文件 " + (folder / "炸弹.xls").string() +
                                                     " 失败：部件 xl/worksheets/sheet1.xml 已损坏（解压后将有 ",
                                                 0),
            0u)
      << script->asked().back().message;
  EXPECT_EQ(testsupport::dump(*state.ori), before);
}

TEST_F(ImportingWindowTest, AFailedImportChangesNothing) {
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", makeTable({{"编号", {T("1")}}}))});
  window->B_open_files1.call({"invoke"});
  const std::string bar = window->root.text("-menu");
  ASSERT_TRUE(state.ori);

  // A device export, but no cleaning stages installed.
  script->answer(std::vector<std::string>{writeWorkbook("器械.xlsx", makeTable({{"UDI", {T("u")}}, {"编号", {T("2")}}}))});
  window->B_open_files1.call({"invoke"});
  EXPECT_EQ(state.ori->names(), (Texts{"编号"}));
  EXPECT_EQ(state.ini.mode, "其他");
  EXPECT_EQ(window->root.text("-menu"), bar);
  EXPECT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().title, "错误信息");
  EXPECT_EQ(script->asked().back().message.rfind("导入数据失败：", 0), 0u);
  EXPECT_NE(console.str().find("导入数据失败："), std::string::npos);

  // A damaged workbook (a line of text under an .xlsx name) is refused with its cause.
  platform::writeFileAtomically(folder / "broken.xlsx", "报告编码,产品名称\n");
  script->answer(std::vector<std::string>{(folder / "broken.xlsx").string()});
  window->B_open_files1.call({"invoke"});
  EXPECT_EQ(state.ori->names(), (Texts{"编号"}));
  EXPECT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().message,
            "导入数据失败：读取文件 " + (folder / "broken.xlsx").string() + " 失败：文件名是 Excel 工作簿，内容却不是");

  // A cancelled dialog changes nothing either.
  window->B_open_files1.call({"invoke"});
  EXPECT_EQ(state.ori->names(), (Texts{"编号"}));
  EXPECT_TRUE(errors.empty());
}

// Every file that holds nothing to import (an empty file, a header alone, NUL bytes, a sheet without
// a value) is refused in the error box with its cause, which names the file: no success line is
// logged, and the table loaded before, its kind and its menus stay.
TEST_F(ImportingWindowTest, AnImportThatFindsNothingKeepsTheLoadedTable) {
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", makeTable({{"编号", {T("1"), T("2")}}}))});
  window->B_open_files1.call({"invoke"});
  ASSERT_TRUE(state.ori && state.data);
  const std::vector<std::string> before = testsupport::dump(*state.ori);
  const std::string bar = window->root.text("-menu");
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(input.path);
    const std::string log = logText();
    script->answer(std::vector<std::string>{input.path.string()});
    window->B_open_files1.call({"invoke"});
    ASSERT_EQ(script->asked().back().kind, "error");
    EXPECT_EQ(script->asked().back().title, "错误信息");
    EXPECT_EQ(script->asked().back().message, "导入数据失败：" + input.cause);
    EXPECT_EQ(testsupport::dump(*state.ori), before);
    EXPECT_EQ(testsupport::dump(*state.data), before);
    EXPECT_EQ(state.ini.mode, "其他");
    EXPECT_EQ(window->root.text("-menu"), bar);
    EXPECT_EQ(logText(), log);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ImportingWindowTest, ARecognisedImportCommitsWithItsStagesAndButtons) {
  services.pipeline.stages["器械"] = {[](const Table& t) { return t.withColumn("清洗", table::Column::texts({"是"})); }};
  int clicked = 0;
  services.quickButtons = [&clicked] { return QuickButtons{{"产品统计", [&clicked] { ++clicked; }}}; };
  script->answer(std::vector<std::string>{writeWorkbook("器械.xlsx", makeTable({{"UDI", {T("u")}}}))});
  window->B_open_files1.call({"invoke"});
  EXPECT_EQ(state.ini.mode, "器械");
  ASSERT_TRUE(state.ini.cleaned);
  EXPECT_TRUE(state.ori->has("清洗"));
  ASSERT_EQ(window->quickButtons.size(), 1u);
  window->quickButtons[0].call({"invoke"});
  EXPECT_EQ(clicked, 1);
  EXPECT_NE(logText().find("识别出为器械报表,正在进行数据规整...\n数据读取成功，行数：1\n"), std::string::npos);
}

// A click made while an import runs reaches no button, even though it waits in the display's queue
// until the import is over: the window is busy till then. Afterwards it takes clicks again.
TEST_F(ImportingWindowTest, AClickMadeDuringAnImportRunsNoCommand) {
  platform::RecordingDesktopOpener opener;
  platform::setDesktopOpener(&opener);
  settle(100);
  bool clicked = false;
  // The user clicks "查看配置" while the export is being cleaned.
  services.pipeline.stages["器械"] = {[&](const Table& t) {
    clicked = testing::clickThroughDisplay(interp, window->B_open_config);
    return t;
  }};
  script->answer(std::vector<std::string>{writeWorkbook("器械.xlsx", makeTable({{"UDI", {T("u")}}}))});
  window->B_open_files1.call({"invoke"});
  settle(300);
  const auto opened = opener.requests();
  platform::setDesktopOpener(nullptr);
  if (!clicked) GTEST_SKIP() << "the display has no XTEST extension";
  EXPECT_EQ(state.ini.mode, "器械");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(interp.call({"tk", "busy", "status", window->root.path()}).str(), "0");

  platform::setDesktopOpener(&opener);
  ASSERT_TRUE(testing::clickThroughDisplay(interp, window->B_open_config));
  settle(300);
  platform::setDesktopOpener(nullptr);
  EXPECT_EQ(opener.requests().size(), 1u);
  EXPECT_EQ(script->asked().size(), 1u);  // no second import either
  EXPECT_TRUE(errors.empty());
}

}  // namespace importing_window_test
}  // namespace veltora::basicstats
