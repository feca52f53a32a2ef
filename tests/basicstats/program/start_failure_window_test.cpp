// brenvo started on a setting.cfg that cannot be read, as the program's main runs it: the main window
// is built first, so the box that says why the start ends stands over it, names the file and what is
// wrong in it, fits a 1366×768 screen, and the file keeps its bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "basicstats/program/program_window.h"
#include "basicstats/shell/start_up.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/start_failure.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/shown_box.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"

namespace veltora::basicstats {
namespace start_failure_window_test {

namespace fs = std::filesystem;

class BrenvoStartFailureTest : public ui::WindowTest {
 protected:
  BrenvoStartFailureTest() { previous = ui::installDialogs(std::make_shared<ui::TkDialogs>(interp)); }
  ~BrenvoStartFailureTest() override { ui::installDialogs(previous); }

  std::shared_ptr<ui::Dialogs> previous;
  veltora::testing::TempFolder folder;
};

TEST_F(BrenvoStartFailureTest, AnUnreadableSettingCfgIsSaidInABoxOverTheMainWindow) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  const std::pair<std::string, std::string> cases[] = {
      {"{'settingdir': '/tmp/c", "配置文件格式错误: "},
      {"{'settingdir': '\x80\xFF'}", "：文本既不是 UTF-8 也不是 GB18030 编码"},
      // UTF-8 with an overlong "/" (C0 AF, GB18030's 蜡) and UTF-8 cut inside its last character
      // (the first two bytes of 蜡): faults of UTF-8, never read as GB18030, so no folder "蜡" is made.
      {"{'settingdir': '/tmp/\xC0\xAF'}", "：不是有效的 UTF-8 文本（第 1 行，第 22 字节起的字节不是任何字符的编码）"},
      {"{'settingdir': '/tmp/\xE8\x9C", "：末尾被截断：UTF-8 文本的最后一个字符不完整（第 1 行，第 22 字节）"},
  };
  for (const auto& [text, fault] : cases) {
    SCOPED_TRACE(fault);
    BrenvoState state;
    std::ostringstream console;
    state.console = &console;
    BrenvoTools tools;
    initialiseState(state, folder.path());
    platform::writeFileAtomically(app::settingsCfgPath(folder.path()), text);
    const auto box = veltora::testing::watchNextBox(interp);
    {
      std::unique_ptr<BrenvoProgram> program;
      try {
        program = buildBrenvo(interp, state, tools);
        settleConfiguration(state, folder / "home");
        ADD_FAILURE() << "started";
      } catch (const std::exception& failure) {
        ui::reportStartFailure(console, failure, &interp);
      }
    }
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->title, "错误");
    EXPECT_THAT(box->message, ::testing::StartsWith("程序无法启动："));
    EXPECT_THAT(box->message, ::testing::HasSubstr(platform::pathToUtf8(app::settingsCfgPath(folder.path()))));
    EXPECT_THAT(box->message, ::testing::HasSubstr(fault));
    EXPECT_THAT(veltora::testing::boxPlacementProblems(interp, *box, "."), ::testing::ElementsAre());
    EXPECT_EQ(platform::readFile(app::settingsCfgPath(folder.path())), text);
    for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) interp.call({"destroy", child});
  }
}

}  // namespace start_failure_window_test
}  // namespace veltora::basicstats
