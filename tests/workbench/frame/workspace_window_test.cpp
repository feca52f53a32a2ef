#include "workbench/frame/workspace_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/tasks.h"
#include "tests/support/cut_cells.h"
#include "tests/support/export_generator.h"
#include "tests/support/message_box_watch.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"
#include "workbench/frame/about.h"
#include "workbench/frame/help_window.h"
#include "workbench/frame/library_notice.h"
#include "workbench/frame/menu_commands.h"
#include "workbench/frame/paged_view_window.h"
#include "workbench/frame/record_viewer.h"
#include "workbench/frame/report_browser_window.h"

namespace veltora::workbench {
namespace workspace_window_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

Table numbered(std::size_t rows) {
  std::vector<int64_t> values;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rows; ++i) {
    values.push_back(static_cast<int64_t>(i));
    names.push_back("行" + std::to_string(i));
  }
  Table t(rows);
  t.append("序号", Column::int64s(values));
  t.append("名称", Column::texts(names));
  return t;
}

class WorkspaceWindowTest : public ::testing::Test {
 protected:
  WorkspaceWindowTest() : workspace(interp, state) {
    previous = ui::installDialogs(script);
    interp.setErrorHandler([this](const std::string& message) { errors.push_back(message); });
    platform::setClock(&clock);
    ui::Toplevel(ui::mainWindow(interp)).withdraw();
    state.console = &console;
    state.my_font_ch = "Noto Sans CJK SC";
    state.version_now = "3.2.0";
    state.mytitle = "Sorvik数据分析工具 KVD_3.2.0";
    state.default_data = makeWelcomeTable(state.version_now);
    workspace.setRunsEventLoop(false);
    workspace.setMenuBuilder([this](const MenuRequest& request) { menus.push_back(request); });
  }
  ~WorkspaceWindowTest() override {
    EXPECT_EQ(errors, Texts{});
    platform::setClock(nullptr);
    ui::installDialogs(previous);
  }

  std::shared_ptr<TableTab> selectedTab() { return workspace.tab(workspace.notebook_main().selected()); }

  // The pager's buttons: "<<" first, ">>" last.
  void press(const TableTab& tab, const std::string& label) {
    for (const ui::Widget& child : tab.pagerRow.children()) {
      if (child.widgetClass() == "TButton" && child.text("-text") == label) {
        child.call({"invoke"});
        return;
      }
    }
    FAIL() << "no button " << label;
  }

  void clickHeading(const TableTab& tab, const std::string& column) {
    for (std::size_t p = 0; p < tab.ori_owercount_lumoread.columnCount(); ++p) {
      if (tab.ori_owercount_lumoread.name(p) == column) {
        const std::string command = tab.tree.call({"heading", tab.columnIds[p], "-command"}).str();
        interp.call({command});
        return;
      }
    }
    FAIL() << "no heading " << column;
  }

  Texts firstCells(const TableTab& tab, std::size_t column) {
    Texts out;
    for (const std::string& item : tab.tree.items()) out.push_back(tab.tree.values(item).at(column));
    return out;
  }

  std::string pane(const TableTab& tab) { return tab.detail_text.call({"get", "1.0", "end-1c"}).str(); }

  // The search bar: pick a column in the chooser, type a text, press a button.
  void chooseColumn(const TableTab& tab, const std::string& column) {
    tab.comboxlist.set(column);
    tab.comboxlist.generate("<<ComboboxSelected>>");
    interp.processPendingEvents();
  }
  void typeText(const TableTab& tab, const std::string& text) {
    tab.xentry_t22.call({"delete", "1.0", "end"});
    tab.xentry_t22.call({"insert", "end", text});
  }
  ui::Widget searchButton(const TableTab& tab, const std::string& label) {
    for (const ui::Widget& child : tab.pagerRow.children()) {
      if (child.widgetClass() == "TButton" && child.text("-text") == label) return child;
    }
    ADD_FAILURE() << "no button " << label;
    return {};
  }

  // A double-click on the grid item `item`: Tk's first click selects it, then the grid's binding runs.
  void doubleClick(const TableTab& tab, const std::string& item) {
    tab.tree.select({item});
    interp.processPendingEvents();
    interp.call({"uplevel", "#0", interp.call({"bind", tab.tree.path(), "<Double-1>"})});
  }

  // Top-level windows other than the main window, by title.
  Texts windowsTitled(const std::string& title) {
    Texts found;
    for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
      if (interp.call({"winfo", "class", child}).str() == "Toplevel" &&
          interp.call({"wm", "title", child}).str() == title) {
        found.push_back(child);
      }
    }
    return found;
  }

  // A window position on the label of tab `index`, found by asking the notebook.
  std::pair<int, int> tabLabelPosition(int index) {
    interp.call({"update"});
    for (int x = 1; x < 1500; x += 3) {
      if (workspace.notebook_main().indexAt(x, 10) == index) return {x, 10};
    }
    ADD_FAILURE() << "tab " << index << " not found";
    return {0, 0};
  }

  ui::Interp interp;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  platform::FixedClock clock{std::chrono::system_clock::now()};
  std::ostringstream console;
  WorkbenchState state;
  Workspace workspace;
  std::vector<MenuRequest> menus;
  Texts errors;
};

TEST_F(WorkspaceWindowTest, TheWelcomeTableOpensTheMainWindow) {
  workspace.PROGRAM_display_df_in_treeview(std::nullopt);
  EXPECT_EQ(console.str(), "传入的数据为空!\n");
  EXPECT_FALSE(workspace.hasMainWindow());

  workspace.PROGRAM_display_df_in_treeview(state.default_data, kPlainMode, state.default_data);
  interp.processPendingEvents();
  EXPECT_EQ(interp.call({"wm", "title", "."}).str(), "Sorvik数据分析工具 KVD_3.2.0");
  auto [screenWidth, screenHeight] = ui::screenSize(interp);
  EXPECT_EQ(interp.call({"wm", "geometry", "."}).str(),
            ui::centredGeometry(screenWidth, screenHeight, 1500, 600, ui::Rounding::Down));

  const Texts tabs = workspace.notebook_main().tabs();
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(workspace.notebook_main().tabText(tabs[0]), tabNameAt(clock.now()));
  const auto tab = selectedTab();
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->tree.items().size(), 4u);
  EXPECT_EQ(tab->tree.call({"heading", "c1", "-text"}).str(), "信息");
  EXPECT_EQ(tab->tree.call({"column", "c1", "-width"}).toInt(), 1000);
  EXPECT_EQ(tab->tree.call({"column", "c0", "-width"}).toInt(), 200);
  EXPECT_EQ(tab->entry_text.text("-text"), "4，1/1");
  EXPECT_EQ(pane(*tab), "请选择一行查看详情");
  EXPECT_EQ(workspace.tab_data_map().at(tabs[0]).datacols, (Texts{"条目", "信息"}));
  // The tab's own build and then the switch handler rebuild the menu bar.
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus.back().windows.path(), ".");
  EXPECT_EQ(menus.back().ori_owercount_lumoread.rowCount(), 4u);
}

