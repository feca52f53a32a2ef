#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>

#include "core/app/seeding.h"
#include "core/app/settings_cfg.h"
#include "core/platform/http.h"
#include "core/platform/process.h"
#include "core/platform/zip.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "launcher/setting_xml.h"
#include "launcher/window.h"
#include "launcher_fixture.h"
#include "tests/support/http_test_server.h"
#include "tests/support/message_box_watch.h"
#include "tests/support/pointer.h"
#include "tests/support/window_manager.h"

namespace veltora::launcher {
namespace window_test {

using veltora::testing::HttpTestServer;
using veltora::testing::TestHttpRequest;
using veltora::testing::TestHttpResponse;
using veltora::testing::waitForWindows;

// A package's bytes.
std::string zipBytes(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& members) {
  const fs::path archive = folder / "package-source.zip";
  {
    platform::ZipWriter writer(archive);
    for (const auto& [name, content] : members) writer.addBytes(name, content);
    writer.close();
  }
  std::string bytes = platform::readFile(archive);
  fs::remove(archive);
  return bytes;
}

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
  ~LauncherWindowTest() override {
    // The check's worker uses the HTTP client and the server of the test.
    EXPECT_TRUE(checkEnded());
  }

  // Runs the event loop until the update check of the window is over.
  bool checkEnded(std::chrono::seconds limit = std::chrono::seconds(60)) {
    return waitForWindows(interp, [this] { return !updateCheckRunning(state); }, limit);
  }

  // The update server on the loopback address: reachable, with `version` (nullopt: stalls) for the
  // version request (with `versionStatus`) and `package` (nullopt: stalls) with `status` for the
  // package request. A stalled request is answered once release() was called.
  void serve(std::optional<std::string> version, std::optional<std::string> package, int status = 200,
             int versionStatus = 200) {
    server.on("GET", "/", [](const TestHttpRequest&) { return TestHttpResponse(200, "ok"); });
    server.on("POST", "/api/download_file", [=, this](const TestHttpRequest& request) {
      const bool versionAsked = request.body.find("\"filename\": \"veltoraver.txt\"") != std::string::npos;
      const std::optional<std::string>& answer = versionAsked ? version : package;
      while (!answer && !released && server.pause(std::chrono::milliseconds(20))) {
      }
      if (versionAsked) return TestHttpResponse(versionStatus, version.value_or("1.0.0"));
      return TestHttpResponse(status, package.value_or(zipBytes(root, {{"version.txt", "2.0"}})), "application/zip");
    });
    state.settings.updateUrl = server.url("/");
  }
  void release() { released = true; }

