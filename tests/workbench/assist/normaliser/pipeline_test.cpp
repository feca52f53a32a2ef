/*
 * Runs the whole normalising job against a fake chat service, a sleeper that records its waits and
 * canned dialog answers, then looks at how the run ended. The fixture wires these into services,
 * gui and events. A run first asks the model for term lists, has them confirmed, then sends the
 * rows in batches whose answers pick terms by number. The event callbacks store what they receive
 * in fixture fields, so the tests compare those fields, the log and the number of requests. Later
 * tests break the run off at the confirmation, during a pause and while a dialog is open.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <mutex>

#include "core/table/table.h"
#include "core/ui/messages.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/recording_sleeper.h"
#include "tests/support/temp_folder.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/assist/normaliser/pipeline.h"

namespace veltora::assist::normaliser {
namespace pipeline_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using table::Column;
using table::Table;
using veltora::testing::ChatReply;
using veltora::testing::FakeChatService;
using veltora::testing::RecordingSleeper;
using veltora::testing::TempFolder;

// The texts repeat in a fixed pattern, so counts are known beforehand: 5 rows give 3 alarms (rows
// 0, 2, 4) and 2 leaks (rows 1, 3). Codes start at R1000, which makes a code odd exactly when its
// row index is odd.
Table deviceReports(std::size_t rows) {
  std::vector<std::string> codes, products, faults, harms, uses;
  for (std::size_t i = 0; i < rows; ++i) {
    codes.push_back("R" + std::to_string(1000 + i));
    products.push_back("输液泵");
    faults.push_back(i % 2 ? "管路漏液" : "报警不止");
    harms.push_back(i % 3 ? "无" : "皮肤红肿");
    uses.push_back("输液中");
  }
  Table table;
  table.append("报告编码", Column::texts(codes));
  table.append("产品名称", Column::texts(products));
  table.append("使用过程", Column::texts(uses));
  table.append("器械故障表现", Column::texts(faults));
  table.append("伤害表现", Column::texts(harms));
  return table;
}

const std::string kTermAnswer =
    R"({"故障表现术语": ["报警", "漏液", "其他"], "伤害表现术语": ["无", "红肿", "其他"], "故障部位术语": ["管路", "其他"]})";

// Answers each code of a classification prompt: odd numbers get fault 2 (漏液) and harm 1 (无).
ChatReply classify(const std::string& user) {
  json items = json::array();
  for (std::size_t at = user.find("编码: R"); at != std::string::npos; at = user.find("编码: R", at + 1)) {
    const std::size_t start = at + std::string("编码: ").size();
    // start lies on the R itself, so the code is cut as "R1001" and substr(1) below drops the
    // letter before stoi.
    const std::string code = user.substr(start, user.find('\n', start) - start);
    const int number = std::stoi(code.substr(1));
    // The numbers are 1-based positions in the lists of kTermAnswer: R1001 gets fault 2 (漏液),
    // R1000 gets fault 1 (报警). Harms 1 and 2 together end up in one cell as 无;红肿.
    items.push_back({{"编码", code}, {"故障", {number % 2 ? 2 : 1}}, {"伤害", {1, 2}}, {"部位", {1}}});
  }
  // The answer comes inside a code fence, so the run also has to cope with the fence before it can
  // parse the JSON.
  return {200, FakeChatService::answerBody("```json\n" + json{{"结果", items}}.dump() + "\n```")};
}

class NormaliserRun : public ::testing::Test {
 protected:
  void SetUp() override {
    services.tokFile = temp / "tok.xml";
    writeDefaultTok(services.tokFile, TokDefault::Batch);
    // The entry is named 本地 because gui.modelName returns that name below; its url leads the run
    // to the fake service.
    updateTok(services.tokFile, TokDefault::Batch, [&](platform::XmlElement root) {
      platform::XmlElement entry = root.appendChild("model");
      entry.setAttribute("name", "本地");
      entry.appendChild("url").setText(service.url());
      entry.appendChild("model").setText("m");
      entry.appendChild("api_key").setText("k");
    });
    services.client = client.get();
    services.sleeper = &sleeper;
    services.cancel = &cancel;
    // The term request comes first and uses up this one scripted reply; the batch requests after
    // it are answered by classify.
    service.script({200, FakeChatService::answerBody(kTermAnswer)});
    service.setDefault(classify);
    gui.termMode = [] { return std::optional<std::string>("单品类自建术语集"); };
    gui.matchMode = [] { return std::optional<std::string>("一对多"); };
    gui.modelName = [] { return std::optional<std::string>("本地"); };
    gui.confirmTerms = [this](const TermLists& proposed) {
      offered = proposed;
      return std::optional<TermLists>(proposed);
    };
    gui.chooseColumns = [](const std::vector<std::string>&) { return std::optional<std::vector<std::string>>(defaultSendColumns()); };
    events.log = [this](const std::string& line) {
      // Under std::async the run logs from a worker thread, hence the lock around the shared
      // string.
      std::lock_guard lock(mutex);
      logs += line;
    };
    events.progress = [this](std::size_t rows, const Table&) { progress.push_back(rows); };
    events.complete = [this](const Table& table, bool many, std::size_t unclassified) {
      result = table;
      oneToMany = many;
      missing = unclassified;
      ending = "complete";
    };
    events.error = [this](const std::string& text) { ending = "error: " + text; };
    events.stopped = [this] { ending = "stopped"; };
  }

  TempFolder temp;
  FakeChatService service;
  std::unique_ptr<platform::HttpClient> client = platform::makeHttpClient();
  RecordingSleeper sleeper;
  platform::HttpCancel cancel;
  RunServices services;
  RunGui gui;
  RunEvents events;
  std::mutex mutex;
  std::string logs, ending;
  std::vector<std::size_t> progress;
  TermLists offered;
  Table result;
  bool oneToMany = false;
  // Starts at a value other than 0, so reading 0 after a run shows that the complete event really
  // delivered it.
  std::size_t missing = 99;
};

TEST_F(NormaliserRun, FillsTheThreeColumnsOfItsCopy) {
  const Table original = deviceReports(5);
  runNormaliser(original, checkRunChoices("2", "1", ""), gui, events, services);
  ASSERT_EQ(ending, "complete") << logs;
  EXPECT_EQ(offered.fault, (std::vector<std::string>{"报警", "漏液", "其他"}));
  EXPECT_TRUE(oneToMany);
  EXPECT_EQ(missing, 0u);
  // 5 rows in batches of 2 make 2 + 2 + 1. That gives one term request plus three batch requests,
  // and three waits, so a pause follows the last batch too.
  EXPECT_THAT(progress, ElementsAre(2u, 2u, 1u));
  EXPECT_EQ(sleeper.waits.size(), 3u);
  EXPECT_EQ(service.requests().size(), 4u);
  EXPECT_EQ(result.column("故障表现(规整)").text(0), "报警");
  EXPECT_EQ(result.column("故障表现(规整)").text(1), "漏液");
  EXPECT_EQ(result.column("伤害表现(规整)").text(2), "无;红肿");
  EXPECT_EQ(result.column("故障部位(规整)").text(4), "管路");
  EXPECT_FALSE(result.has("index"));  // the helper column of the term step is gone again
  EXPECT_FALSE(original.has("故障表现(规整)"));
  for (const char* line : {"] \n🔧 开始生成所有术语集\n", "] \n⚙️ 开始批量规整数据\n", "将发送以下列给API: 报告编码, 产品名称, 使用过程, 器械故障表现, 伤害表现",
                           "处理行 5-5", "] \n✅ 处理完成！\n"}) {
    EXPECT_THAT(logs, HasSubstr(line));
  }
  const json first = json::parse(service.requests()[0].body);
  // The term prompt lists each fault text with its count, the most frequent first.
  EXPECT_THAT(first["messages"][1]["content"].get<std::string>(), HasSubstr("报警不止    3\n管路漏液    2"));
}

TEST_F(NormaliserRun, DismissedConfirmationCancelsBeforeClassifying) {
  // The optional holds a value here, but its lists are empty; that counts as a cancelled
  // confirmation, and only the term request has gone out by then.
  gui.confirmTerms = [](const TermLists&) { return std::optional<TermLists>(TermLists{}); };
  runNormaliser(deviceReports(3), checkRunChoices("10", "0", "15"), gui, events, services);
  EXPECT_EQ(ending, "error: 用户取消了术语确认");
  EXPECT_THAT(logs, HasSubstr("术语集生成失败: 用户取消了术语确认\n"));
  EXPECT_THAT(logs, HasSubstr("❌ 处理失败: 用户取消了术语确认\n"));
  EXPECT_THAT(logs, Not(HasSubstr("开始批量规整数据")));
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(NormaliserRun, StopDuringAPauseKeepsWrittenRows) {
  // The first wait comes after the first batch has been reported, so cancelling there leaves
  // progress at 2 rows and the second batch unsent.
  sleeper.onWait = [this] { cancel.cancel(); };
  runNormaliser(deviceReports(4), checkRunChoices("2", "3", ""), gui, events, services);
  EXPECT_EQ(ending, "stopped");
  EXPECT_THAT(logs, HasSubstr("] \n已停止处理。\n"));
  EXPECT_THAT(progress, ElementsAre(2u));
  EXPECT_EQ(service.requests().size(), 2u);
}

// The worker blocks inside confirmTerms until the queue either delivers a reply or is closed.
// Closing must wake it and end the run with an error text of its own, distinct from a dismissed
// dialog.
TEST_F(NormaliserRun, ClosingTheWindowWhileTheWorkerWaitsOnADialogEndsTheRun) {
  ui::MessageQueue queue;
  std::function<void(TermLists)> dialogReply;
  gui.confirmTerms = [&](const TermLists&) {
    return queue.askLater<TermLists>([&](std::function<void(TermLists)> reply) { dialogReply = reply; });
  };
  // run is declared after queue and dialogReply, so it is destroyed first; the destructor of a
  // std::async future waits for the task, which uses both by reference.
  auto run = std::async(std::launch::async, [&] {
    runNormaliser(deviceReports(3), checkRunChoices("10", "0", ""), gui, events, services);
  });
  // The GUI side opens the dialog, then the window goes away with it still open.
  while (!dialogReply) queue.drain([](const ui::Message&) {}, nullptr);
  queue.close();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ending, "error: 窗口已关闭");
  dialogReply(TermLists{{"a"}, {"b"}, {"c"}});  // the dialog's late answer goes nowhere
  EXPECT_EQ(service.requests().size(), 1u);
}

// Arguments are batch size, pause and maximum number of terms, all as typed. A leading space is
// accepted, an empty maximum becomes 15, and a negative batch size or a fractional maximum throws.
TEST(RunChoices, CheckedAtThePress) {
  EXPECT_EQ(checkRunChoices(" 5", "0", "").maximum, 15);
  EXPECT_THROW(checkRunChoices("-1", "3", "15"), Error);
  EXPECT_THROW(checkRunChoices("10", "3", "1.5"), Error);
  EXPECT_EQ(unclassifiedText(3), "3 条报告未获得分类结果");
  // A line break at the start of the text lands after the time stamp, which is why the log checks
  // above look for "] \n".
  EXPECT_TRUE(logLine("\nx").ends_with("] \nx\n"));
  EXPECT_EQ(logLine("x").size(), std::string("[12:00:00] x\n").size());
}

}  // namespace pipeline_test
}  // namespace veltora::assist::normaliser
