#include "basicstats/importing/importing_window.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/importing/masking.h"
#include "basicstats/shell/menu_model.h"
#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/process.h"
#include "core/ui/dialogs.h"
#include "core/ui/tasks.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/export_generator.h"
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
  // "导入数据" as a user clicks it, waiting until the import's worker is done and its table in place.
  void importChosen() {
    window->B_open_files1.call({"invoke"});
    EXPECT_TRUE(awaitBackgroundWork());
  }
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
  importChosen();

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
  importChosen();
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
  importChosen();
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

// A batch-filter workbook whose read takes a while: the window's thread waits for it, its progress
// box standing on the screen over the main window meanwhile, as a user sees it; a click made then
// on another button of the window ("数据查看") is dropped, not run once the filter is done.
TEST_F(ImportingWindowTest, ALongBatchFilterReadShowsItsBoxAndDropsTheClicksMadeMeanwhile) {
  std::vector<Table> shown;
  tools.setViewer([&shown](const Table& table, int, const Table&, const std::string&) { shown.push_back(table); });
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", makeTable({{"报告编码", {T("0001"), T("0002")}}}))});
  importChosen();
  ASSERT_TRUE(state.ori.has_value());
  const int filter = entry(menu(0), "批量筛选（自定义）");
  ASSERT_GE(filter, 0);
  const std::filesystem::path list = folder / "长.xls";
  testing::writeLongReadWorkbook(list, "0002");
  settle();
  const std::string display = interp.call({"winfo", "screen", window->root.path()}).str();
  const auto number = [this](const char* what, const ui::Widget& widget) {
    return static_cast<int>(interp.call({"winfo", what, widget.path()}).toInt());
  };
  const int otherX = number("rootx", window->B_open_files3) + number("width", window->B_open_files3) / 2;
  const int otherY = number("rooty", window->B_open_files3) + number("height", window->B_open_files3) / 2;
  const int rootX = number("rootx", window->root), rootY = number("rooty", window->root);
  const int rootWidth = number("width", window->root), rootHeight = number("height", window->root);

  testing::ShownWindow box;
  std::thread watcher([&] {
    for (int wait = 0; wait < 2000 && !box.shown; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      box = testing::windowTitled(display, "请稍候");
    }
    if (box.shown) testing::clickAt(display, otherX, otherY);
  });
  script->answer(list.string());
  menu(0).invoke(filter);
  watcher.join();
  settle(300);
  ASSERT_TRUE(box.shown);
  EXPECT_GT(box.x + box.width / 2, rootX);
  EXPECT_LT(box.x + box.width / 2, rootX + rootWidth);
  EXPECT_GT(box.y + box.height / 2, rootY);
  EXPECT_LT(box.y + box.height / 2, rootY + rootHeight);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(column(shown[0], "报告编码"), (Texts{"0002"}));
  EXPECT_FALSE(testing::windowTitled(display, "请稍候").shown);
  // The same click once nothing holds the thread is the window's to take.
  testing::clickAt(display, otherX, otherY);
  for (int wait = 0; wait < 200 && shown.size() < 2; ++wait) settle(10);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ImportingWindowTest, AFailedImportChangesNothing) {
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", makeTable({{"编号", {T("1")}}}))});
  importChosen();
  const std::string bar = window->root.text("-menu");
  ASSERT_TRUE(state.ori);

  // A device export, but no cleaning stages installed.
  script->answer(std::vector<std::string>{writeWorkbook("器械.xlsx", makeTable({{"UDI", {T("u")}}, {"编号", {T("2")}}}))});
  importChosen();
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
  importChosen();
  EXPECT_EQ(state.ori->names(), (Texts{"编号"}));
  EXPECT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().message,
            "导入数据失败：读取文件 " + (folder / "broken.xlsx").string() + " 失败：文件名是 Excel 工作簿，内容却不是");

  // A cancelled dialog changes nothing either.
  importChosen();
  EXPECT_EQ(state.ori->names(), (Texts{"编号"}));
  EXPECT_TRUE(errors.empty());
}

