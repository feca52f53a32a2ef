// The data-dependent menu bar of brenvo's windows, as data: the 58 rows of its four cascades with
// the condition each row carries (the kind of data loaded, and for the drug code groups the column
// "不良反应-code"), the tool that serves it and whether it opens a report viewer. Composing a bar
// picks the rows that hold for a window and leaves out the entries whose tool (or viewer) the program
// lacks. Pure data; the window side builds the Tk menus from a composition.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ui/tool_registry.h"

namespace veltora::basicstats {

enum class MenuCondition { Always, Device, Drug, DrugWithCode };

struct MenuRow {
  int row;                 // 1 to 58
  std::string_view cascade;
  std::string_view label;  // empty for a separator
  MenuCondition condition;
  std::string_view tool;   // the tool id serving the entry; empty for a separator
  bool viewer;             // the command shows its result in a report viewer
};

// The registry id of the report table viewer; an entry that opens a viewer needs it too.
inline constexpr std::string_view kViewerTool = "brenvo.viewer";
// The tool ids of the menu rows, which the parts of the tool register their commands under.
inline constexpr std::string_view kToolboxTool = "brenvo.toolbox";
inline constexpr std::string_view kRawImportTool = "brenvo.import.raw";
inline constexpr std::string_view kDayWarningTool = "brenvo.warning.day";
inline constexpr std::string_view kDigestTool = "brenvo.digest";
inline constexpr std::string_view kNewReactionsTool = "brenvo.newadr";
inline constexpr std::string_view kNormaliseTool = "brenvo.normalise";
inline constexpr std::string_view kBatchFilterTool = "brenvo.batch_filter";
inline constexpr std::string_view kMaskingTool = "brenvo.masking";
inline constexpr std::string_view kBriefingTool = "brenvo.briefing";
inline constexpr std::string_view kVarietyTool = "brenvo.variety";
inline constexpr std::string_view kCountallTool = "brenvo.countall";
inline constexpr std::string_view kKeywordEventsTool = "brenvo.keyword_events";
inline constexpr std::string_view kPsurTool = "brenvo.psur";
inline constexpr std::string_view kPersonTool = "brenvo.person";
inline constexpr std::string_view kHelperTool = "brenvo.helper";

// Every row in menu order.
const std::vector<MenuRow>& menuRows();
// The row of that number (1 to 58).
const MenuRow& menuRow(int row);

struct ComposedEntry {
  int row;            // the row of menuRows()
  std::string label;  // empty for a separator
};
struct ComposedCascade {
  std::string label;
  std::vector<ComposedEntry> entries;
};
struct MenuComposition {
  std::vector<ComposedCascade> cascades;
  bool stoppedAfterTools = false;  // mode "其他": the bar ends after "实用工具"
};

// The bar of a window whose data is of kind `mode` ("器械", "药品", "化妆品", "其他"; any other text
// gets the rows without a mode condition) and whose shown table has `columns`. With `tools`, entries
// whose tool is not registered (or that open a viewer when none is) are left out, a separator that
// only stood before them goes, and so does a cascade left without a command; without it every row
// whose condition holds is there.
MenuComposition composeMenuBar(std::string_view mode, const std::vector<std::string>& columns,
                               const ui::ToolRegistry* tools = nullptr);

// Commands (separators excluded) of a composed cascade.
int commandCount(const ComposedCascade& cascade);

}  // namespace veltora::basicstats
