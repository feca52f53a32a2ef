#include "basicstats/shell/start_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "core/app/seeding.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "core/ui/dialogs.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

class StartUpTest : public ::testing::Test {
 protected:
  StartUpTest() {
    program = folder / "程序";
    home = folder / "home";
    fs::create_directories(program / "data");
    fs::create_directories(home);
    platform::ZipWriter writer(program / "data" / "def.zip");
    writer.addBytes("version.txt", "1.0.0");
    writer.addBytes("0（范例）数据规整.xlsx", "x");
    writer.close();
    previous = ui::installDialogs(script);
    initialiseState(state, program);
    state.log = [this](const std::string& line) { logged += line; };
  }
  ~StartUpTest() override { ui::installDialogs(previous); }

  std::string cfg() const { return platform::readFile(program / "setting.cfg"); }

  testing::TempFolder folder;
  fs::path program, home;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  BrenvoState state;
  std::string logged;
};

TEST_F(StartUpTest, InitialStateAndTitle) {
  EXPECT_FALSE(state.ori.has_value());
  EXPECT_FALSE(state.ini.mode.has_value());
  EXPECT_EQ(state.title_all, "Veltora药械妆不良反应报表统计分析工具_1.1.0");
  EXPECT_EQ(state.def_path, program / "data" / "def.zip");
}

// Each case: what setting.cfg holds before the start (nullopt: no file), what the chosen folder
// holds, the dialog answers, and what the start leaves.
TEST_F(StartUpTest, FolderQuestionSeedingAndStoredFolder) {
  const fs::path chosen = folder / "选 择";
  const std::string chosenText = platform::pathToUtf8(chosen);
  struct Case {
    const char* name;
    std::optional<std::string> cfgBefore;
    enum { Nothing, Marker, MarkerFolder } chosenHolds;
    std::vector<ui::ScriptedDialogs::Answer> answers;
    std::string folderAnswer;
    bool ends;
    std::string cfgAfter;
    std::vector<std::string> asked;
    std::string log;
    fs::path peizhidir;
  };
  const std::string stored = "{'settingdir': '" + chosenText + "'}";
  const std::string logEnd = "\n配置文件路径：" + chosenText + "/\n";
  const Case cases[] = {
      {"no cfg, seeded on yes", std::nullopt, Case::Nothing, {true}, chosenText, false, stored,
       {"info", "folder", "yesno"}, "未初始化，正在初始化...\n已完成初始化\n" + logEnd, chosen},
      {"stored folder: nothing asked", stored, Case::Nothing, {}, "", false, stored, {},
       "已完成初始化\n" + logEnd, chosen},
      {"empty text is not 0", "{'settingdir': ''}", Case::Nothing, {}, "", false,
       "{'settingdir': ''}", {}, "已完成初始化\n\n配置文件路径：" + platform::pathToUtf8(home / "veltora") + "/\n",
       home / "veltora"},
      {"marker file: no question", "{'settingdir': 0}", Case::Marker, {}, chosenText, false, stored,
       {"info", "folder"}, "已完成初始化\n" + logEnd, chosen},
      {"marker folder counts as unseeded", "{'settingdir': 0}", Case::MarkerFolder, {true}, chosenText,
       false, stored, {"info", "folder", "yesno"}, "已完成初始化\n" + logEnd, chosen},
      {"normalised before it is stored", "{'settingdir': 0}", Case::Marker, {},
       platform::pathToUtf8(folder.path()) + "//选 择/../选 择/./", false, stored, {"info", "folder"},
       "已完成初始化\n" + logEnd, chosen},
      {"cancelled folder dialog", "{'settingdir': 0}", Case::Nothing, {}, "", true, "{'settingdir': 0}",
       {"info", "folder"}, "已完成初始化\n", {}},
      {"refused unpacking", "{'settingdir': 0}", Case::Nothing, {false}, chosenText, true,
       "{'settingdir': 0}", {"info", "folder", "yesno"}, "已完成初始化\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(chosen);
    fs::remove(program / "setting.cfg");
    if (c.cfgBefore) writeText(program / "setting.cfg", *c.cfgBefore);
    fs::create_directories(chosen);
    if (c.chosenHolds == Case::Marker) writeText(chosen / app::kMarkerFileName, "");
    if (c.chosenHolds == Case::MarkerFolder) fs::create_directories(chosen / app::kMarkerFileName);
    script = std::make_shared<ui::ScriptedDialogs>();
    ui::installDialogs(script);
    if (!c.folderAnswer.empty() || c.ends) script->answer(c.folderAnswer);
    for (const auto& answer : c.answers) script->answer(answer);
    logged.clear();

    if (c.ends) {
      EXPECT_THROW(settleConfiguration(state, home), app::ProgramExit);
    } else {
      settleConfiguration(state, home);
      EXPECT_EQ(state.peizhidir, c.peizhidir);
      EXPECT_TRUE(fs::is_directory(c.peizhidir));
    }
    EXPECT_EQ(cfg(), c.cfgAfter);
    EXPECT_EQ(logged, c.log);
    std::vector<std::string> asked;
    for (const auto& question : script->asked()) asked.push_back(question.kind);
    EXPECT_EQ(asked, c.asked);
    const bool unpacked = fs::exists(chosen / "0（范例）数据规整.xlsx");
    EXPECT_EQ(unpacked, c.answers.size() == 1 && std::get<bool>(c.answers[0]));
  }
  // The question's texts.
  ASSERT_GE(script->asked().size(), 3u);
  EXPECT_EQ(script->asked()[0].title, "提示");
  EXPECT_EQ(script->asked()[0].message,
            "未发现默认配置文件夹，请选择一个。如该配置文件夹中并无配置文件，将生成默认配置文件。");
  EXPECT_EQ(script->asked()[2].title, "确认解压");
}

TEST_F(StartUpTest, UnreadableSettingsEndTheStartAndStay) {
  for (const std::string content : {"{'other': 1}", "{'settingdir': 0", "[0]"}) {
    writeText(program / "setting.cfg", content);
    EXPECT_THROW(settleConfiguration(state, home), Error) << content;
    EXPECT_EQ(cfg(), content);
  }
}

}  // namespace
}  // namespace veltora::basicstats
