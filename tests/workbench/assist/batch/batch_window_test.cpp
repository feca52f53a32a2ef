#include "workbench/assist/batch/batch_window.h"

// GCC 12 reports a false "maybe uninitialized" inside std::variant when a scripted answer is queued.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/ui/waiting.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/model_wait_check.h"
#include "tests/support/pointer.h"
#include "tests/support/shown_box.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/assist/batch/reference_examples.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {
namespace batch_window_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;
using veltora::testing::TempFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class NoPause : public Sleeper {
 public:
  bool sleepFor(std::chrono::milliseconds, const platform::HttpCancel* cancel) override {
    return !(cancel && cancel->cancelled());
  }
};

bool consoleHasText(const std::ostringstream& console, const std::string& text) {
  return console.str().find(text) != std::string::npos;
}

class BatchWindowTest : public workbench::ToolWindowTest {
 protected:
  BatchWindowTest() {
    state.csdir = temp.path();
    writeDefaultTok(temp / "tok.xml", TokDefault::Batch);
    addModel("本地", service.url(), "local", "sk-window-secret");
    options.sleeper = &noPause;
    table::Table df;
    std::vector<std::string> texts;
    for (int r = 1; r <= 45; ++r) texts.push_back("事件" + std::to_string(r));
    df.append("描述", table::Column::texts(texts));
    df.setRowLabels(table::Column::int64s(std::vector<int64_t>(45, 7)));
    table = df;
    // The workspace's main window exists once a first tab is open.
    workspace.PROGRAM_display_df_in_treeview(table);
  }
  bool settle(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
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
      if (interp.call({"winfo", "class", child}).str() == "Toplevel" && interp.call({"wm", "title", child}).str() == title) {
        found.push_back(child);
      }
    }
    return found;
  }
  void start(const BatchWindow& window, const std::string& column) {
    selectRows(window.columns, {column});
    window.processButton.call({"invoke"});
  }
  bool disabled(const ui::Widget& button) { return button.text("-state") == "disabled"; }
  // Adds a model entry to the work folder's tok.xml.
  void addModel(const std::string& name, const std::string& url, const std::string& model, const std::string& key) {
    updateTok(temp / "tok.xml", TokDefault::Batch, [&](platform::XmlElement root) {
      platform::XmlElement entry = root.appendChild("model");
      entry.setAttribute("name", name);
      entry.appendChild("url").setText(url);
      entry.appendChild("model").setText(model);
      entry.appendChild("api_key").setText(key);
    });
  }

  TempFolder temp;
  FakeChatService service;
  NoPause noPause;
  BatchWindowOptions options;
  table::Table table;
};

TEST_F(BatchWindowTest, ARowRunFillsItsResultsInANewTabInBothModes) {
  const BatchWindow window = LLM_Send_Row(workspace, table, options);
  EXPECT_EQ(window.window.title(), "通用AI数据处理工具 V1.1-逐行模式");
  EXPECT_EQ(window.key(), "nokey");
  EXPECT_EQ(window.columns.values(window.columns.items().at(0)).at(0), "index");
  EXPECT_EQ(window.prompt.call({"get", "1.0", "end-1c"}).str(), "你是一个专业的助手，负责对数据进行规整。请根据输入数据生成结构化结果。");
  window.chooseModel("本地");
  EXPECT_EQ(window.key(), "sk-window-secret");
  window.waitTime.set("0");
  for (const std::string mode : {"不并发", "并发"}) {
    window.chooseMode(mode);
    EXPECT_EQ(interp.call({"winfo", "manager", window.waitRow.path()}).str(), mode == "并发" ? "" : "pack");
    const std::size_t tabs = tabCount();
    start(window, "描述");
    EXPECT_TRUE(disabled(window.processButton));
    EXPECT_FALSE(disabled(window.stopButton));
    ASSERT_TRUE(settle([&] { return tabCount() == tabs + 1 && !disabled(window.processButton); })) << mode;
    const table::Table result = selectedTab()->ori_owercount_lumoread;
    EXPECT_EQ(result.names(), (std::vector<std::string>{"index", "描述", "数据链接代码", "分析结果"}));
    EXPECT_EQ(column(result, "分析结果").at(44), "结果45");
    EXPECT_EQ(column(result, "index").at(0), "7");
    EXPECT_EQ(window.progress.value(), 45.0);
    EXPECT_TRUE(disabled(window.stopButton));
  }
  EXPECT_EQ(service.requests().size(), 6u);
  EXPECT_THAT(console.str(), HasSubstr("当前工作模式为：并发"));
  EXPECT_THAT(console.str(), Not(HasSubstr("sk-window-secret")));
  // The prompt was stored when the runs started.
  EXPECT_THAT(loadPromptMemory(temp / "tok.xml").history, ElementsAre("你是一个专业的助手，负责对数据进行规整。请根据输入数据生成结构化结果。"));
  EXPECT_EQ(asked(), Texts{});
}

