// GCC 12 reports a false "maybe uninitialized" inside std::variant when a scripted answer is queued.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/ui/waiting.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/model_wait_check.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/assist/code/code_assist_window.h"
#include "workbench/assist/code/sql_assist_window.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/menu_model.h"

namespace veltora::workbench {
namespace code_window_test {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;
using veltora::testing::TempFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The text between `before` and the next `after` in `text`.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const size_t start = text.find(before);
  if (start == std::string::npos) return "";
  const size_t from = start + before.size();
  return text.substr(from, text.find(after, from) - from);
}

class CodeWindowTest : public ToolWindowTest {
 protected:
  CodeWindowTest() {
    ::setenv("VELTORA_PYRUN", (fs::path(VELTORA_PROGRAM_DIR) / "tarnix-pyrun").c_str(), 1);
    registerWorkbenchTools(tools);
    state.csdir = temp.path();
    std::ofstream(temp / "tok.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data><model name=\"本地\"><url>"
                                    << service.url() << "</url><model>local</model><api_key>sk-1</api_key></model>"
                                    << "<model name=\"慢\"><url>" << service.slowUrl()
                                    << "</url><model>slow</model><api_key>sk-1</api_key></model></data>";
    table::Table df(4);
    df.append("报告编码", table::Column::texts({"0001", "0002", "0003", "0004"}));
    df.append("品种", table::Column::texts({"甲", "乙", "甲", "甲"}));
    df.append("年龄", table::Column::int64s({30, 40, 50, 60}));
    table = df;
    workspace.PROGRAM_display_df_in_treeview(table);
  }
  // Runs the registered entry as the menu bar does, on a copy of the table.
  void runEntry(const std::string& label) {
    const ToolCommand* command = tools.find(menuEntryId(kMenuAssist, label));
    ASSERT_TRUE(command) << label;
    table::Table copy = table;
    (*command)(ToolContext{workspace, state, ui::mainWindow(interp), copy, table, menuEntryId(kMenuAssist, label), label, ""});
    interp.processPendingEvents();
  }
  bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      interp.processPendingEvents();
      std::this_thread::sleep_for(10ms);
    }
    interp.processPendingEvents();
    return true;
  }
  Texts windowsTitled(const std::string& title) {
    Texts found;
    for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
      if (interp.call({"winfo", "class", child}).str() == "Toplevel" && interp.call({"wm", "title", child}).str() == title)
        found.push_back(child);
    }
    return found;
  }
  // The assistant window just opened from an entry, found by its title.
  ui::Widget find(const std::string& title, const std::string& type, const std::string& text) {
    std::vector<ui::Widget> todo{ui::Widget(interp, windowsTitled(title).back())};
    while (!todo.empty()) {
      ui::Widget w = todo.back();
      todo.pop_back();
      if (w.widgetClass() == type && (text.empty() || w.text("-text") == text)) return w;
      for (const ui::Widget& child : w.children()) todo.push_back(child);
    }
    ADD_FAILURE() << "no " << type << " " << text << " in " << title;
    return {};
  }
  ui::Widget findText(const std::string& title, size_t index) {
    std::vector<ui::Widget> texts, todo{ui::Widget(interp, windowsTitled(title).back())};
    while (!todo.empty()) {
      ui::Widget w = todo.front();
      todo.erase(todo.begin());
      if (w.widgetClass() == "Text") texts.push_back(w);
      for (const ui::Widget& child : w.children()) todo.push_back(child);
    }
    return texts.at(index);
  }
  // As the window manager's close button: the window's close handler.
  void closeWindow(const std::string& path) {
    interp.call({interp.call({"wm", "protocol", path, "WM_DELETE_WINDOW"}).str()});
    interp.processPendingEvents();
  }
  static std::string content(const ui::Widget& text) { return text.call({"get", "1.0", "end-1c"}).str(); }
  static void type(const ui::Widget& text, const std::string& words) { text.call({"insert", "end", words}); }
  // Code answers built from the request's own file paths.
  void answerWith(const std::string& body) {
    service.setDefault([body](const std::string& message) {
      std::string code = body;
      const std::string data = between(message, "数据文件路径: ", "\n");
      const std::string result = between(message, "使用result_df.to_csv(r'", "'");
      for (auto [key, value] : {std::pair{std::string("DATA"), data}, std::pair{std::string("RESULT"), result}}) {
        for (size_t at; (at = code.find(key)) != std::string::npos;) code.replace(at, key.size(), value);
      }
      return ChatReply{200, FakeChatService::answerBody("好的：\n```python\n" + code + "\n```"), {}};
    });
  }
  // Presses the request button and lets the window's loop run until the answer has been handled
  // (the button is usable again).
  void request(const std::string& title, const std::string& button) {
    find(title, "TButton", button).call({"invoke"});
    ASSERT_TRUE(settle([&] { return find(title, "TButton", button).text("-state") == "normal"; }));
  }
  // Requests, confirms and runs; returns when the run has ended.
  void requestConfirmAndRun(const std::string& title, const std::string& requestButton, const std::string& runButton) {
    type(findText(title, 0), "按品种统计");
    request(title, requestButton);
    find(title, "TButton", runButton).call({"invoke"});
    ASSERT_EQ(windowsTitled("确认执行代码").size(), 1u);
    find("确认执行代码", "TButton", "执行").call({"invoke"});
    EXPECT_TRUE(windowsTitled("确认执行代码").empty());
    ASSERT_TRUE(settle([&] { return find(title, "TButton", "停止运行").text("-state") == "disabled"; }));
  }
  // Picks "慢", the model of the slow endpoint, in the assistant's model list.
  void slowModel(const std::string& title) {
    const ui::Widget models = find(title, "TCombobox", "");
    models.call({"set", "慢"});
    ASSERT_EQ(models.call({"get"}).str(), "慢");
  }
  // True once the SQL assistant's query has ended (its run button is usable again).
  std::function<bool()> queryEnded(const std::string& title) {
    return [this, title] { return find(title, "TButton", "执行 SQL 查询").text("-state") == "normal"; };
  }
  // A left click on `widget` sent through the event loop, as the pointer gives it.
  void click(const ui::Widget& widget) {
    interp.call({"update"});
    for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
      interp.call({"event", "generate", widget.path(), event, "-x", 5, "-y", 5, "-when", "tail"});
  }
  // The figure windows on the display, by the names of their applications (matplotlib makes one per
  // figure). Followed by name, not counted: a figure another program left on the display may go
  // at any time.
  std::set<std::string> figureApps() {
    std::set<std::string> names;
    for (const std::string& name : interp.call({"winfo", "interps"}).strings())
      if (name.rfind("matplotlib", 0) == 0) names.insert(name);
    return names;
  }
  std::set<std::string> figuresBesides(const std::set<std::string>& known) {
    std::set<std::string> names;
    for (const std::string& name : figureApps())
      if (!known.count(name)) names.insert(name);
    return names;
  }
  static std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return "{" + text + "}";
  }

  WorkbenchTools tools;
  FakeChatService service;
  TempFolder temp;
  table::Table table;
};

