/*
 * Supplies the option lists and usage text for choosing a signal calculation, and turns a finished
 * set of choices into a request. The column lists put a placeholder ahead of the table's own
 * columns, and signalRequest relies on those placeholders to tell an unfinished choice from a
 * deliberate blank. Ticks are matched to criteria by position, so both sides must follow the order
 * of signalCriteria.
 */
#include "workbench/signals/signal_dialog_model.h"

namespace veltora::workbench {

const std::vector<SignalCriterion>& signalCriteria() {
  static const std::vector<SignalCriterion> criteria = {
      {"ROR", "a>=3 & ROR_CI_95_low>1", true},
      {"PRR", "a>=3 & PRR_CI_95_low>1", false},
      {"BCPNN", "a>=3 & BCPNN_IC_CI_95_low>0", true},
      {"MGPS", "a>=2 & MGPS_EB05>2", false},
  };
  return criteria;
}

std::vector<std::string> signalColumnChoices(const std::vector<std::string>& columns) {
  std::vector<std::string> out = {std::string(kSignalNotChosen)};
  out.insert(out.end(), columns.begin(), columns.end());
  return out;
}

// The leading entry is the empty text, not kSignalNotChosen, so leaving the extra event blank
// still yields a request.
std::vector<std::string> signalExtraEventChoices(const std::vector<std::string>& columns) {
  std::vector<std::string> out = {std::string()};
  out.insert(out.end(), columns.begin(), columns.end());
  return out;
}

const std::vector<std::string>& signalCountModes() {
  static const std::vector<std::string> modes = {"nunique", "count"};
  return modes;
}

const std::vector<std::string>& signalDisplayModes() {
  // "对比表" must stay identical to signals::kComparisonMode, the text that selects the comparison
  // table.
  static const std::vector<std::string> modes = {"对比表", "详细表"};
  return modes;
}

std::optional<SignalRequest> signalRequest(const SignalDialogChoices& choices) {
  for (const std::string* field : {&choices.target, &choices.event, &choices.extraEvent, &choices.code})
    if (*field == kSignalNotChosen) return std::nullopt;
  // extraEvent is left out here because empty is a valid choice for it.
  if (choices.target.empty() || choices.event.empty() || choices.code.empty()) return std::nullopt;
  SignalRequest request;
  request.target_column = choices.target;
  request.event_column = choices.event;
  request.extra_event_column = choices.extraEvent;
  request.code_column = choices.code;
  const std::vector<SignalCriterion>& criteria = signalCriteria();
  // Stops at the shorter list: missing ticks count as unticked, surplus ones are ignored. Ticks
  // {true, false, true} give "ROR" and "BCPNN"; no ticks leave result_mode empty, and the request
  // is still returned.
  for (size_t i = 0; i < criteria.size() && i < choices.ticked.size(); ++i)
    if (choices.ticked[i]) request.result_mode.push_back(criteria[i].name);
  request.display_mode = choices.displayMode;
  request.count_mode = choices.countMode;
  return request;
}

const std::vector<std::string>& signalUsageLines() {
  static const std::vector<std::string> lines = {
      std::string(84, '*'),
      "功能说明：",
      "1. 该工具用于从DataFrame中计算ROR（报告比值比）、PRR（比例报告比）、BCPNN（贝叶斯置信传播神经网络）和MGPS（经验贝叶斯几何均值）。",
      "2. 用户需要选择目标字段（如药品名称）、事件字段（如不良反应）、额外事件字段（如器官系统）和计数字段（如报告编码）。",
      "3. 支持两种计算模式：基于唯一值的计数（nunique）或基于重复值的计数（count）。",
      "4. 计算结果包括各方法的比值比及其95%置信区间。",
      "5. 用户可以选择信号标准和结果展示模式（对比表或详细表）。",
      "",
      "使用方法：",
      "1. 在下拉框中选择目标字段、事件字段、额外事件字段和计数字段。",
      "2. 选择计算模式（nunique或count）。",
      "3. 选择信号标准（可多选）和结果展示模式。",
      "4. 点击“确定”按钮，查看计算结果。",
      std::string(84, '*'),
      "ROR计算器：您应该使用一份规整过的原始数据工作。a:目标对象目标事件报告数，b：目标对象不出现目标事件报告数，c:非目标对象目标事件报告数，d：非目标对象不出现目标事件报告数",
  };
  return lines;
}

}  // namespace veltora::workbench