// The window keeps its size where its content fits and grows to it where it does not: no field is
// squeezed below the room it asks for.
TEST_F(BatchWindowTest, EveryFieldOfTheRowWindowGetsItsRoom) {
  const BatchWindow window = LLM_Send_Row(workspace, table, options);
  interp.call({"update"});
  const auto asked = [&](const ui::Widget& widget) {
    return std::pair{interp.call({"winfo", "reqwidth", widget.path()}).toInt(),
                     interp.call({"winfo", "reqheight", widget.path()}).toInt()};
  };
  // The size the window grows to reaches it through the window manager, which a busy machine may
  // take a moment over.
  settle([&] { return asked(window.window).second <= window.window.height(); });
  EXPECT_GE(window.window.width(), 800);
  EXPECT_GE(window.window.height(), 660);
  for (const ui::Widget& field : {ui::Widget(window.batchSize), ui::Widget(window.waitTime), window.modeButton,
                                  window.modelButton, window.processButton, window.stopButton}) {
    EXPECT_GE(field.height(), asked(field).second) << field.path();
  }
  EXPECT_LE(asked(window.window).second, window.window.height());
}

TEST_F(BatchWindowTest, AStoppedRowRunShowsTheRowsAnsweredSoFar) {
  // Long enough that the stop lands while the second batch is still waiting for its answer, also
  // when the machine is busy.
  service.setLatency(1500ms);
  const BatchWindow window = LLM_Send_Row(workspace, table, options);
  window.chooseModel("本地");
  window.waitTime.set("0");
  const std::size_t tabs = tabCount();
  start(window, "描述");
  ASSERT_TRUE(service.server().waitForRequests(2, 10s));
  ASSERT_TRUE(settle([&] { return consoleHasText(console, "批次 1-20 API 返回结果"); }));
  window.stopButton.call({"invoke"});
  ASSERT_TRUE(settle([&] { return tabCount() == tabs + 1 && !disabled(window.processButton); }));
  const Texts results = column(selectedTab()->ori_owercount_lumoread, "分析结果");
  EXPECT_EQ(results.at(0), "结果1");
  EXPECT_EQ(results.at(44), "nan");
  EXPECT_THAT(console.str(), HasSubstr("已停止处理。"));
  EXPECT_LT(service.requests().size(), 3u);
  // The window says how far the run got in one line below the bar, whole inside the window: the
  // stop's "已停止。" becomes the stopped run's line, and no other label beside it says more.
  EXPECT_THAT(console.str(), HasSubstr("已停止：已处理 20 / 45 行"));
  EXPECT_EQ(window.waitingLine.text("-text"), "已停止：已处理 20 / 45 行");
  EXPECT_EQ(window.statusLine.path(), window.waitingLine.path());
  interp.call({"update"});
  const auto at = [&](const char* what, const ui::Widget& widget) {
    return interp.call({"winfo", what, widget.path()}).toInt();
  };
  const ui::Widget line = window.waitingLine;
  EXPECT_EQ(at("viewable", line), 1);
  EXPECT_GE(at("width", line), at("reqwidth", line));
  EXPECT_LE(at("rootx", line) + at("width", line), at("rootx", window.window) + at("width", window.window));
  EXPECT_LE(at("rooty", line) + at("height", line), at("rooty", window.window) + at("height", window.window));
  const std::string row = interp.call({"winfo", "parent", line.path()}).str();
  for (const std::string& sibling : interp.call({"winfo", "children", row}).strings()) {
    if (sibling != line.path()) {
      EXPECT_EQ(interp.call({sibling, "cget", "-text"}).str(), "") << sibling;
    }
  }
  // A new run no longer says the stop; one that goes through leaves the line empty.
  service.setLatency(0ms);
  window.processButton.call({"invoke"});
  EXPECT_THAT(window.waitingLine.text("-text"), Not(HasSubstr("已停止")));
  ASSERT_TRUE(settle([&] { return tabCount() == tabs + 2 && !disabled(window.processButton); }));
  EXPECT_EQ(window.waitingLine.text("-text"), "");
}

