// Damaged files as a user meets them, with Tk's own boxes on the display: a settings file of the
// program folder that ends the workbench's start, and the model tools' own files (models.cfg, a cut
// tok.xml) opened from the menu. Each box must say what is wrong in which file, stand over the window
// that asked (alone in the middle of the screen before the main window is shown) within a 1366×768
// screen, and leave no half-built window behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/start_failure.h"
#include "core/ui/widgets.h"
#include "tests/support/export_generator.h"
#include "tests/support/shown_box.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/start_up.h"
#include "workbench/frame/workspace_window.h"

namespace veltora::workbench {
namespace damaged_files_window_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using veltora::testing::boxPlacementProblems;
using veltora::testing::watchNextBox;
using Texts = std::vector<std::string>;

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  platform::writeFileAtomically(file, text);
}

Texts toplevels(ui::Interp& interp) {
  Texts out;
  for (const std::string& child : interp.call({"winfo", "children", "."}).strings()) {
    if (interp.call({"winfo", "class", child}).str() == "Toplevel") out.push_back(child);
  }
  return out;
}

class DamagedFilesWindowTest : public ::testing::Test {
 protected:
  DamagedFilesWindowTest() {
    previous = ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    interp.setErrorHandler([this](const std::string& message) { errors.push_back(message); });
  }
  ~DamagedFilesWindowTest() override {
    EXPECT_EQ(errors, Texts{});
    ui::installDialogs(previous);
  }

  ui::Interp interp;
  std::shared_ptr<ui::Dialogs> previous;
  veltora::testing::TempFolder temp;
  std::ostringstream console;
  Texts errors;
};

// Started as the launcher leaves it, the workbench meets a setting.xml cut off in a tag or not in
// UTF-8, or a tarnix.cfg that cannot be read: the start ends as the program's main does, with the
// box "程序无法启动：" and the cause naming the file and the fault, alone in the middle of the screen
// (no window of the program is shown yet); the file keeps its bytes.
TEST_F(DamagedFilesWindowTest, ADamagedSettingFileEndsTheStartWithABoxNamingIt) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  ui::Toplevel(ui::mainWindow(interp)).withdraw();
  const fs::path program = temp / "bin";
  const std::string work = platform::pathToUtf8(temp / "工作");
  const std::string good = "<?xml version='1.0' encoding='utf-8'?>\n<settings><python_command>python</python_command>"
                           "<work_dir>" + work + "</work_dir><check_interval>60000</check_interval></settings>";
  struct Case {
    std::string file, text, fault;
  };
  const Case cases[] = {
      {"setting.xml", good.substr(0, good.size() - 30), "不是有效的 XML（第 2 行第 "},
      {"setting.xml", "<settings><work_dir>/tmp/\xB9\xA4\xD7\xF7</work_dir></settings>", "文字的编码无效或无法识别"},
      {"tarnix.cfg", "library_salt=\xC4\xE3\n", "文件不是 UTF-8 文本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.fault);
    fs::remove_all(program);
    writeText(program / "setting.xml", good);
    writeText(program / c.file, c.text);
    StartUpEnvironment environment;
    environment.programFolder = program;
    environment.dialogs = &ui::dialogs();
    environment.console = &console;
    const auto box = watchNextBox(interp);
    try {
      runStartUp(environment);
      ADD_FAILURE() << "started";
    } catch (const std::exception& failure) {
      ui::reportStartFailure(console, failure, &interp);
    }
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->title, "错误");
    EXPECT_THAT(box->message, StartsWith("程序无法启动："));
    EXPECT_THAT(box->message, ::testing::HasSubstr(platform::pathToUtf8(program / c.file) + " 失败："));
    EXPECT_THAT(box->message, ::testing::HasSubstr(c.fault));
    EXPECT_THAT(boxPlacementProblems(interp, *box, ""), ElementsAre());
    EXPECT_EQ(box->transientFor, "");
    EXPECT_EQ(platform::readFile(program / c.file), c.text);
    EXPECT_NE(console.str().find(box->message.substr(std::string("程序无法启动：").size())), std::string::npos);
  }
}