// A tab's run on a worker that lasts longer than a second shows the watch cursor over the window
// that asked, which stays usable (no busy window holds it); a short run changes nothing.
TEST_F(WorkspaceWindowTest, ALongWorkerRunShowsTheWatchOverTheUsableWindow) {
  workspace.PROGRAM_display_df_in_treeview(numbered(10), kPlainMode, numbered(10));
  interp.processPendingEvents();
  struct Case {
    int ms;
    bool watch;
  };
  for (const Case& one : {Case{300, false}, Case{1800, true}}) {
    bool sawWatch = false, sawHeld = false;
    workspace.runOnWorker("测试", [&one](WorkerContext& context) {
      std::this_thread::sleep_for(std::chrono::milliseconds(one.ms));
      context.progress(1, 1);
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      interp.processPendingEvents();
      sawWatch = sawWatch || interp.call({".", "cget", "-cursor"}).str() == "watch";
      sawHeld = sawHeld || !interp.call({"tk", "busy", "current"}).strings().empty();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (ui::runningBackgroundTasks() > 0 && std::chrono::steady_clock::now() < limit);
    interp.processPendingEvents();
    EXPECT_EQ(sawWatch, one.watch) << one.ms << " ms";
    EXPECT_FALSE(sawHeld) << one.ms << " ms";
    EXPECT_EQ(interp.call({".", "cget", "-cursor"}).str(), "") << one.ms << " ms";
  }
}

// The start as main() runs it, over a library packed without the standard tables: the main window
// opens with the welcome tab, and a box over it names the tables the library lacks.
TEST_F(WorkspaceWindowTest, TheStartUpEndsInTheMainWindowWithTheWelcomeTab) {
  testing::TempFolder folder;
  const auto program = folder / "bin";
  const auto work = folder / "work";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(work / platform::pathFromUtf8("资源库"));
  platform::writeFileAtomically(program / "setting.xml",
                                "<settings><work_dir>" + platform::pathToUtf8(work) + "</work_dir></settings>");
  Table version(1);
  version.append("version", Column::int64s({20251230}));
  const LibrarySettings defaults;
  packTables({{"version", version}}, work / platform::pathFromUtf8("资源库") / "packages.db",
             SQL_generate_key_from_password(defaults.password, defaults.salt));

  StartUpEnvironment environment;
  environment.programFolder = program;
  environment.dialogs = script.get();
  environment.console = &console;
  environment.chooseFont = [] { return std::string("Noto Sans CJK SC"); };
  std::unique_ptr<WorkbenchState> started = runStartUp(environment);
  EXPECT_NE(console.str().find("资源库版本： 20251230\n"), std::string::npos);

  const bool managed = veltora::testing::windowManagerRuns(interp);
  ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
  std::optional<veltora::testing::MessageBoxWatch> boxes;
  if (managed) boxes.emplace(interp, ".");
  Workspace main(interp, *started);
  main.setRunsEventLoop(false);
  sayLibraryShortfall(interp, *started);
  main.PROGRAM_display_df_in_treeview(started->default_data, kPlainMode, started->default_data);
  EXPECT_EQ(interp.call({"wm", "title", "."}).str(), "Sorvik数据分析工具 KVD_3.2.0");
  EXPECT_EQ(interp.call({"wm", "state", "."}).str(), "normal");
  const auto tab = main.tab(main.notebook_main().selected());
  ASSERT_TRUE(tab);
  EXPECT_EQ(firstCells(*tab, 0), (Texts{"名称", "版本", "用途说明", "注意事项"}));
  EXPECT_EQ(firstCells(*tab, 1).at(1), "3.2.0");

  if (managed) {
    ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return !boxes->texts().empty(); },
                                                 std::chrono::seconds(10)));
    std::string names;
    for (const auto& [key, source] : standardTableSources()) {
      if (!source.empty() && key != "器械品种库") names += source + "\n";
    }
    EXPECT_EQ(boxes->texts(), (Texts{"资源库中缺少以下标准表单，用到它们的功能无法使用：\n" + names + "资源库文件：" +
                                     platform::pathToUtf8(work / platform::pathFromUtf8("资源库") / "packages.db")}));
  }
  ui::installDialogs(script);
}

TEST_F(WorkspaceWindowTest, PagerButtonsMovePagesAndWriteTheLabel) {
  workspace.PROGRAM_display_df_in_treeview(numbered(95));
  const auto tab = selectedTab();
  EXPECT_EQ(tab->entry_text.text("-text"), "95，1/4");
  EXPECT_EQ(tab->tree.items().size(), 30u);
  EXPECT_EQ(tab->tree.text("-height"), "20");

  press(*tab, "<<");  // on the first page: the page is shown again
  EXPECT_EQ(tab->entry_text.text("-text"), "95，1/4");
  for (int i = 0; i < 4; ++i) press(*tab, ">>");
  EXPECT_EQ(tab->entry_text.text("-text"), "95，4/4");
  EXPECT_EQ(tab->tree.items().size(), 5u);
  EXPECT_EQ(tab->tree.text("-height"), "5");
  EXPECT_EQ(firstCells(*tab, 1).front(), "行90");
  press(*tab, "<<");
  EXPECT_EQ(tab->entry_text.text("-text"), "95，3/4");
  EXPECT_EQ(console.str(), "当前页： 1 / 4\n当前页： 2 / 4\n当前页： 3 / 4\n当前页： 4 / 4\n当前页： 4 / 4\n当前页： 3 / 4\n");

  workspace.PROGRAM_display_df_in_treeview(numbered(0));
  const auto empty = selectedTab();
  EXPECT_EQ(empty->entry_text.text("-text"), "0，1/0");
  EXPECT_TRUE(empty->tree.items().empty());
}