TEST_F(BatchWindowTest, AWindowClosedDuringARunStillGetsItsTabAndEmptyBatchesAreReported) {
  service.script({200, FakeChatService::answerBody("no json here"), 200ms});
  const BatchWindow window = LLM_Send_Row(workspace, table, options);
  window.chooseModel("本地");
  window.waitTime.set("0");
  const std::size_t tabs = tabCount();
  start(window, "描述");
  window.window.destroy();
  ASSERT_TRUE(settle([&] { return tabCount() == tabs + 1 && script->asked().size() == 1; }));
  EXPECT_THAT(asked(), ElementsAre("warning 警告: 共 3 个批次，其中 1 个批次未获得有效结果，相应行的分析结果为空。"
                                   "第一个未获得结果的批次 1-20：模型的回答里没有 ```json 代码块"));
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "分析结果").at(20), "结果21");
}

// The user clicks the main window while a row run goes on; the run ends with its result in a new
// tab, which raises the main window, and with the warning about its batches without results: a
// real box, standing over the main window that shows the result, above every window there.
TEST_F(BatchWindowTest, TheRunsWarningStandsOverTheResultAfterAClickOnTheMainWindow) {
  const auto tk = ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
  for (int batch = 0; batch < 3; ++batch) service.script({200, FakeChatService::answerBody("no json here"), 300ms});
  const BatchWindow window = LLM_Send_Row(workspace, table, options);
  window.chooseModel("本地");
  window.waitTime.set("0");
  ASSERT_TRUE(settle([&] { return interp.call({"winfo", "viewable", window.window.path()}).toBool(); }));
  const std::size_t tabs = tabCount();
  start(window, "描述");
  ASSERT_TRUE(testing::clickThroughDisplay(interp, workspace.notebook_main()));
  const auto box = testing::watchNextBox(interp, 20s);
  ASSERT_TRUE(settle([&] { return box->shown; }));
  ui::installDialogs(tk);
  EXPECT_EQ(tabCount(), tabs + 1);
  EXPECT_EQ(box->title, "警告");
  EXPECT_THAT(box->message, HasSubstr("共 3 个批次，其中 3 个批次未获得有效结果"));
  EXPECT_EQ(testing::boxPlacementProblems(interp, *box, "."), Texts{});
  EXPECT_TRUE(box->topmost);
}

