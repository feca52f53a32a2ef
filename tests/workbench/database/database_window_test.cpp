/*
 * Drives the database tool windows end to end against real SQLite files: a test queues its file
 * choices, opens a window, presses its buttons and then compares boxes, tabs, console text and row
 * counts. Choices go into the script before the call or button press that asks for them, because a
 * tool takes its answer as soon as it asks. Saving, importing, appending and de-duplicating report
 * back through the event loop, so those tests pump it with waitFor until the expected box is the
 * latest one. Later steps often build on the file that earlier steps of the same test left, which
 * makes their order matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/long_paths.h"
#include "tests/support/shown_box.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/database/database_tools_window.h"
#include "workbench/database/pivot_tool_window.h"
#include "workbench/database/query_builder_window.h"
#include "workbench/database/signal_database_window.h"
#include "workbench/frame/drill_down.h"
#include "tests/workbench/database/sqlite_exec.h"

namespace veltora::workbench::database {
namespace database_window_test {

using table::Table;
using testsupport::I;
using testsupport::M;
using testsupport::T;
using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so the folder and the files made in it are
// not carried from one test to the next.
class DatabaseWindowTest : public ToolWindowTest {
 protected:
  // Runs the event loop until `done` or a few seconds have passed (the worker's messages arrive
  // through it).
  template <class Done>
  void waitFor(Done done) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    // Running into the deadline reports nothing by itself: the loop ends, and the expectation
    // after the call has to fail.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) {
      interp.processPendingEvents();
      // The pause leaves the worker time to run and keeps the wait from using a whole processor.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This pass also runs when `done` held from the start, so a call handles the pending events at
    // least once.
    interp.processPendingEvents();
  }
  // A report table: three products, reports with codes that look like numbers.
  static Table reports() {
    // The codes have leading zeros that a numeric column would lose, turning "007" into 7. The
    // ages lie on both sides of 18 and include it, so a condition >=18 drops just the first report
    // and also checks the boundary.
    return testsupport::make({
        {"报告编码", {T("007"), T("008"), T("009"), T("010"), T("011")}},
        {"NAME", {T("甲"), T("甲"), T("乙"), T("丙"), M()}},
        {"PT", {T("头痛"), T("皮疹"), T("头痛"), T("头痛"), T("头痛")}},
        {"SOC", {T("神经"), T("皮肤"), T("神经"), T("神经"), T("神经")}},
        {"年龄", {I(9), I(18), I(30), I(45), I(60)}},
        {"role_cod", {T("PS"), T("PS"), T("PS"), T("SS"), T("PS")}},
    });
  }
  testing::TempFolder folder;
};

TEST_F(DatabaseWindowTest, SaveThenBuildTwoConditionsAndRunIntoATab) {
  const auto path = folder / "reports.db";
  script->answer(path.string());
  SQL_df_to_sqlite_db_with_gui(workspace, reports());
  // The first check happens before any event was handled, when the list of boxes may still be
  // empty, and back() on an empty vector is undefined.
  waitFor([&] { return !script->asked().empty() && script->asked().back().kind == "info"; });
  EXPECT_EQ(asked().back(), "info 提示: \n数据已保存到数据库文件： " + path.string() + " 内部表单名： table1.");
  EXPECT_THAT(console.str(), HasSubstr("Saving DataFrame to " + path.string() + " as table table1..."));

  // The builder asks for its database itself, so the path just saved has to be answered a second
  // time.
  script->answer(path.string());
  auto builder = SQL_create_query_gui(workspace, state, reports());
  ASSERT_TRUE(builder);
  EXPECT_EQ(builder->root.title(), "SQL查询工具 - 表: table1");
  // A builder opened on its own has nobody to hand a condition to. The signal dialog's test below
  // expects the button to be there.
  EXPECT_FALSE(builder->return_button.valid());
  EXPECT_EQ(builder->column_dropdown.get(), "报告编码");
  EXPECT_EQ(builder->column_dropdown.values(), (Texts{"报告编码", "NAME", "PT", "SOC", "年龄", "role_cod"}));

  builder->column_dropdown.set("年龄");
  builder->query_entry.set(">=18");
  builder->add_button.call({"invoke"});
  builder->column_dropdown.set("NAME");
  builder->query_entry.set("甲|乙");
  // Enter adds as the button does.
  interp.call({"uplevel", "#0", interp.call({"bind", builder->query_entry.path(), "<Return>"})});
  // An accepted condition empties the entry, so a second Enter does not find the same text again.
  EXPECT_EQ(builder->query_entry.get(), "");
  const std::string clause = builder->sql_text.text.call({"get", "1.0", "end-1c"}).str();
  // The bar in 甲|乙 becomes two LIKE terms joined by OR. Their parentheses matter because AND binds
  // tighter than OR in SQL: without them a row of 乙 would pass whatever its age.
  EXPECT_EQ(clause, "WHERE \"年龄\" >= CAST(18 AS NUMERIC) AND (\"NAME\" LIKE '%甲%' OR \"NAME\" LIKE '%乙%')");

  builder->execute_button.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  const Table& rows = selectedTab()->ori_owercount_lumoread;
  // Report 007 fails on its age of 9, 010 on its name 丙, and 011 has neither name. 008 passes with
  // exactly 18 and 009 with 30, and both codes come back with their zeros.
  EXPECT_EQ(column(rows, "报告编码"), (Texts{"008", "009"}));
  EXPECT_TRUE(builder->root.exists());

  // A clause the database refuses: "错误", no tab, the builder stays.
  builder->sql_text.text.call({"insert", "end", " AND nosuch = 1"});
  // The tab of the first run must be the one still counted afterwards: a refused clause neither
  // adds a tab nor takes one away.
  builder->execute_button.call({"invoke"});
  EXPECT_EQ(tabCount(), 1u);
  EXPECT_THAT(asked().back(), HasSubstr("error 错误: 查询执行失败: "));

  builder->clear_button.call({"invoke"});
  EXPECT_EQ(asked().back(), "info 提示: 已清除所有查询条件");
  // With the conditions cleared, the button warns instead of running a query without a WHERE over
  // the whole table.
  builder->execute_button.call({"invoke"});
  EXPECT_EQ(asked().back(), "warning 警告: 请先添加查询条件");
  builder->root.destroy();

  // A file that is no database: "错误" and no builder.
  std::ofstream(folder / "note.db") << "just some text, certainly not a SQLite database header at all";
  // SQLite looks at a file's header when it first reads from it, not when it opens it, so a text
  // file is found out only by a read. The failure must still be reported as one of opening.
  script->answer((folder / "note.db").string());
  EXPECT_FALSE(SQL_create_query_gui(workspace, state, reports()));
  EXPECT_THAT(asked().back(), HasSubstr("error 错误: 打开数据库失败: "));
  // A file SQLite cannot open: the box says what failed once, then why.
  const auto deep = testing::pathOfBytes(folder / "deep", 600, "reports.db");
  std::ofstream(deep) << "never read";
  script->answer(deep.string());
  EXPECT_FALSE(SQL_create_query_gui(workspace, state, reports()));
  // The numbers in the message belong together: SQLite's 512 bytes less the 8 of "-journal" leave
  // 504 for the database itself, and this path has 600.
  EXPECT_EQ(asked().back(), "error 错误: 打开数据库失败: SQLite 无法使用数据库文件 " + deep.string() +
                                "：其路径有 600 字节，而 SQLite 的文件层最多容纳 512 字节的路径（连同日志文件名多出的 8 "
                                "字节），数据库文件的路径最多 504 字节");
  script->answer(std::string());
  // A cancelled choice gives a null builder, like a failed one, but it is noted on the console.
  EXPECT_FALSE(SQL_create_query_gui(workspace, state, reports()));
  EXPECT_THAT(console.str(), HasSubstr("用户取消选择文件。\n"));
}

TEST_F(DatabaseWindowTest, SignalDialogTakesTheHandedBackConditionAndRuns) {
  const auto path = folder / "signals.db";
  // The age is TEXT here, unlike in reports(). Compared as texts '9' is greater than '18', so the
  // condition keeps report 007 out only if it compares numbers, which the CAST in the builder's
  // clause brings about.
  exec(path, "CREATE TABLE table1 (报告编码 TEXT, NAME TEXT, PT TEXT, SOC TEXT, 年龄 TEXT, role_cod TEXT);"
             "INSERT INTO table1 VALUES ('007','甲','头痛','神经','9','PS'), ('008','甲','皮疹','皮肤','18','PS'),"
             " ('009','乙','头痛','神经','30','PS'), ('010','丙','头痛','神经','45','SS'),"
             " ('011','甲','头痛','神经','60','PS');");
  script->answer(path.string());
  auto dialog = TOOLS_ROR_from_DB_GUI(workspace, state, reports());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->window.title(), "ROR和PRR计算器（from数据库）");
  EXPECT_EQ(dialog->var_name.get(), "NAME");
  EXPECT_EQ(dialog->text_box.call({"get", "1.0", "end-1c"}).str(), "(role_cod LIKE '%PS%')");
  EXPECT_THAT(console.str(), HasSubstr("1. 该工具用于从SQLite数据库中读取数据"));

  // Counting the questions before the press shows that opening the builder asks none, neither for
  // a file nor through a box.
  const size_t questions = script->asked().size();
  dialog->addButton.call({"invoke"});
  EXPECT_EQ(script->asked().size(), questions);  // no file dialog: the builder works on the dialog's file
  ASSERT_EQ(dialog->builders.size(), 1u);
  // The dialog refers to its builders weakly. The locked pointer keeps this one alive for the
  // test, so it has to be let go again before the runs below.
  auto builder = dialog->builders.back().lock();
  ASSERT_TRUE(builder);
  ASSERT_TRUE(builder->return_button.valid());
  builder->column_dropdown.set("年龄");
  builder->query_entry.set(">=18");
  builder->add_button.call({"invoke"});
  builder->return_button.call({"invoke"});
  EXPECT_FALSE(builder->root.exists());
  // Dropping the test's own pointer lets the builder go, so the runs that follow show that the
  // dialog does not depend on it.
  builder.reset();
  interp.processPendingEvents();
  // The handed back condition replaces the PS condition the dialog opened with, and it comes
  // without the WHERE that the builder shows in its own window.
  EXPECT_EQ(dialog->text_box.call({"get", "1.0", "end-1c"}).str(), "\"年龄\" >= CAST(18 AS NUMERIC)");

  // No criterion ticked: every pair, over the rows the condition keeps (report 007 is 9 years old).
  for (const ui::Checkbutton& box : dialog->signal_vars) box.setChecked(false);
  dialog->var_pid.set("报告编码");
  dialog->runButton.call({"invoke"});
  // The boxes are printed on failure, since a refused run explains itself in a box and not through
  // the missing tab.
  ASSERT_EQ(tabCount(), 1u) << ::testing::PrintToString(asked());
  const auto tab = selectedTab();
  EXPECT_EQ(tab->methon, "1");
  // Report 010 has the role SS, which the dialog's first condition would have dropped. Its
  // presence shows that the run used the builder's condition alone.
  EXPECT_EQ(column(tab->ori, "报告编码"), (Texts{"008", "009", "010", "011"}));
  EXPECT_EQ(tab->ori.column("报告编码").type(), table::ColumnType::Text);
  // With no criterion to meet, each row carries 全部 in place of the name of a criterion.
  EXPECT_THAT(column(tab->ori_owercount_lumoread, "信号判断标准"), ::testing::Each(std::string("全部")));

  // The connection outlives the builder: a second run works.
  dialog->runButton.call({"invoke"});
  EXPECT_EQ(tabCount(), 2u);
}

TEST_F(DatabaseWindowTest, GroupingSubmitsIntoATabThatDrillsDownToTheFileRows) {
  const auto path = folder / "group.db";
  // Table aaa is created first, so the tool has to pick table1 by more than its position. Reports
  // 009 and 010 have no 型号 and form a group of their own, and 010 has no 伤害 either.
  exec(path, "CREATE TABLE aaa (x TEXT);"
             "CREATE TABLE table1 (报告编码 TEXT, 型号 TEXT, 伤害 TEXT);"
             "INSERT INTO table1 VALUES ('007', 'M1', '头痛、恶心'), ('008', 'M1', '头痛'), ('009', NULL, '皮疹'),"
             " ('010', NULL, NULL), ('011', 'M2', '恶心');");
  script->answer(path.string());
  auto pivot = openDatabasePivot(workspace, state);
  ASSERT_TRUE(pivot);
  EXPECT_EQ(pivot->window.title(), "数据分组工具(DB)");
  EXPECT_EQ(pivot->row_vars[0].values(), (Texts{"报告编码", "型号", "伤害"}));
  EXPECT_EQ(pivot->agg_method_vars[4].get(), "count");

  // An empty aggregation under a used value slot is refused.
  pivot->row_vars[0].set("型号");
  pivot->value_vars[0].set("报告编码");
  pivot->value_vars[2].set("伤害");
  pivot->agg_method_vars[0].set("nunique");
  // Slot 2 has no value column, so its empty aggregation does no harm, and the later successful
  // run leaves it as it is. Slot 3 has one and is refused; the message counts slots from 1, so
  // index 2 is 值列3.
  pivot->agg_method_vars[1].set("");
  pivot->agg_method_vars[2].set("");
  pivot->submitButton.call({"invoke"});
  EXPECT_EQ(asked().back(), "error 错误: 分组失败：值列3的聚合方式为空。");
  EXPECT_EQ(tabCount(), 0u);

  pivot->agg_method_vars[2].set("count_all");
  pivot->submitButton.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  const auto tab = selectedTab();
  const Table& result = tab->ori_owercount_lumoread;
  EXPECT_EQ(result.names(), (Texts{"型号", "报告编码_nunique", "伤害_count_all", "报表类型", "数据库文件"}));
  // The group of NULL sorts first, and there 010 adds nothing to the list. M1 joins 头痛、恶心 and 头痛
  // into 头痛 twice and 恶心 once, and M2 has one 恶心.
  EXPECT_EQ(column(result, "伤害_count_all"), (Texts{"皮疹（1）", "头痛（2）、恶心（1）", "恶心（1）"}));

  // A double-click on the group of missing 型号 finds its two rows; on M1 its two rows, codes as text.
  const auto drill = [&](size_t row) {
    // The drill-down gets the values as the tree shows them, so this also checks that a displayed
    // missing value leads back to the NULL rows.
    return drillDownRow(result, tab->tree.values(tab->tree.items().at(row)), tab->methon, tab->ori);
  };
  const DrillOutcome missing = drill(0);
  ASSERT_EQ(missing.action, DrillOutcome::Action::kOpenTab);
  // Report 010 belongs to the group although it added no 伤害 to the list: the rows are found by the
  // group column alone.
  EXPECT_EQ(column(missing.rows, "报告编码"), (Texts{"009", "010"}));
  const DrillOutcome m1 = drill(1);
  EXPECT_EQ(column(m1.rows, "报告编码"), (Texts{"007", "008"}));
  EXPECT_EQ(m1.rows.column("报告编码").type(), table::ColumnType::Text);

  // A failing grouping keeps the window and its choices.
  pivot->row_vars[0].set("nosuch");
  pivot->submitButton.call({"invoke"});
  EXPECT_THAT(asked().back(), HasSubstr("error 错误: 分组失败："));
  EXPECT_EQ(pivot->row_vars[0].get(), "nosuch");
}

// One database goes through all three tools, and the counts follow from each other: 2 and 1
// imported rows make 3, the append makes 4, and de-duplicating brings them back to 3.
TEST_F(DatabaseWindowTest, BatchImportAppendAndDeduplicateWithBackups) {
  std::ofstream(folder / "a.csv") << "报告编码,型号\n007,M1\n008,M1\n";
  std::ofstream(folder / "b.csv") << "报告编码,型号\n007,M1\n";
  auto import = SQL_excels_to_db(workspace, state);
  EXPECT_EQ(import->window.title(), "文件导入SQLite数据库");
  import->importButton.call({"invoke"});
  EXPECT_EQ(asked().back(), "warning 警告: 请先选择文件！");
  script->answer(Texts{(folder / "a.csv").string(), (folder / "b.csv").string()});
  import->chooseButton.call({"invoke"});
  EXPECT_EQ(import->file_label.text("-text"), "已选择 2 个文件");
  const auto target = folder / "all.db";
  script->answer(target.string());
  import->importButton.call({"invoke"});
  waitFor([&] { return script->asked().back().kind == "info"; });
  // The import keeps duplicates: 007 stands in both files and is counted twice.
  EXPECT_EQ(asked().back(), "info 构建成功: 数据库 '" + target.string() + "' 中的表 'table1' 共有 3 行。");

  // Append the same rows again: backup first, then the rows.
  script->answer(target.string());
  SQL_update_sqlite_db_with_df(workspace, testsupport::make({{"型号", {T("M2")}}, {"报告编码", {T("009")}}}));
  // The boxes here are of kind "info", as is the one left from the import, so the wait has to go
  // by the title. By the kind it would end at once on the old box.
  waitFor([&] { return script->asked().back().title == "备份成功"; });
  EXPECT_EQ(asked().back(), "info 备份成功: 数据库已备份到: " + target.string() + ".backup");
  waitFor([&] { return script->asked().back().title == "提示"; });
  EXPECT_THAT(asked().back(), HasSubstr("info 提示: 数据已经追加到 table1 表单 "));

  // De-duplicate on 报告编码, keeping the last: 007 twice becomes once.
  auto dedupe = SQL_database_deduplication_tool(workspace, state);
  // Submitting is possible only after a file was chosen, and even then a run without a selected
  // column is refused and leaves the window open.
  EXPECT_EQ(dedupe->submitButton.text("-state"), "disabled");
  EXPECT_EQ(dedupe->keep->get().str(), "0");
  script->answer(target.string());
  dedupe->selectButton.call({"invoke"});
  EXPECT_EQ(dedupe->submitButton.text("-state"), "normal");
  dedupe->submitButton.call({"invoke"});
  EXPECT_EQ(asked().back(), "error 错误: 请选择至少一列");
  selectRows(dedupe->columns, {"报告编码"});
  dedupe->submitButton.call({"invoke"});
  // The append's backup stays: this one takes the next name, and the box names it.
  waitFor([&] { return script->asked().back().title == "备份成功"; });
  EXPECT_EQ(asked().back(), "info 备份成功: 数据库已备份到: " + target.string() + ".backup.1");
  waitFor([&] { return script->asked().back().title == "去重成功"; });
  EXPECT_EQ(asked().back(), "info 去重成功: 去重前行数: 4\n去重后行数: 3");
  EXPECT_FALSE(dedupe->window.exists());
  // The two counts show that each backup was taken before its change: 3 rows from before the
  // append, 4 from before the de-duplication.
  EXPECT_EQ(rowsIn(target.string() + ".backup"), 3);
  EXPECT_EQ(rowsIn(target.string() + ".backup.1"), 4);
}

// A run that lasts shows its progress box over the window that asked, and the box is gone before
// the run's last box opens. The de-duplication is held up by another program's write lock on the
// file (SQLite waits up to two seconds for it).
TEST_F(DatabaseWindowTest, ALongRunShowsItsProgressOverTheWindowThatAsked) {
  const auto path = folder / "held.db";
  exec(path, "CREATE TABLE table1 (\"报告编码\" TEXT); INSERT INTO table1 VALUES ('1'), ('1'), ('2');");
  auto dedupe = SQL_database_deduplication_tool(workspace, state);
  script->answer(path.string());
  dedupe->selectButton.call({"invoke"});
  selectRows(dedupe->columns, {"报告编码"});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once but leaves reading open to others. The backup can
  // therefore still be made and announced, and the run is held only when it wants to write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto progressBoxes = [this] {
    Texts out;
    for (const ui::Obj& child : interp.call({"winfo", "children", "."}).elements()) {
      const std::string window = child.str();
      // The children of the main window include plain widgets, which are not their own toplevel.
      // That comparison must stand first, because wm title raises an error for a widget that is no
      // toplevel.
      if (interp.call({"winfo", "toplevel", window}).str() == window && interp.call({"wm", "title", window}).str() == "请稍候")
        out.push_back(window);
    }
    return out;
  };
  dedupe->submitButton.call({"invoke"});
  waitFor([&] { return script->asked().back().title == "备份成功"; });
  // The box can exist before it is on the screen. Tk compares the stacking of mapped windows only,
  // so the check of the order below has to wait for the mapping.
  waitFor([&] {
    const Texts boxes = progressBoxes();
    return !boxes.empty() && interp.call({"winfo", "ismapped", boxes.front()}).toInt() != 0;
  });
  const Texts boxes = progressBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(interp.call({"wm", "transient", boxes.front()}).str(), dedupe->window.path());
  // Above the window that asked, which stays on top of the others.
  EXPECT_EQ(interp.call({"wm", "stackorder", dedupe->window.path(), "isbelow", boxes.front()}).toInt(), 1);
  Texts labels;
  // The labels may sit at any depth inside the box, so the walk calls itself for each child; a
  // std::function gives the lambda a name it can call.
  std::function<void(const std::string&)> collect = [&](const std::string& widget) {
    if (interp.call({"winfo", "class", widget}).str() == "TLabel") labels.push_back(interp.call({widget, "cget", "-text"}).str());
    for (const ui::Obj& child : interp.call({"winfo", "children", widget}).elements()) collect(child.str());
  };
  collect(boxes.front());
  EXPECT_EQ(labels, (Texts{"正在去重…"}));
  // The lock has to be released while SQLite is still waiting for it, or the de-duplication would
  // end with a busy error instead of its success box.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  waitFor([&] { return script->asked().back().title == "去重成功"; });
  EXPECT_EQ(asked().back(), "info 去重成功: 去重前行数: 3\n去重后行数: 2");
  // The box that announces the result is already the latest one, so a progress box still found
  // here would have been covering or outliving it.
  EXPECT_TRUE(progressBoxes().empty());
}

// Tk's own message boxes, and file choices answered from the script.
class TkBoxes : public ui::Dialogs {
 public:
  // The script is shared with the fixture, so a test can go on queueing file choices after this
  // object was installed.
  TkBoxes(ui::Interp& interp, std::shared_ptr<ui::ScriptedDialogs> files) : boxes_(interp), files_(std::move(files)) {}
  void info(const std::string& title, const std::string& message, const std::string& owner) override {
    boxes_.info(title, message, owner);
  }
  void warning(const std::string& title, const std::string& message, const std::string& owner) override {
    boxes_.warning(title, message, owner);
  }
  void error(const std::string& title, const std::string& message, const std::string& owner) override {
    boxes_.error(title, message, owner);
  }
  bool askYesNo(const std::string& title, const std::string& message, const std::string& owner) override {
    return boxes_.askYesNo(title, message, owner);
  }
  bool askOkCancel(const std::string& title, const std::string& message, const std::string& owner) override {
    return boxes_.askOkCancel(title, message, owner);
  }
  // File choices, and askString below, are taken from the script because a real chooser would wait
  // for a user. The message boxes go to Tk, since their look and place are what these tests
  // measure.
  std::string openFile(const ui::FileDialogOptions& options) override { return files_->openFile(options); }
  std::vector<std::string> openFiles(const ui::FileDialogOptions& options) override { return files_->openFiles(options); }
  std::string saveFile(const ui::FileDialogOptions& options) override { return files_->saveFile(options); }
  std::string chooseFolder(const std::string& title, const std::string& initialDir, const std::string& owner) override {
    return files_->chooseFolder(title, initialDir, owner);
  }
  std::optional<std::string> askString(const std::string& title, const std::string& prompt, const std::string& initial,
                                       const std::string& owner) override {
    return files_->askString(title, prompt, initial, owner);
  }

 private:
  ui::TkDialogs boxes_;
  std::shared_ptr<ui::ScriptedDialogs> files_;
};

// The main window is shown at a fixed size and place, as boxes are measured against the window
// that asked, and that may be the main one.
class DatabaseBoxesWindowTest : public DatabaseWindowTest {
 protected:
  DatabaseBoxesWindowTest() {
    ui::installDialogs(std::make_shared<TkBoxes>(interp, script));
    ui::Toplevel main(ui::mainWindow(interp));
    main.deiconify();
    main.geometry("1000x640+60+40");
    testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", "."}).toBool(); });
  }
  // The next box, once it was shown (and closed with its button) while the event loop ran.
  std::shared_ptr<testing::ShownBox> nextBox(const std::function<void()>& asking = {}) {
    // The watch starts before `asking` runs, because the tool may open its box within that call
    // and keep the event loop there until the box is closed. A later start could miss it.
    auto box = testing::watchNextBox(interp, std::chrono::seconds(20));
    if (asking) asking();
    waitFor([&] { return box->shown; });
    return box;
  }
};

// A database whose path has 500 bytes and a short name, in either journal mode: saved as a new
// file, backed up and appended to, backed up and de-duplicated through the File menu's tools as a
// user does it, with Tk's own boxes. The hidden file and the journals beside such a name have no
// longer paths than SQLite holds: each box says what was done to which file (its whole path), and
// stands over the window that asked within a laptop's screen.
TEST_F(DatabaseBoxesWindowTest, ALongPathIsSavedBackedUpAppendedAndDeduplicated) {
  // Where a box lands and what it stands over is settled with the window manager, so without one
  // the placement checks would mean nothing.
  if (!testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  for (const std::string mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    // With 500 bytes the path is 4 short of the limit of 504, and "-journal" brings it to 508,
    // still within 512. The name of the backup adds 7 and comes to 507.
    const auto path = testing::pathOfBytes(folder / "deep", 500, "rep.db");
    script->answer(path.string());
    auto box = nextBox([&] { SQL_df_to_sqlite_db_with_gui(workspace, reports()); });
    EXPECT_EQ(box->title, "提示");
    EXPECT_EQ(box->message, "\n数据已保存到数据库文件： " + path.string() + " 内部表单名： table1.");
    EXPECT_THAT(testing::boxPlacementProblems(interp, *box, "."), ::testing::ElementsAre());
    // WAL mode is recorded in the database file, so it holds for the connections the tools open
    // afterwards. It can be set only now, once the save has created the file.
    exec(path, "PRAGMA journal_mode=" + mode);

    script->answer(path.string());
    box = nextBox([&] { SQL_update_sqlite_db_with_df(workspace, testsupport::make({{"报告编码", {T("007")}}, {"NAME", {T("丁")}},
      {"PT", {T("头痛")}}, {"SOC", {T("神经")}}, {"年龄", {I(20)}}, {"role_cod", {T("PS")}}})); });
    EXPECT_EQ(box->title, "备份成功");
    EXPECT_EQ(box->message, "数据库已备份到: " + path.string() + ".backup");
    EXPECT_THAT(testing::boxPlacementProblems(interp, *box, "."), ::testing::ElementsAre());
    // The append goes on after its backup box was closed, so the second box is awaited without
    // asking for anything again.
    box = nextBox();
    EXPECT_EQ(box->title, "提示");
    EXPECT_EQ(box->message, "数据已经追加到 table1 表单 " + path.string() + "。数据库没有去重，如果您需要去重，请另外执行相关功能。");
    EXPECT_THAT(testing::boxPlacementProblems(interp, *box, "."), ::testing::ElementsAre());

    auto dedupe = SQL_database_deduplication_tool(workspace, state);
    script->answer(path.string());
    dedupe->selectButton.call({"invoke"});
    selectRows(dedupe->columns, {"报告编码"});
    box = nextBox([&] { dedupe->submitButton.call({"invoke"}); });
    EXPECT_EQ(box->title, "备份成功");
    EXPECT_EQ(box->message, "数据库已备份到: " + path.string() + ".backup.1");
    // This box belongs to the de-duplication window, whereas the save and the append were asked
    // for from the main window.
    EXPECT_THAT(testing::boxPlacementProblems(interp, *box, dedupe->window.path()), ::testing::ElementsAre());
    box = nextBox();
    EXPECT_EQ(box->title, "去重成功");
    // The five saved reports and the appended 007 make 6 rows, and the second 007 goes.
    EXPECT_EQ(box->message, "去重前行数: 6\n去重后行数: 5");
    EXPECT_EQ(rowsIn(path), 5);
    // The next journal mode needs an empty start: a leftover database would no longer be saved as
    // a new file, and leftover backups would shift the expected names.
    std::filesystem::remove_all(folder / "deep");
  }
}

TEST_F(DatabaseWindowTest, TheEarlierDialogPrintsItsUsageAndKeepsItsOwnTable) {
  exec(folder / "one.db", "CREATE TABLE first (x TEXT); INSERT INTO first VALUES ('1'), ('2');");
  exec(folder / "two.db", "CREATE TABLE second (y TEXT);");
  script->answer((folder / "one.db").string());
  auto one = SQL_create_query_gui_old(workspace, state, std::nullopt);
  ASSERT_TRUE(one);
  script->answer((folder / "two.db").string());
  // The second dialog opens while the first is still in use and on a file with another table. Were
  // the table's name shared between them, the first one's query below would go to `second`.
  auto two = SQL_create_query_gui_old(workspace, state, std::nullopt);
  ASSERT_TRUE(two);
  EXPECT_EQ(one->root.title(), "SQL查询工具");
  EXPECT_FALSE(one->return_button.valid());
  // Unlike the newer builder, this dialog preselects no column.
  EXPECT_EQ(one->column_dropdown.get(), "");
  EXPECT_THAT(console.str(), HasSubstr("\n    " + std::string(85, '*') + "\n    SQL查询工具使用方法：\n"));

  one->column_dropdown.set("x");
  one->query_entry.set("1|2");
  one->add_button.call({"invoke"});
  EXPECT_EQ(one->sql_text.text.call({"get", "1.0", "end-1c"}).str(), "WHERE (\"x\" LIKE '%1%' OR \"x\" LIKE '%2%')");
  one->execute_button.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  // Both rows come from one.db, which shows that the first dialog kept its own file and table.
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "x"), (Texts{"1", "2"}));
  one->sql_text.text.call({"insert", "end", " AND nosuch"});
  one->execute_button.call({"invoke"});
  EXPECT_THAT(asked().back(), HasSubstr("error Error: An error occurred: "));
}

}  // namespace database_window_test
}  // namespace veltora::workbench::database
