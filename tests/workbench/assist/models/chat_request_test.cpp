/*
 * Follows a chat request from the form that is sent to the answer or the Chinese failure text that
 * comes back, against a scripted local service. Two callers share the form: testModel, which reads
 * its model from a tok file and sends once, and sendWithRetry, which repeats certain failures. A
 * RecordingSleeper notes the pauses between attempts in place of waiting them out, and an
 * HttpCancel set from another thread or from the sleeper stops a call. The service's list of
 * requests shows what was really sent, and the remaining tests check the helpers that cut answers
 * and word messages.
 */
#include "workbench/assist/models/chat_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "core/platform/window_thread.h"
#include "tests/support/failure_texts.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/recording_sleeper.h"
#include "tests/support/temp_folder.h"
#include "workbench/assist/models/model_manager.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {
namespace chat_request_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;
using veltora::testing::RecordingSleeper;
using veltora::testing::TempFolder;
using namespace std::chrono_literals;

TEST(ChatRequest, TheTestCallSendsTheSharedFormWithItsOptions) {
  TempFolder temp;
  FakeChatService service;
  service.script({200, FakeChatService::answerBody("\n\n  药物警戒是……\n\n"), {}});
  const auto file = temp / "tok.xml";
  writeDefaultTok(file, TokDefault::Manager);
  // A hand-edited entry with an empty model identifier is still sent.
  updateTok(file, TokDefault::Manager, [&](platform::XmlElement root) {
    // The model element is there but empty, so the request must carry "model":"" and not be
    // refused beforehand, unlike an entry without a key.
    platform::XmlElement entry = root.appendChild("model");
    entry.setAttribute("name", "本地");
    entry.appendChild("url").setText(service.url());
    entry.appendChild("model");
    entry.appendChild("api_key").setText("sk-secret-0042");
  });

  auto client = platform::makeHttpClient();
  // The prompt begins with an ideographic space, which the trimming has to know as well as the
  // ASCII ones. Only the ends are trimmed: the newline inside the question stays, as the body
  // below shows.
  const TestCallResult result = testModel(*client, file, "本地", "　\n什么是\n警戒？\n ");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.answer, "药物警戒是……");
  EXPECT_EQ(result.modelId, "");
  ASSERT_EQ(service.requests().size(), 1u);
  const auto request = service.requests()[0];
  EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-secret-0042");
  // Parsing into ordered_json keeps the key order of the body, so the comparison covers the order
  // as well as the values.
  EXPECT_EQ(nlohmann::ordered_json::parse(request.body).dump(),
            R"({"model":"","messages":[{"role":"user","content":"什么是\n警戒？"}],)"
            R"("temperature":0.3,"max_tokens":8000,"top_p":0.9,"frequency_penalty":1.0,"presence_penalty":1.0})");
}

// Adds the model "local" (model "m", key "k") at `url` to the manager's list `file`.
void addLocalModel(const std::filesystem::path& file, const std::string& url) {
  updateTok(file, TokDefault::Manager, [&](platform::XmlElement root) {
    platform::XmlElement entry = root.appendChild("model");
    entry.setAttribute("name", "local");
    entry.appendChild("url").setText(url);
    entry.appendChild("model").setText("m");
    entry.appendChild("api_key").setText("k");
  });
}

