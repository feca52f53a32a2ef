/*
 * Drives the normaliser window through its buttons and dialogs and checks a run from the press to
 * the classified table. A fake chat service answers both kinds of request: one without report
 * codes gets `termAnswer`, the others get term 1 for each code found. A test opens the window,
 * presses a button and calls `settle` until the next stage appears, in the order term dialog,
 * column dialog, batches. A model of the fake service must be chosen before the press, as another
 * one is preselected. Message boxes are read back from `asked()`, printed lines from `console`.
 */
#include "workbench/assist/normaliser/normaliser_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <thread>

#include "core/ui/waiting.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/model_wait_check.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/assist/models/tok_file.h"

// GCC 12 reports a false "maybe uninitialized" inside std::variant when a scripted answer is queued.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace veltora::assist::normaliser {
namespace normaliser_window_test {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using veltora::testing::FakeChatService;
using veltora::testing::TempFolder;
using namespace std::chrono_literals;

// Takes no time, but still reports a cancelled run with false, so a stop is noticed at a pause;
// without a cancel object it answers true.
class NoPause : public Sleeper {
 public:
  bool sleepFor(std::chrono::milliseconds, const platform::HttpCancel* cancel) override {
    return !(cancel && cancel->cancelled());
  }
};

// Given as the model's answer to the term request. The batch replies pick number 1 from each list,
// so an unedited run yields 报警, 无 and 管路.
const std::string kTerms =
    R"({"故障表现术语": ["报警", "其他"], "伤害表现术语": ["无", "其他"], "故障部位术语": ["管路", "其他"]})";

class NormaliserWindowTest : public workbench::ToolWindowTest {
 protected:
  NormaliserWindowTest() {
    state.csdir = temp.path();
    writeDefaultTok(temp / "tok.xml", TokDefault::Batch);
    addModel("本地", service.url(), "local");
    // The term request carries no report codes; it gets `termAnswer` (set before a run starts).
    service.setDefault([this](const std::string& user) {
      // Judged by the prompt's text alone. `termAnswer` is read at the time of the request, so a
      // test may change it after the fixture is built.
      if (user.find("编码: ") == std::string::npos) {
        return veltora::testing::ChatReply{200, FakeChatService::answerBody(termAnswer)};
      }
      json items = json::array();
      // Only report lines match: the sample items in the prompt have a quote between 编码 and the
      // colon. The code runs to the end of its line and goes back letter for letter, as the run
      // matches rows by it.
      for (std::size_t at = user.find("编码: "); at != std::string::npos; at = user.find("编码: ", at + 1)) {
        const std::size_t start = at + std::string("编码: ").size();
        items.push_back({{"编码", user.substr(start, user.find('\n', start) - start)}, {"故障", 1}, {"伤害", 1}, {"部位", 1}});
      }
      return veltora::testing::ChatReply{200, FakeChatService::answerBody(json{{"结果", items}}.dump())};
    });
    options.sleeper = &noPause;
    table::Table df;
    // Whole numbers, not texts: they are sent as '11', and the text in the answer must still find
    // its row.
    df.append("报告编码", table::Column::int64s({11, 12, 13}));
    df.append("产品名称", table::Column::texts({"输液泵", "输液泵", "输液泵"}));
    df.append("器械故障表现", table::Column::texts({"报警", "报警", "漏液"}));
    df.append("伤害表现", table::Column::texts({"无", "无", "红肿"}));
    df.append("备注", table::Column::texts({"a", "b", "c"}));
    df.append("level_0", table::Column::int64s({0, 1, 2}));  // left by an earlier index reset
    reports = df;
    workspace.PROGRAM_display_df_in_treeview(reports);
  }
  // Alternates between handling window events and a sleep of 10 ms, since dialogs can open only
  // while events are handled. Gives up with false after 20 seconds; the tests assert the result,
  // because going on would use a dialog that is not there. One more pass of events follows
  // success.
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
  // Adds a model entry (key "k") to the work folder's tok.xml.
  void addModel(const std::string& name, const std::string& url, const std::string& model) {
    updateTok(temp / "tok.xml", TokDefault::Batch, [&](platform::XmlElement root) {
      platform::XmlElement entry = root.appendChild("model");
      entry.setAttribute("name", name);
      entry.appendChild("url").setText(url);
      entry.appendChild("model").setText(model);
      entry.appendChild("api_key").setText("k");
    });
  }
  // Starts a run of `batch` reports a batch without pauses and confirms the proposed term sets;
  // true once the column dialog is open.
  bool startUpToTheColumns(NormaliserWindow& window, const std::string& batch) {
    // The model is not set here, so the caller has to choose it first. The interval 0 removes the
    // wait between batches.
    window.batchSize.set(batch);
    window.waitTime.set("0");
    window.buttons.at("开始处理").call({"invoke"});
    if (!settle([&] { return window.termDialog().has_value(); })) return false;
    window.termDialog()->confirm.call({"invoke"});
    return settle([&] { return window.columnDialog().has_value(); });
  }
  static void setText(const ui::ScrolledText& box, const std::string& content) {
    box.text.call({"delete", "1.0", "end"});
    box.text.call({"insert", "1.0", content});
  }
  static Texts marks(const ui::Treeview& tree) {
    Texts out;
    for (const std::string& item : tree.items()) out.push_back(tree.values(item).at(0) + tree.values(item).at(1));
    return out;
  }
  std::string userMessage(std::size_t request) {
    // The user's message is the last one, with or without a system message before it. Request 0
    // asks for the terms, so the first batch is request 1.
    return json::parse(service.requests().at(request).body)["messages"].back()["content"].get<std::string>();
  }