TEST_F(WorkspaceWindowTest, AHeadingClickSortsTheWholeTable) {
  Table data(4);
  data.append("名称", Column::fromCells({Cell::text("丙"), Cell(), Cell::text("甲"), Cell::text("乙")}));
  data.append("数量", Column::fromCells({Cell::integer(3), Cell::integer(1), Cell(), Cell::integer(2)}));
  workspace.PROGRAM_display_df_in_treeview(data, kPlainMode, std::nullopt, 2);
  const auto tab = selectedTab();
  press(*tab, ">>");

  // The counts a missing one made decimal show whole, the missing one empty.
  clickHeading(*tab, "数量");
  EXPECT_EQ(tab->entry_text.text("-text"), "4，1/2");
  EXPECT_EQ(firstCells(*tab, 1), (Texts{"1", "2"}));
  press(*tab, ">>");
  EXPECT_EQ(firstCells(*tab, 1), (Texts{"3", ""}));  // missing last

  clickHeading(*tab, "名称");  // the flag flipped: descending, by code point
  EXPECT_EQ(firstCells(*tab, 0), (Texts{"甲", "乙"}));
  press(*tab, ">>");
  EXPECT_EQ(firstCells(*tab, 0), (Texts{"丙", "nan"}));
  // The tab's entry keeps the table as it was opened.
  EXPECT_EQ(workspace.tab_data_map().at(tab->tab.path()).data.column("名称").text(0), "丙");

  // A second tab on the same table takes the sorted table from the cache.
  workspace.PROGRAM_display_df_in_treeview(data, kPlainMode, std::nullopt, 2);
  const std::size_t hits = workspace.data_cache().hits();
  clickHeading(*selectedTab(), "数量");
  EXPECT_EQ(workspace.data_cache().hits(), hits + 1);
  EXPECT_EQ(firstCells(*selectedTab(), 1), (Texts{"1", "2"}));
}

TEST_F(WorkspaceWindowTest, SelectingARowFillsTheRecordPane) {
  Table data(2);
  data.append("名称", Column::texts({"阿司匹林", "布洛芬"}));
  data.append("数量", Column::int64s({3, 5}));
  workspace.PROGRAM_display_df_in_treeview(data);
  const auto tab = selectedTab();
  const Texts items = tab->tree.items();
  tab->tree.select({items[0]});
  interp.processPendingEvents();
  EXPECT_EQ(pane(*tab), "名称: 阿司匹林\n数量: 3\n");
  EXPECT_EQ(tab->detail_text.text("-state"), "disabled");

  clickHeading(*tab, "数量");
  clickHeading(*tab, "数量");  // descending: 布洛芬 first
  tab->tree.select({tab->tree.items()[0]});
  interp.processPendingEvents();
  EXPECT_EQ(pane(*tab), "名称: 布洛芬\n数量: 5\n");

  tab->tree.call({"selection", "set", ""});
  interp.processPendingEvents();
  EXPECT_EQ(pane(*tab), "请选择一行查看详情");
}

TEST_F(WorkspaceWindowTest, TabsAreSwitchedRenamedAndClosed) {
  for (std::size_t rows : {1, 2, 3}) {
    workspace.PROGRAM_display_df_in_treeview(numbered(rows));
    interp.processPendingEvents();
  }
  Texts tabs = workspace.notebook_main().tabs();
  ASSERT_EQ(tabs.size(), 3u);

  // Renaming: trimmed of Unicode white space; cancelled, empty or blank answers change nothing.
  script->answer(std::string("  新名字\u3000"));
  workspace.rename_tab(0);
  EXPECT_EQ(workspace.notebook_main().tabText(tabs[0]), "新名字");
  EXPECT_EQ(script->asked().back().title, "修改标签名称");
  EXPECT_EQ(script->asked().back().initial, tabNameAt(clock.now()));
  for (ui::ScriptedDialogs::Answer answer : {ui::ScriptedDialogs::Answer(std::nullopt),
                                             ui::ScriptedDialogs::Answer(std::string("")),
                                             ui::ScriptedDialogs::Answer(std::string(" \u3000 "))}) {
    script->answer(answer);
    workspace.rename_tab(0);
    EXPECT_EQ(workspace.notebook_main().tabText(tabs[0]), "新名字");
  }

  // A double-click off the tab labels closes nothing.
  interp.call({"update"});
  workspace.safe_tab_close(1400, 300);
  EXPECT_EQ(workspace.notebook_main().tabs().size(), 3u);
  EXPECT_EQ(console.str(), "");

  // Closing the selected middle tab selects its right neighbour and rebuilds the menu for it.
  workspace.notebook_main().select(ui::Widget(interp, tabs[1]));
  interp.processPendingEvents();
  auto [x, y] = tabLabelPosition(1);
  workspace.safe_tab_close(x, y);
  interp.processPendingEvents();
  EXPECT_EQ(workspace.notebook_main().tabs(), (Texts{tabs[0], tabs[2]}));
  EXPECT_EQ(workspace.notebook_main().selected(), tabs[2]);
  EXPECT_FALSE(workspace.tab_data_map().contains(tabs[1]));
  EXPECT_FALSE(interp.windowExists(tabs[1]));
  EXPECT_EQ(menus.back().ori_owercount_lumoread.rowCount(), 3u);
  EXPECT_EQ(workspace.selectedTable()->rowCount(), 3u);

  // The tab's own close command closes the selected last tab; its left neighbour follows.
  workspace.tab(tabs[2])->safe_close_current_tab();
  interp.processPendingEvents();
  EXPECT_EQ(workspace.notebook_main().selected(), tabs[0]);
  EXPECT_EQ(menus.back().ori_owercount_lumoread.rowCount(), 1u);

  // Closing the last tab leaves the window with an empty notebook; a new table opens a tab again.
  auto [x0, y0] = tabLabelPosition(0);
  workspace.safe_tab_close(x0, y0);
  interp.processPendingEvents();
  EXPECT_TRUE(workspace.notebook_main().tabs().empty());
  EXPECT_TRUE(workspace.tab_data_map().empty());
  EXPECT_TRUE(interp.windowExists("."));
  workspace.PROGRAM_display_df_in_treeview(numbered(4));
  EXPECT_EQ(workspace.notebook_main().tabs().size(), 1u);
}

