// holvane as the program's main runs it, on damaged files: a setting.cfg that cannot be read ends
// the start with a box over the main window naming the file; a models.cfg beside tok.xml that cannot
// be read, a tok.xml no model can be taken from and a default tok.xml that cannot be written stop
// "人工智能评分" with a box over the main window and no scoring window. Each box fits a 1366×768
// screen and the files keep their bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/start_failure.h"
#include "quality/program/program_window.h"
#include "quality/shell/start_up.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/shown_box.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"

namespace veltora::quality {
namespace start_failure_window_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class HolvaneDamagedFilesTest : public ui::WindowTest {
 protected:
  HolvaneDamagedFilesTest() { previous = ui::installDialogs(std::make_shared<ui::TkDialogs>(interp)); }
  ~HolvaneDamagedFilesTest() override { ui::installDialogs(previous); }

  std::vector<std::string> toplevels() {
    std::vector<std::string> out;
    for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
      if (interp.call({"winfo", "class", child}).str() == "Toplevel") out.push_back(child);
    }
    return out;
  }

  std::shared_ptr<ui::Dialogs> previous;
  veltora::testing::TempFolder folder;
  HolvaneState state;
  HolvaneTools tools;
  std::ostringstream console;
};

TEST_F(HolvaneDamagedFilesTest, AnUnreadableSettingCfgIsSaidInABoxOverTheMainWindow) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  initialiseState(state, folder.path());
  const std::string text = "{'settingdir': '\x80\xFF'}";
  platform::writeFileAtomically(app::settingsCfgPath(folder.path()), text);
  const auto box = veltora::testing::watchNextBox(interp);
  {
    std::unique_ptr<HolvaneProgram> program;
    try {
      program = buildHolvane(interp, state, tools);
      settleConfiguration(state);
      ADD_FAILURE() << "started";
    } catch (const std::exception& failure) {
      ui::reportStartFailure(console, failure, &interp);
    }
  }
  ASSERT_TRUE(box->shown);
  EXPECT_THAT(box->message, StartsWith("程序无法启动：读取配置文件失败: " + platform::pathToUtf8(app::settingsCfgPath(folder.path())) +
                                       "：文本既不是 UTF-8 也不是 GB18030 编码"));
  EXPECT_THAT(veltora::testing::boxPlacementProblems(interp, *box, "."), ElementsAre());
  EXPECT_EQ(platform::readFile(app::settingsCfgPath(folder.path())), text);
}

TEST_F(HolvaneDamagedFilesTest, AnUnreadableModelsCfgStopsTheScoringInABoxOverTheMainWindow) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  initialiseState(state, folder.path());
  state.peizhidir = folder / "配置";
  fs::create_directories(state.peizhidir);
  const std::string settings = "deepseek_url=http://\xC4\xE3/v1\n";
  platform::writeFileAtomically(state.peizhidir / "models.cfg", settings);
  const std::unique_ptr<HolvaneProgram> program = buildHolvane(interp, state, tools);
  ui::Toplevel(ui::mainWindow(interp)).geometry("700x620+80+40");
  veltora::testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", "."}).toBool(); });
  const std::vector<std::string> before = toplevels();
  const auto box = veltora::testing::watchNextBox(interp);
  program->window->buttons.at("B_open_files355").call({"invoke"});
  settle();
  ASSERT_TRUE(box->shown);
  EXPECT_THAT(box->message, HasSubstr("模型服务设置无法读取，修好之前不发出模型请求：读取设置文件 " +
                                      platform::pathToUtf8(state.peizhidir / "models.cfg") + " 失败：文件不是 UTF-8 文本"));
  EXPECT_THAT(veltora::testing::boxPlacementProblems(interp, *box, "."), ElementsAre());
  EXPECT_EQ(toplevels(), before);
  EXPECT_FALSE(fs::exists(state.peizhidir / "tok.xml"));
  EXPECT_EQ(platform::readFile(state.peizhidir / "models.cfg"), settings);
}

// The scoring's model list: each list that gives no model, and a missing list whose default cannot
// be written (it leads into a folder that is not there), is said in one box over the main window,
// and no scoring window opens.
TEST_F(HolvaneDamagedFilesTest, AModelListTheScoringCannotUseIsSaidInABoxAndOpensNoWindow) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  initialiseState(state, folder.path());
  state.peizhidir = folder / "配置";
  fs::create_directories(state.peizhidir);
  const std::unique_ptr<HolvaneProgram> program = buildHolvane(interp, state, tools);
  ui::Toplevel(ui::mainWindow(interp)).geometry("700x620+80+40");
  veltora::testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", "."}).toBool(); });
  const fs::path list = state.peizhidir / "tok.xml";
  const std::string head = "<?xml version='1.0' encoding='utf-8'?>\n<models>";
  struct Case {
    std::string text;  // "" for a list that leads into a folder that is not there (no default written)
    std::string cause;
  };
  const Case cases[] = {
      {head + "<model name=\"DeepSeek\"><url>u</url></mod",
       "加载模型列表失败: 读取 XML 文档 " + platform::pathToUtf8(list) + " 失败：不是有效的 XML（第 2 行第 "},
      {head + "<prompt>p</prompt></models>", "加载模型列表失败: tok.xml中没有找到任何模型配置"},
      {head + "<model><url>u</url></model></models>", "加载模型列表失败: model 元素缺少 name 属性"},
      {"", "生成默认tok.xml失败: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    fs::remove_all(state.peizhidir);
    fs::create_directories(state.peizhidir);
    if (c.text.empty()) {
      fs::create_symlink(folder / "无此文件夹" / "tok.xml", list);
    } else {
      platform::writeFileAtomically(list, c.text);
    }
    const std::vector<std::string> before = toplevels();
    const auto box = veltora::testing::watchNextBox(interp);
    program->window->buttons.at("B_open_files355").call({"invoke"});
    settle();
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->title, "错误提示");
    EXPECT_THAT(box->message, StartsWith("人工智能评分失败：" + c.cause));
    EXPECT_THAT(veltora::testing::boxPlacementProblems(interp, *box, "."), ElementsAre());
    EXPECT_EQ(toplevels(), before);
    if (!c.text.empty()) {
      EXPECT_EQ(platform::readFile(list), c.text);
    }
  }
  fs::remove_all(state.peizhidir);
}

}  // namespace start_failure_window_test
}  // namespace veltora::quality