// The model tools opened from 智能辅助 on a workbench whose work folder holds a damaged model file,
// with the workspace of the tools' window tests and Tk's own boxes.
class ModelToolFilesWindowTest : public ToolWindowTest {
 protected:
  ModelToolFilesWindowTest() {
    ui::installDialogs(std::make_shared<ui::TkDialogs>(interp));
    state.csdir = temp.path();
    auto registered = std::make_shared<WorkbenchTools>();
    registerWorkbenchTools(*registered);
    installWorkbenchTools(workspace, state, registered);
    workspace.PROGRAM_display_df_in_treeview(
        veltora::testing::asRead(veltora::testing::generateExport(veltora::testing::ExportKind::Device, 30, 7)));
    ui::Toplevel main(ui::mainWindow(interp));
    main.deiconify();
    main.geometry("1000x640+60+40");
    veltora::testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", "."}).toBool(); });
  }
  // Picks `entry` of 智能辅助 and returns the box it showed.
  std::shared_ptr<veltora::testing::ShownBox> pick(const std::string& entry) {
    const ui::Menu bar(ui::Widget(interp, interp.call({".", "cget", "-menu"}).str()));
    std::optional<ui::Menu> assist;
    for (int i = 0; i < bar.entryCount(); ++i) {
      if (bar.entryLabel(i) == "智能辅助") assist = ui::Menu(ui::Widget(interp, bar.call({"entrycget", i, "-menu"}).str()));
    }
    EXPECT_TRUE(assist);
    const auto box = watchNextBox(interp);
    if (!assist) return box;
    for (int i = 0; i < assist->entryCount(); ++i) {
      if (assist->entryLabel(i) == entry) assist->invoke(i);
    }
    interp.processPendingEvents();
    return box;
  }

  veltora::testing::TempFolder temp;
};

const Texts kModelEntries = {"大模型API设置",         "大模型辅助规整（逐行模式）", "大模型辅助分析（整表模式）",
                             "大模型辅助数据统计",     "大模型辅助数据可视化",       "大模型辅助数据库操作",
                             "大模型辅助自动化规整和统计可视化（器械）"};

// A models.cfg that cannot be read stops every model tool as it opens: a box over the main window
// names the file, no window opens and no default model list is written from it.
TEST_F(ModelToolFilesWindowTest, AnUnreadableModelsCfgStopsEveryModelToolInABoxOverTheWorkbench) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  const std::string settings = "cloud_deepseek_url=http://\xC4\xE3\xBA\xC3/v2\n";
  writeText(temp / "models.cfg", settings);
  const Texts before = toplevels(interp);
  for (const std::string& entry : kModelEntries) {
    SCOPED_TRACE(entry);
    const auto box = pick(entry);
    ASSERT_TRUE(box->shown);
    // The manager shows its own box; the other entries' failures get the entry's name before them.
    const std::string action = entry == "大模型API设置" ? "" : entry + ": ";
    EXPECT_THAT(box->message, StartsWith(action + "模型服务设置无法读取，修好之前不发出模型请求：读取设置文件 " +
                                         platform::pathToUtf8(temp / "models.cfg") + " 失败：文件不是 UTF-8 文本"));
    EXPECT_THAT(boxPlacementProblems(interp, *box, "."), ElementsAre());
    EXPECT_EQ(toplevels(interp), before);
    EXPECT_FALSE(fs::exists(temp / "tok.xml"));
  }
  EXPECT_EQ(platform::readFile(temp / "models.cfg"), settings);
}

