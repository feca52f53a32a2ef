#include "core/ui/dialogs.h"

#include <gtest/gtest.h>

namespace veltora::ui {
namespace dialogs_test {

TEST(ScriptedDialogs, AnswersInOrderAndRecordsEveryQuestion) {
  ScriptedDialogs script;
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
  script.answer(std::nullopt);
  EXPECT_EQ(script.askString("t", "p"), std::nullopt);
}

TEST(DialogsService, IsInstalledPerProgram) {
  auto previous = installDialogs(nullptr);
  EXPECT_THROW(dialogs(), std::logic_error);
  auto script = std::make_shared<ScriptedDialogs>();
  installDialogs(script);
  dialogs().info("提示", "完成");
  EXPECT_EQ(script->asked().at(0).message, "完成");
  installDialogs(previous);
}

}  // namespace dialogs_test
}  // namespace veltora::ui
