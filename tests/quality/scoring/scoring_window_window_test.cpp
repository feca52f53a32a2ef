/*
 * Drives the scoring window from its widgets down to the saved workbook, with the model service,
 * the dialogs and the sleeper replaced by test doubles. The fixture writes a model configuration
 * that points at the fake service and a small score workbook, which the tests load before they
 * start a run. A run goes on after start_scoring returns, so each test keeps serving the event
 * loop until running() is false and only then reads the log, the buttons and the boxes. Dialog
 * answers have to be queued before the call that asks for them.
 */
#include "quality/scoring/scoring_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "quality/shell/main_window.h"
#include "tests/core/ui/window_fixture.h"
#include "core/ui/waiting.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/model_wait_check.h"
#include "tests/support/recording_sleeper.h"
#include "tests/support/temp_folder.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/read_pass.h"

namespace veltora::quality::scoring {
namespace scoring_window_window_test {

using ::testing::HasSubstr;
using ::testing::Not;
using table::Cell;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;

table::Column cells(std::vector<Cell> values) { return table::Column::fromCells(values); }

// Gives every item of the prompt 3 points, with the report id the prompt asks for.
ChatReply scoreEveryItem(const std::string& prompt) {
  // Each item id is taken as the 8 bytes right after this marker, so the prompt has to write ids
  // of exactly that length. Searching again from at + 1 steps past the match just used.
  const std::string marker = "### 子项目 ";
  std::string scores;
  for (std::size_t at = prompt.find(marker); at != std::string::npos; at = prompt.find(marker, at + 1)) {
    scores += std::string(scores.empty() ? "" : ", ") + "{\"item_id\": \"" + prompt.substr(at + marker.size(), 8) +
              "\", \"score\": 3, \"deduction_reason\": \"略\"}";
  }
  // 14 is the length of the searched text, quotes, colon and space included, so `from` lands on
  // the first character of the id and the id runs to the next quote.
  const std::size_t from = prompt.find("\"report_id\": \"") + 14;
  const std::string id = prompt.substr(from, prompt.find('"', from) - from);
  // The JSON is sent inside a Markdown code fence, so a run succeeds only if the scorer gets past
  // the fence to the object.
  return {200, FakeChatService::answerBody("```json\n{\"report_id\": \"" + id + "\", \"scores\": [" + scores + "]}\n```"),
          {}};
}

class ScoringWindowTest : public ui::WindowTest {
 protected:
  ScoringWindowTest() {
    // The replaced dialogs are kept so that the destructor can put them back for whatever test
    // runs next.
    previous = ui::installDialogs(script);
    state.peizhidir = folder.path();
    state.console = &console;
    // The stream is a temporary that closes at the end of the statement, so the configuration is
    // complete on disk before a window opens. The model name given here is the one the combobox is
    // expected to show.
    std::ofstream(folder.path() / "tok.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data><model name=\"本地\"><url>"
                                             << service.url()
                                             << "</url><api_key>k</api_key><model>m</model></model></data>\n";
    service.setDefault(scoreEveryItem);
    table::Table t;
    // Three rows make two reports: report 2 in row 0, a separator row, and report 1 in row 2. The
    // numbers fall on purpose of the checks below, which find each score in its original row; the
    // separator carries no description, standard or full score.
    t.append("序号", cells({Cell::integer(2), Cell::integer(2), Cell::integer(1)}));
    t.append("条目", cells({Cell::text("产品名称"), Cell::text("#####分隔符#########"), Cell::text("产品名称")}));
    t.append("详细描述", cells({Cell::text("导管"), Cell::missing(), Cell::text("针")}));
    t.append("打分标准", cells({Cell::text("名称规范"), Cell::missing(), Cell::text("名称规范")}));
    t.append("满分", cells({Cell::number(4), Cell::missing(), Cell::number(4)}));
    t.append("评分", cells({Cell::missing(), Cell::missing(), Cell::missing()}));
    const std::vector<io::NamedTable> sheets{{"Sheet1", t}};
    io::writeXlsx(workbook, sheets);
  }
  ~ScoringWindowTest() override { ui::installDialogs(previous); }

  template <class Pred>
  bool serveUntil(Pred done) {
    // Up to 1000 steps of 5 ms give a run about five seconds. The predicate is evaluated once more
    // for the result, so it must be repeatable and without side effects.
    for (int step = 0; step < 1000 && !done(); ++step) settle(5);
    return done();
  }

  ScorerOptions options() {
    ScorerOptions o;
    o.sleeper = &sleeper;
    // The callback captures the fixture, so a window built from these options must not log after
    // the fixture is gone.
    o.console = [this](const std::string& line) { console << line << "\n"; };
    return o;
  }

  // Must stay ahead of `workbook`, whose initializer calls folder.path(); members are initialized
  // in declaration order.
  veltora::testing::TempFolder folder;
  std::filesystem::path workbook = folder.path() / "评分表.xlsx";
  FakeChatService service;
  veltora::testing::RecordingSleeper sleeper;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  HolvaneState state;
  HolvaneTools tools;
  std::ostringstream console;
};

TEST_F(ScoringWindowTest, OpensFromTheButtonScoresSavesAndKeepsHolvaneAliveUntilItCloses) {
  MainWindow* main = nullptr;
  // The tools must be installed before the main window is built from them, yet their callback
  // needs that window. Capturing the pointer by reference solves this: it is null until the window
  // exists, and the callback does nothing while it is null.
  installScoringTools(tools, interp, state, [&main](const std::string& w) { if (main) main->scoringWindowClosed(w); },
                      options());
  MainWindow window(interp, state, tools);
  main = &window;
  window.buttons.at("B_open_files355").call({"invoke"});
  ASSERT_EQ(state.scoringWindows().size(), 1u);
  const std::string path = *state.scoringWindows().begin();
  ReportScorer* scorer = scorerOf(path);
  ASSERT_NE(scorer, nullptr);
  EXPECT_EQ(scorer->root.title(), "医疗器械不良事件报告自动评分系统-V1.1测试版");
  EXPECT_EQ(scorer->modelCombobox.get(), "本地");

  scorer->start_scoring();  // nothing loaded yet
  ASSERT_FALSE(script->asked().empty());
  EXPECT_EQ(script->asked().back().message, "请先选择评分表文件");

  script->answer(platform::pathToUtf8(workbook));
  scorer->select_file();
  EXPECT_EQ(scorer->fileLabel.text("-text"), "评分表.xlsx");
  scorer->waitTime.set("0");
  const auto saved = folder.path() / "结果.xlsx";
  // The save path is queued ahead of the start because the run asks for it by itself, with no
  // further call from the test.
  script->answer(platform::pathToUtf8(saved));
  scorer->start_scoring();
  // Read before the event loop is served again: the button must already be disabled when
  // start_scoring returns.
  EXPECT_EQ(scorer->startButton.text("-state"), "disabled");
  ASSERT_TRUE(serveUntil([&] { return !scorer->running(); }));
  EXPECT_EQ(scorer->startButton.text("-state"), "normal");
  EXPECT_EQ(script->asked().back().title, "完成");
  // The bar counts reports, not rows: two reports from three rows end at 2.
  EXPECT_EQ(scorer->progress.value(), 2.0);
  EXPECT_THAT(scorer->logText(), HasSubstr("共找到 2 个报告"));
  EXPECT_THAT(scorer->logText(), HasSubstr("报告 1 评分完成"));
  EXPECT_THAT(scorer->logText(), HasSubstr("评分完成！结果已保存到: " + platform::pathToUtf8(saved)));
  EXPECT_EQ(veltora::testing::sheetNames(saved), std::vector<std::string>{"字典数据"});
  const table::Table back = veltora::testing::readSheet(saved);
  // Row 0 belongs to report 2 and row 2 to report 1, so the saved sheet keeps the input's row
  // order. The reason column was not in the input; the run adds it.
  EXPECT_EQ(back.at(0, "评分").asFloat(), 3.0);
  EXPECT_EQ(back.at(2, "扣分原因"), Cell::text("略"));
  // One request for each report, which also shows that no answer was rejected and asked for again.
  EXPECT_EQ(service.requests().size(), 2u);

  scorer->show_data_structure();
  settle();
  bool debugging = false;
  for (const ui::Widget& child : scorer->root.children()) {
    if (child.widgetClass() == "Toplevel" && ui::Toplevel(child).title() == "数据结构调试") debugging = true;
  }
  EXPECT_TRUE(debugging);

  // The model manager belongs to the scoring window: closing the main window leaves it open.
  scorer->managerButton.call({"invoke"});
  settle();
  std::optional<ui::Widget> manager;
  for (const ui::Widget& child : scorer->root.children()) {
    if (child.widgetClass() == "Toplevel" && ui::Toplevel(child).title() == "API管理器 v1.1") manager = child;
  }
  ASSERT_TRUE(manager);

  window.close();
  settle();
  // The scoring window lives under the root window, and destroying the root would take it along.
  // The root is therefore only hidden until the last scoring window quits.
  EXPECT_EQ(interp.call({"wm", "state", "."}).str(), "withdrawn");
  EXPECT_TRUE(scorer->root.exists());
  EXPECT_TRUE(manager->exists());
  scorer->quitButton.call({"invoke"});
  bool alive = true;
  try {
    // Once the root is destroyed the interpreter may refuse winfo with an error instead of
    // answering 0, so both outcomes count as gone.
    alive = interp.call({"winfo", "exists", "."}).toBool();
  } catch (const std::exception&) {
    alive = false;
  }
  EXPECT_FALSE(alive);
}

// "选择评分表文件" reads a score workbook the user chooses: each file that holds nothing is refused
// in the error box with the cause, which names the file, and the workbook loaded before stays
// loaded, its name on the label.
TEST_F(ScoringWindowTest, AScoreWorkbookThatHoldsNothingKeepsTheLoadedOne) {
  ScorerOptions o = options();
  // This window is opened without a main window and never sees `state`, so the model configuration
  // is named directly.
  o.tokFile = folder.path() / "tok.xml";
  ReportScorer* scorer = scorerOf(auto_score_reports(interp, o));
  ASSERT_NE(scorer, nullptr);
  scorer->load(workbook);
  for (const veltora::testing::EmptyInput& input : veltora::testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(input.path);
    script->answer(platform::pathToUtf8(input.path));
    scorer->select_file();
    ASSERT_EQ(script->asked().back().kind, "error");
    EXPECT_EQ(script->asked().back().message, "文件加载失败: " + input.cause);
    EXPECT_EQ(scorer->fileLabel.text("-text"), "评分表.xlsx");
    scorer->show_data_structure();  // still loaded: a listing window, no box
    // If the failed selection had dropped the workbook, the listing would have asked for a data
    // file and that box would now be the last one.
    EXPECT_EQ(script->asked().back().message, "文件加载失败: " + input.cause);
  }
  scorer->root.destroy();
}

TEST_F(ScoringWindowTest, StopEndsTheRunAndTheWindowsAreIndependent) {
  ScorerOptions o = options();
  o.tokFile = folder.path() / "tok.xml";
  const std::string first = auto_score_reports(interp, o);
  const std::string second = auto_score_reports(interp, o);
  ASSERT_NE(first, second);
  ReportScorer* scorer = scorerOf(first);
  scorer->show_data_structure();
  EXPECT_EQ(script->asked().back().message, "请先加载数据文件");
  scorer->load(workbook);
  scorer->waitTime.set("0");
  // The delay keeps the first request unanswered while stop_scoring follows straight after the
  // start; an instant answer could let a report finish first.
  service.setLatency(std::chrono::milliseconds(300));
  // Counted after the box about missing data, so the later comparison covers the run alone.
  const std::size_t asked = script->asked().size();
  scorer->start_scoring();
  scorer->stop_scoring();
  ASSERT_TRUE(serveUntil([&] { return !scorer->running(); }));
  EXPECT_THAT(scorer->logText(), HasSubstr("已停止处理。"));
  EXPECT_THAT(scorer->waitingLine.text("-text"), ::testing::StartsWith("已停止：已评分 0 / "));
  // Stopped before any report got its score: nothing to save, nothing to tell beyond the log and
  // the line, and the window is as before the run.
  settle();
  EXPECT_EQ(script->asked().size(), asked) << script->asked().back().title;
  EXPECT_EQ(scorer->startButton.text("-state"), "normal");
  // The request cut short by the stop is neither a failed attempt nor a failed report.
  EXPECT_THAT(scorer->logText(), Not(HasSubstr("网络请求失败")));
  EXPECT_THAT(scorer->logText(), Not(HasSubstr("评分失败")));
  // The load message went to the first window's log; finding it here would mean the two windows
  // share a log.
  EXPECT_EQ(scorerOf(second)->logText().find("成功加载文件"), std::string::npos);
  scorer->root.destroy();
  settle();
  // Destroying the root ends the scorer's registration, so `scorer` must not be used from here on;
  // the lookup by path returns null for this window only.
  EXPECT_EQ(scorerOf(first), nullptr);
  EXPECT_NE(scorerOf(second), nullptr);
  scorerOf(second)->root.destroy();
}

// A model that takes its time: while a report's request waits, the line beside the bar counts its
// seconds, the window stays live, and "停止处理" ends the request at once and gives "开始评分" back.
TEST_F(ScoringWindowTest, AWaitingRequestShowsItsSecondsBesideTheBarAndItsStopEndsIt) {
  service.answerSlowly(std::chrono::seconds(20), "```json\n{}\n```");
  // Replaces the fixture's configuration, which points at the quick service. It has to happen
  // before the window opens and reads it.
  std::ofstream(folder.path() / "tok.xml", std::ios::trunc)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data><model name=\"慢\"><url>" << service.slowUrl()
      << "</url><api_key>k</api_key><model>m</model></model></data>\n";
  ScorerOptions o = options();
  o.tokFile = folder.path() / "tok.xml";
  ReportScorer* scorer = scorerOf(auto_score_reports(interp, o));
  scorer->load(workbook);
  scorer->waitTime.set("0");
  const std::size_t asked = script->asked().size();
  // The helper presses start and stop itself through the widgets passed in, which is why this test
  // never calls start_scoring.
  veltora::testing::expectLiveWaitAndStop(interp, {scorer->startButton, scorer->stopButton, scorer->waitingLine, scorer->batchSize},
                                          service);
  // serveUntil gives up after about five seconds, while the slow answer takes 20, so the run has
  // to end without waiting for that answer.
  ASSERT_TRUE(serveUntil([&] { return !scorer->running(); }));
  EXPECT_THAT(scorer->waitingLine.text("-text"), ::testing::StartsWith("已停止：已评分 0 / "));
  EXPECT_EQ(script->asked().size(), asked);
  scorer->root.destroy();
  settle();
}

}  // namespace scoring_window_window_test
}  // namespace veltora::quality::scoring