TEST_F(CodeWindowTest, AnalysisRunsConfirmedCodeAndOpensTheResultTab) {
  answerWith(
      "data = pd.read_csv(r'DATA')\n"
      "result_df = data.groupby('品种').size().reset_index(name='报告数')\n"
      "df['标记'] = 1\n"
      "result_df.to_csv(r'RESULT', index=False)");
  runEntry("大模型辅助数据统计");
  ASSERT_EQ(windowsTitled("智能数据分析").size(), 1u);
  const std::string title = "智能数据分析";
  const std::string folder = between(console.str(), "原始数据文件已保存到: ", "/temp_analyze_data_");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // Nothing runs before there is code.
  find(title, "TButton", "执行分析").call({"invoke"});
  EXPECT_THAT(asked(), Contains("error 错误: 请先生成有效代码！"));
  EXPECT_TRUE(windowsTitled("确认执行代码").empty());

  const size_t tabs = tabCount();
  type(findText(title, 0), "\n  按品种统计报告数  \n");
  request(title, "分析数据需求");
  EXPECT_EQ(content(findText(title, 1)), "✅ 分析方案已生成！");
  const std::string sent = nlohmann::json::parse(service.requests().back().body)["messages"][0]["content"];
  EXPECT_THAT(sent, HasSubstr("列名: 报告编码, 品种, 年龄"));
  EXPECT_THAT(sent, HasSubstr("\n\n数据分析需求: 按品种统计报告数"));

  find(title, "TButton", "查看代码").call({"invoke"});
  EXPECT_EQ(windowsTitled("查看内容").size(), 1u);

  // Cancel runs nothing; 执行 runs exactly the code shown.
  find(title, "TButton", "执行分析").call({"invoke"});
  EXPECT_THAT(content(findText("确认执行代码", 0)), HasSubstr("result_df.to_csv(r'" + folder));
  find("确认执行代码", "TButton", "取消").call({"invoke"});
  EXPECT_TRUE(windowsTitled("确认执行代码").empty());
  EXPECT_EQ(tabCount(), tabs);

  find(title, "TButton", "执行分析").call({"invoke"});
  find("确认执行代码", "TButton", "执行").call({"invoke"});
  EXPECT_EQ(find(title, "TButton", "执行分析").text("-state"), "disabled");
  ASSERT_TRUE(settle([&] { return tabCount() == tabs + 1; }));
  const table::Table result = selectedTab()->ori_owercount_lumoread;
  EXPECT_EQ(column(result, "品种"), (Texts{"乙", "甲"}));
  EXPECT_EQ(column(result, "报告数"), (Texts{"1", "3"}));
  EXPECT_THAT(console.str(), HasSubstr("\n数据分析完成!\n"));
  ASSERT_TRUE(settle([&] { return find(title, "TButton", "执行分析").text("-state") == "normal"; }));

  // Closing removes the files (one line each) and the private folder.
  closeWindow(windowsTitled(title).back());
  EXPECT_TRUE(windowsTitled(title).empty());
  EXPECT_THAT(console.str(), HasSubstr("已删除临时文件: " + folder + "/temp_analyze_data_"));
  EXPECT_THAT(console.str(), HasSubstr("已删除临时文件: " + folder + "/temp_analyze_result_"));
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(CodeWindowTest, ARunWithoutAResultWarnsAndAStopEndsAnEndlessLoop) {
  answerWith("# pd.read_csv(r'DATA') result_df.to_csv\nimport time\nwhile True:\n    time.sleep(0.01)");
  runEntry("大模型辅助数据统计");
  const std::string title = "智能数据分析";
  type(findText(title, 0), "慢");
  request(title, "分析数据需求");
  find(title, "TButton", "执行分析").call({"invoke"});
  find("确认执行代码", "TButton", "执行").call({"invoke"});
  // The workbench keeps serving events while the code runs.
  for (int i = 0; i < 30; ++i) {
    interp.processPendingEvents();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(find(title, "TButton", "停止运行").text("-state"), "normal");
  EXPECT_EQ(find(title, "TButton", "执行分析").text("-state"), "disabled");
  find(title, "TButton", "停止运行").call({"invoke"});
  EXPECT_THAT(console.str(), HasSubstr("已停止运行。"));
  EXPECT_EQ(find(title, "TButton", "执行分析").text("-state"), "normal");
  // The window says so too, beside the stop.
  EXPECT_EQ(find(title, "TLabel", "已停止运行。").text("-text"), "已停止运行。");

  // A run and a request under way together: one stop ends both, and one line says so.
  service.answerSlowly(20s, "```python\nprint(1)\n```");
  const int aborted = service.abortedRequests();
  find(title, "TButton", "执行分析").call({"invoke"});
  find("确认执行代码", "TButton", "执行").call({"invoke"});
  ASSERT_TRUE(settle([&] { return find(title, "TButton", "执行分析").text("-state") == "disabled"; }));
  slowModel(title);
  const std::size_t sent = service.requestCount();
  find(title, "TButton", "分析数据需求").call({"invoke"});
  // The stop is clicked once the request has reached the service, which then sees it aborted.
  ASSERT_TRUE(settle([&] { return service.requestCount() > sent; }, 10s));
  const size_t printed = console.str().size();
  find(title, "TButton", "停止运行").call({"invoke"});
  EXPECT_EQ(find(title, "TLabel", "已停止：模型请求和代码运行").text("-text"), "已停止：模型请求和代码运行");
  EXPECT_EQ(console.str().substr(printed), "已停止：模型请求和代码运行\n");
  EXPECT_EQ(find(title, "TButton", "分析数据需求").text("-state"), "normal");
  EXPECT_EQ(find(title, "TButton", "执行分析").text("-state"), "normal");
  EXPECT_TRUE(settle([&] { return service.abortedRequests() > aborted; }, 5s));
  find(title, "TCombobox", "").call({"set", "本地"});

  // Code that ends its runner: an error box, the workbench goes on; a run without a result warns.
  answerWith("# pd.read_csv(r'DATA') result_df.to_csv\nimport os\nos._exit(1)");
  requestConfirmAndRun(title, "分析数据需求", "执行分析");
  EXPECT_THAT(asked(), Contains(HasSubstr("error 执行错误: 分析执行失败: ")));
  answerWith("# pd.read_csv(r'DATA') result_df.to_csv\nx = 1");
  requestConfirmAndRun(title, "分析数据需求", "执行分析");
  EXPECT_THAT(console.str(), HasSubstr("警告: 结果文件未生成"));
}

TEST_F(CodeWindowTest, ChartsOpenInTheirOwnRunnerAndCloseWithTheirWindow) {
  answerWith("plt.plot([1, 2, 3], [3, 1, 2])\nplt.title('中文标题')\nplt.xlabel('\\u5e74\\u9f84')");
  const std::set<std::string> before = figureApps();
  runEntry("大模型辅助数据可视化");
  const std::string first = windowsTitled("智能数据可视化").back();
  requestConfirmAndRun("智能数据可视化", "分析可视化需求", "执行方案");
  EXPECT_THAT(console.str(), HasSubstr("已自动添加数据读取代码"));
  EXPECT_THAT(console.str(), HasSubstr("方案执行成功！"));
  ASSERT_TRUE(settle([&] { return figuresBesides(before).size() == 1; }, 20s)) << listed(figureApps());
  const std::set<std::string> firstFigures = figuresBesides(before);

  // A second window's figures close with it; the first window's stay open.
  runEntry("大模型辅助数据可视化");
  const std::string second = windowsTitled("智能数据可视化").back();
  ASSERT_NE(first, second);
  requestConfirmAndRun("智能数据可视化", "分析可视化需求", "执行方案");
  std::set<std::string> known = before;
  known.insert(firstFigures.begin(), firstFigures.end());
  ASSERT_TRUE(settle([&] { return figuresBesides(known).size() == 1; }, 20s)) << listed(figureApps());
  const std::set<std::string> secondFigures = figuresBesides(known);
  const auto shown = [&](const std::set<std::string>& figures) {
    const std::set<std::string> now = figureApps();
    return std::count_if(figures.begin(), figures.end(), [&](const std::string& name) { return now.count(name) > 0; });
  };
  const std::string secondFolder = between(console.str().substr(console.str().rfind("临时数据文件已保存到: ")),
                                           "临时数据文件已保存到: ", "/temp_plot_data_");
  ASSERT_TRUE(fs::exists(secondFolder));
  closeWindow(second);
  EXPECT_FALSE(fs::exists(secondFolder));
  ASSERT_TRUE(settle([&] { return shown(secondFigures) == 0; }, 20s)) << listed(figureApps());
  EXPECT_EQ(shown(firstFigures), 1) << listed(firstFigures) << " among " << listed(figureApps());
  closeWindow(first);
  ASSERT_TRUE(settle([&] { return shown(firstFigures) == 0; }, 20s)) << listed(figureApps());
}

void makeDatabase(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(CodeWindowTest, SqlAssistantTurnsARequestIntoRowsAndNeverWrites) {
  const fs::path db = temp / "reports.db";
  makeDatabase(db, "CREATE TABLE table1(报告编码 TEXT, 年龄 INTEGER); INSERT INTO table1 VALUES ('0001', 70), ('0002', 40);");
  std::ofstream(temp / "not.db") << "plain text, not a database at all";
  service.script({200, FakeChatService::answerBody("```sql\nSELECT 报告编码 FROM table1 WHERE 年龄 > 60;\n```"), {}});
  runEntry("大模型辅助数据库操作");
  const std::string title = "SQL智能查询";
  ASSERT_EQ(windowsTitled(title).size(), 1u);

  request(title, "生成 SQL 查询");
  EXPECT_THAT(asked(), Contains("error 错误: 请先选择 tok.xml 文件和数据库！"));

  script->answer(db.string());
  find(title, "TButton", "打开").call({"invoke"});
  EXPECT_THAT(console.str(), HasSubstr("连接成功！表的列名为: 报告编码, 年龄"));
  // A file that is no database keeps the earlier choice, with an error box.
  script->answer((temp / "not.db").string());
  find(title, "TButton", "打开").call({"invoke"});
  EXPECT_THAT(asked(), Contains(HasSubstr("error 错误: 打开数据库失败")));

  type(findText(title, 0), "年龄大于60的报告");
  request(title, "生成 SQL 查询");
  EXPECT_EQ(content(findText(title, 1)), "SELECT 报告编码 FROM table1 WHERE 年龄 > 60;");
  const size_t tabs = tabCount();
  find(title, "TButton", "执行 SQL 查询").call({"invoke"});
  ASSERT_TRUE(settle(queryEnded(title)));
  ASSERT_EQ(tabCount(), tabs + 1);
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "报告编码"), (Texts{"0001"}));

  // A writing statement is refused and the file keeps its rows.
  findText(title, 1).call({"delete", "1.0", "end"});
  type(findText(title, 1), "DROP TABLE table1");
  find(title, "TButton", "执行 SQL 查询").call({"invoke"});
  ASSERT_TRUE(settle(queryEnded(title)));
  EXPECT_THAT(asked(), Contains(HasSubstr("error 错误: SQL查询执行失败：")));
  EXPECT_EQ(tabCount(), tabs + 1);
  findText(title, 1).call({"delete", "1.0", "end"});
  type(findText(title, 1), "SELECT * FROM table1 WHERE 年龄 > 100");
  find(title, "TButton", "执行 SQL 查询").call({"invoke"});
  ASSERT_TRUE(settle(queryEnded(title)));
  ASSERT_EQ(tabCount(), tabs + 2);
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.names(), (Texts{"报告编码", "年龄"}));
}

