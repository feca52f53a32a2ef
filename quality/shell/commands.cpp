/*
 * Holds the button column as data and carries a click through to the tool's command. The column is
 * filtered by what the tools registered, and running a button looks its command up, takes a
 * snapshot of the tables and wraps both so that a failure ends in a report under the button's
 * label. The spec decides whether that wrapper runs on a background task or at once. The shell's
 * own help and folder commands are registered the same way and move to the GUI thread through the
 * state.
 */
#include "quality/shell/commands.h"

#include <exception>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/ui/desktop.h"
#include "core/ui/interp.h"
#include "core/ui/dialogs.h"
#include "core/ui/tasks.h"

namespace veltora::quality {

// Built once at the first call, so the returned reference stays valid for the rest of the program.
// The order of the entries is the order on screen, and the last two fields are worker and
// alwaysShown.
const std::vector<ButtonSpec>& buttonSpecs() {
  static const std::vector<ButtonSpec> specs = {
      {"B_open_files1", "导入原始数据", kImportTool, true, true},
      {"B_open_files3", "随机抽样分组", kSamplingTool, true, true},
      {"B_open_files355", "人工智能评分", kModelScoringTool, false, false},
      {"B_open_files4", "评估得分统计", kScoreStatisticsTool, true, false},
      {"B_open_files5", "查看帮助文件", kHelpTool, true, true},
      {"B_open_files_new", "打开配置目录", kConfigFolderTool, true, true},
      {"B_open_files6", "更改评分标准", kCriteriaTool, true, true},
      {"B_open_files7", "内置数据清洗", kCleaningTool, true, true},
  };
  return specs;
}

std::vector<ButtonSpec> shownButtons(const HolvaneTools& tools) {
  std::vector<ButtonSpec> shown;
  for (const ButtonSpec& spec : buttonSpecs()) {
    // With no tools registered, 人工智能评分 and 评估得分统计 are left out and the other six buttons remain.
    if (spec.alwaysShown || tools.registry.has(spec.tool)) shown.push_back(spec);
  }
  return shown;
}

void runButton(HolvaneState& state, const HolvaneTools& tools, const ButtonSpec& spec) {
  const Command* command = tools.find(spec.tool);
  const std::string label = spec.label;
  // Reached by a button that is always shown although its tool did not register; the click then
  // gives a message instead of doing nothing.
  if (!command) {
    reportFailure(state, label, "本程序未包含此功能");
    return;
  }
  // The tables as they are at the click; a later import does not reach a command already started.
  const Snapshot atClick = state.snapshot();
  // The command, the label and the snapshot are copied into the closure because a background task
  // can outlive this call. The state is held by reference and must outlive the task.
  auto guarded = [&state, label, run = *command, atClick] {
    try {
      run(atClick);
    } catch (const WindowGone&) {
      // The program is ending: nothing left to tell.
    } catch (const std::exception& failure) {
      // Caught inside the closure, so that a worker's failure is reported from the task itself; a
      // catch around the start of the task would not see it.
      reportFailure(state, label, platform::describeFailure(failure));
    }
  };
  // With worker false the command runs before this function returns and blocks the GUI thread for
  // as long as it takes.
  if (spec.worker) {
    ui::PROGRAM_thread_it(std::move(guarded));
  } else {
    guarded();
  }
}

void open_config_dir(const HolvaneState& state) {
  // The whole sequence goes to the GUI thread, since the button starts this command on a worker
  // and both the box and the interpreter belong to the GUI.
  state.onGui([&state] {
    ui::dialogs().info("提示信息", "请编辑评分文件\"tolvex_质量评估.xls\"，保存后重新打开本软件。");
    ui::Interp* interp = ui::Interp::current();
    // The interpreter is looked up only after the reminder has returned, so the check reflects the
    // moment of opening. Without one, the Error goes the way of other failures to the caller.
    if (!interp) throw Error("没有可用的窗口");
    // A failure the desktop reports later comes back through the same box as one known at once.
    ui::openFolder(*interp, state.peizhidir,
                   [&state](const std::string& cause) { reportFailure(state, "打开配置目录", cause); });
  });
}

// Assembled anew at each call from adjacent literals, which the language joins without a
// separator; every line break shown in the window has to be written out.
std::string helpText() {
  std::string text;
  text += "\n" + std::string(45, ' ') + "帮助文件\n\n\n";
  text += "为帮助用户快速熟悉“Tessivo”使用方法，现以医疗器械不良事件报告表为例，对使用步骤作以下说明：\n\n";
  text +=
      "第一步：原始数据准备\n"
      "    登录国家医疗器械不良事件监测信息系统，进入“个例不良事件管理—报告浏览”页面，按需要选择拟评估报告的范围"
      "（报告时间、报告状态、事发地监测机构等），查询后导出。\n"
      "    ●注意：系统每次最多导出5000份报告，范围较大时请分多次导出；导出的文件如为压缩包，请先解压；"
      "分散在多个文件夹中的导出文件，请集中放到同一个文件夹内。\n\n";
  text +=
      "第二步：原始数据导入\n"
      "    点击“导入原始数据”，在弹出的文件选择框中选中导出的文件（按住“Ctrl”键可多选），点击“打开”。"
      "程序提示“数据读取成功”即导入完成，提示“导入文件错误”则导入未成功。\n"
      "    ●注意：只评估使用单位、经营企业报告的报告，即“使用单位、经营企业医疗器械不良事件报告”，"
      "请勿与“上市许可持有人医疗器械不良事件报告”混合导入。如提示“导入文件错误，请重试”，"
      "请关闭程序后重新打开并再次导入；仍然出错的，请按本文末尾的说明联系咨询。\n\n";
  text +=
      "第三步：报告抽样分组\n"
      "    点击“随机抽样分组”，在弹出的“随机抽样及随机分组”窗口中：\n"
      "    1、在“评估对象”下勾选评估对象：报告单位（医疗机构）、县（区）或地市。省级用户按地市评估时，"
      "请先关闭程序，在配置目录的“tolvex_质量评估.xls”的“地市清单”表中参照示例填入本省的地市名称，"
      "再重新打开程序；评估其他对象时无需此步。\n"
      "    2、按伤害类型分别填写抽样比例或抽样数量：不大于1（含1）的数值为抽样比例，大于1的数值为抽样份数，"
      "各伤害类型可以分别采用不同的方式。\n"
      "    3、在“抽样后随机分组数”中填写评估专家的人数。\n"
      "    4、两种抽样方式：“最大覆盖”对每个评估对象分别按数量或比例抽样，数量不足的评估对象会多抽，"
      "抽样总数可能超过设定值，但每个评估对象都能抽到；“总体随机”在全部报告中随机抽取，部分评估对象可能抽不到报告。\n"
      "    全部填写完成后，点击“最大覆盖”或“总体随机”，选择保存位置。程序将抽出的报告随机分配给各位专家，"
      "每位专家生成一份“专家评分表”，内含评分项、详细描述、评分、满分和打分标准；评分表中不显示报告单位等信息。\n\n";
  text +=
      "第四步：专家开展评分\n"
      "    将专家评分表随机分发给各位专家评分。如有可信赖、无隐私数据泄露风险的大模型（本地部署或政务大模型），"
      "也可采用人工智能评分：配置好模型后，选择一份专家评分表，由模型按照打分标准模拟专家评分，得到评分后的评分表。\n"
      "    ●人工专家评分注意事项：请先调整评分表格式，便于专家阅读（全选后设置单元格格式，对齐方式选择自动换行，"
      "再调整列宽；也可用格式刷套用“配置表-专家模板”的格式）。“专家评分表”和“（最终评分需导入）被抽出的所有数据”"
      "两类工作文件请勿改名。\n\n";
  text +=
      "第五步：评估得分统计\n"
      "    全部专家评分完成后，将所有评分表放在同一个文件夹内，点击“评估得分统计”，选中全部评分表和"
      "“（最终评分需导入）被抽出的所有数据”文件，点击“打开”。程序先校验评分，指出错误的评分并生成一个标明错误位置的文件，"
      "请据此修正后重新全部导入。评分无误时程序提示“打分表导入成功，正在统计请耐心等待”，随后生成最终结果，"
      "同时生成一份核对文件，列出每份被评估报告的扣分项目和扣分理由。\n\n";
  text +=
      "    本程序为药物警戒工作的辅助工具。评估标准方面的问题，请咨询所在地的药品不良反应监测机构；"
      "程序使用方面的问题，请联系本单位负责本程序部署的技术人员。\n\n";
  return text;
}

// A list of pairs rather than a map, because a map would sort the keys and lose the order of the
// record.
Descriptor LumoInf() {
  return {
      {"软件名称", "报告表质量评估工具"},
      {"版本号", "1.1.4"},
      {"功能介绍", "快速启动一些小工具。"},
      {"PID", "PZKWNHAVBJC731tq"},
      {"分组", "药物警戒"},
      {"依赖", "veltora-table,veltora-io,veltora-text,veltora-chart,tk,libzip,pcre2,cairo,pango,libcurl"},
  };
}

void installShellCommands(HolvaneTools& tools, HolvaneState& state, std::function<void()> openHelp) {
  // The help button is a worker button, so its command arrives on a background task and has to
  // hand openHelp to the GUI thread. The folder command needs no such wrapper, as open_config_dir
  // does it itself. Both ignore the snapshot and keep a reference to the state, which must outlive
  // the tools.
  tools.add(kHelpTool, [&state, openHelp](const Snapshot&) { state.onGui(openHelp); });
  tools.add(kConfigFolderTool, [&state](const Snapshot&) { open_config_dir(state); });
}

}  // namespace veltora::quality