TEST_F(BatchWindowTest, AWholeTableRunOpensTheAnswerInTheRecordViewer) {
  service.script({200, FakeChatService::answerBody("整表分析结果"), {}});
  const BatchWindow window = LLM_Send_Form(workspace, table, options);
  EXPECT_EQ(window.window.title(), "通用AI数据处理工具 V1.1-整表模式");
  EXPECT_EQ(window.key(), "未载入");
  window.processButton.call({"invoke"});
  EXPECT_THAT(asked(), ElementsAre("warning 警告: 请先选择列"));
  window.chooseModel("本地");
  start(window, "描述");
  ASSERT_TRUE(settle([&] { return windowsTitled("查看内容").size() == 1 && !disabled(window.processButton); }));
  const auto body = nlohmann::json::parse(service.requests().at(0).body);
  EXPECT_THAT(body["messages"][1]["content"].get<std::string>(), HasSubstr("以下是需要分析的数据表：\n数据链接代码   描述\n    R8  事件1\n"));
  EXPECT_TRUE(consoleHasText(console, "调用模型： 本地"));

  // A failing service: the error box and the console line, the button enabled again.
  service.script({401, "bad key", {}});
  window.processButton.call({"invoke"});
  ASSERT_TRUE(settle([&] { return script->asked().size() == 2 && !disabled(window.processButton); }));
  EXPECT_EQ(asked().back(), "error 错误: 处理数据时出错: API 调用过程中发生错误: API 调用失败: 服务器回答状态 401（未通过身份验证，密钥可能不对），回答内容：“bad key”");

  // Answers without usable content, and a refusal of megabytes: Chinese, and a box of a few lines.
  const std::pair<ChatReply, std::string> failures[] = {
      {{200, R"({"choices":[]})", {}}, "处理数据时出错: 模型服务的回答里没有任何选项"},
      {{200, R"({"choices":[{"message":{"role":"assistant"}}]})", {}}, "处理数据时出错: 模型服务的回答的第一个选项里没有回答内容"},
      {{500, std::string(2'000'000, 'x'), {}},
       "处理数据时出错: API 调用过程中发生错误: API 调用失败: 服务器回答状态 500（服务器内部错误），回答内容：“" + std::string(300, 'x') + "…（共 2,000,000 字节）”"},
  };
  for (const auto& [reply, text] : failures) {
    const std::size_t boxes = script->asked().size();
    service.script(reply);
    window.processButton.call({"invoke"});
    ASSERT_TRUE(settle([&] { return script->asked().size() == boxes + 1 && !disabled(window.processButton); }));
    EXPECT_EQ(asked().back(), "error 错误: " + text);
  }
}

// A model that takes its time: while a row run's batch waits, the line below the bar counts its
// seconds, in both modes (concurrently, the batch that has waited longest), the window stays live,
// and "停止处理" ends the request at once; the run then gives its button back.
TEST_F(BatchWindowTest, ARowRunShowsItsWaitBelowTheBarAndItsStopEndsTheRequest) {
  service.answerSlowly(20s, "```json\n{}\n```");
  addModel("慢", service.slowUrl(), "slow", "sk-1");
  const BatchWindow window = LLM_Send_Row(workspace, table, options);
  window.chooseModel("慢");
  window.waitTime.set("0");
  selectRows(window.columns, {"描述"});
  // The size the window grows to reaches it through the window manager, which a busy machine may
  // take a moment over: the stop is where the user clicks once it has.
  interp.call({"update"});
  settle([&] {
    return interp.call({"winfo", "reqwidth", window.window.path()}).toInt() <= window.window.width() &&
           interp.call({"winfo", "reqheight", window.window.path()}).toInt() <= window.window.height();
  });
  for (const std::string mode : {"不并发", "并发"}) {
    SCOPED_TRACE(mode);
    window.chooseMode(mode);
    window.batchSize.set(mode == "并发" ? "5" : "20");
    veltora::testing::expectLiveWaitAndStop(interp, {window.processButton, window.stopButton, window.waitingLine, window.prompt},
                                            service);
    ASSERT_TRUE(settle([&] { return !disabled(window.processButton); }));
    // Stopped in its first requests: no batch was answered.
    EXPECT_EQ(window.waitingLine.text("-text"), "已停止：已处理 0 / 45 行");
  }
}