  TempFolder temp;
  FakeChatService service;
  NoPause noPause;
  NormaliserOptions options;
  table::Table reports;
  std::string termAnswer = kTerms;
};

TEST_F(NormaliserWindowTest, ARunThroughBothDialogsFillsTheColumns) {
  std::optional<NormaliserWindow> window = LLM_qixie(workspace, reports, options);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->window.title(), "医疗器械不良事件报告智能规整系统 V1.70");
  EXPECT_EQ(window->model.get(), "DeepSeek");
  window->model.set("本地");
  // Three rows in batches of 2 make two batches; with the term request that gives the three
  // requests counted at the end.
  window->batchSize.set("2");
  window->waitTime.set("0");
  window->buttons.at("开始处理").call({"invoke"});
  EXPECT_TRUE(window->running());
  EXPECT_EQ(window->buttons.at("开始处理").cget("-state").str(), "disabled");
  ASSERT_TRUE(settle([&] { return window->termDialog().has_value(); }));

  // The term dialog opens 1200×750 with its button inside it: the three areas take the width the
  // button leaves them.
  TermDialog terms = *window->termDialog();
  // Tk lays widgets out while handling events; without this update the widths measured below might
  // not be the final ones.
  interp.call({"update"});
  EXPECT_EQ(terms.window.width(), 1200);
  const auto right = [&](const ui::Widget& widget) {
    return interp.call({"winfo", "rootx", widget.path()}).toInt() - interp.call({"winfo", "rootx", terms.window.path()}).toInt() +
           widget.width();
  };
  EXPECT_LE(right(terms.confirm), 1200);
  EXPECT_LE(right(terms.part.frame), 1200);
  EXPECT_GT(terms.fault.frame.width(), 2 * terms.harm.frame.width());
  // The term dialog refuses the reserved ";" and accepts the full-width one.
  EXPECT_EQ(terms.fault.content(), "报警\n其他");
  setText(terms.fault, "报警;漏液\n其他");
  terms.confirm.call({"invoke"});
  // ';' joins several terms within one cell, so a term holding it could not be told from two. A
  // refusal leaves the dialog open for correction.
  EXPECT_THAT(asked(), Contains(HasSubstr("提示: 英文的分号(;)为系统保留符号")));
  EXPECT_TRUE(terms.window.exists());
  setText(terms.fault, "  报警；漏液 \n\n其他");
  // Outer blanks and the empty line are dropped on confirming: the first term becomes '报警；漏液', the
  // text found in each row of the result.
  terms.confirm.call({"invoke"});
  EXPECT_FALSE(terms.window.exists());

