/*
 * Runs the batch engine from table to filled-in results and checks what comes out at each stage.
 * The text tests cover the two ends of a batch: rows gain link codes and become a prompt, then the
 * fenced JSON in the answer is parsed and written back to the rows with those codes. The run tests
 * drive runRowBatches with a lambda in place of the model and read the outcome from the messages
 * it posts to a Recorder. The ModelCalls fixture instead sends real HTTP requests to a fake chat
 * service, set up through a settings file in a temporary folder. Separate tests at the end cover
 * the reference example file and window placement. Chinese messages are compared word for word, so
 * rewording one in the engine means changing it here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <thread>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "tests/support/failure_texts.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/recording_sleeper.h"
#include "tests/support/temp_folder.h"
#include "workbench/assist/batch/batch_text.h"
#include "workbench/assist/batch/model_call.h"
#include "workbench/assist/batch/placement.h"
#include "workbench/assist/batch/reference_examples.h"
#include "workbench/assist/batch/row_run.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {
namespace batch_engine_test {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using nlohmann::json;
using table::Cell;
using table::Column;
using table::Table;
using ui::MessageKind;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;
using veltora::testing::RecordingSleeper;
using veltora::testing::TempFolder;
using namespace std::chrono_literals;

// Row r holds 事件(r+1) and r*10, so the text carries the same number as the row's position code:
// row 1 is 事件2 with 10, coded R2. With zero rows both columns still exist, which the empty table
// test needs.
Table numbered(std::size_t rows) {
  std::vector<std::string> texts;
  std::vector<int64_t> numbers;
  for (std::size_t r = 0; r < rows; ++r) {
    texts.push_back("事件" + std::to_string(r + 1));
    numbers.push_back(static_cast<int64_t>(r) * 10);
  }
  Table table;
  table.append("描述", Column::texts(texts));
  table.append("数量", Column::int64s(numbers));
  return table;
}

// Records what a run posts.
struct Recorder {
  // Guards messages while post appends, since a concurrent run may post from several threads. The
  // readers below do not take it, so call them only after the run has returned.
  std::mutex mutex;
  std::vector<std::pair<MessageKind, std::any>> messages;
  // The returned function keeps a pointer to this recorder, so the recorder has to outlive the run
  // that posts to it.
  RunPost post() {
    return [this](MessageKind kind, std::any payload) {
      std::lock_guard lock(mutex);
      messages.emplace_back(kind, std::move(payload));
    };
  }
  // any_cast wants the exact type, so this also checks that the run posts these payloads as long
  // long: an int payload would throw std::bad_any_cast.
  std::vector<long long> numbers(MessageKind kind) {
    std::vector<long long> out;
    for (auto& [k, payload] : messages) {
      if (k == kind) out.push_back(std::any_cast<long long>(payload));
    }
    return out;
  }
  std::vector<std::string> texts(MessageKind kind) {
    std::vector<std::string> out;
    for (auto& [k, payload] : messages) {
      if (k == kind) out.push_back(std::any_cast<std::string>(payload));
    }
    return out;
  }
  // Gives a copy of the first display message's payload, or nullopt when the run posted none, as
  // happens after an invalid pause.
  std::optional<RowRunDisplay> display() {
    for (auto& [k, payload] : messages) {
      if (k == MessageKind::DisplayDf) return std::any_cast<RowRunDisplay>(payload);
    }
    return std::nullopt;
  }
  // Log lines are left out by default so that a test can compare the exact order of the other
  // messages without listing each line the run logs.
  std::vector<MessageKind> kinds(bool withLogs = false) {
    std::vector<MessageKind> out;
    for (auto& [k, payload] : messages) {
      if (withLogs || k != MessageKind::Log) out.push_back(k);
    }
    return out;
  }
};

// The lower-case json fence is what parseAnswer looks for; without it an answer is refused.
std::string fenced(const std::string& body) { return "```json\n" + body + "\n```"; }
// Wraps the text in a chat service's response body and parses that, giving the same kind of value
// that callRowModel returns, so a lambda can take its place.
json answerOf(const std::string& content) { return json::parse(FakeChatService::answerBody(content)); }

TEST(BatchText, BatchesTheirTextsAndTheLinkCodes) {
  Table table = numbered(3);
  // Label codes are the label plus one: 2, 5 and 9 become R3, R6 and R10. Position codes ignore
  // labels, so the third row of the other table is R3 as well.
  table.setRowLabels(Column::int64s({2, 5, 9}));
  Table byLabel = table;
  writeLabelCodes(byLabel);
  writePositionCodes(table);
  EXPECT_EQ(table.column(kLinkColumn).text(2), "R3");
  EXPECT_EQ(byLabel.column(kLinkColumn).text(0), "R3");
  EXPECT_EQ(byLabel.column(kLinkColumn).text(1), "R6");
  EXPECT_EQ(byLabel.column(kLinkColumn).text(2), "R10");
  Table texts = byLabel;
  // A text label has no number to add one to, so coding by label throws instead of falling back to
  // positions.
  texts.setRowLabels(Column::texts({"a", "b", "c"}));
  EXPECT_THROW(writeLabelCodes(texts), Error);
  writePositionCodes(table);  // a second run overwrites in place
  EXPECT_EQ(table.columnCount(), 3u);

  // The start counts from zero and the second argument is a number of rows; the label counts from
  // one and includes both ends, so 40 and 5 give 41 to 45.
  EXPECT_EQ(batchLabel(40, 5), "41-45");
  // The row range is half open: 1 to 3 takes rows 1 and 2, coded R2 and R3. The link code comes
  // first, then the columns in the order asked for, not in table order.
  EXPECT_EQ(batchText(table, 1, 3, {"数量", "描述"}),
            "请对以下内容进行规整：\n数据链接代码: R2\n数量: 10\n描述: 事件2\n\n数据链接代码: R3\n数量: 20\n描述: 事件3\n\n");
  EXPECT_THROW(batchText(table, 0, 1, {"无此列"}), Error);
}

TEST(BatchText, WholeTableTextInCharacterWidthsWithEscapes) {
  Table table;
  table.append("名称", Column::texts({"头痛", "a\nb", "x"}));
  // The missing cell makes the whole integer column print as floating point, so 1 shows as 1.0,
  // 300 as 300.0 and the gap as nan.
  table.append("n", Column::fromCells({Cell::integer(1), Cell::missing(), Cell::integer(300)}));
  table.setRowLabels(Column::int64s({2, 5, 9}));
  writeLabelCodes(table);
  // Cells are right-aligned by character count, not by bytes or display width. The link header has
  // six characters, so R3 gets four spaces before it. The newline inside a cell is written as a
  // backslash and an n, which keeps each row on one line and makes that cell four characters wide.
  EXPECT_EQ(wholeTableText(table, {"n", "名称"}),
            "数据链接代码     n   名称\n"
            "    R3   1.0   头痛\n"
            "    R6   nan a\\nb\n"
            "   R10 300.0    x");
  EXPECT_EQ(wholeTableMessage("", "T"), kFormFixedPrompt + "\n\n以下是需要分析的数据表：\nT");
  // size() counts UTF-8 bytes, not characters, so an edit that changes the prompt's byte length
  // fails here.
  EXPECT_EQ(kFormFixedPrompt.size(), 192u);
}

TEST(BatchText, AnswersBecomeBatchResults) {
  struct Case {
    std::string answer;
    std::optional<json> value;  // nullopt: the parse fails
  };
  // Text around the block is ignored, only the first of two blocks is read, and the last of two
  // equal keys wins. An array parses too; whether it can fill rows is decided later in the run.
  // The fence tag is case-sensitive, and trailing commas, single quotes or an unclosed block fail.
  // The lone surrogate escape becomes U+FFFD, the bytes EF BF BD.
  const std::vector<Case> cases = {
      {"```json\n{\"R1\": \"甲\", \"R2\": \"乙\"}\n```", json{{"R1", "甲"}, {"R2", "乙"}}},
      {"前言 ```json{\"R1\": 1}``` 后记", json{{"R1", 1}}},
      {"```json\n{\"R1\": 1}\n```\n```json\n{\"R2\": 2}\n```", json{{"R1", 1}}},
      {"```json\n{\"R1\": \"a\", \"R1\": \"b\"}\n```", json{{"R1", "b"}}},
      {"```json\n[1, 2]\n```", json::array({1, 2})},
      {"{\"R1\": 1}", std::nullopt},
      {"```JSON\n{\"R1\": 1}\n```", std::nullopt},
      {"```\n{\"R1\": 1}\n```", std::nullopt},
      {"```json\n{\"R1\": 1,}\n```", std::nullopt},
      {"```json\n{'R1': 1}\n```", std::nullopt},
      {"```json\n{\"R1\": 1", std::nullopt},
      {"```json\n{\"R1\": \"头\\ud800痛\"}\n```", json{{"R1", "头\xEF\xBF\xBD痛"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> notes;
    if (c.value) {
      EXPECT_EQ(parseAnswer(c.answer, [&](const std::string& line) { notes.push_back(line); }), *c.value) << c.answer;
    } else {
      EXPECT_THROW(parseAnswer(c.answer), Error) << c.answer;
    }
    // What was made of an unpaired surrogate escape is said, once; nothing is said of other answers.
    if (c.answer.find("\\ud800") != std::string::npos) {
      EXPECT_THAT(notes, ElementsAre(StartsWith("返回结果中的 JSON 代码块中有 1 个未配对的代理项转义（如 \\ud800）")));
    } else {
      EXPECT_THAT(notes, IsEmpty()) << c.answer;
    }
  }
  // The causes name the JSON part first; one nested 100,000 levels deep is refused as it is read
  // (filling 分析结果 from it used to overflow the stack).
  const auto cause = [](const std::string& answer) {
    try {
      parseAnswer(answer);
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string("taken");
  };
  // The position is counted inside the block, from the line after the fence. In {"R1": 1,} the
  // comma is character 9 and the brace that cannot follow it is character 10.
  EXPECT_THAT(cause("```json\n{\"R1\": 1,}\n```"),
              ::testing::StrEq("返回结果中的 JSON 代码块不是有效的 JSON：第 1 行第 10 列处有语法错误"));
  EXPECT_EQ(cause("{\"R1\": 1}"), "模型的回答里没有 ```json 代码块");
  EXPECT_EQ(cause("```json\n{\"R1\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}\n```"),
            "返回结果中的 JSON 代码块的嵌套超过 100 层");
}

TEST(BatchText, ResultsFillTheirRowsAsParsed) {
  Table table = numbered(4);
  writePositionCodes(table);
  // R9 matches no row of this four-row table and is dropped without an error. The number stays an
  // integer cell, the array becomes text in Python list style, and null leaves the cell missing.
  fillResults(table, {{"R1", "甲"}, {"R2", 3}, {"R3", json::array({"a", 1})}, {"R4", nullptr}, {"R9", "x"}});
  EXPECT_EQ(table.names().back(), "分析结果");
  EXPECT_EQ(table.at(0, "分析结果"), Cell::text("甲"));
  EXPECT_EQ(table.at(1, "分析结果"), Cell::integer(3));
  EXPECT_EQ(table.text(2, 3), "['a', 1]");
  EXPECT_TRUE(table.at(3, "分析结果").isNa());
  // Filling again with no results reuses the column but clears it, so nothing from an earlier run
  // survives.
  fillResults(table, {});
  EXPECT_EQ(table.columnCount(), 4u);
  EXPECT_TRUE(table.at(0, "分析结果").isNa());
}

TEST(RowRun, FortyFiveRowsByTwentyInTheSequentialMode) {
  Table table = numbered(45);
  // The pause is text as typed by the user; the spaces around the 2 are tolerated and it is read
  // as two seconds.
  RowRunSettings settings{{"描述"}, 20, "p", "m", "k", "不并发", " 2 "};
  std::vector<std::string> sent;
  const BatchCall call = [&](const std::string& content) {
    sent.push_back(content);
    return answerOf(FakeChatService::echoCodes(content));
  };
  Recorder recorder;
  RowRunControl control;
  RecordingSleeper sleeper;
  runRowBatches(table, settings, call, recorder.post(), control, sleeper);
  ASSERT_EQ(sent.size(), 3u);
  // Rows 41 to 45 are what remains after two batches of 20. Only the chosen column is sent beside
  // the link code, so 数量 does not appear.
  EXPECT_THAT(sent[2], HasSubstr("数据链接代码: R41\n描述: 事件41\n\n"));
  EXPECT_THAT(recorder.numbers(MessageKind::ProgressMax), ElementsAre(45));
  // Progress counts rows finished so far, not batches, and ends on the same number as ProgressMax.
  EXPECT_THAT(recorder.numbers(MessageKind::Progress), ElementsAre(20, 40, 45));
  // Three waits for three batches: the pause follows the last batch as well.
  EXPECT_THAT(sleeper.waits, ElementsAre(2s, 2s, 2s));
  EXPECT_THAT(recorder.texts(MessageKind::Log), AllOf(Contains("\n\n批次 21-40 API 返回结果:\n " + FakeChatService::echoCodes(sent[1])),
                                                      Contains("不并发模式：执行完毕。")));
  // The display comes before the button is enabled, so the results are posted before the user can
  // start another run.
  EXPECT_THAT(recorder.kinds(), ElementsAre(MessageKind::ProgressMax, MessageKind::Progress, MessageKind::Progress,
                                            MessageKind::Progress, MessageKind::DisplayDf, MessageKind::EnableButton));
  const RowRunDisplay display = *recorder.display();
  EXPECT_FALSE(display.warning);
  EXPECT_EQ(display.table.at(44, "分析结果"), Cell::text("结果45"));
  EXPECT_EQ(display.table.names(), (std::vector<std::string>{"描述", "数量", "数据链接代码", "分析结果"}));
}

TEST(RowRun, AnswersFillOnlyTheirOwnRowsAndEmptyBatchesAreCounted) {
  for (const std::string mode : {"并发", "不并发"}) {
    Table table = numbered(6);
    RowRunSettings settings{{"描述"}, 2, "p", "m", "k", mode, "0"};
    // Each batch takes a different path: 3-4 gets valid JSON that is not an object, 5-6 throws,
    // and 1-2 answers for its own rows but also for R4, which it was never sent. That extra key is
    // skipped, so row 4 stays empty. A null for R2 does not make batch 1-2 count as failed, hence
    // two of three.
    const BatchCall call = [&](const std::string& content) {
      if (content.find("R3\n") != std::string::npos) return answerOf(fenced("[\"not an object\"]"));
      if (content.find("R5\n") != std::string::npos) throw Error("API调用过程中发生错误: down");
      return answerOf(fenced("{\"R1\": \"a\", \"R2\": null, \"R4\": \"stolen\"}"));
    };
    Recorder recorder;
    RowRunControl control;
    RecordingSleeper sleeper;
    runRowBatches(table, settings, call, recorder.post(), control, sleeper);
    const RowRunDisplay display = *recorder.display();
    EXPECT_EQ(display.table.at(0, "分析结果"), Cell::text("a")) << mode;
    EXPECT_TRUE(display.table.at(3, "分析结果").isNa()) << mode;
    // The box names the cause of the first batch without a result, in either mode.
    EXPECT_EQ(display.warning, "共 3 个批次，其中 2 个批次未获得有效结果，相应行的分析结果为空。"
                               "第一个未获得结果的批次 3-4：结果不是 JSON 对象") << mode;
    const std::vector<std::string> logs = recorder.texts(MessageKind::Log);
    EXPECT_THAT(logs, Contains(HasSubstr("处理批次时出错: "))) << mode;
    EXPECT_THAT(logs, Contains("处理批次 5-6 时出错: API调用过程中发生错误: down")) << mode;
    EXPECT_THAT(logs, Contains(HasSubstr("R4，已跳过"))) << mode;
    // A failed batch reaches the user through the log and the warning only; an Error message is
    // for a run that cannot go on, such as one with an invalid pause.
    EXPECT_TRUE(recorder.texts(MessageKind::Error).empty()) << mode;
  }
}

// When no batch brings a result, the box says why: the cause of the first batch, in Chinese, from
// an answer without usable content as from one without its fence.
TEST(RowRun, TheBoxNamesTheCauseOfTheFirstBatchWithoutAResult) {
  // The three answers fail at different depths: text without a fence, content that is null, and no
  // choices at all.
  const std::pair<json, std::string> answers[] = {
      {answerOf("结果如下：{\"R1\": \"a\"}"), "模型的回答里没有 ```json 代码块"},
      {json::parse(R"({"choices":[{"message":{"content":null}}]})"), "模型服务的回答内容不是文字（是空值）"},
      {json::parse(R"({"choices":[]})"), "模型服务的回答里没有任何选项"},
  };
  for (const std::string mode : {"并发", "不并发"}) {
    for (const auto& [answer, cause] : answers) {
      Table table = numbered(6);
      Recorder recorder;
      RowRunControl control;
      RecordingSleeper sleeper;
      // All batches get the same answer, so all three fail. The one named has to be 1-2 in both
      // modes, which means first in table order, not first to finish.
      runRowBatches(table, {{"描述"}, 2, "p", "m", "k", mode, "0"}, [&](const std::string&) { return answer; },
                    recorder.post(), control, sleeper);
      EXPECT_EQ(recorder.display()->warning, "共 3 个批次，其中 3 个批次未获得有效结果，相应行的分析结果为空。"
                                             "第一个未获得结果的批次 1-2：" + cause)
          << mode;
    }
  }
}

TEST(RowRun, AnEmptyTableSendsNothingAndShowsTheTwoNewColumns) {
  for (const std::string mode : {"并发", "不并发"}) {
    Table table = numbered(0);
    int calls = 0;
    Recorder recorder;
    RowRunControl control;
    RecordingSleeper sleeper;
    runRowBatches(table, {{"描述"}, 20, "p", "m", "k", mode, "3"},
                  [&](const std::string&) { ++calls; return json(); }, recorder.post(), control, sleeper);
    EXPECT_EQ(calls, 0);
    // The maximum is posted even when it is zero, and the run goes on to show the table with both
    // new columns although no batch was sent.
    EXPECT_THAT(recorder.numbers(MessageKind::ProgressMax), ElementsAre(0));
    const RowRunDisplay display = *recorder.display();
    EXPECT_EQ(display.table.names(), (std::vector<std::string>{"描述", "数量", "数据链接代码", "分析结果"}));
    EXPECT_FALSE(display.warning);
  }
}

TEST(RowRun, AnInvalidPauseEndsTheRunBeforeAnyRequest) {
  for (const auto& [text, reason] : std::vector<std::pair<std::string, std::string>>{
           {"-1", "等待时间无效: 等待时间不能为负数"},
           {"2.5", "等待时间无效: “2.5”不是整数"},
           {"", "等待时间无效: “”不是整数"}}) {
    Table table = numbered(3);
    int calls = 0;
    Recorder recorder;
    RowRunControl control;
    RecordingSleeper sleeper;
    runRowBatches(table, {{"描述"}, 20, "p", "m", "k", "不并发", text},
                  [&](const std::string&) { ++calls; return json(); }, recorder.post(), control, sleeper);
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(recorder.texts(MessageKind::Error), ElementsAre(reason));
    // ProgressMax goes out before the pause is checked, and the button is enabled again after the
    // error, so the window is not left locked. No table is shown.
    EXPECT_THAT(recorder.kinds(), ElementsAre(MessageKind::ProgressMax, MessageKind::Error, MessageKind::EnableButton));
    // The run works on the caller's table in place and writes the link codes before it checks the
    // pause, so they are there even after this early end.
    EXPECT_TRUE(table.has(kLinkColumn));
  }
}

TEST(RowRun, AStopEndsThePauseAndShowsTheRowsAnsweredSoFar) {
  Table table = numbered(5);
  Recorder recorder;
  RowRunControl control;
  RecordingSleeper sleeper;
  // The stop arrives in the first pause, when rows 1 and 2 are already answered. Their results are
  // kept, the next batch is not requested, and the batches never sent are not counted as failures,
  // so there is no warning.
  sleeper.onWait = [&] { control.stop(); };
  runRowBatches(table, {{"描述"}, 2, "p", "m", "k", "不并发", "3"},
                [&](const std::string& content) { return answerOf(FakeChatService::echoCodes(content)); },
                recorder.post(), control, sleeper);
  const RowRunDisplay display = *recorder.display();
  EXPECT_EQ(display.table.at(1, "分析结果"), Cell::text("结果2"));
  EXPECT_TRUE(display.table.at(2, "分析结果").isNa());
  EXPECT_FALSE(display.warning);
  EXPECT_THAT(recorder.texts(MessageKind::Log), Contains("已停止处理。"));
  EXPECT_EQ(recorder.kinds().back(), MessageKind::EnableButton);
}

// A stop after 78 answered batches of 20 rows out of 20,000: the run says how far it got, in the
// log and in the line the window shows, in both modes (the concurrent run answers every batch it
// had started before the stop).
TEST(RowRun, AStoppedRunTellsTheRowsItAnswered) {
  Table table = numbered(20000);
  for (const std::string mode : {"不并发", "并发"}) {
    SCOPED_TRACE(mode);
    Recorder recorder;
    RowRunControl control;
    RecordingSleeper sleeper;
    // Atomic because the concurrent mode makes these calls from several threads.
    std::atomic<int> calls{0};
    // The run adds columns to the table it is given, so each mode starts from a fresh copy.
    Table working = table;
    runRowBatches(working, {{"描述"}, 20, "p", "m", "k", mode, "0"},
                  [&](const std::string& content) {
                    // The first 78 calls are answered, which gives 78 * 20 = 1,560 rows; the 79th
                    // stops the run and is cancelled. Row index 1559 is therefore the last one
                    // filled.
                    if (++calls > 78) {
                      control.stop();
                      throw CallCancelled();
                    }
                    return answerOf(FakeChatService::echoCodes(content));
                  },
                  recorder.post(), control, sleeper, 1);
    const RowRunDisplay display = *recorder.display();
    EXPECT_EQ(display.stopped, "已停止：已处理 1,560 / 20,000 行");
    EXPECT_EQ(display.table.at(1559, "分析结果"), Cell::text("结果1560"));
    EXPECT_TRUE(display.table.at(1560, "分析结果").isNa());
    const std::vector<std::string> logs = recorder.texts(MessageKind::Log);
    // The row count must be the log line directly after the stop line. The second assertion keeps
    // the test from reading past the end when that line is absent.
    const auto stopped = std::find(logs.begin(), logs.end(), "已停止处理。");
    ASSERT_NE(stopped, logs.end());
    ASSERT_NE(stopped + 1, logs.end());
    EXPECT_EQ(*(stopped + 1), "已停止：已处理 1,560 / 20,000 行");
  }
}

class ModelCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    file = temp / "tok.xml";
    writeDefaultTok(file, TokDefault::Batch);
    // Adds an entry that points at the fake service. Tests select it by its name, 本地, while
    // local-model is what the request carries. The key here is not the one sent: each call passes
    // its own.
    updateTok(file, TokDefault::Batch, [&](platform::XmlElement root) {
      platform::XmlElement entry = root.appendChild("model");
      entry.setAttribute("name", "本地");
      entry.appendChild("url").setText(service.url());
      entry.appendChild("model").setText("local-model");
      entry.appendChild("api_key").setText("unused");
    });
    context.tokFile = file;
    // The context holds plain pointers to the client and the sleeper, which the fixture owns.
    context.client = client.get();
    context.sleeper = &sleeper;
    // Locked because the concurrent test makes model calls, and so writes console lines, from
    // several threads.
    context.console = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      console.push_back(line);
    };
  }
  std::string consoleText() {
    std::string all;
    for (const std::string& line : console) all += line + "\n";
    return all;
  }

  // Members are destroyed in reverse order, so the context goes before the client and sleeper it
  // points to, the client before the service it talks to, and the folder last.
  TempFolder temp;
  std::filesystem::path file;
  FakeChatService service;
  std::unique_ptr<platform::HttpClient> client = platform::makeHttpClient();
  RecordingSleeper sleeper;
  ModelCallContext context;
  std::mutex mutex;
  std::vector<std::string> console;
};

TEST_F(ModelCalls, TheRowRequestItsRetriesAndItsFailures) {
  // One scripted reply is used up by the first attempt; after that the service goes back to
  // echoing codes. The 503 is therefore retried once, giving two requests.
  service.script({503, "busy", {}});
  const json answer = callRowModel(context, "sk-row-secret", "我的提示", "请对以下内容进行规整：\n", "本地", nullptr);
  EXPECT_EQ(answerContent(answer), FakeChatService::echoCodes("请对以下内容进行规整：\n"));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-row-secret");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json; charset=utf-8");
  // ordered_json keeps keys in the order written, so comparing the dumps checks the field order of
  // the request as well as its values.
  nlohmann::ordered_json expected = {
      {"model", "local-model"},
      {"messages", {{{"role", "system"}, {"content", kRowFixedPrompt + "我的提示"}},
                    {{"role", "user"}, {"content", "请对以下内容进行规整：\n"}}}},
      {"stream", false}};
  EXPECT_EQ(nlohmann::ordered_json::parse(requests[1].body).dump(), expected.dump());
  EXPECT_THAT(consoleText(), HasSubstr("请求失败，正在重试 (1/3)... 错误: API 调用失败: 服务器回答状态 503（服务暂时不可用），回答内容：“busy”"));
  EXPECT_THAT(consoleText(), HasSubstr("发送给大模型的数据： {\"model\":\"local-model\""));
  // The request body is logged but the key is not; it travels only in the Authorization header.
  EXPECT_THAT(consoleText(), Not(HasSubstr("sk-row-secret")));

  struct Case {
    std::string key, model;
    std::vector<ChatReply> replies;
    std::string error;
  };
  // The 401 case scripts a single reply: a retry would get the default echo and succeed, so the
  // test also shows that 401 is not retried. In the last case 500, 502 and a body that is not JSON
  // each use up one of three attempts, and the final error is the one reported.
  const std::vector<Case> cases = {
      {"", "本地", {}, "API Key 不能为空"},
      {"k", "", {}, "API调用过程中发生错误: 模型  未配置"},
      {"k", "本地", {{401, "bad key", {}}}, "API调用过程中发生错误: API 调用失败: 服务器回答状态 401（未通过身份验证，密钥可能不对），回答内容：“bad key”"},
      {"k", "本地", {{500, "a", {}}, {502, "b", {}}, {200, "<html>", {}}},
       "API调用过程中发生错误: 达到最大重试次数 3 后仍失败。最后错误: 模型服务的回答不是有效的 JSON：第 1 行第 1 列处有语法错误"},
  };
  for (const Case& c : cases) {
    // Each case must use up all its replies, since one left in the queue would answer the next
    // case.
    for (const ChatReply& reply : c.replies) service.script(reply);
    try {
      callRowModel(context, c.key, "", "x", c.model, nullptr);
      ADD_FAILURE() << c.error;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith(c.error));
    }
  }
  // The earlier calls worked with the old content, so this shows that the settings file is read
  // again for each call.
  platform::writeFileAtomically(file, "<data>");
  // The inner catch checks the message and then rethrows, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      try { callRowModel(context, "k", "", "x", "本地", nullptr); } catch (const Error& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("解析配置文件时出错: "));
        throw;
      },
      Error);
}

// Refusals with English bodies, as services send them: both calls say what failed in Chinese with
// the status's meaning and quote the body's start, bounded, after their prefix.
TEST_F(ModelCalls, RefusalsWithEnglishBodiesGiveChineseBoundedTexts) {
  for (const auto& [status, body] : veltora::testing::englishRefusals()) {
    SCOPED_TRACE(status);
    // A default rather than a scripted reply, because the row call may retry and each attempt
    // needs the same refusal. The init-captures copy the values, as C++17 lambdas cannot capture
    // structured bindings by name.
    service.setDefault([status = status, body = body](const std::string&) { return ChatReply{status, body, {}}; });
    // Returns "answered" when nothing is thrown, which then fails the text checks below.
    const auto failure = [](const std::function<void()>& call) -> std::string {
      try {
        call();
      } catch (const Error& error) {
        return error.what();
      }
      return "answered";
    };
    for (const std::string& text : {failure([&] { callRowModel(context, "k", "", "x", "本地", nullptr); }),
                                    failure([&] { callWholeTableModel(context, "k", "x", "本地", nullptr); })}) {
      EXPECT_THAT(text, HasSubstr("API 调用失败: " + platform::statusText(status) + "，回答内容：“"));
      EXPECT_THAT(veltora::testing::failureTextProblems(text), ElementsAre()) << text;
    }
  }
}

TEST_F(ModelCalls, TheWholeTableRequestIsSentOnce) {
  const std::string message = wholeTableMessage("提示", "T");
  const json answer = callWholeTableModel(context, "sk-form-secret", message, "本地", nullptr);
  EXPECT_EQ(answerContent(answer), FakeChatService::echoCodes(message));
  nlohmann::ordered_json expected = {
      {"model", "local-model"},
      {"messages", {{{"role", "system"}, {"content", "你是一个数据分析助手，请根据提供的数据表进行分析。"}},
                    {{"role", "user"}, {"content", message}}}},
      {"stream", false}};
  EXPECT_EQ(nlohmann::ordered_json::parse(service.requests()[0].body).dump(), expected.dump());
  EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer sk-form-secret");
  EXPECT_THAT(consoleText(), Not(HasSubstr("sk-form-secret")));

  // Each failure is scripted once and must come straight back. In "not json" the n could begin
  // null, so the syntax error is at column 2. The long body is quoted by its first 300 characters
  // with the total size after them, and the deep nesting is refused although its brackets match.
  const std::vector<std::pair<ChatReply, std::string>> failures = {
      {{401, "nope", {}}, "API 调用过程中发生错误: API 调用失败: 服务器回答状态 401（未通过身份验证，密钥可能不对），回答内容：“nope”"},
      {{200, "not json", {}}, "API 调用过程中发生错误: 模型服务的回答不是有效的 JSON：第 1 行第 2 列处有语法错误"},
      // A 52 MB refusal is named by its start.
      {{500, std::string(2'000'000, 'x'), {}},
       "API 调用过程中发生错误: API 调用失败: 服务器回答状态 500（服务器内部错误），回答内容：“" + std::string(300, 'x') + "…（共 2,000,000 字节）”"},
      {{200, std::string(100'000, '[') + std::string(100'000, ']'), {}},
       "API 调用过程中发生错误: 模型服务的回答的嵌套超过 100 层"},
  };
  for (const auto& [reply, text] : failures) {
    service.script(reply);
    try {
      callWholeTableModel(context, "k", "x", "本地", nullptr);
      ADD_FAILURE() << text;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith(text));
    }
  }
  // One answered call plus four failures makes five requests, so the 500 was not retried here,
  // unlike in the row call.
  EXPECT_EQ(service.requests().size(), 5u);
  try {
    callWholeTableModel(context, "未载入", "x", "未选择", nullptr);
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "API 调用过程中发生错误: 模型 未选择 未配置");
  }
}

TEST_F(ModelCalls, TheConcurrentModeKeepsFiveRequestsInFlight) {
  // The delay keeps requests open long enough to overlap; with instant replies the peak might
  // never reach five.
  service.setLatency(150ms);
  Table table = numbered(240);
  RowRunSettings settings{{"描述", "数量"}, 20, "", "本地", "k", "并发", "3"};
  Recorder recorder;
  RowRunControl control;
  runRowBatches(table, settings,
                [&](const std::string& content) {
                  return callRowModel(context, settings.key, settings.prompt, content, settings.model,
                                      control.cancel());
                },
                recorder.post(), control, sleeper);
  EXPECT_EQ(service.maxInFlight(), 5);
  // 240 rows in batches of 20 make 12 requests, more than twice the limit, so a slot has to be
  // reused as requests finish.
  EXPECT_EQ(service.requests().size(), 12u);
  // Batches may finish out of order, but the last progress message still has to be the full row
  // count.
  EXPECT_EQ(recorder.numbers(MessageKind::Progress).back(), 240);
  const RowRunDisplay display = *recorder.display();
  EXPECT_EQ(display.table.at(239, "分析结果"), Cell::text("结果240"));
  EXPECT_FALSE(display.warning);
}

TEST(ReferenceExamples, TheFileFormAndItsRoundTrip) {
  TempFolder temp;
  const auto file = temp / "ai_cankao.xml";
  // A file that does not exist counts as no examples and is created with an empty root element.
  EXPECT_TRUE(loadReferenceExamples(file).empty());
  EXPECT_EQ(platform::readFile(file), "<?xml version='1.0' encoding='utf-8'?>\n<examples />");
  const std::vector<ReferenceExample> examples = {{"标题 & <一>", "第一行\n\"第二行\"> "}, {"t", "c"}};
  saveReferenceExamples(file, examples);
  // In text only the ampersand and angle brackets are escaped; quotes, the newline and the
  // trailing space are written as they are and have to survive loading.
  EXPECT_EQ(platform::readFile(file),
            "<?xml version='1.0' encoding='utf-8'?>\n<examples><example><title>标题 &amp; &lt;一&gt;</title>"
            "<content>第一行\n\"第二行\"&gt; </content></example><example><title>t</title><content>c</content>"
            "</example></examples>");
  EXPECT_EQ(loadReferenceExamples(file), examples);
  // A file edited by hand still loads: the root's name is not checked, the comment and the unknown
  // element are ignored, and the spaces around b are kept.
  platform::writeFileAtomically(file, "<lib>\n  <!-- hand -->\n  <example><title>a</title><content> b </content><x/></example>\n</lib>");
  EXPECT_EQ(loadReferenceExamples(file), (std::vector<ReferenceExample>{{"a", " b "}}));
  // A file that exists but cannot be parsed throws and is left as it was, instead of being
  // replaced by the default.
  platform::writeFileAtomically(file, "");
  EXPECT_THROW(loadReferenceExamples(file), TokError);
  EXPECT_EQ(platform::readFile(file), "");
}

TEST(Placement, GeometriesOnScreensAndOverTheProcessingWindow) {
  using ui::Rounding;
  // Half of what is left on each axis: (1920 - 800) / 2 = 560 and (1080 - 660) / 2 = 210.
  EXPECT_EQ(ui::centredGeometry(1920, 1080, 800, 660, Rounding::Down), "800x660+560+210");
  EXPECT_EQ(ui::centredGeometry(1920, 1080, 800, 600, Rounding::Down), "800x600+560+240");
  EXPECT_EQ(ui::centredGeometry(1366, 768, 800, 660, Rounding::Down), "800x660+283+54");
  // A window larger than the screen gets a negative offset rather than being moved to the edge:
  // (700 - 800) / 2 = -50, written after the plus sign.
  EXPECT_EQ(ui::centredGeometry(700, 500, 800, 600, Rounding::Down), "800x600+-50+-50");
  // Down means towards minus infinity: (699 - 800) / 2 = -50.5 becomes -51, where C++ integer
  // division would give -50.
  EXPECT_EQ(ui::centredGeometry(699, 500, 800, 600, Rounding::Down), "800x600+-51+-50");
  // The parent's position is added to half the size difference: 560 + (800 - 600) / 2 = 660 and
  // 210 + (660 - 400) / 2 = 340.
  EXPECT_EQ(geometryOverParent(560, 210, 800, 660, 600, 400), "600x400+660+340");
  EXPECT_EQ(geometryOverParent(560, 210, 800, 660, 400, 300), "400x300+760+390");
  // A child larger than its parent hangs over on both sides, even beyond the screen's origin: (300
  // - 600) / 2 = -150 and (200 - 400) / 2 = -100.
  EXPECT_EQ(geometryOverParent(0, 0, 300, 200, 600, 400), "600x400+-150+-100");
}

}  // namespace batch_engine_test
}  // namespace veltora::assist