// However many tabs are open, each tab the row shows has its whole caption, the selected tab is
// among them, and the others are a click away: "◀" and "▶" select the neighbours, "标签列表" lists
// every tab.
TEST_F(WorkspaceWindowTest, TabCaptionsStayWholeHoweverManyTabsAreOpen) {
  const auto start = clock.now();
  std::string font = interp.call({"ttk::style", "lookup", "TNotebook.Tab", "-font"}).str();
  // The pixel columns each shown tab covers in the row, by tab index.
  const auto extents = [&] {
    interp.call({"update"});
    std::map<int, std::pair<int, int>> covered;
    const int width = workspace.notebook_main().width();
    for (int x = 0; x < width; ++x) {
      const std::optional<int> index = workspace.notebook_main().indexAt(x, 10);
      if (!index) continue;
      auto [it, fresh] = covered.try_emplace(*index, x, x);
      it->second.second = x;
    }
    return covered;
  };
  const auto buttonLabelled = [&](const std::string& label) -> ui::Widget {
    for (const ui::Widget& child : workspace.tabRow()->buttons().children())
      if (child.text("-text") == label) return child;
    ADD_FAILURE() << "no button " << label;
    return {};
  };
  for (const int count : {3, 20, 40}) {
    while (!workspace.hasMainWindow() || workspace.notebook_main().tabs().size() < static_cast<std::size_t>(count)) {
      const std::size_t open = workspace.hasMainWindow() ? workspace.notebook_main().tabs().size() : 0;
      clock = platform::FixedClock(start + std::chrono::seconds(open));
      workspace.PROGRAM_display_df_in_treeview(numbered(2));
      interp.processPendingEvents();
    }
    if (font.empty()) font = interp.call({"ttk::style", "lookup", ".", "-font"}).str();
    const Texts tabs = workspace.notebook_main().tabs();
    const std::map<int, std::pair<int, int>> shown = extents();
    ASSERT_FALSE(shown.empty()) << count;
    for (const auto& [index, span] : shown) {
      const std::string caption = workspace.notebook_main().tabText(tabs.at(static_cast<std::size_t>(index)));
      const int needed = static_cast<int>(interp.call({"font", "measure", font.empty() ? "TkDefaultFont" : font, caption}).toInt());
      EXPECT_GT(span.second - span.first + 1, needed) << count << " tabs: \"" << caption << "\" is cut";
    }
    const int selected = static_cast<int>(std::find(tabs.begin(), tabs.end(), workspace.notebook_main().selected()) - tabs.begin());
    EXPECT_TRUE(shown.contains(selected)) << count;
    const bool all = shown.size() == tabs.size();
    EXPECT_EQ(interp.call({"winfo", "ismapped", workspace.tabRow()->buttons().path()}).toBool(), !all) << count;
    if (all) continue;
    // The list holds every tab; its entry selects that tab, which the row then shows.
    workspace.tabRow()->postList();
    const ui::Menu list = workspace.tabRow()->list();
    ASSERT_EQ(list.entryCount(), count);
    EXPECT_EQ(list.entryLabel(0), workspace.notebook_main().tabText(tabs.front()));
    interp.call({list.path(), "unpost"});
    list.invoke(0);
    interp.processPendingEvents();
    EXPECT_EQ(workspace.notebook_main().selected(), tabs.front());
    EXPECT_TRUE(extents().contains(0));
    // "◀" at the first tab stays; "▶" moves one along.
    buttonLabelled("◀").call({"invoke"});
    interp.processPendingEvents();
    EXPECT_EQ(workspace.notebook_main().selected(), tabs.front());
    buttonLabelled("▶").call({"invoke"});
    interp.processPendingEvents();
    EXPECT_EQ(workspace.notebook_main().selected(), tabs.at(1));
    // The last tab, selected, is shown at the row's end.
    workspace.notebook_main().select(ui::Widget(interp, tabs.back()));
    interp.processPendingEvents();
    EXPECT_TRUE(extents().contains(count - 1));
  }
}

TEST_F(WorkspaceWindowTest, TheTabMenuRenamesOrClosesTheTabUnderThePointer) {
  for (std::size_t rows : {1, 2, 3}) workspace.PROGRAM_display_df_in_treeview(numbered(rows));
  interp.processPendingEvents();
  const Texts tabs = workspace.notebook_main().tabs();
  const std::size_t menusBefore = interp.call({"winfo", "children", "."}).strings().size();
  workspace.on_tab_right_click(1400, 300, 0, 0);  // off the labels: no menu
  EXPECT_EQ(interp.call({"winfo", "children", "."}).strings().size(), menusBefore);

  auto [x, y] = tabLabelPosition(0);
  workspace.on_tab_right_click(x, y, 100, 100);
  Texts children = interp.call({"winfo", "children", "."}).strings();
  ui::Menu menu(ui::Widget(interp, children.back()));
  ASSERT_EQ(menu.widgetClass(), "Menu");
  menu.call({"unpost"});
  EXPECT_EQ(menu.entryLabel(0), "修改标签名称");
  EXPECT_EQ(menu.entryLabel(1), "关闭标签");
  script->answer(std::string("A"));
  menu.invoke(0);
  EXPECT_EQ(workspace.notebook_main().tabText(tabs[0]), "A");
  menu.invoke(1);  // closes the right-clicked tab; the selected last tab stays selected
  interp.processPendingEvents();
  EXPECT_EQ(workspace.notebook_main().tabs(), (Texts{tabs[1], tabs[2]}));
  EXPECT_EQ(workspace.notebook_main().selected(), tabs[2]);
}

TEST_F(WorkspaceWindowTest, TheCloseConfirmationDecides) {
  workspace.PROGRAM_display_df_in_treeview(state.default_data);
  const std::string close = interp.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"}).str();
  script->answer(false);
  interp.call({close});
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "yesno");
  EXPECT_EQ(script->asked()[0].title, "关闭确认");
  EXPECT_EQ(script->asked()[0].message,
            "点击确定将关闭所有窗口，如果只需要关闭单个标签请双击标签页。\n\n确定要关闭所有窗口吗？");
  EXPECT_TRUE(interp.windowExists("."));
  EXPECT_EQ(workspace.notebook_main().tabs().size(), 1u);

  HELP_show_help(interp, state.my_font_ch);
  script->answer(true);
  interp.call({close});
  EXPECT_FALSE(interp.windowExists("."));
}

// Counts of six and seven digits under 一般, 严重 and 合计 (40 and 50 pixels by their names),
// decimals under a column of the default width and approval numbers: every number and code shows
// whole, in the grid's own font at the screen's scaling (96 and 192 dots per inch), the named widths
// staying the least and a column of free text keeping its width.
class NumericColumnWidths : public WorkspaceWindowTest, public ::testing::WithParamInterface<double> {};

TEST_P(NumericColumnWidths, EveryNumberShowsWhole) {
  interp.call({"tk", "scaling", GetParam()});
  Table counts(3);
  counts.append("批准文号", Column::texts({"国药准字H10000001", "国药准字H10000002", "国药准字H10000003"}));
  counts.append("一般", Column::int64s({178620, 4, 12}));
  counts.append("严重", Column::int64s({39590, 3959, 1}));
  counts.append("合计", Column::int64s({1244150, 17862, 13}));
  counts.append("构成比", Column::float64s({0.33333333333333331, 12.5, std::nan("")}));
  counts.append("管理类别", Column::texts({"第三类医疗器械（高风险）", "Ⅱ", "Ⅰ"}));
  workspace.PROGRAM_display_df_in_treeview(counts);
  interp.processPendingEvents();
  const auto tab = selectedTab();
  const std::string font = interp.call({"ttk::style", "lookup", "Treeview", "-font"}).str();
  ASSERT_FALSE(font.empty());
  const auto width = [&](std::size_t p) { return static_cast<int>(tab->tree.call({"column", tab->columnIds[p], "-width"}).toInt()); };
  const Texts numeric = {tab->columnIds[0], tab->columnIds[1], tab->columnIds[2], tab->columnIds[3], tab->columnIds[4]};
  EXPECT_EQ(testing::cutCells(tab->tree, numeric), Texts{});
  EXPECT_GE(width(1), 40);
  EXPECT_GE(width(2), 40);
  EXPECT_GE(width(3), 50);
  EXPECT_GE(width(4), 200);
  EXPECT_GE(width(0), 200);
  EXPECT_EQ(width(5), 40);
  // The paged viewer of the same table likewise.
  auto viewer = PROGRAM_DataFrameViewer::open(workspace, counts);
  EXPECT_EQ(testing::cutCells(viewer->tree, {"c0", "c1", "c2", "c3", "c4"}), Texts{});
  // A sort keeps the widths: they come from the whole column, not the page shown.
  clickHeading(*tab, "合计");
  EXPECT_EQ(testing::cutCells(tab->tree, numeric), Texts{});
  EXPECT_GE(width(3), static_cast<int>(interp.call({"font", "measure", font, "1244150"}).toInt()) + 8);
}