// Every file that holds nothing to import (the shared table of them: an empty file, a header alone,
// NUL bytes, blank lines, commas, blanks, a sheet without a value, a header above a gigabyte of
// empty cells) is refused by every entry that reads a table the user chooses (导入数据, 原始导入,
// 批量筛选, 数据规整（自定义）) in the error box with the entry's failure text and the cause, which
// names the file: no success line is logged, no viewer opens, and the table loaded before, its kind
// and its menus stay.
TEST_F(ImportingWindowTest, EveryEntryThatFindsNothingKeepsTheLoadedTable) {
  int viewers = 0;
  tools.setViewer([&viewers](const Table&, int, const Table&, const std::string&) { ++viewers; });
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", makeTable({{"编号", {T("1"), T("2")}}}))});
  importChosen();
  ASSERT_TRUE(state.ori && state.data);
  const std::vector<std::string> before = testsupport::dump(*state.ori);
  const std::string bar = window->root.text("-menu");
  const auto fromMenu = [this](const std::string& label) {
    const int index = entry(menu(0), label);
    ASSERT_GE(index, 0) << label;
    menu(0).invoke(index);
  };
  const struct {
    const char* label;
    std::function<void(const std::filesystem::path&)> run;
  } entries[] = {
      {"导入数据", [&](const auto& file) { script->answer(std::vector<std::string>{file.string()}), importChosen(); }},
      {"原始导入",
       [&](const auto& file) {
         script->answer(std::vector<std::string>{file.string()});
         fromMenu("原始导入");
         EXPECT_TRUE(awaitBackgroundWork());
       }},
      {"批量筛选", [&](const auto& file) { script->answer(file.string()), fromMenu("批量筛选（自定义）"); }},
      {"数据规整（自定义）", [&](const auto& file) { script->answer(file.string()), fromMenu("数据规整（自定义）"); }},
  };
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) {
    for (const auto& e : entries) {
      SCOPED_TRACE(std::string(e.label) + " " + input.path.string());
      const std::string log = logText();
      e.run(input.path);
      ASSERT_EQ(script->asked().back().kind, "error");
      EXPECT_EQ(script->asked().back().title, "错误信息");
      EXPECT_EQ(script->asked().back().message, e.label + std::string("失败：") + input.cause);
      EXPECT_NE(console.str().find(e.label + std::string("失败：") + input.cause + "\n"), std::string::npos);
      EXPECT_EQ(viewers, 0);
      EXPECT_EQ(testsupport::dump(*state.ori), before);
      EXPECT_EQ(testsupport::dump(*state.data), before);
      EXPECT_EQ(state.ini.mode, "其他");
      EXPECT_EQ(window->root.text("-menu"), bar);
      EXPECT_EQ(logText(), log);
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A notice a stage shows mid-way (a keyword list it could not read) waits for the user on the
// window's thread, between the stage's log lines, and the import goes on once it is closed.
TEST_F(ImportingWindowTest, ARecognisedImportCommitsWithItsStagesAndButtons) {
  services.pipeline.stages["器械"] = {[](const Table& t, const ImportRun& run) {
    run.log("\n规整开始");
    run.notify("提示信息", "关键字清单读取出错。");
    run.log("\n规整结束");
    return t.withColumn("清洗", table::Column::texts({"是"}));
  }};
  int clicked = 0;
  services.quickButtons = [&clicked] { return QuickButtons{{"产品统计", [&clicked] { ++clicked; }}}; };
  script->answer(std::vector<std::string>{writeWorkbook("器械.xlsx", makeTable({{"UDI", {T("u")}}}))});
  importChosen();
  EXPECT_EQ(state.ini.mode, "器械");
  ASSERT_TRUE(state.ini.cleaned);
  EXPECT_TRUE(state.ori->has("清洗"));
  ASSERT_EQ(window->quickButtons.size(), 1u);
  window->quickButtons[0].call({"invoke"});
  EXPECT_EQ(clicked, 1);
  EXPECT_NE(logText().find("识别出为器械报表,正在进行数据规整...\n规整开始\n规整结束\n数据读取成功，行数：1\n"), std::string::npos);
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[1].kind, "info");
  EXPECT_EQ(script->asked()[1].title, "提示信息");
  EXPECT_EQ(script->asked()[1].message, "关键字清单读取出错。");
  EXPECT_EQ(script->asked()[1].owner, ".");
  EXPECT_TRUE(errors.empty());
}

// "原始导入" reads on a worker as the import does: once the read is done its viewer opens with the
// workbooks as read (duplicates dropped, "Unnamed" columns gone, nothing cleaned), the kind becomes
// "其他" and the loaded table stays. A workbook that cannot be read gives the box "原始导入失败：…"
// over the window that asked, and no viewer.
TEST_F(ImportingWindowTest, TheRawImportReadsOnAWorkerAndOpensItsViewer) {
  std::vector<Table> shown;
  tools.setViewer([&shown](const Table& table, int mode, const Table& source, const std::string& dataMode) {
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(dataMode, "其他");
    EXPECT_EQ(testsupport::dump(table), testsupport::dump(source));
    shown.push_back(table);
  });
  services.pipeline.stages["器械"] = {[](const Table& t, const ImportRun&) { return t; }};
  script->answer(std::vector<std::string>{writeWorkbook("器械.xlsx", makeTable({{"UDI", {T("u")}}, {"编号", {T("1")}}}))});
  importChosen();
  ASSERT_EQ(state.ini.mode, "器械");
  const std::vector<std::string> loaded = testsupport::dump(*state.ori);
  const int raw = entry(menu(0), "原始导入");
  ASSERT_GE(raw, 0);

  const Table reports = makeTable({{"UDI", {T("a"), T("a"), T("b")}}, {"", {T("x"), T("x"), T("y")}}});
  script->answer(std::vector<std::string>{writeWorkbook("原始.xlsx", reports)});
  menu(0).invoke(raw);
  EXPECT_TRUE(shown.empty());  // not before the read is done
  ASSERT_TRUE(awaitBackgroundWork());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(testsupport::dump(shown[0]), (std::vector<std::string>{"UDI", "a", "b"}));
  EXPECT_EQ(state.ini.mode, "其他");
  EXPECT_EQ(testsupport::dump(*state.ori), loaded);

  platform::writeFileAtomically(folder / "broken.xlsx", "报告编码,产品名称\n");
  script->answer(std::vector<std::string>{(folder / "broken.xlsx").string()});
  menu(0).invoke(raw);
  ASSERT_TRUE(awaitBackgroundWork());
  EXPECT_EQ(shown.size(), 1u);
  ASSERT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().title, "错误信息");
  EXPECT_EQ(script->asked().back().message,
            "原始导入失败：读取文件 " + (folder / "broken.xlsx").string() + " 失败：文件名是 Excel 工作簿，内容却不是");
  EXPECT_EQ(script->asked().back().owner, ".");
  EXPECT_NE(console.str().find("原始导入失败：读取文件 "), std::string::npos);
  EXPECT_TRUE(errors.empty());
}

