/*
 * Puts the shared state into its fresh-start form and later settles which configuration folder it
 * uses. Control runs from initialiseState, which sets csdir and def_path, to settleConfiguration,
 * which needs both: it reads the settings in csdir, asks for a folder if none is recorded, seeds
 * that from def_path and records it. Ending the program is signalled by exception, with exit code
 * 0 for a cancelled choice and 1 for failed seeding.
 */
#include "quality/shell/start_up.h"

#include "core/app/seeding.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"

namespace veltora::quality {

namespace fs = std::filesystem;

const char* const kWelcomeText =
    "\n"
    "    欢迎使用Tessivo，主要功能包括：\n"
    "    1、根据报告伤害类型和用户自定义抽样比例对报告表随机抽样；\n"
    "    2、根据评估专家数量对抽出报告表随机分组，生成专家评分表；\n"
    "    3、质量评估可采用专家人工评分，也可采用人工智能评分（如有条件，留有大模型接口）；\n"
    "  4、根据专家最终评分实现自动汇总统计。\n"
    "    本程序供各监测机构免费使用，使用前请先查看帮助文件。\n"
    "  \n"
    "版本功能更新日志：\n"
    "2022年6月1日  支持医疗器械不良事件报告表质量评估(上报部分)。\n"
    "2022年10月31日  支持药品不良反应报告表质量评估。  \n"
    "2023年4月6日  支持化妆品不良反应报告表质量评估（试验性，未完善！）。\n"
    "2023年6月9日  支持医疗器械不良事件报告表质量评估(调查评价部分)。\n"
    "\n"
    "缺陷修正：20230609 修正结果列排序（按评分项目排序）。\n"
    "\n"
    "缺陷修正：20240329 兼容药品国家系统的新格式。\n"
    "\n"
    "20250702 增加人工智能评估,让人工智能模拟一个专家对导入的评分表进行专家打分。\n"
    "\n"
    "注：化妆品质量评估仅支持第一怀疑化妆品。";

void initialiseState(HolvaneState& state, const fs::path& programFolder) {
  state.setOri(nullptr);
  state.setCriteria(nullptr, nullptr);
  state.version_now = kVersionNow;
  state.csdir = programFolder;
  state.def_path = programFolder / "data" / "def.zip";
}

std::string windowTitle(const HolvaneState& state) { return std::string(kTitlePrefix) + state.version_now; }

void settleConfiguration(HolvaneState& state) {
  // A new file is announced in the log pane; the read itself only on the console.
  const app::SettingsLog sink = [&state](const std::string& line) {
    // The text is compared whole, line break included; any other wording goes to the log pane.
    if (line == "已完成初始化\n") {
      state.writeConsole(line);
    } else {
      state.writeLog(line);
    }
  };
  app::read_setting_cfg(state.csdir, sink);
  state.setting_cfg = app::open_setting_cfg(state.csdir);
  std::optional<std::string> settingdir = app::settingdirOf(state.setting_cfg);
  if (!settingdir) {
    ui::dialogs().info("提示", "未发现默认配置文件夹，请选择一个。如该配置文件夹中并无配置文件，将生成默认配置文件。");
    const std::string choice = ui::dialogs().chooseFolder("", "");
    if (choice.empty()) throw app::ProgramExit{0};
    const std::string normal = app::normalisedFolder(choice);
    std::string seeded;
    try {
      // Seeding comes before the settings update, so a failure here leaves settingdir unset and
      // the next start asks again.
      seeded = app::get_directory_path(normal, state.def_path);
    } catch (const std::exception& failure) {
      ui::dialogs().error("错误提示", std::string("配置文件夹初始化失败：") + platform::describeFailure(failure));
      throw app::ProgramExit{1};
    }
    app::update_setting_cfg(state.csdir, "settingdir", text::PyValue::str(seeded),
                            app::UpdateMode::WhileZero);
    // The record read earlier still lacks the folder, so it is read again after the update.
    state.setting_cfg = app::open_setting_cfg(state.csdir);
    settingdir = app::settingdirOf(state.setting_cfg);
  }

  state.peizhidir = platform::pathFromUtf8(settingdir.value_or(""));
  std::error_code error;
  // The error_code overloads report instead of throwing; create_directories sets error afresh, so
  // only its own failure counts.
  if (!fs::is_directory(state.peizhidir, error)) {
    fs::create_directories(state.peizhidir, error);
    if (error) {
      throw Error("创建配置文件夹失败: " + platform::pathToUtf8(state.peizhidir) + ": " + platform::errorCodeCause(error));
    }
  }
  state.writeLog("\n配置文件路径：" + state.peizhidirText() + "\n");
}

}  // namespace veltora::quality