  // The column dialog: "#1" toggles one row, "反选" inverts each row.
  ASSERT_TRUE(settle([&] { return window->columnDialog().has_value(); }));
  ColumnDialog columns = *window->columnDialog();
  // Listed from the run's table: no "level_0", no "index".
  EXPECT_EQ(marks(columns.tree), (Texts{"☑产品名称", "☑器械故障表现", "☑伤害表现", "☐备注"}));
  interp.call({"update"});
  EXPECT_EQ(columns.window.title(), "选择发送给API的列");
  EXPECT_EQ(interp.call({"wm", "transient", columns.window.path()}).str(), window->window.path());
  const int screenWidth = static_cast<int>(interp.call({"winfo", "screenwidth", "."}).toInt());
  const int screenHeight = static_cast<int>(interp.call({"winfo", "screenheight", "."}).toInt());
  EXPECT_EQ(columns.window.geometry(), ui::centredGeometry(screenWidth, screenHeight, 500, 700, ui::Rounding::Down));
  // Tk returns the layout options as one flat list of names and values; they are paired up here
  // for lookup by name.
  const auto info = [&](const std::string& manager, const std::string& widget) {
    std::map<std::string, std::string> out;
    const std::vector<ui::Obj> pairs = interp.call({manager, "info", widget}).elements();
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) out[pairs[i].str()] = pairs[i + 1].str();
    return out;
  };
  // The frames are reached by climbing from the tree to its parents, so the checks also fix how
  // the widgets are nested.
  const std::string listFrame = interp.call({"winfo", "parent", columns.tree.path()}).str();
  const std::string mainFrame = interp.call({"winfo", "parent", listFrame}).str();
  EXPECT_EQ(interp.call({"winfo", "parent", mainFrame}).str(), columns.window.path());
  const auto main = info("pack", mainFrame);
  EXPECT_EQ(main.at("-fill"), "both");
  EXPECT_EQ(main.at("-expand"), "1");
  EXPECT_EQ(main.at("-padx"), "10");
  EXPECT_EQ(main.at("-pady"), "10");
  const std::vector<ui::Obj> packed = interp.call({"pack", "slaves", mainFrame}).elements();
  ASSERT_EQ(packed.size(), 3u);
  EXPECT_EQ(interp.call({packed[0].str(), "cget", "-text"}).str(), "请选择要发送给API的列（报告编码将自动包含）");
  EXPECT_EQ(info("pack", packed[0].str()).at("-pady"), "0 10");
  EXPECT_EQ(packed[1].str(), listFrame);
  EXPECT_EQ(info("pack", listFrame).at("-fill"), "both");
  const auto row = info("pack", packed[2].str());
  EXPECT_EQ(row.at("-pady"), "10 0");
  EXPECT_EQ(row.at("-fill"), "none");
  EXPECT_EQ(info("pack", columns.buttons.at("确认").path()).at("-side"), "right");
  EXPECT_EQ(info("pack", columns.buttons.at("全选").path()).at("-side"), "left");
  EXPECT_EQ(info("grid", columns.tree.path()).at("-sticky"), "nesw");
  std::map<std::string, std::string> bars;  // orientation → sticky at its cell
  for (const ui::Obj& child : interp.call({"grid", "slaves", listFrame}).elements()) {
    if (child.str() == columns.tree.path()) continue;
    const auto at = info("grid", child.str());
    // Row, column and sticky run together: '01ns' is row 0, column 1, stretched from top to
    // bottom.
    bars[interp.call({child.str(), "cget", "-orient"}).str()] = at.at("-row") + at.at("-column") + at.at("-sticky");
  }
  EXPECT_EQ(bars, (std::map<std::string, std::string>{{"vertical", "01ns"}, {"horizontal", "10ew"}}));
  EXPECT_EQ(interp.call({"grid", "rowconfigure", listFrame, 0, "-weight"}).str(), "1");
  EXPECT_EQ(interp.call({"grid", "columnconfigure", listFrame, 0, "-weight"}).str(), "1");
  EXPECT_EQ(columns.tree.cget("-selectmode").str(), "none");
  EXPECT_EQ(columns.tree.call({"column", "select", "-width"}).str(), "80");
  EXPECT_EQ(columns.tree.call({"column", "name", "-width"}).str(), "400");
  EXPECT_EQ(columns.tree.call({"column", "name", "-anchor"}).str(), "w");
  // Tk gives x, y, width and height of the fourth row's first cell, or nothing if the row is not
  // visible, hence the check of the size. Five pixels further in, the click lands inside the cell.
  const std::vector<ui::Obj> box = interp.call({columns.tree.path(), "bbox", columns.tree.items().at(3), "#1"}).elements();
  ASSERT_EQ(box.size(), 4u);
  const int x = static_cast<int>(box[0].toInt()) + 5, y = static_cast<int>(box[1].toInt()) + 5;
  // The click ticks 备注, inverting then clears the four boxes, and the second click leaves 备注 as
  // the only ticked one. That is why the request quotes 备注 alone and names no product.
  columns.tree.generate("<Button-1>", {{"-x", x}, {"-y", y}});
  EXPECT_EQ(marks(columns.tree).at(3), "☑备注");
  columns.buttons.at("反选").call({"invoke"});
  EXPECT_EQ(marks(columns.tree), (Texts{"☐产品名称", "☐器械故障表现", "☐伤害表现", "☐备注"}));
  columns.tree.generate("<Button-1>", {{"-x", x}, {"-y", y}});
  columns.buttons.at("确认").call({"invoke"});

  ASSERT_TRUE(settle([&] { return !window->running(); }));
  const table::Table result = window->table();
  // The service answered 1 throughout, so the edited text here proves that the confirmed terms
  // were used, not the proposed ones.
  EXPECT_EQ(column(result, "故障表现(规整)"), (Texts{"报警；漏液", "报警；漏液", "报警；漏液"}));
  EXPECT_EQ(column(result, "报告编码"), (Texts{"11", "12", "13"}));
  EXPECT_EQ(service.requests().size(), 3u);
  EXPECT_THAT(userMessage(1), HasSubstr("这是一份所发生的不良事件的报告，其中可额外参考的信息为 备注: 'a'。编码: 11"));
  EXPECT_THAT(window->log.content(), HasSubstr("✅ 加载可用模型: DeepSeek, Kimi, 本地"));
  EXPECT_THAT(window->log.content(), HasSubstr("✅ 处理完成！"));
  EXPECT_EQ(window->progress.value(), 3.0);
  EXPECT_THAT(console.str(), HasSubstr("完成"));

  // The comparison view is a copy: the working table keeps its own names.
  const std::size_t tabs = tabCount();
  window->buttons.at("查看数据(规整后)").call({"invoke"});
  EXPECT_EQ(tabCount(), tabs + 1);
  // In the view the classified terms take the original column name, and the raw values move to the
  // name with the suffix.
  const table::Table shown = selectedTab()->ori_owercount_lumoread;
  EXPECT_TRUE(shown.has("器械故障表现（规整前）"));
  EXPECT_EQ(column(shown, "器械故障表现").at(0), "报警；漏液");
  EXPECT_FALSE(window->table().has("器械故障表现（规整前）"));
  EXPECT_EQ(column(window->table(), "器械故障表现").at(0), "报警");
  window->window.destroy();
}