// A model that takes its time: the whole-table window stays live while its request waits, and
// "停止" beside "处理数据" ends the request at once; no viewer opens and no box is shown.
TEST_F(BatchWindowTest, AWholeTableRequestWaitsOnAWorkerAndItsStopEndsItAtOnce) {
  service.answerSlowly(20s, "整表分析结果");
  addModel("慢", service.slowUrl(), "slow", "sk-1");
  const BatchWindow window = LLM_Send_Form(workspace, table, options);
  window.chooseModel("慢");
  selectRows(window.columns, {"描述"});
  EXPECT_EQ(window.stopButton.text("-text"), "停止");
  EXPECT_EQ(window.stopButton.text("-state"), "disabled");
  veltora::testing::expectLiveWaitAndStop(interp, {window.processButton, window.stopButton, window.statusLine, window.prompt},
                                          service);
  EXPECT_EQ(window.stopButton.text("-state"), "disabled");
  EXPECT_TRUE(windowsTitled("查看内容").empty());
  EXPECT_EQ(asked(), Texts{});

  // Closing the window does not stop the request: its answer still opens the record viewer.
  service.answerSlowly(300ms, "整表分析结果");
  window.processButton.call({"invoke"});
  EXPECT_EQ(window.processButton.text("-state"), "disabled");
  window.window.destroy();
  ASSERT_TRUE(settle([&] { return windowsTitled("查看内容").size() == 1; }));
  EXPECT_EQ(service.abortedRequests(), 1);
  EXPECT_EQ(asked(), Texts{});
}

TEST_F(BatchWindowTest, ReferenceExamplesAreEditedInTheirOwnFile) {
  const BatchWindow window = LLM_Send_Form(workspace, table, options);
  window.referenceButton.call({"invoke"});
  const ui::Toplevel manager = window.referenceWindow();
  ASSERT_TRUE(manager.valid());
  EXPECT_EQ(manager.title(), "参考实例");
  window.referenceButton.call({"invoke"});  // raises the same manager
  EXPECT_EQ(windowsTitled("参考实例").size(), 0u);  // it belongs to the processing window
  EXPECT_EQ(platform::readFile(temp / "ai_cankao2.xml"), "<?xml version='1.0' encoding='utf-8'?>\n<examples />");
  EXPECT_EQ(window.referenceWindow().path(), manager.path());
}

