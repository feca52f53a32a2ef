/*
 * Exercises a scoring run from the score workbook to the saved result. prepareScoreTable groups
 * the sheet's rows into reports and criteria, callScoringModel sends one prompt with retries, and
 * scoreReports sends the reports in batches and writes the scores back into the table. The model
 * is a scripted local service or a plain lambda, and waits go to a recorder or hook, so request
 * counts, log lines and pauses can be checked exactly. Stopping is tested at both levels: inside a
 * call through HttpCancel, and between batches through the hook that asks for it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "quality/scoring/scoring_run.h"
#include "quality/scoring/workbook.h"
#include "tests/support/failure_texts.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/recording_sleeper.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::quality::scoring {
namespace scoring_run_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using table::Cell;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;

table::Column cells(std::vector<Cell> values) { return table::Column::fromCells(values); }

// Report 7 listed before report 2, report 2 split in two blocks, a blank-criterion row, a criterion
// row without 序号, a zero description.
table::Table scoreSheet() {
  // Rows 0 and 2 belong to report 7, rows 1, 3 and 5 to report 2, and row 4 to none. Many
  // expectations below rest on this layout.
  table::Table t;
  t.append("Unnamed: 0", cells({Cell::integer(0), Cell::integer(1), Cell::integer(2), Cell::integer(3), Cell::integer(4),
                                Cell::integer(5)}));
  t.append("序号", cells({Cell::integer(7), Cell::integer(2), Cell::integer(7), Cell::integer(2), Cell::missing(),
                          Cell::integer(2)}));
  t.append("条目", cells({Cell::text("产品名称"), Cell::text("产品名称"), Cell::text("#####分隔符#########"),
                          Cell::text("数量"), Cell::text("孤立"), Cell::text("事件")}));
  t.append("详细描述", cells({Cell::text("导管"), Cell::text("针"), Cell::text(""), Cell::integer(0), Cell::text("x"),
                              Cell::text("断裂")}));
  // U+3000 is the ideographic space, so row 3 has a criterion that is present but blank, unlike
  // the missing one of row 2.
  t.append("打分标准", cells({Cell::text("名称规范"), Cell::text("名称规范"), Cell::missing(), Cell::text("\u3000"),
                              Cell::text("孤立标准"), Cell::text("描述完整")}));
  t.append("满分", cells({Cell::number(4), Cell::number(4), Cell::missing(), Cell::missing(), Cell::number(2),
                          Cell::number(10)}));
  return t;
}

// Replaces random item ids by 00000001, 00000002 and on, so that tests can name them. The number
// sits behind a shared_ptr because copies of the source must go on counting together. The scripted
// answers further down also rely on ids of eight characters.
ItemIdSource counter() {
  auto next = std::make_shared<int>(0);
  return [next] {
    // Eight hexadecimal digits and the terminating zero.
    char id[9];
    std::snprintf(id, sizeof id, "%08x", ++*next);
    return std::string(id);
  };
}

TEST(ScoreWorkbook, GroupsReportsInAscendingOrderAndCollectsCriteria) {
  const PreparedWorkbook p = prepareScoreTable(scoreSheet(), counter());
  ASSERT_EQ(p.reports.size(), 2u);
  // A missing 序号 makes the column decimal, as the reader gives it.
  EXPECT_EQ(p.reports[0].reportId, Cell::number(2));
  EXPECT_EQ(p.reports[1].reportId, Cell::number(7));
  const auto& two = p.reports[0].report.items;
  ASSERT_EQ(two.size(), 3u);  // sheet order across both blocks
  // Ids are handed out after the grouping: report 2 gets the first one although a row of report 7
  // opens the sheet.
  EXPECT_EQ(two[0].itemId, "00000001");
  EXPECT_EQ(two[1].name, Cell::text("数量"));
  // The key joins the report number as decimal text with the item's name, so equal item names in
  // different reports stay apart.
  EXPECT_EQ(two[1].standardId, "std_2.0_数量");  // blank criterion: key but no record
  EXPECT_EQ(p.standards.count("std_2.0_数量"), 0u);
  EXPECT_EQ(p.reports[0].reportContent, "产品名称: 针\n事件: 断裂");  // zero description gives no line
  // The header-less column is carried; 序号, 打分标准 and 满分 are left out.
  EXPECT_EQ(two[1].content[0].first, "Unnamed: 0");
  // Of the row's six columns, the unnamed one, 条目 and 详细描述 remain.
  EXPECT_EQ(two[1].content.size(), 3u);
  const auto& seven = p.reports[1].report.items;
  EXPECT_EQ(seven[1].standardId, std::nullopt);  // separator row
  // The four are 产品名称 for reports 2.0 and 7.0, 事件 for 2.0, and 孤立 under nan.
  EXPECT_EQ(p.standards.size(), 4u);  // the criterion without 序号 counts too
  EXPECT_EQ(p.standards.at("std_nan_孤立").text, "孤立标准");
  EXPECT_EQ(p.standards.at("std_2.0_事件").maximum, Cell::number(10));
  const std::string listing = dataStructureListing(p);
  // 事件 comes first although 产品名称 stands before it in the sheet, because the listing follows the
  // order of the keys' bytes.
  EXPECT_THAT(listing, HasSubstr("=== 评分标准 ===\n{\n  \"std_2.0_事件\""));
}

// The criteria section of the debugging listing.
nlohmann::json criteriaOf(const std::string& listing) {
  // Everything after the marker is parsed as one JSON value, so the criteria must stay the last
  // section of the listing.
  const std::string marker = "=== 评分标准 ===\n";
  return nlohmann::json::parse(listing.substr(listing.find(marker) + marker.size()));
}

// The debugging window lists each criterion with its 序号, 条目, 满分, 标准 and 详细描述.
TEST(ScoreWorkbook, TheListingShowsEveryFieldOfACriterion) {
  const nlohmann::json criteria = criteriaOf(dataStructureListing(prepareScoreTable(scoreSheet(), counter())));
  EXPECT_EQ(criteria.at("std_2.0_事件"),
            nlohmann::json({{"序号", 2.0}, {"条目", "事件"}, {"满分", 10.0}, {"标准", "描述完整"}, {"详细描述", "断裂"}}));
  // A missing report number is null in the listing, while the key spells it nan.
  EXPECT_EQ(criteria.at("std_nan_孤立").at("序号"), nullptr);
  // Without a 详细描述 column the field is the empty text.
  const nlohmann::json bare =
      criteriaOf(dataStructureListing(prepareScoreTable(scoreSheet().drop({"详细描述"}), counter())));
  EXPECT_EQ(bare.at("std_7.0_产品名称").at("详细描述"), "");
}

TEST(ScoreWorkbook, NeededColumnsAreNamedAndReadBackAddsReasonColumn) {
  EXPECT_THAT([] { prepareScoreTable(scoreSheet().drop({"序号"}), counter()); },
              ::testing::ThrowsMessage<Error>(HasSubstr("序号")));
  EXPECT_THAT([] { prepareScoreTable(scoreSheet().drop({"满分"}), counter()); },
              ::testing::ThrowsMessage<Error>(HasSubstr("满分")));
  // The description column is optional, unlike the two above.
  EXPECT_EQ(prepareScoreTable(scoreSheet().drop({"详细描述"}), counter()).reports.size(), 2u);

  veltora::testing::TempFolder temp;
  const auto file = temp.path() / "评分表.xlsx";
  const std::vector<io::NamedTable> sheets{{"Sheet1", scoreSheet()}};
  // The sheet is written without 扣分原因, so the column found after reading was added by
  // readScoreWorkbook. Its cells hold empty text, not missing values.
  io::writeXlsx(file, sheets);
  const table::Table df = readScoreWorkbook(file);
  ASSERT_TRUE(df.has("扣分原因"));
  EXPECT_EQ(df.at(0, "扣分原因"), Cell::text(""));
  EXPECT_EQ(prepareScoreTable(df, counter()).reports.size(), 2u);
}

TEST(ScoringSettings, WholeNumbersWithinTheirRanges) {
  // The escaped bytes are the full-width digit 3 in UTF-8, which has to read like a plain 3.
  // Blanks around a number are dropped.
  EXPECT_EQ(parseRunSettings(" 2 ", "\xEF\xBC\x93"), std::make_pair(2, 3));
  // One half of every pair is valid, so the refusal is due to the other half. The batch size must
  // be at least 1, and the wait must not be negative.
  for (const auto& [batch, wait] : std::vector<std::pair<std::string, std::string>>{
           {"0", "1"}, {"-1", "1"}, {"1.5", "1"}, {"", "1"}, {"1", "-1"}, {"1", "x"}}) {
    EXPECT_THROW(parseRunSettings(batch, wait), Error) << batch << " / " << wait;
  }
}

// A model list of one model "M" (model "mid", key "k1") at `url`.
void writeModelList(const std::filesystem::path& tok, const std::string& url) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // any call reads it.
  std::ofstream(tok) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<models><model name=\"M\"><url>" << url
                     << "</url><api_key>k1</api_key><model>mid</model></model></models>\n";
}

// The model "M" of a model list in a folder of its own, answered by a scripted service, and the log
// lines of the calls made to it.
struct OneModel {
  // The body runs once all members exist, so both the path and the service's address are ready
  // here.
  OneModel() { writeModelList(tok, service.url()); }
  // The call keeps pointers to the client and the sleeper, and its log hook captures this object.
  // The OneModel must therefore outlive the call and must not be moved.
  ScoringCall call(const platform::HttpCancel* cancel) {
    return {tok, [] { return std::string("M"); }, client.get(), &sleeper, cancel,
            [this](const std::string& l) { logs.push_back(l); }, [](const std::string&) {}};
  }
  veltora::testing::TempFolder temp;
  FakeChatService service;
  // Built from temp, which must stay declared above it because members are initialised in order of
  // declaration.
  std::filesystem::path tok = temp.path() / "tok.xml";
  std::unique_ptr<platform::HttpClient> client = platform::makeHttpClient();
  veltora::testing::RecordingSleeper sleeper;
  std::vector<std::string> logs;
};

TEST(ScoringCall, RequestBodyRetriesAndFailures) {
  veltora::testing::TempFolder temp;
  FakeChatService service;
  const auto tok = temp.path() / "tok.xml";
  writeModelList(tok, service.url());
  auto client = platform::makeHttpClient();
  veltora::testing::RecordingSleeper sleeper;
  std::vector<std::string> logs, console;
  // The call reads the selection through a lambda, so a new value assigned further down takes
  // effect without building another call.
  std::string selection = "M";
  ScoringCall call{tok, [&] { return selection; }, client.get(), &sleeper, nullptr,
                   [&](const std::string& l) { logs.push_back(l); }, [&](const std::string& l) { console.push_back(l); }};

  // A 401 is retried just like a 503; the third attempt brings the answer.
  service.script({503, "busy", {}});
  service.script({401, "no", {}});
  service.script({200, FakeChatService::answerBody("答案"), {}});
  EXPECT_EQ(callScoringModel(call, "问😀", "系统"), "答案");
  // Three attempts have two waits between them, and there is none after the success.
  EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(5)}));
  ASSERT_EQ(logs.size(), 2u);
  // The service refused: its status and the start of its body, not a network failure.
  EXPECT_EQ(logs[0], "模型服务拒绝了请求(尝试 1/3): API 调用失败: 服务器回答状态 503（服务暂时不可用），回答内容：“busy”");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The body holds the texts as plain UTF-8, but the message length shown on the console counts
  // the escaped form in the comment below: 45 and 49 characters for the two messages and 4 for the
  // brackets and the separator make 98. The emoji alone takes 12, as a surrogate pair.
  EXPECT_EQ(requests[0].body,
            "{\"model\":\"mid\",\"messages\":[{\"role\":\"system\",\"content\":\"系统\"},{\"role\":\"user\",\"content\":"
            "\"问😀\"}],\"temperature\":1,\"max_tokens\":8000}");
  // [{"role": "system", "content": "\u7cfb\u7edf"}, {"role": "user", "content": "\u95ee\ud83d\ude00"}]
  EXPECT_THAT(console[0], HasSubstr("模型: mid\n消息长度: 98字符\n温度: 1\n\n"));
  // The key from the model list must not reach the console.
  for (const auto& line : console) EXPECT_THAT(line, ::testing::Not(HasSubstr("k1")));

  // Three refusals use up the attempts. The error then carries the refusal's own text, without the
  // attempt number that the log lines show.
  for (int i = 0; i < 3; ++i) service.script({500, "down", {}});
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("API 调用失败: 服务器回答状态 500（服务器内部错误），回答内容：“down”")));
  // A service that escapes what it cannot write as UTF-8: the answer is read, its unpaired
  // surrogate as U+FFFD, and the console says so.
  service.script({200, R"({"choices": [{"message": {"content": "缺\ud800少"}}]})", {}});
  EXPECT_EQ(callScoringModel(call, "p", ""), "缺\xEF\xBF\xBD少");
  EXPECT_THAT(console, ::testing::Contains("警告: 模型服务的回答中有 1 个未配对的代理项转义（如 \\ud800），不代表任何字符，"
                                "已读作替换字符 U+FFFD（\xEF\xBF\xBD）"));
  service.script({200, "{\"usage\":{\"total_tokens\":5}}", {}});
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("API调用失败: API返回无效响应: 无choices字段")));
  // A text directly in the choice is not taken as a substitute for the message.
  service.script({200, R"({"choices": [{"text": "答案"}]})", {}});
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("API调用失败: 模型服务的回答的第一个选项里没有消息")));
  service.script({200, R"({"choices": [{"message": {"role": "assistant"}}]})", {}});
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("API调用失败: 模型服务的回答的第一个选项里没有回答内容")));
  // Valid JSON nested 100,000 deep must end in an ordinary error, not exhaust the stack.
  service.script({200, std::string(100'000, '[') + std::string(100'000, ']'), {}});
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("API调用失败: 模型服务的回答的嵌套超过 100 层")));
  // An answer beyond the bound is said once and not asked for again.
  logs.clear();
  const std::size_t before = service.requests().size();
  // One byte more than the limit of 8,388,608. Blanks will do, since the length alone decides.
  service.script({200, std::string(assist::kModelAnswerLimit + 1, ' '), {}});
  const std::string tooLong = "回答超过 8,388,608 字节的上限（POST " + service.url() + "）";
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("API调用失败: " + tooLong)));
  EXPECT_EQ(service.requests().size(), before + 1);
  EXPECT_EQ(logs, (std::vector<std::string>{"模型服务的回答过长(尝试 1/3): " + tooLong}));
  // The service is not scripted here, because the name is not in the list and the failure comes
  // from looking it up.
  selection = "无此模型";
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("API调用失败: 模型配置未找到: 无此模型")));

  // The list deleted meanwhile: the call only reads it, so it ends at once with the cause, writes no
  // default list and sends nothing.
  std::filesystem::remove(tok);
  selection = "DeepSeek";
  // Taken before the call, so that the checks after it show that no request, wait or log line was
  // added.
  const std::size_t sent = service.requests().size(), waited = sleeper.waits.size(), logged = logs.size();
  EXPECT_THAT([&] { callScoringModel(call, "p", ""); },
              ::testing::ThrowsMessage<Error>(::testing::StartsWith("API调用失败: 找不到文件 ")));
  EXPECT_FALSE(std::filesystem::exists(tok));
  EXPECT_EQ(service.requests().size(), sent);
  EXPECT_EQ(sleeper.waits.size(), waited);
  EXPECT_EQ(logs.size(), logged);
}

// Refusals with English bodies, as services send them: the failure and every retry line of the log
// name the status in Chinese and hold none of the server's English.
TEST(ScoringCall, RefusalsWithEnglishBodiesGiveChineseBoundedTexts) {
  OneModel model;
  FakeChatService& service = model.service;
  std::vector<std::string>& logs = model.logs;
  const ScoringCall call = model.call(nullptr);
  for (const auto& [status, body] : veltora::testing::englishRefusals()) {
    SCOPED_TRACE(status);
    // Set as the default reply, not scripted once, so that every retry meets the same refusal. The
    // lambda holds copies, since it is kept by the service after this statement.
    service.setDefault([status = status, body = body](const std::string&) { return ChatReply{status, body, {}}; });
    logs.clear();
    // Stays empty if the call does not throw, and the check for the status text then reports it.
    std::string text;
    try {
      callScoringModel(call, "p", "");
    } catch (const Error& error) {
      text = error.what();
    }
    EXPECT_THAT(text, HasSubstr(platform::statusText(status)));
    EXPECT_THAT(veltora::testing::failureTextProblems(text), ElementsAre()) << text;
    for (const std::string& line : logs) EXPECT_THAT(veltora::testing::failureTextProblems(line), ElementsAre()) << line;
  }
}

TEST(ScoringCall, AStoppedRequestIsNotAFailedAttempt) {
  OneModel model;
  FakeChatService& service = model.service;
  veltora::testing::RecordingSleeper& sleeper = model.sleeper;
  std::vector<std::string>& logs = model.logs;
  // The call is given this object's address, so one thread can cancel it while the other waits in
  // the request.
  platform::HttpCancel cancel;
  ScoringCall call = model.call(&cancel);

  // Cancelled while the request is in flight.
  service.script({200, FakeChatService::answerBody("迟到"), std::chrono::seconds(10)});
  // The answer is held back for ten seconds, so a cancel after 200 ms falls inside the request.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.cancel();
  });
  EXPECT_THROW(callScoringModel(call, "p", ""), ScoringStopped);
  // Joined before cancel goes out of scope, because the thread refers to it.
  stopper.join();
  // A request that was stopped is not logged as a failed attempt.
  EXPECT_TRUE(logs.empty());

  // Cancelled during the wait after a failed attempt: that attempt is logged, no further one is made.
  platform::HttpCancel second;
  // The first object has already been cancelled, so the second part needs a fresh one.
  call.cancel = &second;
  // Cancels from inside the wait that follows the 503, which makes the moment exact without a
  // second thread.
  sleeper.onWait = [&] { second.cancel(); };
  service.script({503, "busy", {}});
  const std::size_t before = service.requests().size();
  EXPECT_THROW(callScoringModel(call, "p", ""), ScoringStopped);
  EXPECT_EQ(service.requests().size(), before + 1);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_THAT(logs[0], HasSubstr("模型服务拒绝了请求(尝试 1/3): API 调用失败: 服务器回答状态 503（服务暂时不可用）"));
}

TEST(ScoringRun, BatchesProgressFailuresAndSavedWorkbook) {
  table::Table df = scoreSheet();
  // readScoreWorkbook would supply this column; the table here was built by hand.
  df.append("扣分原因", table::Column::texts(std::vector<std::string>(df.rowCount(), "")));
  // Five reports: copy report 2's rows under the ids 3, 4, 5 (one row each).
  table::Table base = df;
  PreparedWorkbook prepared = prepareScoreTable(df, counter());
  for (int id : {3, 4, 5}) {
    PreparedReport extra = prepared.reports[0];
    // These ids are integers and print as 3, 4 and 5 beside the decimal 2.0 and 7.0. The sheet has
    // no rows for them, so their scores change no cell.
    extra.reportId = Cell::integer(id);
    prepared.reports.push_back(extra);
  }
  std::vector<std::string> logs, console;
  std::vector<int> progress;
  std::vector<std::chrono::seconds> pauses;
  int calls = 0;
  // The hooks are given by position: log line, console line, progress step, request to the model,
  // pause, and the question whether to stop.
  RunHooks hooks{[&](const std::string& l) { logs.push_back(l); },
                 [&](const std::string& l) { console.push_back(l); }, [&](int k) { progress.push_back(k); },
                 [&](const std::string& prompt) -> std::string {
                   // Requests follow the order of the reports: the second, for 7.0, fails as a
                   // network problem, and the third, for 3, gets an answer that is not JSON.
                   ++calls;
                   if (calls == 2) throw Error("API调用失败: 网络问题(x)");
                   if (calls == 3) return "不是JSON";
                   // 14 is the length of the text searched for, so the id starts right behind its
                   // opening quote.
                   const std::size_t from = prompt.find("\"report_id\": \"") + 14;
                   const std::string id = prompt.substr(from, prompt.find('"', from) - from);
                   // Takes the eight-character id of the prompt's first item, so that the answer
                   // names an item the report really has. The other items get no score.
                   const std::string item = prompt.substr(prompt.find("### 子项目 ") + std::string("### 子项目 ").size(), 8);
                   return "```json\n{\"report_id\": \"" + id + "\", \"scores\": [{\"item_id\": \"" + item +
                          "\", \"score\": 3, \"deduction_reason\": \"少\"}]}\n```";
                 },
                 [&](std::chrono::seconds s) { pauses.push_back(s); return true; }, [] { return false; }};
  const RunResult result = scoreReports(df, prepared, 2, 4, hooks);
  // A failed request or an unreadable answer costs only its own report; the run itself does not
  // count as failed.
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.unscored, 2u);
  // Five reports in batches of two make three steps, and each step gives the size of its batch.
  EXPECT_THAT(progress, ElementsAre(2, 2, 1));
  // The pause also follows the last batch.
  EXPECT_EQ(pauses, std::vector<std::chrono::seconds>(3, std::chrono::seconds(4)));
  EXPECT_EQ(console[0], "\n=== 开始评分流程 ===");
  EXPECT_EQ(console[2], "报告ID列表: [2.0, 7.0, 3, 4, 5]");
  EXPECT_THAT(console[3], ::testing::StartsWith("\n=== 构建的提示词 (报告 2.0) ===\n"));
  EXPECT_THAT(logs, ::testing::Contains("\n处理报告 5-5 | 发送请求..."));
  EXPECT_THAT(logs, ::testing::Contains("报告 7.0 评分失败: API调用失败: 网络问题(x)"));
  EXPECT_THAT(logs, ::testing::Contains(HasSubstr("报告 3 评分解析失败: ")));
  EXPECT_EQ(completionMessage("/x.xlsx", result),
            "评分完成！结果已保存到:\n/x.xlsx\n\n5 个报告中 2 个未获得有效评分，详见日志。");
  ASSERT_TRUE(df.has("评分"));
  // Row 1 of the sheet is the first row of report 2.
  EXPECT_EQ(df.at(1, "评分").asFloat(), 3.0);  // report 2's first item

  veltora::testing::TempFolder temp;
  const std::vector<io::NamedTable> sheets{{"字典数据", df}};
  io::writeXlsx(temp.path() / "out.xlsx", sheets);
  const table::Table back = veltora::testing::readSheet(temp.path() / "out.xlsx", std::string_view("字典数据"));
  // Saving and reading back must keep the columns and their order, including those the run added.
  EXPECT_EQ(back.names(), df.names());
  EXPECT_EQ(back.at(1, "扣分原因"), Cell::text("少"));
}

TEST(ScoringRun, StopEndsAfterTheBatchInFlight) {
  table::Table df = scoreSheet();
  const PreparedWorkbook prepared = prepareScoreTable(df, counter());
  std::vector<std::string> logs;
  bool stop = false;
  RunHooks hooks{[&](const std::string& l) { logs.push_back(l); }, [](const std::string&) {}, [](int) {},
                 [&](const std::string&) -> std::string { stop = true; return ""; },
                 [](std::chrono::seconds) { return true; }, [&] { return stop; }};
  const RunResult result = scoreReports(df, prepared, 1, 0, hooks);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(logs.back(), "\n已停止处理。");
  // With a batch size of 1, report 7 would be the second batch, which must not even be announced.
  EXPECT_THAT(logs, ::testing::Not(::testing::Contains("\n处理报告 2-2 | 发送请求...")));
  EXPECT_EQ(result.unscored, 2u);  // the empty answer and the report never sent
  EXPECT_EQ(stoppedRunText(result), "已停止：已评分 0 / 2 个报告");
}

TEST(ScoringRun, AStopCountsEveryUnscoredReportAndLogsNoFailure) {
  table::Table df = scoreSheet();
  PreparedWorkbook prepared = prepareScoreTable(df, counter());
  for (int id : {3, 4, 5}) {
    PreparedReport extra = prepared.reports[0];
    extra.reportId = Cell::integer(id);
    prepared.reports.push_back(extra);
  }
  std::vector<std::string> logs;
  bool stop = false;
  int calls = 0;
  RunHooks hooks{[&](const std::string& l) { logs.push_back(l); }, [](const std::string&) {}, [](int) {},
                 [&](const std::string& prompt) -> std::string {
                   if (++calls == 2) {  // "停止处理" while report 7.0's request is in flight
                     stop = true;
                     // callScoringModel ends a cancelled request with the same exception.
                     throw ScoringStopped();
                   }
                   const std::string item = prompt.substr(prompt.find("### 子项目 ") + std::string("### 子项目 ").size(), 8);
                   const std::size_t from = prompt.find("\"report_id\": \"") + 14;
                   const std::string id = prompt.substr(from, prompt.find('"', from) - from);
                   // This answer has neither a code fence nor a reason, and both are optional.
                   return "{\"report_id\": \"" + id + "\", \"scores\": [{\"item_id\": \"" + item + "\", \"score\": 3}]}";
                 },
                 [](std::chrono::seconds) { return true; }, [&] { return stop; }};
  const RunResult result = scoreReports(df, prepared, 2, 0, hooks);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.failed);
  // The first batch held both requests; nothing is sent after the stop.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(result.reports, 5u);
  EXPECT_EQ(result.unscored, 4u);  // 7.0 of the batch in flight, 3, 4 and 5 of the later batches
  EXPECT_THAT(logs, ::testing::Contains("报告 2.0 评分完成"));
  for (const auto& line : logs) EXPECT_THAT(line, ::testing::Not(HasSubstr("评分失败")));
  EXPECT_EQ(logs.back(), "\n已停止处理。");
  // The completion message counts reports in the same way for a stopped run.
  EXPECT_EQ(completionMessage("/x.xlsx", result),
            "评分完成！结果已保存到:\n/x.xlsx\n\n5 个报告中 4 个未获得有效评分，详见日志。");
  EXPECT_EQ(stoppedRunText(result), "已停止：已评分 1 / 5 个报告");
  // With the same counts but the flag cleared there is no text, so the flag alone marks a stopped
  // run.
  RunResult through = result;
  through.stopped = false;
  EXPECT_EQ(stoppedRunText(through), std::nullopt);
}

}  // namespace scoring_run_test
}  // namespace veltora::quality::scoring