TEST_F(NormaliserWindowTest, SettingsAreCheckedAtThePressAndAClosedColumnDialogSendsTheDefaults) {
  std::optional<NormaliserWindow> window = LLM_qixie(workspace, reports, options);
  ASSERT_TRUE(window);
  window->model.set("本地");
  // Refused at the press: no run starts and no request is sent, so the same window can be used
  // again below.
  window->batchSize.set("-3");
  window->buttons.at("开始处理").call({"invoke"});
  EXPECT_THAT(asked(), Contains("error 错误: 处理参数无效：每批处理量: -3"));
  EXPECT_FALSE(window->running());
  EXPECT_TRUE(service.requests().empty());

  ASSERT_TRUE(startUpToTheColumns(*window, "10"));
  window->columnDialog()->buttons.at("全不选").call({"invoke"});
  // Closing the dialog discards the cleared boxes and falls back to the default columns. Their
  // list includes 使用过程, which the table lacks, so the run ends in an error after the log line.
  window->columnDialog()->window.destroy();
  ASSERT_TRUE(settle([&] { return !window->running(); }));
  EXPECT_THAT(window->log.content(), HasSubstr("将发送以下列给API: 报告编码, 产品名称, 使用过程, 器械故障表现, 伤害表现"));
  EXPECT_THAT(asked(), Contains(HasSubstr("error 错误: ")));  // the table has no 使用过程
  window->window.destroy();
}

