/*
 * Checks the dialog service that lets program code ask the user questions without knowing who
 * answers. ScriptedDialogs replies from a queue of prepared answers and records what it was asked;
 * installDialogs makes a service the one that dialogs() returns. WorkerDialogs carries questions
 * from a worker thread through a MessageQueue to the service on the window's thread, which has to
 * drain the queue for the worker to go on.
 */
#include "core/ui/dialogs.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/ui/messages.h"

namespace veltora::ui {
namespace dialogs_test {

TEST(ScriptedDialogs, AnswersInOrderAndRecordsEveryQuestion) {
  ScriptedDialogs script;
  // Answers are used up in the order given, so each must have the type its question expects: a
  // bool for yes or no, a string for one file, a list for several.
  script.answer(true);
  script.answer(std::string("/data/导出.xlsx"));
  script.answer(std::vector<std::string>{"/a.xlsx", "/b.xls"});
  script.answer(std::string("新名称"));

  EXPECT_TRUE(script.askYesNo("确认解压", "是否继续？"));
  FileDialogOptions open;
  open.title = "选择文件";
  open.fileTypes = {{"Excel文件", {"*.xlsx", "*.xls"}}};
  EXPECT_EQ(script.openFile(open), "/data/导出.xlsx");
  EXPECT_EQ(script.openFiles(open), (std::vector<std::string>{"/a.xlsx", "/b.xls"}));
  EXPECT_EQ(script.askString("重命名", "新名称:", "旧名称"), std::optional<std::string>("新名称"));
  script.error("错误", "导入失败: 文件不存在");

  const auto& asked = script.asked();
  // Five records for four answers: the error box is recorded but takes no answer, which is why
  // none is left pending below.
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[0].kind, "yesno");
  EXPECT_EQ(asked[0].title, "确认解压");
  EXPECT_EQ(asked[1].file.fileTypes.at(0).patterns.at(1), "*.xls");
  EXPECT_EQ(asked[3].initial, "旧名称");
  EXPECT_EQ(asked[4].kind, "error");
  EXPECT_EQ(asked[4].message, "导入失败: 文件不存在");
  EXPECT_EQ(script.pendingAnswers(), 0u);
}

TEST(ScriptedDialogs, UnansweredQuestionsGetTheCancelAnswer) {
  ScriptedDialogs script;
  EXPECT_FALSE(script.askYesNo("t", "m"));
  EXPECT_FALSE(script.askOkCancel("t", "m"));
  EXPECT_EQ(script.openFile({}), "");
  EXPECT_TRUE(script.openFiles({}).empty());
  EXPECT_EQ(script.saveFile({}), "");
  EXPECT_EQ(script.chooseFolder("t", "/home"), "");
  EXPECT_EQ(script.askString("t", "p"), std::nullopt);
  // An empty optional is itself an answer, standing for a cancelled text question.
  script.answer(std::nullopt);
  EXPECT_EQ(script.askString("t", "p"), std::nullopt);
}

TEST(DialogsService, IsInstalledPerProgram) {
  // The service is shared by the whole program, so the earlier one is kept and put back at the end
  // for the tests that follow.
  auto previous = installDialogs(nullptr);
  EXPECT_THROW(dialogs(), std::logic_error);
  auto script = std::make_shared<ScriptedDialogs>();
  installDialogs(script);
  dialogs().info("提示", "完成");
  EXPECT_EQ(script->asked().at(0).message, "完成");
  installDialogs(previous);
}

// A worker's questions are asked of the window thread's service, in order with its other messages,
// the worker waiting for each answer; the hook sees each question open and close on that thread.
// Once the queue is closed, every question gets the cancel answer at once.
TEST(WorkerDialogs, AskTheWindowThreadsServiceAndAnswerCancelOnceClosed) {
  auto script = std::make_shared<ScriptedDialogs>();
  auto previous = installDialogs(script);
  script->answer(true);
  script->answer(std::string("/data/包.zip"));
  auto queue = std::make_shared<MessageQueue>();
  const std::thread::id window = std::this_thread::get_id();
  std::vector<std::string> seen;  // on the window's thread only
  WorkerDialogs worker(queue, [&](bool asking) {
    EXPECT_EQ(std::this_thread::get_id(), window);
    seen.push_back(asking ? "open" : "closed");
  });
  // The warning takes no scripted answer, so the queued true is still there for askYesNo and the
  // path for openFile.
  auto answers = std::async(std::launch::async, [&] {
    queue->post(MessageKind::Log, std::string("before"));
    worker.warning("警告", "一个文件解压失败");
    const bool yes = worker.askYesNo("备份失败", "是否继续？");
    const std::string file = worker.openFile({});
    return std::make_pair(yes, file);
  });
  // Waiting with get() alone would hang: the worker blocks on its question until this thread
  // drains the queue. The short wait lets the loop do both.
  while (answers.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    queue->drain([&](const Message& message) { seen.push_back(std::any_cast<std::string>(message.payload)); },
                 nullptr);
  }
  EXPECT_EQ(answers.get(), std::make_pair(true, std::string("/data/包.zip")));
  // The three open and closed pairs are the warning, the yes or no question and the file question;
  // the log text posted earlier comes first.
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "open", "closed", "open", "closed", "open", "closed"}));
  ASSERT_EQ(script->asked().size(), 3u);
  EXPECT_EQ(script->asked()[0].message, "一个文件解压失败");

  queue->close();
  // This true would be returned if the question still reached the script, so the false below shows
  // that it does not.
  script->answer(true);
  // Nothing drains the queue any more, so get() returns only because a closed queue answers
  // without waiting.
  EXPECT_FALSE(std::async(std::launch::async, [&] { return worker.askYesNo("t", "m"); }).get());
  EXPECT_EQ(std::async(std::launch::async, [&] { return worker.askString("t", "p"); }).get(), std::nullopt);
  EXPECT_EQ(script->asked().size(), 3u);
  installDialogs(previous);
}

}  // namespace dialogs_test
}  // namespace veltora::ui