// The window that shows how far a run on a worker has come ("请稍候"), or "" while there is none.
std::string progressBox(ui::Interp& interp) {
  for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
    if (interp.call({"winfo", "class", child}).str() == "Toplevel" && interp.call({"wm", "title", child}).str() == "请稍候")
      return child;
  }
  return {};
}

// A stage that waits, on the import's worker, until the test lets it go on.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> reached = false;
  CleaningStage before(CleaningStage stage) {
    return [this, stage](const Table& table, const ImportRun& run) {
      reached = true;
      opened.wait_for(std::chrono::minutes(2));
      return stage(table, run);
    };
  }
};

// A province's export read as a user imports it: the click returns at once and the import goes on
// on a worker, the log lines appear as they are written and the progress box over the main window
// shows within a second what is being done, the windows held meanwhile: clicks on a button and on
// the menu bar and keys typed while it runs reach nothing, also afterwards. The table, the log and
// the console are those of the import run straight through. Once the table is in place the window
// takes clicks again.
TEST_F(ImportingWindowTest, ALargeExportIsImportedOnAWorkerWithTheWindowsHeld) {
  platform::RecordingDesktopOpener opener;
  // A first import gives the window its menu bar.
  script->answer(std::vector<std::string>{writeWorkbook("其他.xlsx", makeTable({{"编号", {T("1")}}}))});
  importChosen();
  const std::string file = (folder / "器械不良事件报告（全省）.xlsx").string();
  testing::writeExport(file, testing::generateExport(testing::ExportKind::Device, 100000, 23), testing::ExportFormat::Xlsx);
  installCleaningStages(services.pipeline, [](const std::string& mode, const ImportRun& run) {
    CleaningContext context;
    context.mode = mode;
    context.log = run.log;
    return context;
  });
  // What the import gives run straight through, on this thread.
  std::string expectedLog;
  const ImportResult expected =
      importWorkbooks({file}, services.pipeline, [&expectedLog](const std::string& line) { expectedLog += line; });
  ASSERT_EQ(expected.mode, "器械");
  Gate gate;
  services.pipeline.stages["器械"].front() = gate.before(services.pipeline.stages["器械"].front());
  settle(100);
  const std::string logBefore = logText();
  const std::string consoleBefore = console.str();
  const std::size_t asked = script->asked().size();

  script->answer(std::vector<std::string>{file});
  const auto clicked = std::chrono::steady_clock::now();
  window->B_open_files1.call({"invoke"});
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(1));
  EXPECT_GT(ui::runningBackgroundTasks(), 0);
  EXPECT_TRUE(interp.call({"tk", "busy", "status", "."}).toBool());
  // The box shows while the export is read, then says that it is being cleaned.
  std::vector<std::string> texts;
  std::string box;
  while (std::chrono::steady_clock::now() - clicked < std::chrono::seconds(60) && !(gate.reached && !box.empty())) {
    settle(5);
    box = progressBox(interp);
    if (box.empty() || !interp.call({"winfo", "viewable", box}).toBool()) {
      box.clear();
      continue;
    }
    const std::string text = ui::Widget(interp, box).children().front().children().front().text("-text");
    if (texts.empty()) {
      EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(1));
    }
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  }
  ASSERT_TRUE(gate.reached);
  ASSERT_FALSE(box.empty()) << "no progress box";
  settle(300);
  const ui::Widget frame = ui::Widget(interp, box).children().front();
  EXPECT_EQ(frame.children().front().text("-text"), kCleaningText);
  EXPECT_GT(ui::Progressbar(frame.children().back()).value(), 28.0);
  if (!texts.empty() && texts.front() != kCleaningText) {
    EXPECT_EQ(texts.front(), kReadingText);
  }
  EXPECT_EQ(interp.call({"wm", "transient", box}).str(), ".");
  // The recognition line is there before the cleaning is done.
  EXPECT_EQ(logText(), logBefore + "识别出为器械报表,正在进行数据规整...");

  // Meanwhile the user clicks 查看配置 and the menu bar, and types.
  platform::setDesktopOpener(&opener);
  const bool madeInput = testing::clickThroughDisplay(interp, window->B_open_config);
  std::string bar;
  for (const std::string& child : interp.call({"winfo", "children", "."}).strings())
    if (child.rfind(".#", 0) == 0) bar = child;
  ASSERT_FALSE(bar.empty()) << "no menu bar";
  const std::string display = interp.call({"winfo", "screen", "."}).str();
  const int barX = static_cast<int>(interp.call({"winfo", "rootx", bar}).toInt());
  const int barY = static_cast<int>(interp.call({"winfo", "rooty", bar}).toInt());
  if (madeInput) {
    EXPECT_TRUE(testing::clickAt(display, barX + 15, barY + 8));
    for (const unsigned long key : {XK_Tab, XK_space, XK_F10, XK_Return}) EXPECT_TRUE(testing::typeKey(display, key));
  }
  settle(300);
  gate.open.set_value();
  ASSERT_TRUE(awaitBackgroundWork());
  const auto opened = opener.requests();
  platform::setDesktopOpener(nullptr);

  EXPECT_TRUE(progressBox(interp).empty());
  EXPECT_EQ(state.ini.mode, "器械");
  ASSERT_TRUE(state.ori && state.data);
  EXPECT_EQ(testsupport::dump(*state.ori), testsupport::dump(expected.table));
  for (std::size_t c = 0; c < expected.table.columnCount(); ++c)
    EXPECT_EQ(state.ori->column(c).type(), expected.table.column(c).type()) << expected.table.name(c);
  EXPECT_EQ(logText(), logBefore + expectedLog + "\n数据读取成功，行数：100000\n");
  EXPECT_EQ(console.str(), consoleBefore);
  if (!madeInput) GTEST_SKIP() << "the display has no XTEST extension";
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(script->asked().size(), asked + 1);  // the file choice alone: no second import
  EXPECT_TRUE(interp.call({"grab", "current"}).strings().empty());
  for (const std::string& dropDown : interp.call({"winfo", "children", bar}).strings())
    EXPECT_FALSE(interp.call({"winfo", "ismapped", dropDown}).toBool()) << dropDown;
  EXPECT_FALSE(interp.call({"tk", "busy", "status", "."}).toBool());

  // The table in place, the window takes clicks again.
  platform::setDesktopOpener(&opener);
  ASSERT_TRUE(testing::clickThroughDisplay(interp, window->B_open_config));
  settle(300);
  platform::setDesktopOpener(nullptr);
  EXPECT_EQ(opener.requests().size(), 1u);
  EXPECT_TRUE(errors.empty());
}

}  // namespace importing_window_test
}  // namespace veltora::basicstats
