// What the signal-detection dialog on a table gathers and hands to the table calculation
// `TOOLS_ROR_from_df`: its field lists, the four signal criteria, the usage text it writes when it
// opens, and the check of a press of "确定", which turns the dialog's choices into the eight
// arguments of the calculation or refuses the press.
//
// The menu entry "ROR和PRR计算(df)" and the toolbar buttons "ROR" and "同类比较" open the dialog with
// a copy of the tab's table. Pure data and checks; no window. Stateless and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::workbench {

// The placeholder of a column field not chosen.
inline constexpr std::string_view kSignalNotChosen = "请选择";
// The refusal of a press with a column field not chosen (console line and "提示" box).
inline constexpr std::string_view kSignalRefusal = "请选择所有选项后再提交";
inline constexpr std::string_view kSignalDialogTitle = "ROR和PRR计算器";

struct SignalCriterion {
  std::string name;       // "ROR", "PRR", "BCPNN", "MGPS"
  std::string condition;  // e.g. "a>=3 & ROR_CI_95_low>1"
  bool tickedAtOpen = false;
  // The check-box label: the name, a blank and the condition in parentheses.
  std::string label() const { return name + " (" + condition + ")"; }
};

// The four criteria (`signal_options`), in order.
const std::vector<SignalCriterion>& signalCriteria();

// The entries of the drop-downs, from the table's column names in table order.
std::vector<std::string> signalColumnChoices(const std::vector<std::string>& columns);  // "请选择", then the columns
std::vector<std::string> signalExtraEventChoices(const std::vector<std::string>& columns);  // "", then the columns
const std::vector<std::string>& signalCountModes();                                         // "nunique", "count"
const std::vector<std::string>& signalDisplayModes();                                       // "对比表", "详细表"

// The dialog's fields as the user left them; the defaults are the values when it opens.
struct SignalDialogChoices {
  std::string target;
  std::string event;
  std::string extraEvent;
  std::string code = "报告编码";
  std::string countMode = "nunique";
  std::string displayMode = "详细表";
  std::vector<bool> ticked = {true, false, true, false};  // one per criterion, in criteria order
};

// The eight arguments of `TOOLS_ROR_from_df`, after the table.
struct SignalRequest {
  std::string target_column;
  std::string event_column;
  std::string extra_event_column;  // "" when none
  std::string code_column;
  std::vector<std::string> result_mode;  // names of the ticked criteria, in criteria order; may be empty
  std::string display_mode;
  std::string count_mode;
};

// The request of a press, or nullopt when the press is refused: a column field holds "请选择", or
// the object, event or count field is empty. Names are not checked against the table (the fields
// are editable); the calculation reports unknown columns.
std::optional<SignalRequest> signalRequest(const SignalDialogChoices& choices);


// The lines the dialog writes to the console when it opens, in order.
const std::vector<std::string>& signalUsageLines();

}  // namespace veltora::workbench