INSTANTIATE_TEST_SUITE_P(Scalings, NumericColumnWidths, ::testing::Values(96.0 / 72, 192.0 / 72));

TEST_F(WorkspaceWindowTest, PsurTablesShowPreparedColumns) {
  Table data(2);
  data.append("报告表编码一般", Column::int64s({1, 2}));
  data.append("报告表编码合计", Column::float64s({3.0, std::nan("")}));
  data.append("构成比", Column::float64s({33.3, 66.7}));
  data.append("报表类型", Column::texts({"{'grouped': ['a']}", "{'grouped': ['a']}"}));
  workspace.PROGRAM_display_df_in_treeview(data, "psur");
  const auto tab = selectedTab();
  EXPECT_EQ(tab->tree.call({"heading", "c0", "-text"}).str(), "一般");
  EXPECT_EQ(tab->tree.call({"column", "c0", "-width"}).toInt(), 40);
  EXPECT_EQ(tab->tree.call({"column", "c1", "-width"}).toInt(), 50);
  EXPECT_EQ(tab->tree.call({"column", "c2", "-width"}).toInt(), 200);
  EXPECT_EQ(firstCells(*tab, 1), (Texts{"3", "0"}));
  EXPECT_EQ(firstCells(*tab, 2), (Texts{"33", "66"}));
}

TEST_F(WorkspaceWindowTest, HelpAndAboutOpen) {
  ui::Toplevel help = HELP_show_help(interp, state.my_font_ch);
  EXPECT_EQ(help.title(), "帮助文档");
  ui::Listbox list;
  ui::Widget text;
  for (const ui::Widget& frame : help.children()) {
    for (const ui::Widget& child : frame.children()) {
      if (child.widgetClass() == "Listbox") list = ui::Listbox(child);
      if (child.widgetClass() == "Text") text = child;
    }
  }
  ASSERT_TRUE(list.valid() && text.valid());
  EXPECT_EQ(list.items().size(), 10u);
  EXPECT_EQ(list.selectedIndices(), (std::vector<int>{0}));
  auto content = [&] { return text.call({"get", "1.0", "end-1c"}).str(); };
  EXPECT_EQ(content(), helpTopics()[0].second);
  list.call({"selection", "clear", 0, "end"});
  list.selectIndex(3);
  list.generate("<<ListboxSelect>>");
  EXPECT_EQ(content(), helpTopics()[3].second);
  list.call({"selection", "clear", 0, "end"});
  list.generate("<<ListboxSelect>>");  // no selection: the pane stays
  EXPECT_EQ(content(), helpTopics()[3].second);
  // A second window is independent: closing it leaves the first.
  ui::Toplevel second = HELP_show_help(interp, state.my_font_ch);
  second.destroy();
  EXPECT_TRUE(help.exists());
  EXPECT_EQ(content(), helpTopics()[3].second);

  HELP_show_about();
  ASSERT_FALSE(script->asked().empty());
  EXPECT_EQ(script->asked().back().title, "关于");
  EXPECT_EQ(script->asked().back().message, aboutMessage(LumoInf()));
}

TEST_F(WorkspaceWindowTest, TheRecordViewerShowsAndExportsText) {
  const Cell record = Cell::map({{Cell::text("报告编码"), Cell::text("A001")}, {Cell::text("产品名称"), Cell::text("X")}});
  ui::Toplevel viewer = PROGRAM_display_content_in_textbox(interp, state.my_font_ch, record, console);
  EXPECT_EQ(viewer.title(), "查看内容");
  const ui::Widget text = viewer.children().at(0).children().at(0);  // the scrolled text's text area
  EXPECT_EQ(text.call({"get", "1.0", "end-1c"}).str(), "报告编码：A001\n产品名称：X\n");
  EXPECT_EQ(text.text("-state"), "disabled");

  testing::TempFolder folder;
  const auto file = folder / "out.txt";
  script->answer(platform::pathToUtf8(file));
  exportViewerText(text, console);
  EXPECT_EQ(platform::readFile(file), "报告编码：A001\n产品名称：X\n\n");
  EXPECT_EQ(script->asked().back().message, "内容已导出到 " + platform::pathToUtf8(file));
  const std::size_t asked = script->asked().size();
  exportViewerText(text, console);  // cancelled: nothing written, nothing shown
  EXPECT_EQ(script->asked().size(), asked + 1);

  ui::Toplevel number = PROGRAM_display_content_in_textbox(interp, state.my_font_ch, Cell::number(12.5), console);
  EXPECT_TRUE(number.valid());
  ui::Toplevel refused =
      PROGRAM_display_content_in_textbox(interp, state.my_font_ch, Cell::list({Cell::integer(1)}), console);
  EXPECT_FALSE(refused.valid());
  EXPECT_EQ(script->asked().back().kind, "error");
  EXPECT_EQ(script->asked().back().message, "不支持的内容类型");
}

