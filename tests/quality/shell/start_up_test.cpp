/*
 * Runs the start of the shell against a temporary program folder and checks the files, texts and
 * dialogs it leaves behind. The fixture builds a small package, installs scripted dialogs and
 * sends the console and log lines to strings, so a start needs no window. Answers are queued
 * before settleConfiguration runs, and the script records which questions were asked. The table of
 * folder cases reuses one state, so each round resets the files, the package path, the script and
 * the captured output before it calls the code. The remaining tests compare the descriptor, the
 * button column and the help text.
 */
#include "quality/shell/start_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "core/app/seeding.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "core/ui/dialogs.h"
#include "core/ui/widgets.h"
#include "quality/shell/commands.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since an ofstream does not make them. Binary mode keeps line
// breaks as given, and an existing file is replaced.
void writeText(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

class StartUpTest : public ::testing::Test {
 protected:
  // The archive is closed before the state is initialised, so it is complete by the time a test
  // unpacks it. The script goes in before any start code runs, and the dialogs it displaces are
  // kept for the destructor.
  StartUpTest() {
    program = folder / "程序";
    fs::create_directories(program / "data");
    platform::ZipWriter writer(program / "data" / "def.zip");
    writer.addBytes("version.txt", "1.0.0");
    writer.addBytes("tolvex_质量评估.xls", "x");
    writer.close();
    previous = ui::installDialogs(script);
    initialiseState(state, program);
    state.console = &console;
    state.connectWindow([this](const std::string& line) { logged += line; }, nullptr);
  }
  // The installed dialogs outlive a single test, so the earlier ones are put back here; otherwise
  // later tests would be answered by this script.
  ~StartUpTest() override { ui::installDialogs(previous); }

  std::string cfg() const { return platform::readFile(program / "setting.cfg"); }

  testing::TempFolder folder;
  fs::path program;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  HolvaneState state;
  std::ostringstream console;
  std::string logged;
};

TEST_F(StartUpTest, FreshStateTitleAndWelcomeBytes) {
  EXPECT_EQ(state.snapshot().ori, nullptr);
  EXPECT_EQ(state.snapshot().biaozhun, nullptr);
  EXPECT_EQ(windowTitle(state), "Tessivo JQX_1.1.8");
  EXPECT_EQ(state.def_path, program / "data" / "def.zip");
  // The welcome text: a leading line break, 21 lines, none after the last; the indents and the
  // trailing blanks of lines 8 and 11 are part of it.
  const std::string welcome = kWelcomeText;
  EXPECT_EQ(welcome.front(), '\n');
  EXPECT_NE(welcome.back(), '\n');
  // Twenty breaks make 21 lines only if the empty line before the leading break is counted.
  EXPECT_EQ(std::count(welcome.begin(), welcome.end(), '\n'), 20);
  EXPECT_NE(welcome.find("\n  4、根据专家最终评分实现自动汇总统计。\n"), std::string::npos);
  EXPECT_NE(welcome.find("\n  \n版本功能更新日志：\n"), std::string::npos);
  EXPECT_NE(welcome.find("2022年10月31日  支持药品不良反应报告表质量评估。  \n"), std::string::npos);
  EXPECT_NE(welcome.find("人工智能评估,让"), std::string::npos);
  // The window offsets the start computes, also off a small screen.
  EXPECT_EQ(ui::centredGeometry(1920, 1080, 700, 620, ui::Rounding::TowardZero), "700x620+610+230");
  // One pixel short on both sides gives -1 / 2 = -0.5, which truncates to 0 where rounding down
  // would give -1. The next case is (640 - 700) / 2 = -30 and (480 - 620) / 2 = -70, so negative
  // offsets are kept, not clamped.
  EXPECT_EQ(ui::centredGeometry(699, 619, 700, 620, ui::Rounding::TowardZero), "700x620+0+0");
  EXPECT_EQ(ui::centredGeometry(640, 480, 700, 620, ui::Rounding::TowardZero), "700x620+-30+-70");
}

// Each case: what setting.cfg holds before the start (nullopt: no file), what the chosen folder
// holds, the dialog answers, whether the package is there, and what the start leaves.
TEST_F(StartUpTest, FolderQuestionSeedingAndConfigurationFolder) {
  // The blank and the non-ASCII characters make the path pass through the UTF-8 conversion and the
  // stored text unchanged.
  const fs::path chosen = folder / "选 择";
  const std::string chosenText = platform::pathToUtf8(chosen);
  const fs::path elsewhere = folder / "已有";
  struct Case {
    const char* name;
    std::optional<std::string> cfgBefore;
    bool marker;
    bool package;
    std::vector<ui::ScriptedDialogs::Answer> answers;  // after the folder answer
    // nullopt queues no answer because no folder dialog is expected; an empty string is a
    // cancelled dialog.
    std::optional<std::string> folderAnswer;
    // True when the start must leave through ProgramExit; peizhidir is then not compared.
    bool ends;
    std::string cfgAfter;
    // Kinds of the dialogs in the order shown. The info and error boxes are recorded too but take
    // no answer from the queue.
    std::vector<std::string> asked;
    std::string log;
    std::string console;
    fs::path peizhidir;
  };
  // The exact text of setting.cfg, quotes and blank included. The value 0 in the cases below means
  // that no folder has been chosen yet.
  const std::string stored = "{'settingdir': '" + chosenText + "'}";
  const std::string storedElsewhere = "{'settingdir': '" + platform::pathToUtf8(elsewhere) + "'}";
  const std::string logEnd = "\n配置文件路径：" + chosenText + "/\n";
  const Case cases[] = {
      {"no cfg, seeded on yes", std::nullopt, false, true, {true}, chosenText, false, stored,
       {"info", "folder", "yesno"}, "未初始化，正在初始化...\n" + logEnd, "已完成初始化\n", chosen},
      {"stored folder, missing: created, nothing asked", storedElsewhere, false, true, {}, std::nullopt,
       false, storedElsewhere, {}, "\n配置文件路径：" + platform::pathToUtf8(elsewhere) + "/\n",
       "已完成初始化\n", elsewhere},
      {"marker file: stored without a question", "{'settingdir': 0}", true, true, {}, chosenText, false,
       stored, {"info", "folder"}, logEnd, "已完成初始化\n", chosen},
      {"normalised before it is stored", "{'settingdir': 0}", true, true, {},
       platform::pathToUtf8(folder.path()) + "//选 择/../选 择/./", false, stored, {"info", "folder"}, logEnd,
       "已完成初始化\n", chosen},
      {"cancelled folder dialog", "{'settingdir': 0}", false, true, {}, "", true, "{'settingdir': 0}",
       {"info", "folder"}, "", "已完成初始化\n", {}},
      {"declined unpacking", "{'settingdir': 0}", false, true, {false}, chosenText, true,
       "{'settingdir': 0}", {"info", "folder", "yesno"}, "", "已完成初始化\n", {}},
      {"no def.zip", "{'settingdir': 0}", false, false, {true}, chosenText, true, "{'settingdir': 0}",
       {"info", "folder", "yesno", "error"}, "", "已完成初始化\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders go, so a folder found after the call was made in this round. Only the chosen
    // one is recreated below; the stored one has to be created by the start itself.
    fs::remove_all(chosen);
    fs::remove_all(elsewhere);
    fs::remove(program / "setting.cfg");
    if (c.cfgBefore) writeText(program / "setting.cfg", *c.cfgBefore);
    fs::create_directories(chosen);
    if (c.marker) writeText(chosen / app::kMarkerFileName, "");
    state.def_path = c.package ? program / "data" / "def.zip" : program / "data" / "缺少.zip";
    // A new script per round keeps unused answers and recorded questions of one case out of the
    // next.
    script = std::make_shared<ui::ScriptedDialogs>();
    ui::installDialogs(script);
    // The folder answer is queued first because the folder dialog comes before the yes/no
    // question.
    if (c.folderAnswer) script->answer(*c.folderAnswer);
    for (const auto& answer : c.answers) script->answer(answer);
    logged.clear();
    console.str("");

    // In the ending cases setting.cfg must still hold its old text, which the comparison after
    // this branch checks.
    if (c.ends) {
      EXPECT_THROW(settleConfiguration(state), app::ProgramExit);
    } else {
      settleConfiguration(state);
      EXPECT_EQ(state.peizhidir, c.peizhidir);
      EXPECT_TRUE(fs::is_directory(c.peizhidir));
      // Created, never seeded.
      EXPECT_EQ(fs::exists(c.peizhidir / "version.txt"), c.answers.size() == 1);
    }
    EXPECT_EQ(cfg(), c.cfgAfter);
    EXPECT_EQ(logged, c.log);
    EXPECT_EQ(console.str(), c.console);
    std::vector<std::string> asked;
    for (const auto& question : script->asked()) asked.push_back(question.kind);
    EXPECT_EQ(asked, c.asked);
    if (!c.package) {
      // The count is asserted before index 3 is read: info, folder, yesno, then the error box.
      ASSERT_EQ(script->asked().size(), 4u);
      EXPECT_EQ(script->asked()[3].title, "错误提示");
      EXPECT_EQ(script->asked()[3].message.rfind("配置文件夹初始化失败：", 0), 0u);
    }
  }
}

TEST_F(StartUpTest, DescriptorAndButtonColumn) {
  const Descriptor record = LumoInf();
  ASSERT_EQ(record.size(), 6u);
  const char* keys[] = {"软件名称", "版本号", "功能介绍", "PID", "分组", "依赖"};
  for (std::size_t i = 0; i < record.size(); ++i) EXPECT_EQ(record[i].first, keys[i]);
  EXPECT_EQ(record[1].second, "1.1.4");
  EXPECT_EQ(LumoInf(), record);

  // The two model and statistics buttons show once their tools are part of the program.
  HolvaneTools tools;
  // Captures the tools by reference, so a later call sees the tools added in between.
  const auto labels = [&tools] {
    std::vector<std::string> shown;
    for (const ButtonSpec& spec : shownButtons(tools)) shown.push_back(spec.label);
    return shown;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"导入原始数据", "随机抽样分组", "查看帮助文件", "打开配置目录",
                                                "更改评分标准", "内置数据清洗"}));
  // Added in the opposite order to the one shown: the scoring button still comes before the
  // statistics button, and both sit before the help button. The position comes from the column,
  // not from the order of adding.
  tools.add(kScoreStatisticsTool, [](const Snapshot&) {});
  tools.add(kModelScoringTool, [](const Snapshot&) {});
  EXPECT_EQ(labels(), (std::vector<std::string>{"导入原始数据", "随机抽样分组", "人工智能评分", "评估得分统计",
                                                "查看帮助文件", "打开配置目录", "更改评分标准", "内置数据清洗"}));

  const std::string help = helpText();
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(help.rfind("\n" + std::string(45, ' ') + "帮助文件\n\n\n", 0), 0u);
  for (const char* heading : {"第一步：原始数据准备", "第二步：原始数据导入", "第三步：报告抽样分组",
                              "第四步：专家开展评分", "第五步：评估得分统计", "地市清单"}) {
    EXPECT_NE(help.find(heading), std::string::npos) << heading;
  }
  EXPECT_EQ(help.find("http"), std::string::npos);
  EXPECT_EQ(help.substr(help.size() - 2), "\n\n");
}

}  // namespace
}  // namespace veltora::quality