TEST(ChatRequest, TheTestCallsChecksAndFailures) {
  TempFolder temp;
  FakeChatService service;
  const auto file = temp / "tok.xml";
  writeDefaultTok(file, TokDefault::Manager);
  addLocalModel(file, service.url());
  // This entry has a url but no api_key, and must give the same refusal as a name that is not in
  // the list.
  updateTok(file, TokDefault::Manager, [&](platform::XmlElement root) {
    platform::XmlElement empty = root.appendChild("model");
    empty.setAttribute("name", "nokey");
    empty.appendChild("url").setText(service.url());
  });
  auto client = platform::makeHttpClient();
  // No name means that no model was chosen. No reply means that the call must be refused before
  // anything is sent, so nothing is scripted for it.
  struct Case {
    std::optional<std::string> name;
    std::string prompt;
    std::optional<ChatReply> reply;
    std::string error;
  };
  // From the bare [{}] on, the answers fail one step further each time: no message, no content,
  // content that is null, content that is an object. An empty or absent choices list has a text of
  // its own.
  const std::vector<Case> cases = {
      {std::nullopt, "q", {}, "请先选择一个model！"},
      {"local", " \n\t　", {}, "提示词不能为空！"},
      {"nokey", "q", {}, "URL 或 API Key 无效！"},
      {"missing", "q", {}, "URL 或 API Key 无效！"},
      {"local", "q", ChatReply{500, "down", {}}, "请求失败：服务器回答状态 500（服务器内部错误）"},
      {"local", "q", ChatReply{200, R"({"choices":[]})", {}}, "未获取到有效的响应内容！"},
      {"local", "q", ChatReply{200, R"({"id":1})", {}}, "未获取到有效的响应内容！"},
      // An answer without usable content says so in Chinese, naming the step it lacks.
      {"local", "q", ChatReply{200, R"({"choices":[{}]})", {}}, "处理返回结果时出错：模型服务的回答的第一个选项里没有消息"},
      {"local", "q", ChatReply{200, R"({"choices":[{"message":{}}]})", {}},
       "处理返回结果时出错：模型服务的回答的第一个选项里没有回答内容"},
      {"local", "q", ChatReply{200, R"({"choices":[{"message":{"content":null}}]})", {}},
       "处理返回结果时出错：模型服务的回答内容不是文字（是空值）"},
      {"local", "q", ChatReply{200, R"({"choices":[{"message":{"content":{"a":1}}}]})", {}},
       "处理返回结果时出错：模型服务的回答内容不是文字（是一个对象）"},
      {"local", "q", ChatReply{200, "<html>", {}}, "处理返回结果时出错：模型服务的回答不是有效的 JSON：第 1 行第 1 列处有语法错误"},
      {"local", "q", ChatReply{200, std::string(100'000, '[') + std::string(100'000, ']'), {}},
       "处理返回结果时出错：模型服务的回答的嵌套超过 100 层"},
  };
  // The total expected so far. A case without a reply must leave it as it is, and a case with one
  // must raise it by exactly one, which also shows that the test call does not repeat a 500.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    if (c.reply) service.script(*c.reply);
    const TestCallResult result = testModel(*client, file, c.name, c.prompt);
    EXPECT_FALSE(result.ok);
    // Compared by its start, since a message may go on with details such as the service's address,
    // which changes with each run.
    EXPECT_THAT(result.error, ::testing::StartsWith(c.error)) << c.error;
    // No failure text may carry the authorization header and with it the key.
    EXPECT_THAT(result.error, Not(HasSubstr("Bearer")));
    if (c.reply) ++sent;
    EXPECT_EQ(service.requests().size(), sent) << c.error;
  }
}

// Refusals with English bodies, as services send them: the shared request (the row batches') and
// the manager's test call say what failed in Chinese with the status's meaning, and show the start
// of the body quoted and bounded.
TEST(ChatRequest, RefusalsWithEnglishBodiesGiveChineseBoundedTexts) {
  auto client = platform::makeHttpClient();
  for (const auto& [status, body] : veltora::testing::englishRefusals()) {
    SCOPED_TRACE(status);
    TempFolder temp;
    FakeChatService service;
    // A default answers any number of requests, which is needed because some of these statuses are
    // retried. The captures copy status and body under new names, since a lambda could not capture
    // structured bindings directly before C++20.
    service.setDefault([status = status, body = body](const std::string&) { return ChatReply{status, body, {}}; });
    const auto file = temp / "tok.xml";
    writeDefaultTok(file, TokDefault::Manager);
    addLocalModel(file, service.url());
    RecordingSleeper sleeper;
    const CallOutcome outcome = sendWithRetry(
        *client, buildChatRequest(service.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), RetryPolicy{},
        sleeper, nullptr);
    EXPECT_THAT(outcome.error, ::testing::StartsWith("API 调用失败: " + platform::statusText(status) + "，回答内容：“"));
    // The helper returns the problems it finds in a text, so an empty list is a pass, and a
    // failure prints the text itself.
    EXPECT_THAT(veltora::testing::failureTextProblems(outcome.error), ElementsAre()) << outcome.error;
    const TestCallResult tested = testModel(*client, file, "local", "q");
    EXPECT_THAT(tested.error, ::testing::StartsWith("请求失败：" + platform::statusText(status) + "，回答内容：“"));
    // The test call closes its message with the address in brackets, after the quoted body.
    EXPECT_THAT(tested.error, ::testing::EndsWith("” (" + service.url() + ")"));
    EXPECT_THAT(veltora::testing::failureTextProblems(tested.error), ElementsAre()) << tested.error;
  }
}