// The dictionary text of a generated export is one line of megabytes. The viewer shows it from its
// start in short lines (soft breaks), the widget holding only the lines around the view, so that Tk
// lays it out in a moment instead of minutes and is done with it then, with its end reachable; its
// "复制" and export give the text unchanged, without the soft breaks.
TEST_F(WorkspaceWindowTest, TheRecordViewerShowsTheDictionaryTextOfAnExportUnchangedInShortLines) {
  const std::string dictionary = dictionaryText(testing::generatePrepared(testing::ExportKind::Device, 3000, 7));
  ASSERT_GT(dictionary.size(), 1'000'000u);
  ASSERT_EQ(dictionary.find('\n'), std::string::npos);
  ui::Toplevel viewer = PROGRAM_display_content_in_textbox(interp, state.my_font_ch, Cell::text(dictionary), console);
  const ui::Widget text = viewer.children().at(0).children().at(0);
  interp.call({"update"});
  EXPECT_EQ(text.text("-wrap"), "word");
  EXPECT_EQ(text.text("-state"), "disabled");
  EXPECT_TRUE(ui::readOnlyText(text) == dictionary);  // not EXPECT_EQ: megabytes
  // The widget holds the lines around the view only, whatever the text's size.
  EXPECT_LE(text.call({"count", "-chars", "1.0", "end"}).toInt(), static_cast<long long>(ui::kWindowBytes + ui::kSoftLineChars));
  const long long lines = text.call({"count", "-lines", "1.0", "end"}).toInt();
  ASSERT_GT(lines, 20);
  for (long long l = 1; l <= lines; ++l) {
    const std::string line = std::to_string(l);
    ASSERT_LE(text.call({"count", "-chars", line + ".0", line + ".end"}).toInt(), static_cast<long long>(ui::kSoftLineChars))
        << "line " << l;
  }
  // Shown from its start; the keyboard reaches its end.
  EXPECT_EQ(text.call({"index", "@0,0"}).str(), "1.0");
  EXPECT_EQ(text.call({"get", "1.0", "1.2"}).str(), "{'");
  interp.call({"focus", "-force", text.path()});
  text.generate("<Control-End>");
  interp.call({"update"});
  EXPECT_FALSE(text.call({"bbox", "end-2c"}).elements().empty());
  EXPECT_EQ(text.call({"get", "end-3c", "end-1c"}).str(), "]}");

  text.generate("<Control-Home>");
  interp.call({"update"});
  EXPECT_EQ(text.call({"index", "@0,0"}).str(), "1.0");

  // The pop-up menu's "复制" copies the selection as the text holds it, here across the first soft
  // break. (A short selection: Tk garbles a clipboard of more than 4,000 bytes read back into the
  // same process.)
  const std::size_t before = static_cast<std::size_t>(text.call({"count", "-chars", "1.0", "1.end"}).toInt());
  std::vector<std::size_t> starts;  // the byte offset of each character of the dictionary text
  for (std::size_t at = 0; at < dictionary.size(); ++at)
    if ((static_cast<unsigned char>(dictionary[at]) & 0xC0) != 0x80) starts.push_back(at);
  const std::string expected = dictionary.substr(starts.at(before - 400), starts.at(before + 400) - starts.at(before - 400));
  text.call({"tag", "add", "sel", "1.end - 400 chars", "2.0 + 400 chars"});
  text.generate("<Button-3>", {{"-x", 20}, {"-y", 20}, {"-rootx", 300}, {"-rooty", 300}});
  std::vector<ui::Widget> menus;
  for (const ui::Widget& child : text.children())
    if (child.widgetClass() == "Menu") menus.push_back(child);
  ASSERT_EQ(menus.size(), 1u);
  const ui::Menu menu(menus.front());
  menu.call({"unpost"});
  ASSERT_EQ(menu.entryLabel(0), "复制");
  menu.invoke(0);
  EXPECT_EQ(ui::clipboardGet(interp), expected);

  // The export writes the text and one line break.
  testing::TempFolder folder;
  const auto file = folder / "dictionary.txt";
  script->answer(platform::pathToUtf8(file));
  exportViewerText(text, console);
  EXPECT_TRUE(platform::readFile(file) == dictionary + "\n");
}

// Source rows whose drug names hold "(" and ".", so a literal match is told from a pattern match.
Table drugReports() {
  Table t(5);
  t.append("报告编码", Column::texts({"r0", "r1", "r2", "r3", "r4"}));
  t.append("药品名称", Column::texts({"a(1", "abc", "a(1", "a.c", "abc"}));
  t.append("年龄", Column::fromCells({Cell::integer(30), Cell::integer(40), Cell(), Cell::integer(50), Cell::integer(60)}));
  return t;
}

TEST_F(WorkspaceWindowTest, ACountRowDrillsDownToItsSourceRows) {
  workspace.PROGRAM_display_df_in_treeview(drugReports());
  const auto source = selectedTab();
  chooseColumn(*source, "药品名称");
  searchButton(*source, "透").call({"invoke"});
  const auto counts = selectedTab();
  ASSERT_NE(counts, source);
  EXPECT_EQ(counts->methon, "1");
  EXPECT_EQ(counts->ori_owercount_lumoread.names(), (Texts{"药品名称", "计数", "构成比", "报表类型"}));
  EXPECT_EQ(firstCells(*counts, 0), (Texts{"a(1", "abc", "a.c"}));

  // The row "a(1" opens the two reports with exactly that name, in source order, as a new tab that
  // is its own source.
  doubleClick(*counts, counts->tree.items()[0]);
  const auto drilled = selectedTab();
  ASSERT_NE(drilled, counts);
  EXPECT_EQ(firstCells(*drilled, 0), (Texts{"r0", "r2"}));
  EXPECT_EQ(drilled->methon, "1");
  EXPECT_EQ(drilled->ori.rowCount(), 2u);
  doubleClick(*counts, counts->tree.items()[2]);  // "a.c" is no pattern: "abc" stays out
  EXPECT_EQ(firstCells(*selectedTab(), 0), (Texts{"r3"}));

  // A row of a table without a tag opens the record text viewer.
  doubleClick(*drilled, drilled->tree.items()[1]);
  const Texts viewers = windowsTitled("查看内容");
  ASSERT_EQ(viewers.size(), 1u);
  const ui::Widget text = ui::Widget(interp, viewers[0]).children().at(0).children().at(0);
  EXPECT_EQ(text.call({"get", "1.0", "end-1c"}).str(), "报告编码：r2\n药品名称：a(1\n年龄：nan\n");
  EXPECT_TRUE(script->asked().empty());
}

TEST_F(WorkspaceWindowTest, AFailingDrillDownShowsTheErrorBoxAndOpensNothing) {
  Table summary(1);
  summary.append("组别", Column::texts({"x"}));
  summary.append("报表类型", Column::texts({"{'grouped': ['组别']}"}));
  workspace.PROGRAM_display_df_in_treeview(summary, kPlainMode, drugReports());  // the source lacks 组别
  const auto tab = selectedTab();
  doubleClick(*tab, tab->tree.items()[0]);
  EXPECT_EQ(workspace.notebook_main().tabs().size(), 1u);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "error");
  EXPECT_EQ(script->asked()[0].title, "错误");
  EXPECT_TRUE(script->asked()[0].message.starts_with("下钻失败："));
  EXPECT_EQ(console.str(), script->asked()[0].message + "\n");
}