// A query that never ends by itself runs off the window's thread: the windows stay usable, and
// "停止运行", clicked through the event loop, ends it at once with no tab and no box.
TEST_F(CodeWindowTest, SqlAssistantStopsAnEndlessQuery) {
  const fs::path db = temp / "any.db";
  makeDatabase(db, "CREATE TABLE table1(x INTEGER);");
  runEntry("大模型辅助数据库操作");
  const std::string title = "SQL智能查询";
  script->answer(db.string());
  find(title, "TButton", "打开").call({"invoke"});
  type(findText(title, 1), "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c");
  const ui::Widget stop = find(title, "TButton", "停止运行");
  EXPECT_EQ(stop.text("-state"), "disabled");
  const size_t tabs = tabCount();
  const size_t boxes = asked().size();
  click(find(title, "TButton", "执行 SQL 查询"));
  ASSERT_TRUE(settle([&] { return stop.text("-state") == "normal"; }, 5s));
  // Still running after a while, and the windows still answer.
  settle([] { return false; }, 300ms);
  EXPECT_EQ(find(title, "TButton", "执行 SQL 查询").text("-state"), "disabled");
  type(findText(title, 0), "仍可输入");
  EXPECT_EQ(content(findText(title, 0)), "仍可输入");
  // The window says that the query runs, on a line inside the window's visible area.
  const ui::Widget status = find(title, "Label", "正在执行 SQL 查询…");
  const std::string window = windowsTitled(title).back();
  const auto at = [&](const std::string& what, const std::string& path) {
    return static_cast<int>(interp.call({"winfo", what, path}).toInt());
  };
  EXPECT_EQ(at("viewable", status.path()), 1);
  EXPECT_GE(at("rootx", status.path()), at("rootx", window));
  EXPECT_LE(at("rootx", status.path()) + at("width", status.path()), at("rootx", window) + at("width", window));
  EXPECT_LE(at("rooty", status.path()) + at("height", status.path()), at("rooty", window) + at("height", window));

  const auto stoppedAt = std::chrono::steady_clock::now();
  click(stop);
  ASSERT_TRUE(settle(queryEnded(title), 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 1s);
  EXPECT_EQ(stop.text("-state"), "disabled");
  EXPECT_THAT(console.str(), HasSubstr("已停止运行。"));
  EXPECT_EQ(status.text("-text"), "已停止运行。");  // in the window too, not only on the console
  EXPECT_EQ(tabCount(), tabs);
  EXPECT_EQ(asked().size(), boxes);

  // The window is usable afterwards: a bounded statement runs and opens its tab.
  findText(title, 1).call({"delete", "1.0", "end"});
  type(findText(title, 1), "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 3) SELECT x FROM c");
  click(find(title, "TButton", "执行 SQL 查询"));
  ASSERT_TRUE(settle([&] { return tabCount() == tabs + 1; }, 10s));
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "x"), (Texts{"1", "2", "3"}));
}

