#include <gtest/gtest.h>

#include "core/app/seeding.h"
#include "core/app/settings_cfg.h"
#include "core/platform/http.h"
#include "core/platform/process.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "launcher/setting_xml.h"
#include "launcher/window.h"
#include "launcher_fixture.h"

namespace veltora::launcher {
namespace {

class LauncherWindowTest : public LauncherTest {
 protected:
  LauncherWindowTest() {
    work = home / "veltora";
    writeText(work / u8("0（范例）比例失衡关键字库.xls"), "xls");
    http = platform::makeHttpClient();
    state.version_now = "0.1.0";
    state.csdir = program;
    state.def_path = makeDefaultPackage();
    state.home = home;
    state.settings.updateUrl = "http://127.0.0.1:1/";  // nothing listens: no update
    state.http = http.get();
    state.console = &console;
    state.runChild = [this](const fs::path& child) {
      started.push_back(child);
      return 0;
    };
  }

  void writeSettings(const std::string& literal) {
    writeText(program / "setting.cfg", literal);
    generate_setting_xml(app::open_setting_cfg(program), settingXmlPath(program));
  }

  fs::path childLog() { return root / "children.log"; }

  // Stand-ins for programs of the program folder: each appends its name and argument count to a
  // log; children then run for real.
  void writeStandIns(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      writeText(program / name,
                "#!/bin/sh\necho \"" + name + " $#\" >> '" + childLog().string() + "'\n");
      fs::permissions(program / name, fs::perms::owner_all);
    }
    state.runChild = [](const fs::path& child) { return platform::runProgram(child); };
  }

  std::string textAreaContent() {
    return interp.call({".text_area.text", "get", "1.0", "end-1c"}).str();
  }

  ui::Interp interp;
  std::unique_ptr<platform::HttpClient> http;
  LauncherState state;
  std::vector<fs::path> started;
  fs::path work;
};

TEST_F(LauncherWindowTest, ShowsItsButtonsAndTheConfigurationFolder) {
  writeSettings("{'settingdir': '" + work.string() + "'}");
  buildLauncherWindow(interp, state);
  prepareLauncher(interp, state);

  EXPECT_EQ(interp.call({"wm", "title", "."}).str(), "药物警戒数据分析工作平台 Veltora 0.1.0");
  for (std::size_t index = 0; index < kLauncherButtonLabels.size(); ++index) {
    ui::Widget button(interp, ".frame0.button" + std::to_string(index + 1));
    EXPECT_EQ(button.text("-text"), kLauncherButtonLabels[index]);
    EXPECT_EQ(button.text("-background"), "steelblue");
  }
  EXPECT_NE(textAreaContent().find("\n配置文件路径：" + work.string() + "\n"), std::string::npos);
  EXPECT_NE(console.str().find("peizhidir: " + work.string()), std::string::npos);
  EXPECT_NE(console.str().find("网络不通，无法自动更新资源库"), std::string::npos);
  EXPECT_TRUE(script->asked().empty());
}

TEST_F(LauncherWindowTest, AToolButtonClosesTheWindowRunsTheToolThenANewLauncher) {
  writeSettings("{'settingdir': '" + work.string() + "'}");
  buildLauncherWindow(interp, state);
  prepareLauncher(interp, state);
  interp.call({".frame0.button2", "invoke"});
  EXPECT_EQ(started, (std::vector<fs::path>{program / "tarnix", program / "veltora"}));
  EXPECT_FALSE(interp.windowExists("."));
}

TEST_F(LauncherWindowTest, RealChildrenRunOneAfterTheOtherWithoutArguments) {
  writeStandIns({"brenvo", "veltora"});
  writeSettings("{'settingdir': '" + work.string() + "'}");
  buildLauncherWindow(interp, state);
  interp.call({".frame0.button1", "invoke"});
  EXPECT_EQ(readText(childLog()), "brenvo 0\nveltora 0\n");
}

TEST_F(LauncherWindowTest, AToolMissingFromTheProgramFolderStillLeadsToANewLauncher) {
  writeStandIns({"veltora"});
  writeSettings("{'settingdir': '" + work.string() + "'}");
  buildLauncherWindow(interp, state);
  interp.call({".frame0.button3", "invoke"});
  EXPECT_EQ(readText(childLog()), "veltora 0\n");
  EXPECT_TRUE(script->asked().empty());
}

TEST_F(LauncherWindowTest, AMissingToolboxIsReportedAndTheWindowStays) {
  writeSettings("{'settingdir': '" + work.string() + "'}");
  state.settings.toolboxPath = (root / "no-such-toolbox").string();
  buildLauncherWindow(interp, state);
  interp.call({".frame0.button4", "invoke"});
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(interp.windowExists("."));
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "错误");
  EXPECT_EQ(script->asked()[0].message, "未找到工具箱程序：" + state.settings.toolboxPath);
}

TEST_F(LauncherWindowTest, WithoutAWorkFolderTheChosenOneIsSeededAndStored) {
  writeSettings("{'settingdir': 0}");
  const fs::path chosen = root / "自选" / "配置";
  script->answer(chosen.string() + "/./");
  script->answer(true);  // seed it
  buildLauncherWindow(interp, state);
  prepareLauncher(interp, state);

  ASSERT_EQ(script->asked().size(), 3u);
  EXPECT_EQ(script->asked()[0].title, "提示");
  EXPECT_EQ(script->asked()[1].kind, "folder");
  EXPECT_EQ(script->asked()[2].title, "确认解压");
  EXPECT_TRUE(fs::exists(chosen / "version.txt"));
  EXPECT_EQ(app::settingdirOf(app::open_setting_cfg(program)), chosen.string());
  EXPECT_EQ(readWorkDirElement(program / "setting.xml"), chosen.string());
  EXPECT_NE(textAreaContent().find("配置文件路径：" + chosen.string()), std::string::npos);

  // A cancelled folder choice ends the launcher and leaves setting.cfg as it was.
  writeSettings("{'settingdir': 0}");
  EXPECT_THROW(prepareLauncher(interp, state), app::ProgramExit);
  EXPECT_EQ(readText(program / "setting.cfg"), "{'settingdir': 0}");
}

}  // namespace
}  // namespace veltora::launcher
