// The commands of holvane's main window as data: the button column (order, names, labels, which
// tool each one needs, on which thread it runs), the registry the tool folders fill with their
// commands, the shell's own commands (configuration folder, help text) and the descriptor record.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/tool_registry.h"
#include "quality/shell/state.h"

namespace veltora::quality {

// Tool ids, one per button.
inline constexpr std::string_view kImportTool = "import";              // 导入原始数据
inline constexpr std::string_view kSamplingTool = "sampling";          // 随机抽样分组
inline constexpr std::string_view kModelScoringTool = "model_scoring"; // 人工智能评分
inline constexpr std::string_view kScoreStatisticsTool = "score_statistics";  // 评估得分统计
inline constexpr std::string_view kHelpTool = "help";                  // 查看帮助文件
inline constexpr std::string_view kConfigFolderTool = "config_folder"; // 打开配置目录
inline constexpr std::string_view kCriteriaTool = "criteria";          // 更改评分标准
inline constexpr std::string_view kCleaningTool = "cleaning";          // 内置数据清洗

struct ButtonSpec {
  const char* name;   // the button's name in the window ("B_open_files1")
  const char* label;
  std::string_view tool;
  bool worker;        // started on a background task (else on the GUI thread)
  bool alwaysShown;   // shown even while its tool is not part of the program
};

// The column, top to bottom.
const std::vector<ButtonSpec>& buttonSpecs();

// What a command runs with: the tables at the moment of the click.
using Command = std::function<void(const Snapshot& atClick)>;

// The commands the program carries. Filled once at start-up (GUI thread), read afterwards.
struct HolvaneTools {
  ui::ToolRegistry registry;
  std::map<std::string, Command, std::less<>> commands;

  void add(std::string_view id, Command command) {
    registry.add(std::string(id));
    commands[std::string(id)] = std::move(command);
  }
  const Command* find(std::string_view id) const {
    const auto it = commands.find(id);
    return it == commands.end() ? nullptr : &it->second;
  }
};

// The buttons shown for `tools`, in order: those always shown and those whose tool registered.
std::vector<ButtonSpec> shownButtons(const HolvaneTools& tools);

// Runs `command` for the button `spec` as the column does: on a background task for a worker
// button, else at once; a failure escaping it is reported with reportFailure under the button's
// label. A button whose tool is missing reports that. Called on the GUI thread at the click.
void runButton(HolvaneState& state, const HolvaneTools& tools, const ButtonSpec& spec);

// "打开配置目录": the reminder "提示信息" first (waited for), then the configuration folder through
// the desktop opener. Any thread. Throws what the opener throws.
void open_config_dir(const HolvaneState& state);

// The help window's text.
std::string helpText();

// The descriptor record: 软件名称, 版本号, 功能介绍, PID, 分组, 依赖, in that order; the same on
// every call.
using Descriptor = std::vector<std::pair<std::string, std::string>>;
Descriptor LumoInf();

// Installs the shell's own commands (help through `openHelp`, configuration folder).
void installShellCommands(HolvaneTools& tools, HolvaneState& state, std::function<void()> openHelp);

}  // namespace veltora::quality
