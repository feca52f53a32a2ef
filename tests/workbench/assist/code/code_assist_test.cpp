/*
 * Checks the path from a model list and a data table to generated code: the list is read, the
 * table is described, the description goes into a prompt, the prompt is sent, and the answer is
 * cut down to code that is completed and decoded. Each stage is tested on its own with literal
 * inputs, so no test depends on another's result. Model files are written to a temporary folder,
 * and requests go through a real HTTP client to a scripted fake service. Most stages are run for
 * both the chart and the analysis kind, because the two differ in what they accept and in what
 * they do to the code.
 */
#include "workbench/assist/code/code_assist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/platform/error.h"
#include "core/table/column.h"
#include "tests/support/failure_texts.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/temp_folder.h"
#include "workbench/assist/code/sql_assist.h"

namespace veltora::assist::code {
namespace code_assist_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;
using veltora::testing::TempFolder;

void writeFile(const std::filesystem::path& file, const std::string& text) {
  // Binary mode keeps "\n" as a single byte on every platform. The stream closes when the function
  // returns, so the text is on disk before a test reads it.
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// The arguments go into the XML unescaped, so they must not contain markup characters. The inner
// model element becomes "m-" plus the name, for example "m-A".
std::string entry(const std::string& name, const std::string& url, const std::string& key = "k") {
  return "<model name=\"" + name + "\"><url>" + url + "</url><model>m-" + name + "</model><api_key>" + key +
         "</api_key></model>";
}

// ---- model lists ----

TEST(CodeModels, ReadsNamesInFirstOrderWithTheLastRecordOfADuplicate) {
  TempFolder temp;
  const auto file = temp / "tok.xml";
  // C sits inside an extra element instead of directly under the root, and the expected names
  // leave it out. The prompt element between the entries is skipped as well.
  writeFile(file, "<?xml version=\"1.0\"?><models>" + entry("A", "u1") + "<prompt>p</prompt>" + entry("B", "u2") +
                      entry("A", "\n  u3 ") + "<x>" + entry("C", "u4") + "</x></models>");
  for (CodeKind kind : {CodeKind::Chart, CodeKind::Analysis}) {
    const CodeModelLoad load = loadCodeModels(file, kind);
    // The streamed part is evaluated only when the assertion fails, so the error is dereferenced
    // only when it holds a value.
    ASSERT_FALSE(load.error) << *load.error;
    EXPECT_THAT(load.offered, ElementsAre("A", "B"));
    EXPECT_EQ(load.selected, "A");
    // The later A replaced the record in place, its URL untrimmed.
    EXPECT_EQ(load.models->find("A")->url, "\n  u3 ");
  }
  const ModelList sql = parseTokXml(file);
  EXPECT_THAT(sql.names(), ElementsAre("A", "B"));
}

TEST(CodeModels, FailuresFollowEachAssistantsRule) {
  TempFolder temp;
  const auto empty = temp / "empty.xml";
  writeFile(empty, "<data><prompt>x</prompt></data>");
  const auto noKey = temp / "nokey.xml";
  // A is complete and B lacks api_key. The order matters: A has to come first for the check that
  // entries read before the fault are kept.
  writeFile(noKey, "<data>" + entry("A", "u1") + "<model name=\"B\"><url>u</url><model>m</model></model></data>");
  const auto emptyKey = temp / "emptykey.xml";
  writeFile(emptyKey, "<data><model name=\"A\"><url>u</url><model>m</model><api_key/></model></data>");

  // Chart: an empty list fails the selection; analysis: an empty list and no failure.
  const CodeModelLoad chartEmpty = loadCodeModels(empty, CodeKind::Chart);
  EXPECT_TRUE(chartEmpty.error);
  EXPECT_TRUE(chartEmpty.offered.empty());
  const CodeModelLoad analysisEmpty = loadCodeModels(empty, CodeKind::Analysis);
  EXPECT_FALSE(analysisEmpty.error);
  EXPECT_TRUE(analysisEmpty.offered.empty());
  EXPECT_FALSE(analysisEmpty.selected);

  // A model without api_key fails the whole reading; the entries before it stay, none is offered.
  const CodeModelLoad faulty = loadCodeModels(noKey, CodeKind::Analysis);
  // ASSERT rather than EXPECT, since the following checks dereference models and make sense only
  // for a failed load.
  ASSERT_TRUE(faulty.error);
  EXPECT_TRUE(faulty.offered.empty());
  EXPECT_THAT(faulty.models->names(), ElementsAre("A"));
  // The same file makes parseTokXml throw, whereas loadCodeModels hands the failure back in its
  // error field.
  EXPECT_THROW(parseTokXml(noKey), Error);

  // A missing file: no mapping at all, and the file is not created.
  const CodeModelLoad missing = loadCodeModels(temp / "none.xml", CodeKind::Chart);
  EXPECT_TRUE(missing.error);
  // An unset models tells a file that could not be read from one that broke off partway, where
  // models is set and holds the entries read so far.
  EXPECT_FALSE(missing.models);
  EXPECT_FALSE(std::filesystem::exists(temp / "none.xml"));

  // An empty api_key element is listed, without a key.
  const ModelList listed = parseTokXml(emptyKey);
  ASSERT_NE(listed.find("A"), nullptr);
  // An empty element is therefore not the same as a missing one: the first gives an entry with no
  // key, the second fails the reading.
  EXPECT_FALSE(listed.find("A")->apiKey);
}

// ---- description and prompts ----

table::Table sampleTable(size_t rows) {
  std::vector<std::string> codes;
  std::vector<int64_t> ages;
  for (size_t i = 0; i < rows; ++i) {
    // The leading zeros show that the codes stay text: row 1 must be printed as 001, not 1. The
    // ages start at 30, so row 2 has age 32.
    codes.push_back("00" + std::to_string(i));
    ages.push_back(static_cast<int64_t>(30 + i));
  }
  table::Table t(rows);
  t.append("报告编码", table::Column::texts(codes));
  t.append("年龄", table::Column::int64s(ages));
  return t;
}

TEST(CodePrompt, DescribesTheTableWithTypesAndAtMostThreeRows) {
  // A hundred rows, so that the limit of three sample rows takes effect. The columns added here
  // must have the same length as the table.
  table::Table t = sampleTable(100);
  t.append("体重", table::Column::float64s(std::vector<double>(100, 60.5)));
  t.append("严重", table::Column::bools(std::vector<uint8_t>(100, 1)));
  t.append("日期", table::Column::datetimes(std::vector<int64_t>(100, 0)));
  const std::string info = columnsInfo(t, "/tmp/d.csv");
  // In the type list, names are padded on the right and types on the left to one common width,
  // counting each Chinese character as one. The longest name has 4 characters, the longest type
  // 14, and the gap between them is 4, so each line is 22 characters: 日期 takes 2, then 6 spaces,
  // then 14. The datetime value 0 prints as the start of 1970.
  EXPECT_EQ(info,
            "数据文件路径: /tmp/d.csv\n列名: 报告编码, 年龄, 体重, 严重, 日期\n数据类型:\n"
            "报告编码            object\n"
            "年龄               int64\n"
            "体重             float64\n"
            "严重                bool\n"
            "日期      datetime64[ns]\n"
            "dtype: object\n前3行数据示例:\n"
            "   报告编码  年龄    体重    严重                   日期\n"
            "0   000  30  60.5  True  1970-01-01 00:00:00\n"
            "1   001  31  60.5  True  1970-01-01 00:00:00\n"
            "2   002  32  60.5  True  1970-01-01 00:00:00");
  // Two rows show both.
  EXPECT_THAT(columnsInfo(sampleTable(2), "f"), HasSubstr("前3行数据示例:\n   报告编码  年龄\n0   000  30\n1   001  31"));
}

TEST(CodePrompt, ChartAndAnalysisPromptsAreExact) {
  // Both kinds get the same arguments, including the result path. Only the analysis prompt uses
  // that path, in its to_csv line; the chart prompt must leave it out.
  const std::string chart = codePrompt(CodeKind::Chart, "INFO", "/t/d.csv", "/t/r.csv", "画图");
  EXPECT_EQ(chart,
            "请根据以下数据和需求生成Python绘图代码:\n\n数据信息:\nINFO\n\n代码要求:\n1. 使用pd.read_csv(r'/t/d.csv')读取数据\n"
            "2. 正确处理中文显示(已配置plt.rcParams)\n3. 包含标题、坐标轴标签等必要元素\n4. 返回完整可执行代码(包含import语句)\n"
            "5. 不要使用\\u Unicode转义字符\n\n6. 确保代码不要重复导入和重复读取数据\n\n可视化需求: 画图");
  EXPECT_THAT(chart, Not(HasSubstr("/t/r.csv")));
  const std::string analysis = codePrompt(CodeKind::Analysis, "INFO", "/t/d.csv", "/t/r.csv", "统计");
  EXPECT_EQ(analysis,
            "请根据以下数据和需求生成Python数据分析代码:\n\n数据信息:\nINFO\n\n代码要求:\n1. 使用pd.read_csv(r'/t/d.csv')读取数据\n"
            "2. 进行必要的数据清洗和分析\n3. 最终结果保存到变量result_df中\n4. 使用result_df.to_csv(r'/t/r.csv', index=False)保存结果\n"
            "5. 返回完整可执行代码(包含import语句)\n6. 不要使用图形绘制相关代码\n7. 确保代码不要重复导入和重复读取数据\n\n数据分析需求: 统计");
}

// ---- requests against the fake service ----

ModelInfo modelAt(const std::string& url) { return {"本地", url, "qwen", "sk-1"}; }

TEST(CodeRequest, SendsOneUserMessageAndReturnsTheContent) {
  FakeChatService service;
  service.script({200, FakeChatService::answerBody("```python\nprint(1)\n```"), {}});
  std::ostringstream console;
  // The client is the real one, so the headers and body checked below are what arrived over HTTP.
  const CodeReply reply = requestCode(*platform::makeHttpClient(), modelAt(service.url()), "提示", console);
  EXPECT_EQ(reply.outcome, CodeReply::Outcome::Answer);
  EXPECT_EQ(reply.text, "```python\nprint(1)\n```");
  ASSERT_EQ(service.requests().size(), 1u);
  const auto request = service.requests().front();
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // An ordered parse keeps the keys as they were sent. The plain json type would sort them,
  // putting max_tokens first, and the comparison would no longer check their order.
  EXPECT_EQ(nlohmann::ordered_json::parse(request.body).dump(),
            R"({"model":"qwen","messages":[{"role":"user","content":"提示"}],"temperature":0.3,"max_tokens":8000})");
  // The expected text stops before the elapsed time, which differs from run to run.
  EXPECT_THAT(console.str(), HasSubstr("\n正在获取解决方案...\n\n正在发送请求到大模型...\n收到响应 (耗时: "));
}

TEST(CodeRequest, SortsFailuresIntoRequestAndProcessing) {
  struct Case {
    ChatReply reply;
    CodeReply::Outcome outcome;
    std::string text;  // a part of the description
    bool timed;        // the "收到响应" line is written
  };
  // The timing line appears once the body has been parsed as JSON, even if its structure is then
  // rejected. A refused status, a syntax error or too deep nesting ends the request before that
  // line. The 100,000 nested brackets are well-formed JSON, so that case tests the depth limit and
  // not the syntax check.
  const std::vector<Case> cases = {
      {{401, "{\"error\":\"no\"}", {}}, CodeReply::Outcome::Refused,
       "API 调用失败: 服务器回答状态 401（未通过身份验证，密钥可能不对），回答内容：“{\"error\":\"no\"}”", false},
      {{200, "{\"choices\":[]}", {}}, CodeReply::Outcome::ProcessingFailure, "无效的模型响应结构", true},
      {{200, "{\"id\":1}", {}}, CodeReply::Outcome::ProcessingFailure, "无效的模型响应结构", true},
      {{200, "<html>busy</html>", {}}, CodeReply::Outcome::ProcessingFailure,
       "模型服务的回答不是有效的 JSON：第 1 行第 1 列处有语法错误", false},
      {{200, std::string(100'000, '[') + std::string(100'000, ']'), {}}, CodeReply::Outcome::ProcessingFailure,
       "模型服务的回答的嵌套超过 100 层", false},
      {{200, "{\"choices\":[{\"text\":\"x\"}]}", {}}, CodeReply::Outcome::ProcessingFailure,
       "模型服务的回答的第一个选项里没有消息", true},
  };
  for (const Case& c : cases) {
    // A new service and console for each case keep a scripted reply or a console line from
    // carrying over into the next one.
    FakeChatService service;
    service.script(c.reply);
    std::ostringstream console;
    const CodeReply reply = requestCode(*platform::makeHttpClient(), modelAt(service.url()), "p", console);
    EXPECT_EQ(reply.outcome, c.outcome) << c.reply.body.substr(0, 40);
    EXPECT_THAT(reply.text, HasSubstr(c.text)) << c.reply.body.substr(0, 40);
    EXPECT_EQ(console.str().find("收到响应") != std::string::npos, c.timed) << c.reply.body.substr(0, 40);
  }
  // No server: a request failure.
  std::ostringstream console;
  // Nothing is expected to listen on this port, so no status comes back. That separates
  // RequestFailure from Refused, where the service did answer.
  EXPECT_EQ(requestCode(*platform::makeHttpClient(), modelAt("http://127.0.0.1:1/v1"), "p", console).outcome,
            CodeReply::Outcome::RequestFailure);
}

// Refusals with English bodies, as services send them: the code and SQL assistants' failure texts,
// as their boxes show them, say that the service refused (not the network), name the status in
// Chinese and quote the start of the server's words as the server's.
TEST(CodeRequest, RefusalsWithEnglishBodiesGiveChineseBoundedTexts) {
  auto client = platform::makeHttpClient();
  for (const auto& [status, body] : veltora::testing::englishRefusals()) {
    SCOPED_TRACE(status);
    FakeChatService service;
    // Queued twice because two requests follow, one from requestCode and one from requestSql, and
    // each uses up one scripted reply.
    service.script({status, body, {}});
    service.script({status, body, {}});
    std::ostringstream console;
    const CodeReply code = requestCode(*client, modelAt(service.url()), "p", console);
    EXPECT_EQ(code.outcome, CodeReply::Outcome::Refused);
    EXPECT_THAT(code.text, ::testing::StartsWith("API 调用失败: "));
    const std::optional<std::string> sql = requestSql(*client, modelAt(service.url()), "p", console).error;
    // Must hold before the loop, which dereferences sql to build its list.
    ASSERT_TRUE(sql);
    for (const std::string& text : {code.text, *sql}) {
      EXPECT_THAT(text, HasSubstr(platform::statusText(status) + "，回答内容：“"));
      EXPECT_THAT(text, Not(HasSubstr("网络")));
      EXPECT_THAT(veltora::testing::failureTextProblems(text), ::testing::ElementsAre()) << text;
    }
  }
}

// ---- answer handling ----

TEST(CodeAnswer, ExtractsTheFirstPlainOrPythonBlock) {
  struct Case {
    std::string answer;
    std::optional<std::string> code;
  };
  // An opening fence is three backticks, alone or followed by exactly "python", with a newline
  // directly after; a space, a carriage return or another tag rules it out. The block runs to the
  // next three backticks, which need not start a line, and its content is trimmed at both ends. An
  // empty result means a block was found, while nullopt means there was none.
  const std::vector<Case> cases = {
      {"说明\n```python\n  a = 1\n```\n再\n```python\nb = 2\n```", "a = 1"},
      {"```\nx\n\n```", "x"},
      {"```py\nx\n```", std::nullopt},
      {"```Python\nx = 1\n```\ntail\n```", "tail"},  // no match at the tagged fence; from its close on
      {"```python \nx\n```", std::nullopt},
      {"```python\r\nx\n```", std::nullopt},
      {"```python x = 1\n```", std::nullopt},
      {"```python\nunclosed", std::nullopt},
      {"```python\n \n\t```", ""},
      {"no code at all", std::nullopt},
      {"````\nx```", "x"},  // the fence starts at the second backtick
      {"```\n```", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractCode(c.answer), c.code) << c.answer;
  // Answers of tens of megabytes are scanned, not matched by backtracking: an open block without
  // its close is no block, never an error about the program's own pattern.
  const std::string longLine(48 * 1024 * 1024, 'x');
  EXPECT_EQ(extractCode("```python\n" + longLine), std::nullopt);
  // Comparing sizes keeps a failure message from printing 48 MiB of text.
  EXPECT_EQ(extractCode("```python\n" + longLine + "```").value_or("").size(), longLine.size());
}

TEST(CodeAnswer, ChartAddsTheReadingHeaderAnalysisChecksItsParts) {
  const std::string data = "/tmp/p/data.csv";
  const std::string reading = "pd.read_csv(r'/tmp/p/data.csv')";
  const HandledCode plain = handleCode(CodeKind::Chart, "plt.plot([1])", data);
  EXPECT_TRUE(plain.headerAdded);
  EXPECT_EQ(plain.code, "import pandas as pd\nimport matplotlib.pyplot as plt\n\n# 读取数据\ndf = " + reading +
                            "\n\nplt.plot([1])");
  // The code already contains the exact reading call, so no header is added. The escape is still
  // decoded, so decoding does not depend on the header.
  const HandledCode reads = handleCode(CodeKind::Chart, "df = " + reading + "\nplt.title('\\u4e2d')", data);
  EXPECT_FALSE(reads.headerAdded);
  EXPECT_EQ(reads.code, "df = " + reading + "\nplt.title('中')");
  // Double quotes are not the reading text: the header goes in front.
  EXPECT_TRUE(handleCode(CodeKind::Chart, "pd.read_csv(\"/tmp/p/data.csv\")", data).headerAdded);
  // An empty block: the six header lines alone.
  EXPECT_EQ(handleCode(CodeKind::Chart, "", data).code,
            "import pandas as pd\nimport matplotlib.pyplot as plt\n\n# 读取数据\ndf = " + reading + "\n\n");

  // The parts are checked in order. Empty code lacks both, and the reading call is the one
  // reported; once that is present, the check moves on to result_df.to_csv.
  EXPECT_EQ(handleCode(CodeKind::Analysis, "", data).missing, reading);
  EXPECT_EQ(handleCode(CodeKind::Analysis, "df = " + reading, data).missing, "result_df.to_csv");
  const HandledCode complete = handleCode(CodeKind::Analysis, "df = " + reading + "\nresult_df.to_csv('r')\n'\\u4e2d'", data);
  EXPECT_FALSE(complete.missing);
  EXPECT_EQ(complete.code, "df = " + reading + "\nresult_df.to_csv('r')\n'\\u4e2d'");  // not decoded
}

TEST(CodeAnswer, DecodesOnlyUnicodeEscapesWithPaddingAndFallBacks) {
  struct Case {
    std::string in;
    std::string answerDecoding;  // safeUnicodeDecode
    std::string runDecoding;     // fixUnicodeInCode
  };
  const std::vector<Case> cases = {
      {"t = '\\u4e2d文'", "t = '中文'", "t = '中文'"},
      {"print('a\\nb\\t\\'c\\\\d\\x41\\101')", "print('a\\nb\\t\\'c\\\\d\\x41\\101')", "print('a\\nb\\t\\'c\\\\d\\x41\\101')"},
      {"p = r'C:\\Users\\name'", "p = r'C:\\Users\\name'", "p = r'C:\\Users\\name'"},
      {"'\\U0001F6'", "'\U0001F600'", "'\U0001F600'"},
      {"'\\U1F600'", "'\\U1F600'", "'\\U1F600000'"},
      {"'\\u4e2'", "'\\u4e2'", "'\u4e20'"},
      {"'\\N{BLACK STAR}'", "'★'", "'★'"},
      {"'\\N{NO SUCH NAME}'", "'\\N{NO SUCH NAME}'", "'\\N{NO SUCH NAME}'"},
      {"'\\\\u4e2d'", "'\\\\u4e2d'", "'\\\\u4e2d'"},  // an escaped backslash, then plain text
      {"tail\\", "tail\\", "tail\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safeUnicodeDecode(c.in), c.answerDecoding) << c.in;
    EXPECT_EQ(fixUnicodeInCode(c.in), c.runDecoding) << c.in;
  }
}

}  // namespace code_assist_test
}  // namespace veltora::assist::code
