// The workbench's main menu bar as data: which cascades and entries a bar built for one table
// shows, with their labels, order and separators, and what each entry hands to its tool.
//
// A bar is composed from the column names of its table and the names of the loaded standard
// tables; every condition is an exact, whole-name membership test of a column. Entries whose tool
// is not part of the program yet are left out through the ToolRegistry (core/ui/tool_registry.h),
// with the separators that only stood beside them, and a cascade left without a command goes too;
// with every tool registered the bar is exactly the full bar.
//
// Pure data: no window, no state beyond the registry the caller owns. Composing is cheap and may
// run on any thread; a ToolRegistry is not synchronised (fill it once at start-up).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/tool_registry.h"

namespace veltora::workbench {

// What a command hands to its tool when it is picked or pressed.
enum class HandOver {
  None,    // no table
  Read,    // the table itself, only read: the command leaves it as it was
  Shared,  // the table itself: what the tool changes, the tab's table keeps
  Copy,    // an independent copy taken at the moment of the pick; the tab's table is not affected
};

using ui::ToolRegistry;

// Cascade labels, in bar order.
inline constexpr std::string_view kMenuFile = "文件";
inline constexpr std::string_view kMenuCleaning = "预制清洗";
inline constexpr std::string_view kMenuStatistics = "预制统计";
inline constexpr std::string_view kMenuRisk = "风险监测";
inline constexpr std::string_view kMenuTools = "统计工具";
inline constexpr std::string_view kMenuAssist = "智能辅助";
inline constexpr std::string_view kMenuHelp = "帮助";

// The marker columns of the prepared report tables; either one brings 预制统计 and 风险监测.
inline constexpr std::string_view kDrugMarker = "---药品数据规整---";
inline constexpr std::string_view kDeviceMarker = "---器械数据规整---";

struct MenuEntry {
  bool separator = false;
  std::string id;     // "<cascade>/<label>" for a command; empty for a separator
  std::string label;  // empty for a separator
  HandOver handOver = HandOver::None;
};

struct MenuCascade {
  std::string label;
  std::vector<MenuEntry> entries;
};

struct MenuBarRequest {
  std::vector<std::string> columns;      // the bar's table's column names, in table order
  std::set<std::string> standardTables;  // names of the loaded standard tables (none: empty)
};

// The id of the command `label` of the cascade `cascade`.
std::string menuEntryId(std::string_view cascade, std::string_view label);

// The bar for one table: its cascades in bar order, each with the entries shown, separators
// included. 预制统计 and 风险监测 are present only for a table with a marker column; a cascade left
// without a command to show is left out.
std::vector<MenuCascade> composeMenuBar(const MenuBarRequest& request, const ToolRegistry& tools);

// Every command of the bar whatever its conditions, in bar order (separators left out): the ids a
// complete program registers, with their hand-over.
const std::vector<MenuEntry>& menuCommands();

}  // namespace veltora::workbench