  std::string buttonState(std::size_t index) {
    return ui::Widget(interp, ".frame0.button" + std::to_string(index + 1)).text("-state");
  }
  // A button that is not greyed out ("active" while the pointer is over it).
  bool takesClicks(std::size_t index) { return buttonState(index) != "disabled"; }
  bool underPointer(const ui::Widget& widget) {
    const ui::Obj pointer = interp.call({"winfo", "pointerxy", "."});
    return interp.call({"winfo", "containing", pointer.elements()[0], pointer.elements()[1]}).str() == widget.path();
  }
  std::string waitingLine() { return ui::Widget(interp, ".frame0.waiting").text("-text"); }
  // The seconds the waiting line counts, or -1 when it shows none.
  int waitedSeconds() {
    std::smatch match;
    const std::string line = waitingLine();
    if (!std::regex_match(line, match, std::regex(std::string(kUpdateWaitingText) + "（([0-9]+) 秒）"))) return -1;
    return std::stoi(match[1]);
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

  // Declared before the client and the interpreter, so that the server goes last: a worker still
  // waiting for an answer when a test fails gets one.
  HttpTestServer server;
  std::atomic<bool> released{false};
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
  ASSERT_TRUE(checkEnded());

  EXPECT_EQ(interp.call({"wm", "title", "."}).str(), "药物警戒数据分析工作平台 Veltora 0.1.0");
  for (std::size_t index = 0; index < kLauncherButtonLabels.size(); ++index) {
    ui::Widget button(interp, ".frame0.button" + std::to_string(index + 1));
    EXPECT_EQ(button.text("-text"), kLauncherButtonLabels[index]);
    // Under the pointer (a test before this one on the display may have left it there) a button
    // shows its hover colour.
    EXPECT_EQ(button.text("-background"), underPointer(button) ? "lightsteelblue" : "steelblue");
  }
  EXPECT_NE(textAreaContent().find("\n配置文件路径：" + work.string() + "\n"), std::string::npos);
  EXPECT_NE(console.str().find("peizhidir: " + work.string()), std::string::npos);
  EXPECT_NE(console.str().find("网络不通，无法自动更新资源库"), std::string::npos);
  EXPECT_TRUE(script->asked().empty());
  EXPECT_EQ(waitingLine(), "");
  for (std::size_t index = 0; index < kLauncherButtonLabels.size(); ++index) EXPECT_TRUE(takesClicks(index));
}

// A silent server (it answers its first request and stalls on the next, the version or the
// package): the window is drawn at once and shows the waiting line, counting, and its buttons take
// clicks meanwhile. A click through the display ends the check at once, without a box, and the
// button's command follows: the offline update asks for its package, a tool button closes the
// window and runs the tool. A package half downloaded changes nothing; its backup stays.
TEST_F(LauncherWindowTest, WhileTheServerIsSilentTheButtonsWork) {
  writeText(work / "version.txt", "1.0.0");
  writeSettings("{'settingdir': '" + work.string() + "'}");
  struct Case {
    const char* what;
    std::optional<std::string> version;
    int button;
    std::function<bool()> followed;  // whether the button's command has run
    std::function<void()> outcome;
  };
  const std::vector<Case> cases = {
      {"version request", std::nullopt, 5,
       [this] { return !script->asked().empty(); },
       [this] {
         ASSERT_EQ(script->asked().size(), 1u);
         EXPECT_EQ(script->asked()[0].file.title, "选择资源库更新包");
         EXPECT_FALSE(fs::exists(work / "backup"));
       }},
      {"package download", "2.0", 2,
       [this] { return !started.empty(); },
       [this] {
         EXPECT_EQ(started, (std::vector<fs::path>{program / "tarnix", program / "veltora"}));
         EXPECT_FALSE(interp.windowExists("."));
         EXPECT_EQ(script->asked().size(), 1u);
         EXPECT_EQ(std::distance(fs::directory_iterator(work / "backup"), fs::directory_iterator()), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.version, std::nullopt);
    if (interp.windowExists(".frame0")) interp.call({"destroy", ".frame0", ".text_area"});
    buildLauncherWindow(interp, state);
    prepareLauncher(interp, state);

    ASSERT_TRUE(waitForWindows(interp, [this] { return interp.call({"winfo", "viewable", "."}).toBool(); }));
    ASSERT_TRUE(waitForWindows(interp, [this] { return waitedSeconds() >= 1; }, std::chrono::seconds(20)))
        << waitingLine();
    EXPECT_TRUE(updateCheckRunning(state));
    EXPECT_TRUE(interp.call({"winfo", "viewable", ".frame0.waiting"}).toBool());
    const int lineBottom = static_cast<int>(interp.call({"winfo", "rooty", ".frame0.waiting"}).toInt() +
                                            interp.call({"winfo", "height", ".frame0.waiting"}).toInt());
    EXPECT_LE(lineBottom, interp.call({"winfo", "rooty", "."}).toInt() + interp.call({"winfo", "height", "."}).toInt());
    for (std::size_t index = 0; index < kLauncherButtonLabels.size(); ++index) EXPECT_TRUE(takesClicks(index));

    const auto clicked = std::chrono::steady_clock::now();
    const ui::Widget button(interp, ".frame0.button" + std::to_string(c.button));
    if (!veltora::testing::clickThroughDisplay(interp, button)) interp.call({button.path(), "invoke"});
    ASSERT_TRUE(waitForWindows(interp, [&] { return !updateCheckRunning(state) && c.followed(); },
                               std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(5));
    EXPECT_NE(console.str().find("已跳过资源库更新。"), std::string::npos) << console.str();
    c.outcome();
    EXPECT_EQ(readText(work / "version.txt"), "1.0.0");
    if (interp.windowExists(".")) {
      EXPECT_EQ(waitingLine(), "");
      for (std::size_t index = 0; index < kLauncherButtonLabels.size(); ++index) EXPECT_TRUE(takesClicks(index));
    }
  }
}

// A server that refuses, stalls, or sends what is no package: each failure is said in a box over
// the launcher window (not only on the console), and every box fits a laptop's screen with its
// button, a member named with 60,000 bytes and 200 refused members with long names included.
TEST_F(LauncherWindowTest, TheCheckSaysItsFailuresInBoxesOverTheWindow) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  const auto tk = std::make_shared<ui::TkDialogs>(interp);
  ui::installDialogs(tk);
  writeText(work / "version.txt", "1.0.0");
  writeSettings("{'settingdir': '" + work.string() + "'}");
  std::string hugeName;
  while (hugeName.size() < 60'000) hugeName += "很长的名字";
  hugeName.resize(60'000);
  struct Case {
    const char* what;
    std::optional<std::string> version;  // nullopt: the version request stalls
    int versionStatus;
    std::string package;
    int status;
    std::vector<std::string> boxes;  // how each box's text begins
  };
  std::vector<std::pair<std::string, std::string>> refused;
  for (int index = 0; index < 200; ++index) refused.push_back({"../" + hugeName.substr(0, 600) + std::to_string(index), "x"});
  const std::string stalled = "资源库更新失败：网络请求 POST " + server.url("/api/download_file") +
                              " 失败：传输停滞：1 秒内没有收到服务器的任何数据";
  const std::vector<Case> cases = {
      {"version refused", "账号无效", 403, "", 200, {"无法获取服务器版本: 服务器回答状态 403（没有访问权限），回答内容：“账号无效”"}},
      {"package that is no ZIP archive", "2.0", 200, "<html>维护中</html>", 200,
       {"资源库更新失败：服务器发来的更新包不是有效的ZIP压缩包\n更新前的备份：" + (work / "backup").string() + "/"}},
      {"package refused", "2.0", 200, std::string(1'200'000, 'E'), 500,
       {"文件下载失败: 服务器回答状态 500（服务器内部错误），回答内容：“" + std::string(300, 'E') + "…（共 1,200,000 字节）”"}},
      {"member with a huge name", "2.0", 200, zipBytes(root, {{hugeName, "x"}, {"a.txt", "a"}}), 200,
       {"资源库更新未完成：1 个文件解压失败。\n解压文件 很长的名字"}},
      {"many refused members with long names", "2.0", 200, zipBytes(root, refused), 200,
       {"资源库更新未完成：200 个文件解压失败。\n解压文件 ../很长的名字"}},
      {"stalled version request", std::nullopt, 200, "", 200, {stalled}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A short stall limit where the version request stalls; elsewhere the program's own, so that
    // a busy machine's pause in a transfer that goes through is not taken for a stall.
    state.updateStallLimit = c.version ? LauncherState{}.updateStallLimit : std::chrono::milliseconds(1000);
    serve(c.version, c.package, c.status, c.versionStatus);
    if (interp.windowExists(".frame0")) interp.call({"destroy", ".frame0", ".text_area"});
    buildLauncherWindow(interp, state);
    veltora::testing::MessageBoxWatch watch(interp, ".");
    prepareLauncher(interp, state);
    ASSERT_TRUE(checkEnded());
    ASSERT_EQ(watch.texts().size(), c.boxes.size());
    for (std::size_t box = 0; box < c.boxes.size(); ++box) {
      EXPECT_EQ(watch.texts()[box].rfind(c.boxes[box], 0), 0u) << watch.texts()[box].substr(0, 400);
    }
    EXPECT_EQ(readText(work / "version.txt"), "1.0.0");
  }
  release();
  ui::installDialogs(script);
}

TEST_F(LauncherWindowTest, AToolButtonClosesTheWindowRunsTheToolThenANewLauncher) {
  writeSettings("{'settingdir': '" + work.string() + "'}");
  buildLauncherWindow(interp, state);
  prepareLauncher(interp, state);
  ASSERT_TRUE(checkEnded());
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

}  // namespace window_test
}  // namespace veltora::launcher