// A query and a request under way together: one stop ends both, and one line says so; a query
// that ends by itself while a request waits leaves the request's waiting line in place.
TEST_F(CodeWindowTest, OneStopOfAQueryAndARequestSaysBothOnOneLine) {
  const fs::path db = temp / "any.db";
  makeDatabase(db, "CREATE TABLE table1(x INTEGER);");
  service.answerSlowly(20s, "```sql\nSELECT 1;\n```");
  runEntry("大模型辅助数据库操作");
  const std::string title = "SQL智能查询";
  script->answer(db.string());
  find(title, "TButton", "打开").call({"invoke"});
  slowModel(title);
  type(findText(title, 0), "全部行");
  type(findText(title, 1), "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c");
  const ui::Widget stop = find(title, "TButton", "停止运行");
  const ui::Widget status = find(title, "Label", "");
  const size_t boxes = asked().size();
  click(find(title, "TButton", "执行 SQL 查询"));
  ASSERT_TRUE(settle([&] { return status.text("-text") == "正在执行 SQL 查询…"; }, 5s));
  click(find(title, "TButton", "生成 SQL 查询"));
  ASSERT_TRUE(settle([&] { return status.text("-text").rfind("正在等待模型回答…（", 0) == 0; }, 5s));
  const size_t printed = console.str().size();
  click(stop);
  ASSERT_TRUE(settle(queryEnded(title), 5s));
  EXPECT_EQ(status.text("-text"), "已停止：模型请求和 SQL 查询");
  EXPECT_EQ(console.str().substr(printed), "已停止：模型请求和 SQL 查询\n");
  EXPECT_EQ(stop.text("-state"), "disabled");
  EXPECT_EQ(find(title, "TButton", "生成 SQL 查询").text("-state"), "normal");
  EXPECT_EQ(asked().size(), boxes);

  // A short query ends while a request waits: the waiting line stays, the query's end says nothing.
  findText(title, 1).call({"delete", "1.0", "end"});
  type(findText(title, 1), "SELECT x FROM table1");
  click(find(title, "TButton", "生成 SQL 查询"));
  ASSERT_TRUE(settle([&] { return status.text("-text").rfind("正在等待模型回答…（", 0) == 0; }, 5s));
  const size_t tabs = tabCount();
  click(find(title, "TButton", "执行 SQL 查询"));
  ASSERT_TRUE(settle([&] { return tabCount() == tabs + 1; }, 10s));
  EXPECT_EQ(status.text("-text").rfind("正在等待模型回答…（", 0), 0u) << status.text("-text");
  click(stop);
  ASSERT_TRUE(settle([&] { return status.text("-text") == ui::kWaitStoppedText; }, 5s));
}