TEST_F(NormaliserWindowTest, ClosingTheWindowDuringTheTermDialogEndsTheRunQuietly) {
  std::optional<NormaliserWindow> window = LLM_qixie(workspace, reports, options);
  ASSERT_TRUE(window);
  window->model.set("本地");
  window->buttons.at("开始处理").call({"invoke"});
  ASSERT_TRUE(settle([&] { return window->termDialog().has_value(); }));
  window->window.destroy();
  // The window is gone, so there is no state to wait on; a fixed time lets the run end before its
  // last events are handled.
  std::this_thread::sleep_for(100ms);
  interp.processPendingEvents();
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_THAT(asked(), Not(Contains(HasSubstr("错误"))));
}

// A model that takes its time: while the term request waits, the line beside the bar counts its
// seconds, the window stays live, and "停止处理" ends the request at once and gives "开始处理" back.
TEST_F(NormaliserWindowTest, TheRunsRequestShowsItsWaitBesideTheBarAndItsStopEndsIt) {
  service.answerSlowly(20s, kTerms);
  addModel("慢", service.slowUrl(), "slow");
  std::optional<NormaliserWindow> window = LLM_qixie(workspace, reports, options);
  ASSERT_TRUE(window);
  window->model.setValues({"本地", "慢"});
  window->model.set("慢");
  veltora::testing::expectLiveWaitAndStop(
      interp, {window->buttons.at("开始处理"), window->buttons.at("停止处理"), window->waitingLine, window->batchSize},
      service);
  ASSERT_TRUE(settle([&] { return !window->running(); }));
  // Stopped while the term sets were asked for: no report was classified.
  EXPECT_EQ(window->waitingLine.text("-text"), "已停止：已处理 0 / 3 行");
  EXPECT_THAT(asked(), Not(Contains(HasSubstr("错误"))));
}

// A stop between two batches: the line says how far the run got, and the rows of the answered batch
// keep their classes in the table the result buttons hand on.
TEST_F(NormaliserWindowTest, AStopDuringTheBatchesSaysHowManyRowsWereClassified) {
  std::optional<NormaliserWindow> window = LLM_qixie(workspace, reports, options);
  ASSERT_TRUE(window);
  window->model.set("本地");
  ASSERT_TRUE(startUpToTheColumns(*window, "2"));
  // Long enough that the stop lands while the second batch waits, also on a busy machine.
  service.setLatency(1500ms);
  window->columnDialog()->buttons.at("确认").call({"invoke"});
  // The line for row 3 appears when the second batch is sent, so the first one with rows 1 and 2
  // is already written. Hence '2 / 3' and classes in just two rows.
  ASSERT_TRUE(settle([&] { return window->log.content().find("处理行 3-3") != std::string::npos; }));
  window->buttons.at("停止处理").call({"invoke"});
  ASSERT_TRUE(settle([&] { return !window->running(); }));
  EXPECT_EQ(window->waitingLine.text("-text"), "已停止：已处理 2 / 3 行");
  const Texts classes = column(window->table(), "故障表现(规整)");
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes.at(0), "报警");
  EXPECT_EQ(classes.at(1), "报警");
  EXPECT_NE(classes.at(2), "报警");
  EXPECT_THAT(asked(), Not(Contains(HasSubstr("错误"))));
}

