#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/database/database_tools_window.h"
#include "workbench/database/pivot_tool_window.h"
#include "workbench/database/query_builder_window.h"
#include "workbench/database/signal_database_window.h"
#include "workbench/frame/drill_down.h"

namespace veltora::workbench::database {
namespace {

using table::Table;
using testsupport::I;
using testsupport::M;
using testsupport::T;
using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

void exec(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class DatabaseWindowTest : public ToolWindowTest {
 protected:
  // Runs the event loop until `done` or a few seconds have passed (the worker's messages arrive
  // through it).
  template <class Done>
  void waitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) {
      interp.processPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    interp.processPendingEvents();
  }
  // A report table: three products, reports with codes that look like numbers.
  static Table reports() {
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
  waitFor([&] { return !script->asked().empty() && script->asked().back().kind == "info"; });
  EXPECT_EQ(asked().back(), "info 提示: \n数据已保存到数据库文件： " + path.string() + " 内部表单名： table1.");
  EXPECT_THAT(console.str(), HasSubstr("Saving DataFrame to " + path.string() + " as table table1..."));

  script->answer(path.string());
  auto builder = SQL_create_query_gui(workspace, state, reports());
  ASSERT_TRUE(builder);
  EXPECT_EQ(builder->root.title(), "SQL查询工具 - 表: table1");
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
  EXPECT_EQ(builder->query_entry.get(), "");
  const std::string clause = builder->sql_text.text.call({"get", "1.0", "end-1c"}).str();
  EXPECT_EQ(clause, "WHERE \"年龄\" >= CAST(18 AS NUMERIC) AND (\"NAME\" LIKE '%甲%' OR \"NAME\" LIKE '%乙%')");

  builder->execute_button.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  const Table& rows = selectedTab()->ori_owercount_lumoread;
  EXPECT_EQ(column(rows, "报告编码"), (Texts{"008", "009"}));
  EXPECT_TRUE(builder->root.exists());

  // A clause the database refuses: "错误", no tab, the builder stays.
  builder->sql_text.text.call({"insert", "end", " AND nosuch = 1"});
  builder->execute_button.call({"invoke"});
  EXPECT_EQ(tabCount(), 1u);
  EXPECT_THAT(asked().back(), HasSubstr("error 错误: 查询执行失败: "));

  builder->clear_button.call({"invoke"});
  EXPECT_EQ(asked().back(), "info 提示: 已清除所有查询条件");
  builder->execute_button.call({"invoke"});
  EXPECT_EQ(asked().back(), "warning 警告: 请先添加查询条件");
  builder->root.destroy();

  // A file that is no database: "错误" and no builder.
  std::ofstream(folder / "note.db") << "just some text, certainly not a SQLite database header at all";
  script->answer((folder / "note.db").string());
  EXPECT_FALSE(SQL_create_query_gui(workspace, state, reports()));
  EXPECT_THAT(asked().back(), HasSubstr("error 错误: 打开数据库失败: "));
  script->answer(std::string());
  EXPECT_FALSE(SQL_create_query_gui(workspace, state, reports()));
  EXPECT_THAT(console.str(), HasSubstr("用户取消选择文件。\n"));
}

TEST_F(DatabaseWindowTest, SignalDialogTakesTheHandedBackConditionAndRuns) {
  const auto path = folder / "signals.db";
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

  const size_t questions = script->asked().size();
  dialog->addButton.call({"invoke"});
  EXPECT_EQ(script->asked().size(), questions);  // no file dialog: the builder works on the dialog's file
  ASSERT_EQ(dialog->builders.size(), 1u);
  auto builder = dialog->builders.back().lock();
  ASSERT_TRUE(builder);
  ASSERT_TRUE(builder->return_button.valid());
  builder->column_dropdown.set("年龄");
  builder->query_entry.set(">=18");
  builder->add_button.call({"invoke"});
  builder->return_button.call({"invoke"});
  EXPECT_FALSE(builder->root.exists());
  builder.reset();
  interp.processPendingEvents();
  EXPECT_EQ(dialog->text_box.call({"get", "1.0", "end-1c"}).str(), "\"年龄\" >= CAST(18 AS NUMERIC)");

  // No criterion ticked: every pair, over the rows the condition keeps (report 007 is 9 years old).
  for (const ui::Checkbutton& box : dialog->signal_vars) box.setChecked(false);
  dialog->var_pid.set("报告编码");
  dialog->runButton.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u) << ::testing::PrintToString(asked());
  const auto tab = selectedTab();
  EXPECT_EQ(tab->methon, "1");
  EXPECT_EQ(column(tab->ori, "报告编码"), (Texts{"008", "009", "010", "011"}));
  EXPECT_EQ(tab->ori.column("报告编码").type(), table::ColumnType::Text);
  EXPECT_THAT(column(tab->ori_owercount_lumoread, "信号判断标准"), ::testing::Each(std::string("全部")));

  // The connection outlives the builder: a second run works.
  dialog->runButton.call({"invoke"});
  EXPECT_EQ(tabCount(), 2u);
}

}  // namespace
}  // namespace veltora::workbench::database