// A model that takes its time: each code assistant stays live while its request waits, and
// "停止运行" ends the request at once, leaving the window as before the request.
TEST_F(CodeWindowTest, ACodeRequestWaitsOnAWorkerAndTheStopEndsItAtOnce) {
  service.answerSlowly(20s, "```python\nprint(1)\n```");
  std::ofstream(temp / "tok.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data><model name=\"慢\"><url>"
                                  << service.slowUrl() << "</url><model>slow</model><api_key>sk-1</api_key></model></data>";
  for (const auto& [entry, title, button] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"大模型辅助数据可视化", "智能数据可视化", "分析可视化需求"}, {"大模型辅助数据统计", "智能数据分析", "分析数据需求"}}) {
    SCOPED_TRACE(title);
    runEntry(entry);
    type(findText(title, 0), "按品种统计");
    const size_t boxes = asked().size();
    const std::string printed = console.str();
    veltora::testing::expectLiveWaitAndStop(
        interp, {find(title, "TButton", button), find(title, "TButton", "停止运行"), find(title, "TLabel", ""), findText(title, 0)},
        service);
    EXPECT_EQ(find(title, "TButton", "停止运行").text("-state"), "disabled");
    EXPECT_EQ(content(findText(title, 1)), "");
    EXPECT_EQ(asked().size(), boxes);
    EXPECT_THAT(console.str().substr(printed.size()), Not(HasSubstr("收到响应")));
    closeWindow(windowsTitled(title).back());
  }
}

