/*
 * Runs `callModel` against a fake chat service and checks the request it sends, the fence it
 * strips, its retries and the wording of each failure. The fixture writes a tok.xml whose added
 * model entry points to that service and fills a `RequestContext` with pointers and callbacks into
 * its own members. Replies are scripted in the order the attempts will use them, and the service's
 * list of requests then shows how many attempts were made. Pauses go to a recording sleeper, whose
 * hook also lets a test act between two attempts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "core/platform/error.h"
#include "tests/support/failure_texts.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/recording_sleeper.h"
#include "tests/support/temp_folder.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/assist/normaliser/model_request.h"

namespace veltora::assist::normaliser {
namespace model_request_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using nlohmann::ordered_json;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;
using veltora::testing::RecordingSleeper;
using veltora::testing::TempFolder;
using namespace std::chrono_literals;

// `context` holds raw pointers and lambdas on `this`, so the members must outlive each call. The
// model name is asked for through a callback, which lets a test change `chosen` between calls
// without building the context anew.
class NormaliserRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = temp / "tok.xml";
    writeDefaultTok(file, TokDefault::Batch);
    addModel("本地", service.url(), "local-model", "secret-key");
    context.tokFile = file;
    context.client = client.get();
    context.sleeper = &sleeper;
    context.modelName = [this] { return chosen; };
    context.console = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      console += line + "\n";
    };
    context.log = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      logs.push_back(line);
    };
  }
  void addModel(const std::string& name, const std::string& url, const std::string& model, const std::string& key) {
    // Appended behind the entries already there; the position counts, because the first entry of a
    // name is the one used.
    updateTok(file, TokDefault::Batch, [&](platform::XmlElement root) {
      platform::XmlElement entry = root.appendChild("model");
      entry.setAttribute("name", name);
      entry.appendChild("url").setText(url);
      entry.appendChild("model").setText(model);
      entry.appendChild("api_key").setText(key);
    });
  }
  std::string failure(const std::string& prompt = "p") {
    try {
      callModel(context, prompt, "", ordered_json());
    } catch (const Error& error) {
      return error.what();
    }
    // Returned as text, so a call that unexpectedly succeeds shows up in the comparison instead of
    // passing.
    return "(no failure)";
  }

  TempFolder temp;
  std::filesystem::path file;
  FakeChatService service;
  std::unique_ptr<platform::HttpClient> client = platform::makeHttpClient();
  RecordingSleeper sleeper;
  RequestContext context;
  std::string chosen = "本地";
  std::mutex mutex;
  std::string console;
  std::vector<std::string> logs;
};

TEST_F(NormaliserRequest, BodyInOrderWithOptionalMembersAndKeyOnlyInHeader) {
  ordered_json format;
  format["type"] = "json_object";
  service.script({200, FakeChatService::answerBody("```json\n{\"a\": 1}\n```")});
  service.script({200, FakeChatService::answerBody("  plain  ")});
  EXPECT_EQ(callModel(context, "用户", "系统", format), "{\"a\": 1}");
  EXPECT_EQ(callModel(context, "用户", "", ordered_json::object()), "  plain  ");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body,
            R"({"model":"local-model","messages":[{"role":"system","content":"系统"},{"role":"user","content":"用户"}],)"
            R"("temperature":0.3,"max_tokens":8000,"response_format":{"type":"json_object"}})");
  // Parsed and dumped again, which sorts the members by name: here only the content is compared,
  // while the first body above is checked letter by letter. An empty system text and an empty
  // format object leave out their members.
  EXPECT_EQ(json::parse(requests[1].body).dump(),
            R"({"max_tokens":8000,"messages":[{"content":"用户","role":"user"}],"model":"local-model","temperature":0.3})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret-key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_THAT(console, HasSubstr("调用模型： 本地\n"));
  EXPECT_THAT(console, HasSubstr(std::string(80, '=') + "\n【原始API响应】\n状态码: 200\n响应时间: "));
  EXPECT_THAT(console, Not(HasSubstr("secret-key")));
}

TEST(RemoveFence, Table) {
  // Both marks must stand at the very ends: a leading blank or a missing closing mark returns the
  // content unchanged. Only lower-case json is taken off as the language, so JSON stays in the
  // text. In the row of four backticks the two marks overlap, and the result is empty.
  struct Case {
    std::string content, expected;
  } cases[] = {
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```JSON\n{}\n```", "JSON\n{}"},
      {"```\n x \n```", "x"},
      {"```json\n{} ", "```json\n{} "},
      {" ```json\n{}\n```", " ```json\n{}\n```"},
      {"  bare  ", "  bare  "},
      {"``````", ""},
      {"````", ""},
      {"```json```", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(removeFence(c.content), c.expected) << c.content;
}

TEST_F(NormaliserRequest, RetriesOnlyPassingFailuresAtMostThreeTimes) {
  service.script({500, "{}"});
  service.script({429, "{}"});
  service.script({200, FakeChatService::answerBody("好")});
  EXPECT_EQ(callModel(context, "p", "", ordered_json()), "好");
  EXPECT_THAT(sleeper.waits, ElementsAre(5000ms, 10000ms));
  ASSERT_EQ(logs.size(), 2u);
  // The service answered: it refused, with its status and the start of its body; the network worked.
  EXPECT_EQ(logs[0], "模型服务拒绝了请求(尝试 1/3): API 调用失败: 服务器回答状态 500（服务器内部错误），回答内容：“{}”");
  EXPECT_EQ(logs[1], "模型服务拒绝了请求(尝试 2/3): API 调用失败: 服务器回答状态 429（请求过于频繁或额度已用完），回答内容：“{}”");
  EXPECT_THAT(console, Not(HasSubstr("状态码: 500")));  // an error status is never echoed

  sleeper.waits.clear();
  for (int i = 0; i < 3; ++i) service.script({503, "{}"});
  EXPECT_EQ(failure(), "API 调用失败: 服务器回答状态 503（服务暂时不可用），回答内容：“{}”");
  // Three requests from the first call and three from this one: the third 503 is thrown, not tried
  // a fourth time.
  EXPECT_EQ(service.requests().size(), 6u);

  for (int status : {401, 404}) {
    const std::size_t before = service.requests().size();
    service.script({status, "{}"});
    const std::string text = failure();
    EXPECT_TRUE(text.starts_with("API 调用失败: 服务器回答状态 " + std::to_string(status) + "（")) << text;
    EXPECT_EQ(service.requests().size(), before + 1);
  }

  // Only a request that brought no answer is the network's failure.
  logs.clear();
  service.server().stop();
  const std::string unreachable = failure();
  // The prefixes differ by one blank: refusals read 'API 调用失败', while other failures, such as
  // those of the network or the model entry, read 'API调用失败'.
  EXPECT_TRUE(unreachable.starts_with("API调用失败: 网络问题(网络请求 POST ")) << unreachable;
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_TRUE(logs[0].starts_with("网络请求失败(尝试 1/3): 网络请求 POST ")) << logs[0];
}

// Refusals with English bodies, as services send them: the failure and every retry line of the log
// name the status in Chinese and hold none of the server's English.
TEST_F(NormaliserRequest, RefusalsWithEnglishBodiesGiveChineseBoundedTexts) {
  for (const auto& [status, body] : veltora::testing::englishRefusals()) {
    SCOPED_TRACE(status);
    // Set as the default reply, since a status may be asked for once or three times depending on
    // whether it is retried. The copies keep the reply valid after the loop variables are gone.
    service.setDefault([status = status, body = body](const std::string&) { return ChatReply{status, body, {}}; });
    logs.clear();
    const std::string text = failure();
    EXPECT_THAT(text, HasSubstr(platform::statusText(status)));
    EXPECT_THAT(veltora::testing::failureTextProblems(text), ElementsAre()) << text;
    for (const std::string& line : logs) EXPECT_THAT(veltora::testing::failureTextProblems(line), ElementsAre()) << line;
  }
}

TEST_F(NormaliserRequest, FailsAtOnceWithoutModelChoicesOrJson) {
  chosen = "无此模型";
  EXPECT_EQ(failure(), "API调用失败: 模型配置未找到: 无此模型");
  EXPECT_THAT(console, HasSubstr("调用模型： 无此模型"));
  // An entry with a name but no address, model or key counts as not found, and no request goes
  // out.
  updateTok(file, TokDefault::Batch, [](platform::XmlElement root) { root.appendChild("model").setAttribute("name", "空"); });
  chosen = "空";
  EXPECT_EQ(failure(), "API调用失败: 模型配置未找到: 空");
  EXPECT_TRUE(service.requests().empty());

  chosen = "本地";
  service.script({200, R"({"choices": []})"});
  EXPECT_EQ(failure(), "API调用失败: API返回无效响应: 无choices字段");
  service.script({200, R"({"id": 1})"});
  EXPECT_EQ(failure(), "API调用失败: API返回无效响应: 无choices字段");
  service.script({200, R"({"choices": [{"message": {"content": null}}]})"});
  EXPECT_EQ(failure(), "API调用失败: 模型服务的回答内容不是文字（是空值）");
  service.script({200, "not json"});
  EXPECT_EQ(failure(), "API调用失败: 模型服务的回答不是有效的 JSON：第 1 行第 2 列处有语法错误");
  // An answer nested 100,000 levels deep is refused as it is read.
  service.script({200, "{\"choices\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}"});
  EXPECT_EQ(failure(), "API调用失败: 模型服务的回答的嵌套超过 100 层");
  // Five replies with status 200, five requests and no wait: a bad answer is not retried.
  EXPECT_EQ(service.requests().size(), 5u);
  EXPECT_TRUE(sleeper.waits.empty());
}

TEST_F(NormaliserRequest, FirstEntryOfANameAndFreshReadsPerAttempt) {
  FakeChatService other;
  addModel("本地", other.url(), "second", "k");  // a later duplicate never counts
  service.script({500, "{}"});
  // Runs during the pause after the 500, so the edit lies between the attempts; the second request
  // shows 'edited' only because the entry is read again. The break keeps the change to the first
  // entry of the name.
  sleeper.onWait = [&] {
    updateTok(file, TokDefault::Batch, [&](platform::XmlElement root) {
      for (platform::XmlElement entry : root.children("model")) {
        if (entry.attribute("name") == "本地") {
          entry.child("model").setText("edited");
          break;
        }
      }
    });
  };
  EXPECT_EQ(callModel(context, "p", "", ordered_json()), removeFence(FakeChatService::echoCodes("p")));
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(json::parse(service.requests()[1].body)["model"], "edited");
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(NormaliserRequest, StopEndsThePause) {
  platform::HttpCancel cancel;
  context.cancel = &cancel;
  service.script({500, "{}"});
  // Cancels from within the pause; the call then ends with `RunStopped` in place of the 500's
  // error, and no second request is sent.
  sleeper.onWait = [&] { cancel.cancel(); };
  EXPECT_THROW(callModel(context, "p", "", ordered_json()), RunStopped);
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace model_request_test
}  // namespace veltora::assist::normaliser