TEST_F(WorkspaceWindowTest, SearchBarButtonsFilterOrReportTheirFailure) {
  workspace.PROGRAM_display_df_in_treeview(drugReports(), "psur");
  const auto tab = selectedTab();
  Texts labels;
  for (const ui::Widget& child : tab->pagerRow.children()) {
    if (child.widgetClass() == "TButton") labels.push_back(child.text("-text"));
  }
  EXPECT_EQ(labels, (Texts{"<<", ">>", "含", "无", "是", "大", "小", "等", "升", "降", "扩", "浏", "列", "找", "透",
                           "拆", "存", "关"}));
  EXPECT_EQ(tab->xentry_t22.call({"get", "1.0", "end-1c"}).str(), "关键词1|关键词2");
  EXPECT_EQ(searchButton(*tab, "存").text("-state"), "disabled");  // no table store yet

  // No column chosen: the press fails with the box "错误" and the console line; nothing opens.
  searchButton(*tab, "含").call({"invoke"});
  EXPECT_EQ(workspace.notebook_main().tabs().size(), 1u);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "错误");
  EXPECT_TRUE(script->asked()[0].message.starts_with("操作“含”失败："));
  EXPECT_EQ(console.str(), script->asked()[0].message + "\n");

  // A regular expression on the chosen column, the text trimmed: a new tab in the tab's mode.
  chooseColumn(*tab, "药品名称");
  typeText(*tab, "  a.c|\\(\n");
  searchButton(*tab, "含").call({"invoke"});
  const auto found = selectedTab();
  ASSERT_NE(found, tab);
  EXPECT_EQ(firstCells(*found, 0), (Texts{"r0", "r1", "r2", "r3", "r4"}));
  EXPECT_EQ(found->methon, "psur");
  typeText(*tab, "45");
  chooseColumn(*tab, "年龄");
  searchButton(*tab, "大").call({"invoke"});
  EXPECT_EQ(firstCells(*selectedTab(), 0), (Texts{"r3", "r4"}));

  typeText(*tab, "(");
  chooseColumn(*tab, "药品名称");
  searchButton(*tab, "含").call({"invoke"});
  EXPECT_EQ(script->asked().size(), 2u);
  EXPECT_TRUE(script->asked()[1].message.starts_with("操作“含”失败："));

  // 浏 opens the report browser on the chosen column; 关 closes the tab.
  chooseColumn(*tab, "报告编码");
  searchButton(*tab, "浏").call({"invoke"});
  EXPECT_EQ(windowsTitled("报告查看器").size(), 1u);
  const std::size_t open = workspace.notebook_main().tabs().size();
  searchButton(*tab, "关").call({"invoke"});
  interp.processPendingEvents();
  EXPECT_EQ(workspace.notebook_main().tabs().size(), open - 1);
  EXPECT_EQ(script->asked().size(), 2u);
}

TEST_F(WorkspaceWindowTest, TheGridAndRecordPaneMenusCopy) {
  Table data(2);
  data.append("报告编码", Column::texts({"123", "it's"}));
  data.append("计数", Column::int64s({5, 6}));
  workspace.PROGRAM_display_df_in_treeview(data);
  const auto tab = selectedTab();
  interp.call({"update"});
  const Texts items = tab->tree.items();
  const std::vector<ui::Obj> box = tab->tree.call({"bbox", items[1], "c0"}).elements();
  ASSERT_EQ(box.size(), 4u);

  // The right-click selects the row under the pointer; 复制 puts the row's literal on the clipboard.
  workspace.show_popup_menu(*tab, static_cast<int>(box[1].toInt()) + 2, 0, 0);
  tab->popup_menu.call({"unpost"});
  EXPECT_EQ(tab->tree.selection(), (Texts{items[1]}));
  interp.processPendingEvents();
  EXPECT_EQ(pane(*tab), "报告编码: it's\n计数: 6\n");
  EXPECT_EQ(tab->popup_menu.entryLabel(0), "复制");
  EXPECT_EQ(tab->popup_menu.entryLabel(1), "查看");
  tab->popup_menu.invoke(0);
  EXPECT_EQ(ui::clipboardGet(interp), "{'报告编码': \"it's\", '计数': '6'}");
  tab->popup_menu.invoke(1);
  EXPECT_EQ(windowsTitled("查看内容").size(), 1u);

  // Below the last row nothing is selected, and both entries do nothing.
  workspace.show_popup_menu(*tab, tab->tree.height() - 2, 0, 0);
  tab->popup_menu.call({"unpost"});
  EXPECT_TRUE(tab->tree.selection().empty());
  interp.processPendingEvents();
  tab->popup_menu.invoke(0);
  tab->popup_menu.invoke(1);
  EXPECT_EQ(ui::clipboardGet(interp), "{'报告编码': \"it's\", '计数': '6'}");
  EXPECT_EQ(windowsTitled("查看内容").size(), 1u);

  // The pane's 复制: the selected characters, or the whole text with its final line break.
  EXPECT_EQ(tab->record_menu.entryLabel(0), "复制");
  tab->record_menu.invoke(0);
  EXPECT_EQ(ui::clipboardGet(interp), "请选择一行查看详情\n");
  tab->detail_text.call({"tag", "add", "sel", "1.0", "1.3"});
  tab->record_menu.invoke(0);
  EXPECT_EQ(ui::clipboardGet(interp), "请选择");  // three characters
}

TEST_F(WorkspaceWindowTest, TheReportBrowserListsCodesAndSwitchesBetweenThem) {
  workspace.PROGRAM_display_df_in_treeview(drugReports());
  Table reports(4);
  reports.append("报告编码", Column::fromCells({Cell::text("B"), Cell::text("A"), Cell(), Cell::text("B")}));
  reports.append("药品名称", Column::texts({"x", "y", "z", "w"}));
  EXPECT_THROW(PROGRAM_show_report_window(interp, state.my_font_ch, reports, "列名"), Error);
  EXPECT_TRUE(windowsTitled("报告查看器").empty());

  const ReportBrowserWindow browser = PROGRAM_show_report_window(interp, state.my_font_ch, reports, "报告编码");
  EXPECT_EQ(browser.window.title(), "报告查看器");
  EXPECT_EQ(browser.codeList.items(), (Texts{"B", "A", "nan"}));
  EXPECT_EQ(browser.codeList.selectedIndices(), (std::vector<int>{0}));
  const std::string separator(63, '#');
  auto shown = [&] { return browser.pane.call({"get", "1.0", "end-1c"}).str(); };
  EXPECT_EQ(shown(), "报告编码: B\n药品名称: x\n\n" + separator + "\n报告编码: B\n药品名称: w\n\n" + separator + "\n");

  browser.codeList.call({"selection", "clear", 0, "end"});
  browser.codeList.selectIndex(2);
  browser.codeList.generate("<<ListboxSelect>>");
  EXPECT_EQ(shown(), "报告编码: nan\n药品名称: z\n\n" + separator + "\n");
  browser.codeList.call({"selection", "clear", 0, "end"});
  browser.codeList.generate("<<ListboxSelect>>");  // no selection: the pane keeps its code
  EXPECT_EQ(shown(), "报告编码: nan\n药品名称: z\n\n" + separator + "\n");

  // Key presses are discarded; the copy takes exactly the selection.
  EXPECT_EQ(interp.call({"catch", interp.call({"bind", browser.pane.path(), "<Key>"})}).toInt(), 3);  // TCL_BREAK
  EXPECT_EQ(browser.pane.text("-state"), "normal");
  browser.pane.call({"tag", "add", "sel", "1.0", "1.4"});
  browser.menu.invoke(0);
  EXPECT_EQ(ui::clipboardGet(interp), "报告编码");
}