TEST_F(NormaliserWindowTest, TheTermDialogLaysOutTheThreeSetsAndItsDismissalCancelsTheRun) {
  // The first fault term holds ';' and the harm set is empty, so the same proposal covers the
  // refusal and the empty area. It must be set before the press, which sends the term request.
  termAnswer = R"({"故障表现术语": ["报警;漏液", "其他"], "伤害表现术语": [], "故障部位术语": ["管路"]})";
  std::optional<NormaliserWindow> window = LLM_qixie(workspace, reports, options);
  ASSERT_TRUE(window);
  window->model.set("本地");
  window->buttons.at("开始处理").call({"invoke"});
  ASSERT_TRUE(settle([&] { return window->termDialog().has_value(); }));
  const TermDialog terms = *window->termDialog();
  interp.call({"update", "idletasks"});

  // Title, size and place: 1200 by 750, centred with the offsets rounded down.
  EXPECT_EQ(terms.window.title(), "术语集确认");
  // Whole-number division rounds the offsets down: a screen of 1367 by 769 gives 83 and 9.
  const long sw = interp.call({"winfo", "screenwidth", terms.window.path()}).toInt();
  const long sh = interp.call({"winfo", "screenheight", terms.window.path()}).toInt();
  EXPECT_EQ(terms.window.geometry(), "1200x750+" + std::to_string((sw - 1200) / 2) + "+" + std::to_string((sh - 750) / 2));
  EXPECT_EQ(interp.call({"wm", "transient", terms.window.path()}).str(), window->window.path());

  // Headings in row 0 over the areas of row 1 (80, 30, 30 characters by 35 lines), the button
  // at the top of the fourth column.
  const std::string frame = interp.call({"winfo", "parent", terms.confirm.path()}).str();
  const auto cell = [&](const std::string& widget) {
    const std::vector<ui::Obj> info = interp.call({"grid", "info", widget}).elements();
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i + 1 < info.size(); i += 2) out[info[i].str()] = info[i + 1].str();
    return out;
  };
  // Filled with '?' so that a column without a heading shows up; each label is placed by its grid
  // column, whatever order Tk lists them in. The fourth label, over the button, is empty.
  Texts headings(4, "?");
  for (const ui::Obj& label : interp.call({"grid", "slaves", frame, "-row", 0}).elements()) {
    headings.at(std::stoul(cell(label.str())["-column"])) = interp.call({label.str(), "cget", "-text"}).str();
  }
  EXPECT_EQ(headings, (Texts{"故障表现术语", "伤害表现术语", "故障部位术语", ""}));
  int at = 0;
  // `at` counts the grid columns along, so the boxes must be listed from left to right.
  for (const auto& [box, width] : std::vector<std::pair<ui::ScrolledText, std::string>>{
           {terms.fault, "80"}, {terms.harm, "30"}, {terms.part, "30"}}) {
    const auto placed = cell(box.frame.path());
    EXPECT_EQ(placed.at("-row") + "/" + placed.at("-column") + "/" + placed.at("-padx"), "1/" + std::to_string(at++) + "/5");
    EXPECT_EQ(box.text.cget("-width").str() + "x" + box.text.cget("-height").str(), width + "x35");
  }
  const auto button = cell(terms.confirm.path());
  EXPECT_EQ(button.at("-row") + "/" + button.at("-column") + "/" + button.at("-sticky"), "1/3/n");

  // A proposed term holding ";" blocks the confirmation; an empty set gives an empty area.
  EXPECT_EQ(terms.fault.content(), "报警;漏液\n其他");
  EXPECT_EQ(terms.harm.content(), "");
  terms.confirm.call({"invoke"});
  EXPECT_TRUE(terms.window.exists());
  EXPECT_THAT(console.str(), HasSubstr("监测到敏感字符。"));

  // Closing it after the refusal gives three empty sets: the run stops, nothing is classified.
  terms.window.destroy();
  // Dismissal leads to a cancelled run with a message, unlike closing the main window, which ends
  // it without one.
  ASSERT_TRUE(settle([&] { return !window->running(); }));
  EXPECT_THAT(asked(), Contains("error 错误: 用户取消了术语确认"));
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_FALSE(window->table().has("故障表现(规整)"));
  window->window.destroy();
}