// A model list cut off in its middle, or a models.cfg beside it that cannot be read: neither window
// is built (the failure reaches the entry, whose box stands over the window that asked), and both
// files keep their bytes.
TEST_F(BatchWindowTest, AnUnreadableModelFileOrSettingsFileOpensNoWindow) {
  const std::string cut = "<data><model name=\"DeepSeek\"><url>u</url></mod";
  const std::string settings = "kimi_url=http://\xC4\xE3/k\n";
  struct Case {
    std::string tok, cfg, cause;
  };
  const Case cases[] = {
      {cut, "", "读取 XML 文档 " + (temp / "tok.xml").string() + " 失败：不是有效的 XML（第 1 行第 "},
      {"", settings, "模型服务设置无法读取，修好之前不发出模型请求：读取设置文件 " + (temp / "models.cfg").string()},
      {defaultTokText(TokDefault::Batch), settings, "模型服务设置无法读取，修好之前不发出模型请求："},
  };
  for (const Case& c : cases) {
    fs::remove(temp / "tok.xml");
    fs::remove(temp / "models.cfg");
    if (!c.tok.empty()) platform::writeFileAtomically(temp / "tok.xml", c.tok);
    if (!c.cfg.empty()) platform::writeFileAtomically(temp / "models.cfg", c.cfg);
    for (const auto open : {&LLM_Send_Row, &LLM_Send_Form}) {
      const std::size_t windows = interp.call({"winfo", "children", "."}).elements().size();
      try {
        open(workspace, table, options);
        ADD_FAILURE() << "a window opened";
      } catch (const Error& failure) {
        EXPECT_THAT(failure.what(), ::testing::StartsWith(c.cause));
      }
      EXPECT_EQ(interp.call({"winfo", "children", "."}).elements().size(), windows);
      EXPECT_EQ(fs::exists(temp / "tok.xml"), !c.tok.empty());
      if (!c.tok.empty()) {
        EXPECT_EQ(platform::readFile(temp / "tok.xml"), c.tok);
      }
      if (!c.cfg.empty()) {
        EXPECT_EQ(platform::readFile(temp / "models.cfg"), c.cfg);
      }
    }
  }
  EXPECT_TRUE(asked().empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(BatchWindowTest, TheWholeTableWindowStoresTypingButAddsToTheHistoryOnlyWhenARunStarts) {
  const BatchWindow window = LLM_Send_Form(workspace, table, options);
  interp.processPendingEvents();
  window.prompt.call({"insert", "end", "，再加一句"});
  interp.processPendingEvents();
  const std::string typed = "你是一个专业的助手，负责对数据进行规整。请根据输入数据生成结构化结果。，再加一句";
  EXPECT_EQ(loadPromptMemory(temp / "tok.xml").prompt, typed);
  EXPECT_EQ(loadPromptMemory(temp / "tok.xml").history.size(), 1u);
  window.chooseModel("本地");
  start(window, "描述");
  ASSERT_TRUE(settle([&] { return windowsTitled("查看内容").size() == 1 && !disabled(window.processButton); }));
  EXPECT_EQ(loadPromptMemory(temp / "tok.xml").history.back(), typed);
  EXPECT_EQ(window.history.call({"get", 0}).str(), typed);
}

TEST_F(BatchWindowTest, ExamplesAreAddedEditedRemovedAndCopiedIntoThePrompt) {
  const BatchWindow window = LLM_Send_Row(workspace, table, options);
  window.referenceButton.call({"invoke"});
  const ui::Toplevel manager = window.referenceWindow();
  const ui::Treeview tree(manager.children().at(0));
  const auto dialogs = [&] {
    std::vector<ui::Toplevel> found;
    for (const ui::Widget& child : manager.children()) {
      if (child.widgetClass() == "Toplevel") found.emplace_back(child);
    }
    return found;
  };
  const auto fill = [&](const ui::Toplevel& dialog, const std::string& title, const std::string& content) {
    ui::Entry entry;
    ui::Widget text, save;
    for (const ui::Widget& child : dialog.children()) {
      if (child.widgetClass() == "TEntry") entry = ui::Entry(child);
      if (child.widgetClass() == "Frame") text = child.children().at(0);
      if (child.widgetClass() == "TButton") save = child;
    }
    entry.set(title);
    text.call({"delete", "1.0", "end"});
    text.call({"insert", "1.0", content});
    save.call({"invoke"});
  };
  const std::vector<std::string> titles = {"一", "二", "三"};
  for (const std::string& title : titles) {
    ui::Menu menu = window.referenceMenu("");
    ASSERT_EQ(menu.entryCount(), 1);
    menu.invoke(0);
    fill(dialogs().back(), "  " + title + "\n", " 内容" + title + "\n第二行 ");
  }
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(loadReferenceExamples(temp / "ai_cankao.xml").size(), 3u);
  EXPECT_EQ(loadReferenceExamples(temp / "ai_cankao.xml")[2], (ReferenceExample{"三", "内容三\n第二行"}));

  // Two edit dialogs at once: each saves its own example.
  const std::vector<std::string> rows = tree.items();
  window.referenceMenu(rows[1]).invoke(1);
  window.referenceMenu(rows[2]).invoke(1);
  ASSERT_EQ(dialogs().size(), 2u);
  const ui::Toplevel first = dialogs()[0], second = dialogs()[1];
  fill(second, "", "x");
  EXPECT_EQ(asked().back(), "warning 警告: 标题和内容不能为空");
  fill(second, "三改", "c3");
  fill(first, "二改", "c2");
  window.referenceMenu(rows[0]).invoke(2);
  const std::vector<ReferenceExample> stored = loadReferenceExamples(temp / "ai_cankao.xml");
  EXPECT_EQ(stored, (std::vector<ReferenceExample>{{"二改", "c2"}, {"三改", "c3"}}));
  EXPECT_FALSE(fs::exists(temp / "ai_cankao2.xml"));

  tree.select({tree.items().at(1)});
  interp.call({"uplevel", "#0", interp.call({"bind", tree.path(), "<Double-1>"})});
  EXPECT_EQ(window.prompt.call({"get", "1.0", "end-1c"}).str(), "c3");
}

}  // namespace batch_window_test
}  // namespace veltora::assist