// Codes longer than the list's 20 characters show whole in the list on the screen.
TEST_F(WorkspaceWindowTest, TheReportBrowsersCodesShowWhole) {
  Table reports(3);
  reports.append("报告编码", Column::texts({"320100202310000000001234", "国械注准20153460001-2023-0001", "R1"}));
  reports.append("药品名称", Column::texts({"x", "y", "z"}));
  const ReportBrowserWindow browser = PROGRAM_show_report_window(interp, state.my_font_ch, reports, "报告编码");
  interp.call({"update"});
  const std::string font = browser.codeList.cget("-font").str();
  const auto number = [&](const ui::Obj& value) { return static_cast<int>(value.toInt()); };
  const int inset = number(browser.codeList.cget("-borderwidth")) + number(browser.codeList.cget("-highlightthickness")) +
                    number(browser.codeList.cget("-selectborderwidth"));
  const int room = number(interp.call({"winfo", "width", browser.codeList.path()})) - 2 * inset;
  for (const std::string& code : browser.codeList.items())
    EXPECT_LE(number(interp.call({"font", "measure", font, code})), room) << code;
}

TEST_F(WorkspaceWindowTest, ThePagedViewerPagesJumpsAndOpensRows) {
  workspace.PROGRAM_display_df_in_treeview(state.default_data);
  const std::string sharedHeading = ui::styleLookup(interp, "Treeview.Heading", "-font");
  Table data = numbered(61);
  auto viewer = PROGRAM_DataFrameViewer::open(workspace, data);
  data = numbered(3);  // the viewer keeps what it was given
  EXPECT_EQ(viewer->root.title(), "DataFrame 查看器");
  EXPECT_EQ(ui::styleLookup(interp, "Treeview.Heading", "-font"), sharedHeading);
  EXPECT_NE(ui::styleLookup(interp, std::string(kPagedViewHeadingStyle), "-font").find("bold"), std::string::npos);
  EXPECT_EQ(viewer->tree.text("-style"), std::string(kPagedViewTreeStyle));

  auto states = [&] {
    return Texts{viewer->first_btn.text("-state"), viewer->prev_btn.text("-state"), viewer->next_btn.text("-state"),
                 viewer->last_btn.text("-state")};
  };
  EXPECT_EQ(viewer->status_label.text("-text"), "总行数: 61 | 总页数: 3");
  EXPECT_EQ(viewer->page_label.text("-text"), "第 1 页 / 共 3 页");
  EXPECT_EQ(states(), (Texts{"disabled", "disabled", "normal", "normal"}));
  EXPECT_EQ(viewer->tree.call({"heading", "#0", "-text"}).str(), "序号");
  EXPECT_EQ(viewer->tree.call({"heading", "c1", "-text"}).str(), "名称");

  viewer->last_btn.call({"invoke"});
  EXPECT_EQ(viewer->page_label.text("-text"), "第 3 页 / 共 3 页");
  EXPECT_EQ(states(), (Texts{"normal", "normal", "disabled", "disabled"}));
  const Texts lastPage = viewer->tree.items();
  ASSERT_EQ(lastPage.size(), 1u);
  EXPECT_EQ(viewer->tree.call({"item", lastPage[0], "-text"}).str(), "61");
  viewer->prev_btn.call({"invoke"});
  EXPECT_EQ(viewer->page_label.text("-text"), "第 2 页 / 共 3 页");

  // Jumps: good numbers move, bad ones warn; the entry is emptied every time.
  struct Jump {
    std::string entry;
    std::string page;
    std::string warning;
  };
  for (const Jump& jump : {Jump{" 1 ", "第 1 页 / 共 3 页", ""}, Jump{"2.5", "第 1 页 / 共 3 页", "请输入有效的页码"},
                           Jump{"", "第 1 页 / 共 3 页", "请输入有效的页码"},
                           Jump{"4", "第 1 页 / 共 3 页", "请输入1到3之间的页码"},
                           Jump{"0", "第 1 页 / 共 3 页", "请输入1到3之间的页码"}, Jump{"３", "第 3 页 / 共 3 页", ""}}) {
    const std::size_t asked = script->asked().size();
    viewer->page_entry.set(jump.entry);
    viewer->go_btn.call({"invoke"});
    EXPECT_EQ(viewer->page_label.text("-text"), jump.page) << jump.entry;
    EXPECT_EQ(viewer->page_entry.get(), "");
    if (jump.warning.empty()) {
      EXPECT_EQ(script->asked().size(), asked) << jump.entry;
    } else {
      ASSERT_EQ(script->asked().size(), asked + 1) << jump.entry;
      EXPECT_EQ(script->asked().back().kind, "warning");
      EXPECT_EQ(script->asked().back().title, "警告");
      EXPECT_EQ(script->asked().back().message, jump.warning);
    }
  }
  viewer->page_entry.set("2");  // Return in the entry jumps as well
  interp.call({"uplevel", "#0", interp.call({"bind", viewer->page_entry.path(), "<Return>"})});
  EXPECT_EQ(viewer->page_label.text("-text"), "第 2 页 / 共 3 页");

  // A double-click on the item numbered 45 opens that row's record text; on the headings nothing.
  interp.call({"update"});
  const std::string item45 = viewer->tree.items().at(14);
  const std::vector<ui::Obj> box = viewer->tree.call({"bbox", item45}).elements();
  ASSERT_EQ(box.size(), 4u);
  viewer->on_tree_double_click(static_cast<int>(box[1].toInt()) + 2);
  viewer->on_tree_double_click(1);
  const Texts viewers = windowsTitled("查看内容");
  ASSERT_EQ(viewers.size(), 1u);
  const ui::Widget text = ui::Widget(interp, viewers[0]).children().at(0).children().at(0);
  EXPECT_EQ(text.call({"get", "1.0", "end-1c"}).str(), "序号: 44\n名称: 行44");

  // 转到新选项卡: the whole table as a new tab, and the viewer closes.
  const std::string window = viewer->root.path();
  viewer->new_tab_button.call({"invoke"});
  EXPECT_FALSE(interp.windowExists(window));
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.rowCount(), 61u);
  EXPECT_EQ(workspace.notebook_main().tabs().size(), 2u);
}

}  // namespace workspace_window_test
}  // namespace veltora::workbench