TEST(ChatRequest, TheAnswerPathAndTheFences) {
  using nlohmann::json;
  EXPECT_EQ(answerContent(json::parse(R"({"choices":[{"message":{"content":"甲"}}]})")), "甲");
  // A missing content and a null one both throw, so a caller never takes them for an empty answer.
  EXPECT_THROW(answerContent(json::parse(R"({"choices":[{"message":{}}]})")), Error);
  EXPECT_THROW(answerContent(json::parse(R"({"choices":[{"message":{"content":null}}]})")), Error);
  struct Case {
    std::string answer;
    std::optional<std::string> part;
  };
  // The part runs from the first ```json to the next fence, which need not stand on its own line.
  // The newline after the opening fence is kept and the one before the closing fence dropped,
  // hence "\n[1]" from the third case. Other spellings, a plain fence or a missing closing fence
  // give no value.
  const std::vector<Case> cases = {
      {"前言```json\n{\"R1\": \"甲\"}\n```后记", "\n{\"R1\": \"甲\"}"},
      {"```json{\"R1\":1}```", "{\"R1\":1}"},
      {"```json\n[1]\n```\n```json\n{}\n```", "\n[1]"},
      {"```JSON\n{}\n```", std::nullopt},
      {"```\n{}\n```", std::nullopt},
      {"```json\n{\"R1\": 1", std::nullopt},
      {"{\"R1\": 1}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extractJsonPart(c.answer), c.part) << c.answer;
  EXPECT_EQ(stripFenceCharacters("json\n {\"a\": 1} \n``"), "{\"a\": 1}");
  // The stripping works on single characters, not on the word: backticks, the letters of json and
  // white space go from both ends until something else is met. In "```jsonjs" nothing else comes,
  // so nothing remains.
  EXPECT_EQ(stripFenceCharacters("```jsonjs"), "");
}

// One run of sendWithRetry. A negative status means that the reply has the absolute value as its
// status but a body that is not JSON, so -200 is a 200 carrying "<html>". The waits are the pauses
// between attempts, one fewer than the attempts.
struct RetryCase {
  std::string name;
  std::vector<int> statuses;  // 0 = the connection is refused
  bool ok;
  int attempts;
  std::vector<std::chrono::milliseconds> waits;
  std::string error;
};

TEST(ChatRequest, RetriesOnlyTransportFailuresTimeOutsAndBusyStatusesAtMostThreeTimes) {
  // The pauses are 5 s before the second attempt and 10 s before the third, and none follows the
  // last. When the attempts differ, the error is that of the last: 503, 502, 500 reports the 500.
  const std::vector<RetryCase> cases = {
      {"401 once", {401}, false, 1, {}, "API 调用失败: 服务器回答状态 401（未通过身份验证，密钥可能不对），回答内容：“"},
      {"503 then 200", {503, 200}, true, 2, {5s}, ""},
      {"429 408 then 200", {429, 408, 200}, true, 3, {5s, 10s}, ""},
      {"not JSON then 200", {-200, 200}, true, 2, {5s}, ""},
      {"503 three times", {503, 502, 500}, false, 3, {5s, 10s}, "API 调用失败: 服务器回答状态 500（服务器内部错误），回答内容：“"},
      {"refused three times", {0, 0, 0}, false, 3, {5s, 10s}, "失败：无法连接到服务器：连接被拒绝，或服务器没有运行"},
  };
  auto client = platform::makeHttpClient();
  for (const RetryCase& c : cases) {
    FakeChatService service;
    std::string url = service.url();
    // Stopping the server after noting its port leaves an address on which nothing listens, so
    // connections are refused. Only the first status is looked at, so a case is refused throughout
    // or not at all.
    if (c.statuses[0] == 0) {
      const int port = service.server().port();
      service.server().stop();
      url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
    } else {
      for (int status : c.statuses) {
        service.script({std::abs(status), status < 0 ? "<html>" : FakeChatService::answerBody("ok"), {}});
      }
    }
    RecordingSleeper sleeper;
    // Counts the hook calls: beforeAttempt comes before each attempt, the first included, and
    // onRetry once for each repeat, so three attempts give 3 and 2. The limit passed to onRetry is
    // the total number of attempts, not the number left.
    int before = 0, retries = 0;
    CallHooks hooks;
    hooks.beforeAttempt = [&](int) { ++before; };
    hooks.onRetry = [&](int, int limit, const std::string&) {
      ++retries;
      EXPECT_EQ(limit, 3);
    };
    const CallOutcome outcome = sendWithRetry(
        *client, buildChatRequest(url, "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), RetryPolicy{},
        sleeper, nullptr, hooks);
    EXPECT_EQ(outcome.ok, c.ok) << c.name;
    EXPECT_EQ(outcome.attempts, c.attempts) << c.name;
    EXPECT_EQ(before, c.attempts) << c.name;
    EXPECT_EQ(retries, c.attempts - 1) << c.name;
    EXPECT_EQ(sleeper.waits, c.waits) << c.name;
    if (!c.ok) {
      EXPECT_THAT(outcome.error, HasSubstr(c.error)) << c.name;
    }
  }
  // A body nested 100,000 levels deep is refused like one that is not JSON: retried, and the last
  // error says why.
  FakeChatService service;
  // Each attempt uses up one scripted reply, so three are needed for the refusal to be the same
  // each time.
  for (int attempt = 0; attempt < 3; ++attempt)
    service.script({200, std::string(100'000, '[') + std::string(100'000, ']'), {}});
  RecordingSleeper sleeper;
  const CallOutcome deep = sendWithRetry(
      *client, buildChatRequest(service.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), RetryPolicy{},
      sleeper, nullptr, CallHooks{});
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.attempts, 3);
  EXPECT_EQ(deep.error, "模型服务的回答的嵌套超过 100 层");

  // A refusal's body is shown by its start only.
  FakeChatService refusing;
  // The refusal has 2,000,000 bytes; the message shows the first 300 and then gives the full size,
  // so the error text stays short however long the body is.
  refusing.script({401, std::string(2'000'000, 'x'), {}});
  const CallOutcome refused = sendWithRetry(
      *client, buildChatRequest(refusing.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), RetryPolicy{},
      sleeper, nullptr, CallHooks{});
  EXPECT_EQ(refused.error, "API 调用失败: 服务器回答状态 401（未通过身份验证，密钥可能不对），回答内容：“" + std::string(300, 'x') + "…（共 2,000,000 字节）”");

  // An answer beyond the cap is stopped there and not asked for again (the next would be as long);
  // what the tools say of it names the cap and blames no network.
  FakeChatService endless;
  // One byte over the limit of 8,388,608. Three replies are ready, so a wrongful retry would meet
  // the same answer and show in the number of attempts; the direct request further down takes the
  // second.
  for (int attempt = 0; attempt < 3; ++attempt) endless.script({200, std::string(kModelAnswerLimit + 1, ' '), {}});
  const platform::HttpRequest request =
      buildChatRequest(endless.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8);
  const CallOutcome tooLong = sendWithRetry(*client, request, RetryPolicy{}, sleeper, nullptr, CallHooks{});
  const std::string cap = "回答超过 8,388,608 字节的上限（POST " + endless.url() + "）";
  EXPECT_EQ(tooLong.attempts, 1);
  EXPECT_EQ(tooLong.error, cap);
  // Sends the same request once without the retry loop, to get the raw response from which the two
  // texts below are made.
  const platform::HttpResponse response = sendModelRequest(*client, request, nullptr);
  EXPECT_EQ(failedAttemptLine(response, 1, 3), "模型服务的回答过长(尝试 1/3): " + cap);
  EXPECT_EQ(lastAttemptFailure(response), "API调用失败: " + cap);
}

TEST(ChatRequest, ATimeOutIsRetriedAndAStopEndsTheWaitAndTheRequest) {
  FakeChatService service;
  // The service answers after 2 s but an attempt may take only 200 ms, so each attempt runs into
  // the time-out.
  service.setLatency(2s);
  auto client = platform::makeHttpClient();
  RetryPolicy policy;
  policy.totalTimeout = 200ms;
  RecordingSleeper sleeper;
  platform::HttpCancel cancel;
  // A wait is already in the list when onWait runs, so the size is 2 during the second pause.
  // Cancelling there must end the call with two attempts, both pauses recorded and no third
  // request.
  sleeper.onWait = [&] {
    if (sleeper.waits.size() == 2) cancel.cancel();
  };
  const auto started = std::chrono::steady_clock::now();
  const CallOutcome timedOut = sendWithRetry(
      *client, buildChatRequest(service.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), policy,
      sleeper, &cancel);
  EXPECT_TRUE(timedOut.cancelled);
  EXPECT_EQ(timedOut.attempts, 2);
  EXPECT_THAT(sleeper.waits, ElementsAre(5s, 10s));

  // A stop during the request in flight ends it at once.
  platform::HttpCancel stop;
  // The stop comes after 300 ms, while the service still holds its answer back for 2 s, so it
  // meets a request in flight.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.cancel();
  });
  RetryPolicy patient;
  const CallOutcome stopped = sendWithRetry(
      *client, buildChatRequest(service.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), patient,
      sleeper, &stop);
  // The thread refers to the local stop object and must end before that goes out of scope.
  stopper.join();
  EXPECT_TRUE(stopped.cancelled);
  // Measured from before the first call, whose two time-outs take about 0.4 s. The 15 s of
  // recorded pauses would break this bound if they were really waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s + 1500ms);
}

// On a window's thread no model request goes out: every tool's request is refused there with a
// failure that says why, so a window that forgets its worker fails at once, not after minutes.
TEST(ChatRequest, NoModelRequestLeavesAWindowsThread) {
  FakeChatService service;
  auto client = platform::makeHttpClient();
  const platform::HttpRequest request = buildChatRequest(service.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8);
  RecordingSleeper sleeper;
  // The mark is set for the test's own thread and taken back before the checks; left in place it
  // would also refuse the last request here, which has to go out.
  platform::setWindowThread(true);
  const platform::HttpResponse refused = sendModelRequest(*client, request, nullptr);
  const CallOutcome retried = sendWithRetry(*client, request, RetryPolicy{}, sleeper, nullptr);
  platform::setWindowThread(false);
  // The refusal comes as an ordinary failed response, so callers need no separate path for it.
  EXPECT_EQ(refused.failure, platform::HttpFailure::Network);
  EXPECT_THAT(refused.description, HasSubstr("模型请求不能在窗口的线程上发出"));
  EXPECT_FALSE(retried.ok);
  EXPECT_THAT(retried.error, HasSubstr("模型请求不能在窗口的线程上发出"));
  // The refusals must happen before anything is sent; an error after a request had gone out would
  // show here.
  EXPECT_TRUE(service.requests().empty());
  // Off a window's thread the same request goes out.
  EXPECT_TRUE(sendModelRequest(*client, request, nullptr).ok());
  EXPECT_EQ(service.requests().size(), 1u);
}

// A slow service sends its answer's headers at once and the body later. A stop ends the request, and
// the service sees the client go; one that waits gets the whole answer.
TEST(ChatRequest, ASlowServiceSeesAStoppedRequestGo) {
  FakeChatService service;
  auto client = platform::makeHttpClient();
  RecordingSleeper sleeper;
  ChatReply late{200, FakeChatService::answerBody("迟到的回答"), {}};
  // The body would take 20 s, so an end within the 5 s allowed below can come only from the stop,
  // not from the answer.
  late.slow = 20s;
  service.script(late);
  platform::HttpCancel stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  const CallOutcome stopped = sendWithRetry(
      *client, buildChatRequest(service.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), RetryPolicy{},
      sleeper, &stop);
  stopper.join();
  EXPECT_TRUE(stopped.cancelled);
  // The service notices the closed connection a little later than the client returns, so the test
  // waits for it, up to 3 s.
  EXPECT_TRUE(service.waitForAborts(1, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  ChatReply patient{200, FakeChatService::answerBody("准时的回答"), {}};
  patient.slow = 300ms;
  service.script(patient);
  const CallOutcome answered = sendWithRetry(
      *client, buildChatRequest(service.url(), "k", "m", {{"user", "q"}}, batchOptions(), kJsonUtf8), RetryPolicy{},
      sleeper, nullptr);
  EXPECT_TRUE(answered.ok) << answered.error;
  // dump() leaves characters beyond ASCII as they are, so the Chinese text can be looked for
  // directly.
  EXPECT_THAT(answered.answer.dump(), HasSubstr("准时的回答"));
  // Still one: the patient request was read to its end and adds no abort.
  EXPECT_EQ(service.abortedRequests(), 1);
}

// The one line a stop leaves: how far a run of rows got, digits grouped, or the request and the
// window's own run it ended together.
TEST(ChatRequest, TheLinesAStopLeaves) {
  // Digits are grouped from a thousand on, so 45 stays plain and 1560 becomes 1,560. The name of
  // the run follows 和 directly when it is Chinese, but after a space when it begins with Latin
  // letters, as in "SQL 查询".
  const std::pair<std::string, std::string> lines[] = {
      {stoppedRowsText(0, 45), "已停止：已处理 0 / 45 行"},
      {stoppedRowsText(1560, 20000), "已停止：已处理 1,560 / 20,000 行"},
      {stoppedRowsText(3000, 3000), "已停止：已处理 3,000 / 3,000 行"},
      {stoppedRequestAndRunText("代码运行"), "已停止：模型请求和代码运行"},
      {stoppedRequestAndRunText("SQL 查询"), "已停止：模型请求和 SQL 查询"},
  };
  for (const auto& [made, expected] : lines) EXPECT_EQ(made, expected);
}

}  // namespace chat_request_test
}  // namespace veltora::assist