// A tok.xml cut off in its middle: every model tool says so in a box over the main window, naming
// the file and the place, and opens no window. The file keeps its bytes.
TEST_F(ModelToolFilesWindowTest, ACutModelListIsSaidOverTheWorkbenchAndOpensNoWindow) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  const std::string cut = "<?xml version='1.0' encoding='utf-8'?>\n<data><model name=\"DeepSeek\"><url>u</url></mod";
  writeText(temp / "tok.xml", cut);
  const std::string named = "读取 XML 文档 " + platform::pathToUtf8(temp / "tok.xml") + " 失败：不是有效的 XML（第 2 行第 ";
  struct Case {
    std::string entry, title, message;
  };
  const Case cases[] = {
      {"大模型API设置", "错误", "XML文件格式错误！\n" + named},
      {"大模型辅助规整（逐行模式）", "错误", "大模型辅助规整（逐行模式）: " + named},
      {"大模型辅助分析（整表模式）", "错误", "大模型辅助分析（整表模式）: " + named},
      {"大模型辅助数据统计", "加载模型配置失败", "错误信息：" + named},
      {"大模型辅助数据可视化", "加载模型配置失败", "错误信息：" + named},
      {"大模型辅助数据库操作", "错误", "大模型辅助数据库操作: 读取模型列表失败: " + named},
      {"大模型辅助自动化规整和统计可视化（器械）", "错误", "程序初始化失败: 加载模型列表失败: " + named},
  };
  ASSERT_EQ(std::size(cases), kModelEntries.size());
  const Texts before = toplevels(interp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto box = pick(c.entry);
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->title, c.title);
    EXPECT_THAT(box->message, StartsWith(c.message));
    EXPECT_THAT(boxPlacementProblems(interp, *box, "."), ElementsAre());
    EXPECT_EQ(toplevels(interp), before);
  }
  EXPECT_EQ(platform::readFile(temp / "tok.xml"), cut);
}

// The same for the other lists no model can be taken from, in the tools that only read the list
// (the others write a missing one with its defaults): a missing file, a model without its name, and
// one without its url. A list without models is no failure for the analysis and SQL assistants,
// which open with an empty list.
TEST_F(ModelToolFilesWindowTest, AModelListNoModelCanBeTakenFromOpensNoWindow) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  const std::string head = "<?xml version='1.0' encoding='utf-8'?>\n<data>";
  const std::string whole = "<url>u</url><model>m</model><api_key>k</api_key></model>";
  struct Case {
    std::string text;  // "" for no file
    std::string entry, cause;
    bool windowOpens = false;
  };
  const std::string missing = "找不到文件 " + platform::pathToUtf8(temp / "tok.xml");
  const Case cases[] = {
      {"", "大模型辅助数据统计", "错误信息：" + missing},
      {"", "大模型辅助数据可视化", "错误信息：" + missing},
      {"", "大模型辅助数据库操作", "大模型辅助数据库操作: 读取模型列表失败: " + missing},
      {"", "大模型辅助自动化规整和统计可视化（器械）", "程序初始化失败: 加载模型列表失败: " + missing},
      {head + "<model>" + whole + "</data>", "大模型辅助自动化规整和统计可视化（器械）",
       "程序初始化失败: 加载模型列表失败: model 元素缺少 name 属性"},
      {head + "<model name='A'><model>m</model><api_key>k</api_key></model></data>", "大模型辅助数据库操作",
       "大模型辅助数据库操作: 读取模型列表失败: "},
      {head + "<prompt>p</prompt></data>", "大模型辅助自动化规整和统计可视化（器械）",
       "程序初始化失败: 加载模型列表失败: tok.xml中没有找到任何模型配置"},
      {head + "<prompt>p</prompt></data>", "大模型辅助数据可视化", "错误信息："},
      {head + "<prompt>p</prompt></data>", "大模型辅助数据统计", "", true},
      {head + "<prompt>p</prompt></data>", "大模型辅助数据库操作", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + " " + c.text);
    fs::remove(temp / "tok.xml");
    if (!c.text.empty()) writeText(temp / "tok.xml", c.text);
    const Texts before = toplevels(interp);
    const auto box = pick(c.entry);
    const Texts after = toplevels(interp);
    if (c.windowOpens) {
      EXPECT_FALSE(box->shown) << box->message;
      EXPECT_EQ(after.size(), before.size() + 1);
    } else {
      ASSERT_TRUE(box->shown);
      EXPECT_THAT(box->message, StartsWith(c.cause));
      EXPECT_THAT(boxPlacementProblems(interp, *box, "."), ElementsAre());
      EXPECT_EQ(after, before);
    }
    for (const std::string& window : after) {
      if (std::find(before.begin(), before.end(), window) == before.end()) interp.call({"destroy", window});
    }
    EXPECT_EQ(fs::exists(temp / "tok.xml"), !c.text.empty());
  }
}

}  // namespace damaged_files_window_test
}  // namespace veltora::workbench