TEST_F(NormaliserWindowTest, ResultButtonsShowOnlyForWhatTheWorkbenchOffers) {
  // Lists the captions in the order of the map, which sorts by bytes and not by place on the
  // window.
  const auto shown = [](const NormaliserWindow& window) {
    Texts out;
    for (const auto& [text, button] : window.buttons) out.push_back(text);
    return out;
  };
  options.signalToolId = "工具/信号";
  options.trendToolId = "工具/趋势";
  {
    // Tool ids alone bring no button: with no opener set on the workspace, only the basic ones
    // appear.
    std::optional<NormaliserWindow> bare = LLM_qixie(workspace, reports, options);
    ASSERT_TRUE(bare);
    EXPECT_EQ(shown(*bare), (Texts{"停止处理", "开始处理", "查看数据", "查看数据(规整后)", "退出"}));
    bare->window.destroy();
  }

  std::vector<std::string> panels, tools;
  workspace.setPanelOpener([&](const table::Table& t, const std::string& group, const std::string& pivot,
                               const std::string& date) {
    panels.push_back(group + "|" + pivot + "|" + date + "|" + std::to_string(t.rowCount()));
  });
  workspace.setToolOpener(
      [&](const std::string& id, const table::Table& t, const table::Table&) {
        tools.push_back(id + "|" + std::to_string(t.rowCount()));
        return true;
      },
      [](const std::string& id) { return id == "工具/趋势"; });
  // The check given above accepts only the trend tool, so the signal id in the options still
  // yields no button. The openers are set before the window is opened.
  std::optional<NormaliserWindow> window = LLM_qixie(workspace, reports, options);
  ASSERT_TRUE(window);
  EXPECT_EQ(shown(*window), (Texts{"伤害分析", "停止处理", "开始处理", "故障分析", "查看数据", "查看数据(规整后)",
                                   "趋势分析", "退出", "部位分析"}));

  // Before a run the fault and harm views chart the raw columns and the part view opens nothing.
  window->matchMode.set("一对多");
  window->buttons.at("故障分析").call({"invoke"});
  window->buttons.at("伤害分析").call({"invoke"});
  window->buttons.at("部位分析").call({"invoke"});
  // Three presses but two panels: the part view prints a notice instead. The 3 at the end of each
  // text is the row count.
  EXPECT_EQ(panels, (Texts{"注册证编号/曾用注册证编号|器械故障表现|事件发生日期|3",
                           "注册证编号/曾用注册证编号|伤害表现|事件发生日期|3"}));
  EXPECT_THAT(console.str(), HasSubstr("规整未完成。"));
  window->buttons.at("趋势分析").call({"invoke"});
  EXPECT_EQ(tools, Texts{"工具/趋势|3"});
  window->window.destroy();
}

TEST_F(NormaliserWindowTest, ATableWithoutReportCodesIsRefused) {
  // A missing code column yields no window at all; the reason is printed on the console with the
  // column's name.
  EXPECT_FALSE(LLM_qixie(workspace, reports.drop({"报告编码"}), options));
  EXPECT_THAT(console.str(), HasSubstr("程序初始化失败: 缺少列: 报告编码"));
}

}  // namespace normaliser_window_test
}  // namespace veltora::assist::normaliser