TEST_F(CodeWindowTest, AnSqlRequestWaitsOnAWorkerAndTheStopEndsItAtOnce) {
  const fs::path db = temp / "reports.db";
  makeDatabase(db, "CREATE TABLE table1(报告编码 TEXT, 年龄 INTEGER);");
  service.answerSlowly(20s, "```sql\nSELECT 1;\n```");
  std::ofstream(temp / "tok.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data><model name=\"慢\"><url>"
                                  << service.slowUrl() << "</url><model>slow</model><api_key>sk-1</api_key></model></data>";
  runEntry("大模型辅助数据库操作");
  const std::string title = "SQL智能查询";
  script->answer(db.string());
  find(title, "TButton", "打开").call({"invoke"});
  type(findText(title, 0), "年龄大于60的报告");
  type(findText(title, 1), "SELECT 报告编码 FROM table1");
  const size_t boxes = asked().size();
  veltora::testing::expectLiveWaitAndStop(
      interp, {find(title, "TButton", "生成 SQL 查询"), find(title, "TButton", "停止运行"), find(title, "Label", ""), findText(title, 0)},
      service);
  EXPECT_EQ(find(title, "TButton", "停止运行").text("-state"), "disabled");
  EXPECT_EQ(content(findText(title, 1)), "SELECT 报告编码 FROM table1");
  EXPECT_EQ(asked().size(), boxes);
  EXPECT_THAT(console.str(), Not(HasSubstr("返回结果：")));
}

}  // namespace code_window_test
}  // namespace veltora::workbench
